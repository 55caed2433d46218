/*
 * Supplies QAccessible interfaces for DMSXpButton and SelectBox through a factory that Qt calls
 * with a class name. Each interface names its control from the caption unless an accessible name
 * is set. It reports the control as focusable only while it is enabled, and it offers one action,
 * also only while enabled. The action runs later on the event loop through the control's own click
 * or toggle slot. InstallControlAccessibility registers the factory once per process, and
 * SpokenCaption strips the access-key marks for the names.
 */
#include "controlaccessibility.h"

#include "dmsxpbutton.h"
#include "selectbox.h"

#include <QAccessibleWidget>
#include <QKeySequence>
#include <QPointer>

namespace {

class PushButtonAccessible final : public QAccessibleWidget {
public:
    explicit PushButtonAccessible(DMSXpButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("Click()"));
    }
    DMSXpButton *button() const { return static_cast<DMSXpButton *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty())
            return SpokenCaption(button()->Caption());
        // The access key becomes an Alt mnemonic shown in the platform's own text, such as "Alt+S"
        // for the key s.
        if (t == QAccessible::Accelerator && !button()->AccessKey().isNull())
            return QKeySequence(QKeySequence::mnemonic(u'&' + QString(button()->AccessKey())))
                .toString(QKeySequence::NativeText);
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Focusable follows whether the button is enabled, whatever the base state says.
        s.focusable = button()->isEnabled();
        return s;
    }
    QStringList actionNames() const override
    {
        return button()->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString &name) override
    {
        // Later, as a key would: the click may close the window it sits in.
        if (name == pressAction() && button()->isEnabled())
            QMetaObject::invokeMethod(button(), &DMSXpButton::clickFromKeyboard,
                                      Qt::QueuedConnection);
    }
};

class CheckBoxAccessible final : public QAccessibleWidget {
public:
    explicit CheckBoxAccessible(SelectBox *box)
        : QAccessibleWidget(box, QAccessible::CheckBox)
    {
    }
    SelectBox *box() const { return static_cast<SelectBox *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && box()->accessibleName().isEmpty())
            return SpokenCaption(box()->Caption());
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        // The checked state is read from SelectValue at each query, so it never goes stale.
        s.checked = box()->SelectValue();
        s.focusable = box()->isEnabled();
        return s;
    }
    QStringList actionNames() const override
    {
        return box()->isEnabled() ? QStringList{toggleAction()} : QStringList{};
    }
    void doAction(const QString &name) override
    {
        // Queued like the button's press, so the toggle runs after the accessibility call has
        // returned.
        if (name == toggleAction() && box()->isEnabled())
            QMetaObject::invokeMethod(box(), &SelectBox::toggleAsClicked, Qt::QueuedConnection);
    }
};

QAccessibleInterface *controlFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("DMSXpButton"))
        return new PushButtonAccessible(static_cast<DMSXpButton *>(object));
    if (className == QLatin1String("SelectBox"))
        return new CheckBoxAccessible(static_cast<SelectBox *>(object));
    // Any other class gets nullptr, which leaves it to other factories or Qt's own interfaces.
    return nullptr;
}

} // namespace

void InstallControlAccessibility()
{
    // Controls call this from their constructors, so the static flag keeps the factory from being
    // installed again.
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(controlFactory);
    }
}

QString SpokenCaption(const QString &caption)
{
    QString spoken;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // A lone "&" is dropped and "&&" becomes one ampersand: "Save && &Quit" gives "Save &
        // Quit". A trailing "&" is dropped too.
        if (caption.at(i) != u'&')
            spoken += caption.at(i);
        else if (i + 1 < caption.size() && caption.at(i + 1) == u'&')
            spoken += caption.at(++i);
    }
    return spoken;
}
