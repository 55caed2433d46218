/*
 * Checks where the ribbon places its elements, in twips, for the program's contents and for edge
 * cases. The edge cases are no top-bar buttons, an empty ribbon, categories of other tabs, too
 * many items and a wider holder. Most tests build a ProgramRibbon without showing it and read
 * places straight from its RibbonStack. Widths that depend on text come from
 * RibbonStack::textWidth with the caption fonts, so the expected rectangles follow whatever font
 * is in use. Other tests cover the caption split, the stacking order, the Picture property, and
 * saving and loading properties.
 */
#include "ribbonfixture.h"

#include <QSignalSpy>
#include <QTest>

using Id = RibbonElementId;
using namespace Qt::StringLiterals;

namespace {

QRect placeOf(const RibbonStack &s, Id id, int index = 0)
{
    const RibbonElement *e = s.find(id, index);
    // A missing element gives (-1, -1, -1, -1), which matches no expected place, so the comparison
    // fails instead of reading through a null pointer.
    return e ? e->place : QRect(-1, -1, -1, -1);
}

int captionWidth(const RibbonStack &s, const QString &text)
{
    // Uses the font of the first tab caption, which must exist.
    return RibbonStack::textWidth(s.find(Id::Tab_caption)->font, text);
}

} // namespace

class LayoutTest final : public QObject {
    Q_OBJECT

private slots:
    void frameWithProgramContents()
    {
        ProgramRibbon p;
        const RibbonStack &s = p.elements();
        // 142 pixels high: the 2130-twip background at 15 twips per pixel.
        QCOMPARE(p.ribbon->size(), QSize(653, 142));

        for (Id id : {Id::ButtonRibbonoff, Id::ButtonRibbonover, Id::ButtonRibbonon})
            QCOMPARE(placeOf(s, id), QRect(0, 0, 735, 675));
        QCOMPARE(placeOf(s, Id::ButtonRibbon), QRect(0, 0, 690, 675));
        QCOMPARE(placeOf(s, Id::Logo), QRect(157, 157, 360, 360));

        for (int i = 0; i < 4; ++i) {
            // Cells 330 twips (22 pixels) wide follow the orb: 735, 1065, 1395 and 1725.
            const int cell = 735 + 330 * i;
            QCOMPARE(placeOf(s, Id::TBMouse, i), QRect(cell, 0, 330, 390));
            QCOMPARE(placeOf(s, Id::RibbonTop_over, i), QRect(cell, 0, 330, 390));
            // 20 x 20 pixel pictures, centred in their cells.
            QCOMPARE(placeOf(s, Id::RibbonTopImage, i), QRect(cell + 15, 45, 300, 300));
            QCOMPARE(s.find(Id::TBMouse, i)->toolTip, p.ribbon->TopCaptions()[std::size_t(i)]);
        }
        // The strip behind the cells is 4 x 330 = 1320 wide. The end cap follows at 735 + 1320 =
        // 2055, and the title bar at 2055 + 195 = 2250.
        QCOMPARE(placeOf(s, Id::RibbonTop), QRect(735, 0, 1320, 390));
        QCOMPARE(placeOf(s, Id::RibbonTopRight), QRect(2055, 0, 195, 390));
        // The title bar runs to 2250 + 5745 = 7995, where three 600-twip window-button cells fill
        // the last 1800 twips.
        QCOMPARE(placeOf(s, Id::Barra), QRect(2250, 0, 5745, 390));

        const QRect title = placeOf(s, Id::Titulo);
        QCOMPARE(s.find(Id::Titulo)->text, QStringLiteral("Reelcatch 2"));
        QCOMPARE(title.width(), captionWidth(s, QStringLiteral("Reelcatch 2")));
        // Centred in the title bar: a caption 1000 twips wide would start at 2250 + 4745 / 2 =
        // 4622.
        QCOMPARE(title.left(), 2250 + (5745 - title.width()) / 2);
        QCOMPARE(title.top(), 75);
        QVERIFY(!s.isVisible(Id::Titulo2));

        // Minimise and close take the last two cells: 9195 = 9795 - 600 and 8595 = 9195 - 600.
        QCOMPARE(placeOf(s, Id::Minoff), QRect(8595, 0, 600, 345));
        QCOMPARE(placeOf(s, Id::Minon), QRect(8595, 0, 600, 345));
        QCOMPARE(placeOf(s, Id::Endoff), QRect(9195, 0, 600, 345));
        QCOMPARE(placeOf(s, Id::Endon), QRect(9195, 0, 600, 345));
        // The third window-button cell, 7995 to 8595, holds nothing but the background.
        const RibbonElement *third = s.hitTest(QPoint(8300, 100));
        QVERIFY(third);
        QCOMPARE(third->id, Id::Barra2);

        QCOMPARE(placeOf(s, Id::Barra2), QRect(0, 0, 9795, 2130));
        // A right border 105 twips wide starts at 9795 - 105 = 9690.
        QCOMPARE(placeOf(s, Id::BarraRight), QRect(9690, 0, 105, 2130));
    }

    void tabsFollowOneAnother()
    {
        ProgramRibbon p;
        const RibbonStack &s = p.elements();
        // The first tab starts at 690, the right edge of the orb's mouse area.
        int left = 690;
        for (int i = 0; i < 5; ++i) {
            const int text = captionWidth(s, p.ribbon->TabCaptions()[std::size_t(i)]);
            QVERIFY(text > 0);
            // A tab is a 150-twip left cap, the caption width and a 150-twip right cap, so its
            // mouse area is text + 300 wide.
            QCOMPARE(placeOf(s, Id::TabMouse, i), QRect(left, 395, text + 300, 360));
            QCOMPARE(placeOf(s, Id::Tab_left, i), QRect(left, 395, 150, 360));
            QCOMPARE(placeOf(s, Id::Tab_center, i), QRect(left + 150, 395, text, 360));
            QCOMPARE(placeOf(s, Id::Tab_right, i), QRect(left + 150 + text, 395, 150, 360));
            QCOMPARE(placeOf(s, Id::Tab_left_over, i), placeOf(s, Id::Tab_left, i));
            QCOMPARE(placeOf(s, Id::Tab_right_over, i), placeOf(s, Id::Tab_right, i));
            QCOMPARE(placeOf(s, Id::Tab_center_over, i), placeOf(s, Id::Tab_center, i));
            // The caption sits 60 twips below the top of the tab and is 240 twips high.
            QCOMPARE(placeOf(s, Id::Tab_caption, i), QRect(left + 150, 455, text, 240));
            QVERIFY(s.isVisible(Id::Tab_caption, i));
            QVERIFY(s.isVisible(Id::TabMouse, i));
            // Only the first tab, which is current after Refresh, shows its current pictures and a
            // black caption.
            QCOMPARE(s.isVisible(Id::Tab_center, i), i == 0);
            QCOMPARE(s.find(Id::Tab_caption, i)->color, i == 0 ? 0x000000u : 0xFFFFFFu);
            left += text + 300;
        }
    }

    void titleSplitsAtTheFirstDash_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second"); // empty: second part hidden
        QTest::newRow("plain") << u"Reelcatch 2"_s << u"Reelcatch 2"_s << QString();
        // The caption splits at the first " - ", and the first part keeps the dash and its blanks.
        QTest::newRow("split") << u"A - B"_s << u"A - "_s << u"B"_s;
        QTest::newRow("first dash only") << u"A - B - C"_s << u"A - "_s << u"B - C"_s;
        QTest::newRow("dash first") << u" - Tail"_s << u" - "_s << u"Tail"_s;
        // A hyphen without blanks around it is not a split point.
        QTest::newRow("hyphen without blanks") << u"Reel-catch"_s << u"Reel-catch"_s << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
    }

    void titleSplitsAtTheFirstDash()
    {
        QFETCH(QString, caption);
        QFETCH(QString, first);
        QFETCH(QString, second);
        ProgramRibbon p;
        QSignalSpy changed(p.ribbon, &ACPRibbon::PropertyChanged);
        p.ribbon->setCaption(caption);
        // Setting the caption emits one PropertyChanged that names "Caption".
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), u"Caption"_s);

        // Re-placed at once, without a Refresh.
        const RibbonStack &s = p.elements();
        const RibbonElement *one = s.find(Id::Titulo);
        const RibbonElement *two = s.find(Id::Titulo2);
        QCOMPARE(one->text, first);
        QCOMPARE(one->color, 0xFFFFFFu);
        QCOMPARE(two->visible, !second.isEmpty());
        // Both parts are centred as one run in the title bar; a hidden second part adds no width.
        const int pair = one->place.width() + (two->visible ? two->place.width() : 0);
        QCOMPARE(one->place.left(), 2250 + (5745 - pair) / 2);
        if (!second.isEmpty()) {
            QCOMPARE(two->text, second);
            // The second part is drawn in this colour, while the first part is white.
            QCOMPARE(two->color, 0x00FFD18Au);
            // The second part starts right after the first, since right() is left + width - 1.
            QCOMPARE(two->place.left(), one->place.right() + 1);
        }
    }

    void noTopBarButtons()
    {
        ProgramRibbon p(false);
        p.ribbon->AddTab(u"1"_s, u"YouTube"_s);
        p.ribbon->setCaption(u"Reelcatch 2"_s);
        p.ribbon->Refresh();
        const RibbonStack &s = p.elements();
        // With no buttons the strip has zero width. The end cap moves to 735, and the title bar
        // starts at 735 + 195 = 930. It still ends 1800 twips from the right, so its width is 9795
        // - 930 - 1800 = 7065.
        QCOMPARE(placeOf(s, Id::RibbonTop), QRect(735, 0, 0, 390));
        QCOMPARE(placeOf(s, Id::RibbonTopRight).left(), 735);
        QCOMPARE(placeOf(s, Id::Barra), QRect(930, 0, 9795 - 930 - 1800, 390));
        QVERIFY(!s.isVisible(Id::TBMouse));
    }

    void freshRibbonShowsOnlyTheFrame()
    {
        ProgramRibbon p(false);
        const RibbonStack &s = p.elements();
        QCOMPARE(p.ribbon->TabCount(), 0);
        QCOMPARE(p.ribbon->CurrentTab(), QString());
        // Collects the visible element ids from bottom to top and compares them with the frame
        // list taken in the same stack order. The frame list's own order therefore does not
        // matter, and any visible element outside the frame fails the test.
        QStringList shown;
        for (const auto &e : s.bottomToTop()) {
            if (e->visible)
                shown << QString::number(int(e->id));
        }
        const QList<Id> frame{
            Id::RibbonTopImage, Id::ButtonRibbon,   Id::Endoff,    Id::Minoff, Id::Barra,
            Id::Titulo,         Id::RibbonTopRight, Id::RibbonTop, Id::Logo,   Id::ButtonRibbonoff,
            Id::BarraLeft,      Id::BarraRight,     Id::Barra2};
        QStringList expected;
        for (const auto &e : s.bottomToTop()) {
            if (frame.contains(e->id))
                expected << QString::number(int(e->id));
        }
        QCOMPARE(shown, expected);
    }

    void refreshTwiceKeepsOneSetPerTab()
    {
        ProgramRibbon p;
        // Refresh rebuilds the elements of each item rather than adding a second set, so the total
        // number of elements stays the same.
        const std::size_t before = p.elements().bottomToTop().size();
        p.ribbon->Refresh();
        p.ribbon->Refresh();
        const RibbonStack &s = p.elements();
        QCOMPARE(s.bottomToTop().size(), before);
        for (Id id : {Id::Tab_caption, Id::Tab_left, Id::Tab_center, Id::Tab_right,
                      Id::Tab_left_over, Id::Tab_center_over, Id::Tab_right_over, Id::TabMouse})
            QCOMPARE(s.count(id), 5);
        QCOMPARE(s.count(Id::TBMouse), 4);
    }

    void tabsWaitForRefresh()
    {
        ProgramRibbon p(false);
        p.ribbon->AddTab(u"1"_s, u"YouTube"_s);
        p.ribbon->AddTab(u"2"_s, u"Google"_s);
        // The first tab added is current even before any Refresh.
        QCOMPARE(p.ribbon->CurrentTab(), u"1"_s);
        QCOMPARE(p.ribbon->TabCount(), 2);
        // Before Refresh, index 0 exists but is hidden, and index 1 does not exist at all.
        QVERIFY(!p.elements().isVisible(Id::TabMouse, 0));
        QVERIFY(!p.elements().find(Id::TabMouse, 1));
        p.ribbon->Refresh();
        QVERIFY(p.elements().isVisible(Id::TabMouse, 1));
    }

    // Mouse areas lie above the pictures and captions of their item; hover and pressed
    // pictures above the normal ones; the logo above the ribbon button's pictures; a
    // top-bar picture above its hover picture.
    void stackingOrder()
    {
        ProgramRibbon p;
        p.ribbon->AddCat(u"c"_s, u"1"_s, u"Options"_s);
        p.ribbon->Refresh();
        const RibbonStack &s = p.elements();
        // True when upper has a higher stack position than lower at index i, meaning it lies
        // above.
        auto above = [&s](Id upper, Id lower, int i) {
            return s.stackPosition(upper, i) > s.stackPosition(lower, i);
        };
        for (int i = 0; i < 5; ++i) {
            for (Id id : {Id::Tab_caption, Id::Tab_left, Id::Tab_center, Id::Tab_right,
                          Id::Tab_left_over, Id::Tab_center_over, Id::Tab_right_over})
                QVERIFY(above(Id::TabMouse, id, i));
            QVERIFY(above(Id::Tab_center_over, Id::Tab_center, i));
            QVERIFY(above(Id::Tab_caption, Id::Tab_center_over, i));
        }
        for (Id id : {Id::Cat_Caption, Id::Cat_Left_on, Id::Cat_Center_on, Id::Cat_Right_on,
                      Id::Cat_Left_off, Id::Cat_Center_off, Id::Cat_Right_off})
            QVERIFY(above(Id::CatMouse, id, 0));
        QVERIFY(above(Id::Cat_Center_on, Id::Cat_Center_off, 0));
        for (int i = 0; i < 4; ++i) {
            QVERIFY(above(Id::TBMouse, Id::RibbonTopImage, i));
            QVERIFY(above(Id::RibbonTopImage, Id::RibbonTop_over, i));
            // RibbonTop is a single element, so its position is read without an index.
            QVERIFY(s.stackPosition(Id::RibbonTop_over, i) > s.stackPosition(Id::RibbonTop));
        }
        QVERIFY(above(Id::Endon, Id::Endoff, 0));
        QVERIFY(above(Id::Minon, Id::Minoff, 0));
        QVERIFY(above(Id::ButtonRibbon, Id::Logo, 0));
        for (Id id : {Id::ButtonRibbonon, Id::ButtonRibbonover, Id::ButtonRibbonoff})
            QVERIFY(above(Id::Logo, id, 0));
        QVERIFY(above(Id::ButtonRibbonover, Id::ButtonRibbonoff, 0));
        QVERIFY(above(Id::ButtonRibbonon, Id::ButtonRibbonoff, 0));
        QVERIFY(above(Id::Barra, Id::Titulo, 0));
        // The background is the bottom element, at position 0.
        QCOMPARE(s.stackPosition(Id::Barra2), 0);
    }

    void categoriesOfTheCurrentTab()
    {
        ProgramRibbon p(false);
        // Categories tied to tab "1" are the ones shown. "Elsewhere" belongs to tab "2", and
        // "Nowhere" to no tab.
        p.ribbon->AddCat(u"a"_s, u"1"_s, u"First"_s);
        p.ribbon->AddCat(u"b"_s, u"2"_s, u"Elsewhere"_s);
        p.ribbon->AddCat(u"c"_s, QString(), u"Nowhere"_s);
        p.ribbon->AddCat(u"d"_s, u"1"_s, u"Second"_s);
        p.ribbon->Refresh();
        // No tab yet: nothing is shown, even though categories exist.
        QVERIFY(!p.elements().isVisible(Id::CatMouse));

        // Adding the program's tabs afterwards makes tab "1" current, and its Refresh shows the
        // two categories in the order they were added.
        p.fillAsProgram();
        const RibbonStack &s = p.elements();
        QCOMPARE(s.count(Id::CatMouse), 2);
        // Categories start at 120 twips. Each is a 60-twip left piece, the caption and a 75-twip
        // right piece, so the next one starts text + 135 further on.
        int left = 120;
        const QStringList captions{u"First"_s, u"Second"_s};
        for (int i = 0; i < 2; ++i) {
            const int text = RibbonStack::textWidth(s.find(Id::Cat_Caption)->font, captions[i]);
            QCOMPARE(s.find(Id::Cat_Caption, i)->text, captions[i]);
            // The mouse area is 1350 twips high, 15 more than the 1335-twip pictures.
            QCOMPARE(placeOf(s, Id::CatMouse, i), QRect(left, 755, text + 135, 1350));
            QCOMPARE(placeOf(s, Id::Cat_Left_off, i), QRect(left, 755, 60, 1335));
            QCOMPARE(placeOf(s, Id::Cat_Center_off, i), QRect(left + 60, 750, text, 1335));
            QCOMPARE(placeOf(s, Id::Cat_Right_off, i), QRect(left + 60 + text, 755, 75, 1335));
            // Captions sit at 1800 twips, near the bottom of the category.
            QCOMPARE(placeOf(s, Id::Cat_Caption, i), QRect(left + 60, 1800, text, 240));
            for (Id id : {Id::Cat_Caption, Id::Cat_Left_off, Id::Cat_Center_off, Id::Cat_Right_off,
                          Id::CatMouse})
                QVERIFY(s.isVisible(id, i));
            for (Id id : {Id::Cat_Left_on, Id::Cat_Center_on, Id::Cat_Right_on})
                QVERIFY(!s.isVisible(id, i));
            left += text + 135;
        }
    }

    void aThirtySecondItemIsRefused()
    {
        ProgramRibbon p(false);
        // Adds 32 items of each kind. Each list stops at 31 and drops the 32nd.
        for (int i = 1; i <= 32; ++i) {
            p.ribbon->AddTab(QString::number(i), QStringLiteral("T%1").arg(i));
            p.ribbon->AddCat(QString::number(i), u"1"_s, QStringLiteral("C%1").arg(i));
            p.ribbon->AddTopButton(QString::number(i), QStringLiteral("B%1").arg(i),
                                   DrawTopBarIcon(TopBarIcon::Info));
        }
        p.ribbon->Refresh();
        QCOMPARE(p.ribbon->TabCount(), 31);
        QCOMPARE(p.ribbon->CatCount(), 31);
        QCOMPARE(p.ribbon->TopCount(), 31);
        QCOMPARE(p.ribbon->TabIDs()[30], u"31"_s);
        QCOMPARE(p.ribbon->TopCaptions()[30], u"B31"_s);
        const RibbonStack &s = p.elements();
        QCOMPARE(s.count(Id::TabMouse), 31);
        QCOMPARE(s.count(Id::CatMouse), 31);
        QCOMPARE(s.count(Id::TBMouse), 31);
        // For the 31 top-bar pictures, indexes run from 0 to 30.
        QCOMPARE(s.highestIndex(Id::RibbonTopImage), 30);
    }

    void followsTheHoldersWidth()
    {
        ProgramRibbon p;
        p.holder->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.holder.get()));
        // 800 pixels is 12000 twips at 15 twips per pixel.
        p.holder->resize(800, 463);
        QCOMPARE(p.ribbon->size(), QSize(800, 142));
        const RibbonStack &s = p.elements();
        // The close button stays 600 twips from the right edge: 12000 - 600 = 11400.
        QCOMPARE(placeOf(s, Id::Endoff).left(), 12000 - 600);
        // The title bar stretches: 12000 - 2250 - 1800 = 7950.
        QCOMPARE(placeOf(s, Id::Barra).width(), 12000 - 2250 - 1800);
        // A resize of the ribbon itself is undone: it always spans its holder.
        p.ribbon->resize(300, 50);
        QCOMPARE(p.ribbon->size(), QSize(800, 142));
    }

    void pictureChangesOnlyTheLogo()
    {
        ProgramRibbon p;
        // Records every element's place before setPicture, to show afterwards that no place has
        // changed.
        std::vector<QRect> before;
        for (const auto &e : p.elements().bottomToTop())
            before.push_back(e->place);
        QSignalSpy changed(p.ribbon, &ACPRibbon::PropertyChanged);
        QImage logo(24, 24, QImage::Format_ARGB32_Premultiplied);
        logo.fill(Qt::red);
        p.ribbon->setPicture(logo);
        // Picture() gives back the image that was set, and the logo element shows that same image.
        QCOMPARE(p.ribbon->Picture(), logo);
        QCOMPARE(p.elements().find(Id::Logo)->picture, logo);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), u"Picture"_s);
        std::vector<QRect> after;
        for (const auto &e : p.elements().bottomToTop())
            after.push_back(e->place);
        QVERIFY(before == after);
    }

    void persistedProperties()
    {
        ProgramRibbon fresh(false);
        QVERIFY(fresh.ribbon->WriteProperties().isEmpty()); // defaults are not written

        ProgramRibbon saved;
        QImage logo(24, 24, QImage::Format_ARGB32_Premultiplied);
        logo.fill(Qt::blue);
        saved.ribbon->setPicture(logo);
        const QVariantMap bag = saved.ribbon->WriteProperties();
        // QVariantMap keeps its keys sorted, so Caption comes before Picture. The caption comes
        // from fillAsProgram.
        QCOMPARE(bag.keys(), (QStringList{u"Caption"_s, u"Picture"_s}));

        ProgramRibbon loaded(false);
        // loaded was built without contents, so its caption can come only from the bag.
        loaded.ribbon->ReadProperties(bag);
        QCOMPARE(loaded.ribbon->Caption(), u"Reelcatch 2"_s);
        QCOMPARE(loaded.ribbon->Picture(), logo);
        // Reading the bag updates the title element at once.
        QCOMPARE(loaded.elements().find(Id::Titulo)->text, u"Reelcatch 2"_s);

        // An empty bag resets both properties to their defaults: an empty caption and a null
        // picture.
        loaded.ribbon->ReadProperties({});
        QCOMPARE(loaded.ribbon->Caption(), QString());
        QVERIFY(loaded.ribbon->Picture().isNull());
    }
};

#include "tst_layout.moc"

// Factory called by main.cpp; the caller takes ownership of the returned object.
QObject *makeLayoutTests()
{
    return new LayoutTest;
}
