#include "desktopseams.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>

MsgAnswer WidgetMessageBoxes::show(const QString &text, const QString &title, MsgIcon icon,
                                   MsgButtons buttons)
{
    QMessageBox box(m_parent);
    // Texts come from pages and addresses too: never let them render as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setWindowTitle(title.isEmpty() ? defaultMessageTitle() : title);
    switch (icon) {
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::None:
        break;
    }
    switch (buttons) {
    case MsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    case QMessageBox::Cancel:
        return MsgAnswer::Cancel;
    default:
        return MsgAnswer::Ok;
    }
}

DesktopClipboard::DesktopClipboard(QObject *parent)
    : ClipboardText(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &DesktopClipboard::refresh);
    refresh();
}

void DesktopClipboard::refresh()
{
    m_text = QGuiApplication::clipboard()->text();
}

void DesktopClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    m_text = text;
}

bool DesktopUrlOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void DesktopMousePointer::showBusy()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void DesktopMousePointer::showNormal()
{
    QApplication::restoreOverrideCursor();
}
