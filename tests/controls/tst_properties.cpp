/*
 * Checks how control properties are saved to and loaded from a PropertyBag. The bag's write leaves
 * out a value equal to the default it is given, and its read hands back the fallback for a missing
 * name or an empty optional for a value that does not convert. The button and select box tests set
 * properties, write them, read them into a fresh control and compare. A change to either control's
 * WriteProperties must therefore stay in step with its ReadProperties.
 */
#include "controlhost.h"
#include "dmsxpbutton.h"
#include "propertybag.h"
#include "selectbox.h"

#include <QTest>

class TestProperties final : public QObject {
    Q_OBJECT

private slots:
    void bagSkipsDefaultsAndReadsMissingAsDefault();
    void bagReportsUnreadableValues();

    void buttonWritesOnlyWhatDiffers();
    void buttonRoundTrip();
    void buttonReadsDefaultsFromAnEmptyBag();

    void selectBoxWritesOnlyWhatDiffers();
    void selectBoxRoundTrip();
    void selectBoxKeepsWhatCannotBeRead();
};

void TestProperties::bagSkipsDefaultsAndReadsMissingAsDefault()
{
    PropertyBag bag;
    // With a third argument, write compares the value to that default: 0 against 0 stores nothing,
    // so the read below falls back to 7, while 2 against 0 is stored and read back as 2.
    bag.write(QStringLiteral("BoxStyle"), 0, 0);
    QVERIFY(!bag.contains(QStringLiteral("BoxStyle")));
    QCOMPARE(bag.read(QStringLiteral("BoxStyle"), 7), 7);
    bag.write(QStringLiteral("BoxStyle"), 2, 0);
    QCOMPARE(bag.read(QStringLiteral("BoxStyle"), 0), 2);
    // Going back to the default drops the stored value.
    bag.write(QStringLiteral("BoxStyle"), 0, 0);
    QVERIFY(!bag.contains(QStringLiteral("BoxStyle")));
    // No default: always written.
    bag.write(QStringLiteral("ForeColor"), 0u);
    QVERIFY(bag.contains(QStringLiteral("ForeColor")));
    // A missing name with a QVariant fallback returns that fallback as given.
    QCOMPARE(bag.read(QStringLiteral("Missing"), QVariant(QStringLiteral("x"))),
             QVariant(QStringLiteral("x")));
}

void TestProperties::bagReportsUnreadableValues()
{
    // Values arrive as strings: "3" converts to the int 3, while "diamond" has no int form.
    PropertyBag bag(QVariantMap{{QStringLiteral("BoxStyle"), QStringLiteral("diamond")},
                                {QStringLiteral("BoxBorderWidth"), QStringLiteral("3")}});
    // An unconvertible value gives an empty optional rather than the fallback, so a caller can
    // tell it apart from a missing one.
    QCOMPARE(bag.read(QStringLiteral("BoxStyle"), 0), std::nullopt);
    QCOMPARE(bag.read(QStringLiteral("BoxBorderWidth"), 2), std::optional<int>(3));
}

void TestProperties::buttonWritesOnlyWhatDiffers()
{
    QWidget window;
    auto *button = new DMSXpButton(&window);
    button->setObjectName(QStringLiteral("cmdDownload"));
    // A caption equal to the object name counts as the default, since a button read from an empty
    // bag takes its object name as its caption.
    button->setCaption(QStringLiteral("cmdDownload"));
    button->setForeColor(ambientOf(button).foreColor);
    // ForeHover equal to the fore colour is not written either.
    button->setForeHover(ambientOf(button).foreColor);
    PropertyBag bag;
    button->WriteProperties(bag);
    // ForeColor has no write default; everything else is at its default.
    QCOMPARE(bag.values().keys(), QStringList{QStringLiteral("ForeColor")});
}

void TestProperties::buttonRoundTrip()
{
    QWidget window;
    auto *button = new DMSXpButton(&window);
    button->setObjectName(QStringLiteral("cmdDownload"));
    // The ampersand marks the access key, which reads back as the lower-case d.
    button->setCaption(QStringLiteral("&Download"));
    button->setForeColor(oleSystem(COLOR_WINDOWFRAME));
    // The hover colour equal to the window's fore colour, unlike ForeColor: it must
    // still come back as it was.
    button->setForeHover(ambientOf(button).foreColor);
    QFont font = window.font();
    font.setPointSizeF(8.25);
    font.setBold(true);
    button->setFont(font);
    // Disabling must come back both as the Enabled property and as the widget's own enabled state.
    button->setEnabled(false);
    PropertyBag bag;
    button->WriteProperties(bag);

    // A fresh button with the same object name, so any value that differs from a new button's can
    // only have come from the bag.
    auto *loaded = new DMSXpButton(&window);
    loaded->setObjectName(QStringLiteral("cmdDownload"));
    loaded->ReadProperties(bag);
    QCOMPARE(loaded->Caption(), QStringLiteral("&Download"));
    QCOMPARE(loaded->AccessKey(), QChar(u'd'));
    QCOMPARE(loaded->ForeColor(), oleSystem(COLOR_WINDOWFRAME));
    QCOMPARE(loaded->ForeHover(), ambientOf(button).foreColor);
    QCOMPARE(loaded->font(), font);
    QVERIFY(!loaded->Enabled());
    QVERIFY(!loaded->isEnabled());
}

void TestProperties::buttonReadsDefaultsFromAnEmptyBag()
{
    QWidget window;
    auto *button = new DMSXpButton(&window);
    button->setObjectName(QStringLiteral("cmdSearch"));
    // A non-default hover colour is set first, to show that a missing value is replaced by its
    // default rather than kept; the font likewise falls back to the parent window's.
    button->setForeHover(oleRgb(1, 2, 3));
    button->ReadProperties(PropertyBag());
    QCOMPARE(button->Caption(), QStringLiteral("cmdSearch"));
    QCOMPARE(button->ForeColor(), ambientOf(button).foreColor);
    QCOMPARE(button->ForeHover(), button->ForeColor()); // read default: the ForeColor just read
    QVERIFY(button->Enabled());
    QCOMPARE(button->font(), window.font());
}

void TestProperties::selectBoxWritesOnlyWhatDiffers()
{
    QWidget window;
    auto *box = new SelectBox(&window);
    box->setObjectName(QStringLiteral("OptClipBoard"));
    box->setCaption(QStringLiteral("OptClipBoard"));
    box->setForeColor(ambientOf(box).foreColor);
    PropertyBag bag;
    box->WriteProperties(bag);
    // A new box is white inside, and that is no default.
    QCOMPARE(bag.values().keys(), QStringList{QStringLiteral("BoxBackgroundColor")});
}

void TestProperties::selectBoxRoundTrip()
{
    QWidget window;
    auto *box = new SelectBox(&window);
    box->setAlignment(2);
    box->setBorderStyle(1);
    box->setBoxBorderColor(oleRgb(1, 2, 3));
    box->setBoxBorderWidth(3);
    box->setBoxBackgroundColor(oleSystem(COLOR_WINDOW));
    box->setBoxStyle(2);
    box->setCaption(QStringLiteral("ClipBoard Watch"));
    box->setEnabled(false);
    QFont font = window.font();
    font.setItalic(true);
    box->setFont(font);
    box->setForeColor(oleRgb(4, 5, 6));
    box->setSelectMarkColor(oleRgb(7, 8, 9));
    box->setSelectValue(true);
    box->setWordWrap(true);
    PropertyBag bag;
    box->WriteProperties(bag);
    // One entry per property set above, since each value here differs from its write default or
    // has none.
    QCOMPARE(bag.values().size(), 13);

    auto *loaded = new SelectBox(&window);
    loaded->ReadProperties(bag);
    QCOMPARE(loaded->Alignment(), 2);
    QCOMPARE(loaded->BorderStyle(), 1);
    QCOMPARE(loaded->BoxBorderColor(), oleRgb(1, 2, 3));
    QCOMPARE(loaded->BoxBorderWidth(), 3);
    QCOMPARE(loaded->BoxBackgroundColor(), oleSystem(COLOR_WINDOW));
    QCOMPARE(loaded->BoxStyle(), 2);
    QCOMPARE(loaded->Caption(), QStringLiteral("ClipBoard Watch"));
    QVERIFY(!loaded->Enabled());
    QCOMPARE(loaded->font(), font);
    QCOMPARE(loaded->ForeColor(), oleRgb(4, 5, 6));
    QCOMPARE(loaded->SelectMarkColor(), oleRgb(7, 8, 9));
    QVERIFY(loaded->SelectValue());
    QVERIFY(loaded->WordWrap());
    // Writing the loaded box again must give the same bag, so reading and writing are exact
    // inverses for these values.
    PropertyBag again;
    loaded->WriteProperties(again);
    QCOMPARE(again.values(), bag.values());
}

void TestProperties::selectBoxKeepsWhatCannotBeRead()
{
    QWidget window;
    auto *box = new SelectBox(&window);
    box->setBoxStyle(1);
    box->setBoxBorderWidth(4);
    // BoxStyle here has no int form and BoxBorderWidth is absent, which tells keeping a value
    // apart from resetting it.
    PropertyBag bag(QVariantMap{{QStringLiteral("BoxStyle"), QStringLiteral("diamond")},
                                {QStringLiteral("SelectValue"), true}});
    box->ReadProperties(bag);
    QCOMPARE(box->BoxStyle(), 1);       // unreadable: kept
    QVERIFY(box->SelectValue());        // the rest still read
    QCOMPARE(box->BoxBorderWidth(), 2); // missing: the default
}

QTEST_MAIN(TestProperties)
#include "tst_properties.moc"
