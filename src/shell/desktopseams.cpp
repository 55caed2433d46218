/*
 * Desktop implementations of the shell's seams. makeBox builds every message box. show runs it
 * modally, while showPageMessage runs it non-modally inside its own event loop and keeps it in
 * m_pageMessages, so that closePageMessages can end it. The clipboard text is cached, and
 * addresses and the busy pointer go straight to Qt.
 */
#include "desktopseams.h"

#include "skinpalette.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>

QMessageBox *WidgetMessageBoxes::makeBox(const QString &text, const QString &title, MsgIcon icon,
                                         MsgButtons buttons) const
{
    auto *box = new QMessageBox(m_parent);
    // The program's colours whatever the system's theme; the buttons keep the platform's
    // order, which the style gives.
    box->setPalette(SkinPalette());
    // Texts come from pages and addresses too: never let them render as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    // With an empty title, the box uses defaultMessageTitle instead.
    box->setWindowTitle(title.isEmpty() ? defaultMessageTitle() : title);
    switch (icon) {
    case MsgIcon::Information:
        box->setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Exclamation:
        box->setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::None:
        break;
    }
    switch (buttons) {
    case MsgButtons::Ok:
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::YesNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MsgButtons::YesNoCancel:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case MsgButtons::OpenSaveAgain:
        // Yes/No/Cancel with two new captions, so a caller reads Yes as Open and No as Save again.
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box->button(QMessageBox::Yes)->setText(QCoreApplication::translate("Messages", "Open"));
        box->button(QMessageBox::No)
            ->setText(QCoreApplication::translate("Messages", "Save again"));
        break;
    }
    return box;
}

MsgAnswer WidgetMessageBoxes::show(const QString &text, const QString &title, MsgIcon icon,
                                   MsgButtons buttons)
{
    // On the heap: the parent window may go while the box is up, and takes the box along.
    QPointer<QMessageBox> box = makeBox(text, title, icon, buttons);
    const int answer = box->exec();
    // If the parent destroyed the box during exec, the QPointer is null here, and deleting it does
    // nothing.
    delete box;
    switch (answer) {
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    case QMessageBox::Cancel:
        return MsgAnswer::Cancel;
    // Any other result, Ok included, counts as Ok.
    default:
        return MsgAnswer::Ok;
    }
}

bool WidgetMessageBoxes::showPageMessage(const QString &text, const QString &title, bool offerStop)
{
    QPointer<QMessageBox> box = makeBox(text, title, MsgIcon::Exclamation, MsgButtons::Ok);
    // Not modal: the close button and the rest of the window keep working while a page
    // talks. The page's script still waits for the answer.
    box->setWindowModality(Qt::NonModal);
    QPointer<QCheckBox> stop;
    if (offerStop) {
        stop = new QCheckBox(QStringLiteral("Don't show more messages from this page"));
        box->setCheckBox(stop);
    }
    QEventLoop loop;
    // The loop has two ways out: finished when the box is answered, and destroyed when the parent
    // takes the box away.
    QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
    // The box is listed while the loop runs, so closePageMessages can reach it, and taken off the
    // list afterwards.
    m_pageMessages.append(box);
    box->show();
    loop.exec();
    m_pageMessages.removeAll(box);
    // The check box belongs to the box, so stop is null once the box is gone, and the answer is
    // then false.
    const bool stopChosen = stop && stop->isChecked();
    delete box;
    return stopChosen;
}

void WidgetMessageBoxes::closePageMessages()
{
    for (const QPointer<QMessageBox> &box : std::as_const(m_pageMessages))
        if (box)
            box->done(QMessageBox::Ok);
}

DesktopClipboard::DesktopClipboard(QObject *parent)
    : ClipboardText(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &DesktopClipboard::refresh);
    // Fills the cache at construction. Later changes arrive through dataChanged.
    refresh();
}

void DesktopClipboard::refresh()
{
    m_text = QGuiApplication::clipboard()->text();
}

void DesktopClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    // The cache is updated at once, so text() matches before the change notification comes back.
    m_text = text;
}

bool DesktopUrlOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void DesktopMousePointer::showBusy()
{
    // Qt stacks override cursors, so each showBusy needs one showNormal to undo it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void DesktopMousePointer::showNormal()
{
    QApplication::restoreOverrideCursor();
}
