#pragma once

// The seams' real implementations over the desktop: message boxes, the clipboard and the
// mouse pointer.
#include "clipboardtext.h"
#include "externalbrowser.h"
#include "messageboxes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QMessageBox;

class WidgetMessageBoxes final : public MessageBoxes {
public:
    // Boxes are modal to the given window (which may be null); a page's messages only
    // stay above it.
    void setParentWindow(QWidget *window) { m_parent = window; }
    MsgAnswer show(const QString &text, const QString &title, MsgIcon icon,
                   MsgButtons buttons) override;
    bool showPageMessage(const QString &text, const QString &title, bool offerStop) override;
    void closePageMessages() override;

private:
    QMessageBox *makeBox(const QString &text, const QString &title, MsgIcon icon,
                         MsgButtons buttons) const;

    QPointer<QWidget> m_parent;
    QList<QPointer<QMessageBox>> m_pageMessages;
};

// Keeps the clipboard's text current through the clipboard's change notification, so
// that reading it costs nothing and never waits on another program.
class DesktopClipboard final : public ClipboardText {
    Q_OBJECT
public:
    explicit DesktopClipboard(QObject *parent = nullptr);
    QString text() override { return m_text; }
    void setText(const QString &text) override;

private:
    void refresh();
    QString m_text;
};

// Addresses go to the desktop's handler (xdg-open or the desktop portal), as Qt starts it.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override;
};

class DesktopMousePointer final : public MousePointer {
public:
    void showBusy() override;
    void showNormal() override;
};
