#pragma once

#include <QString>

enum class MsgIcon { None, Information, Exclamation };
// OpenSaveAgain: Yes is "Open", No is "Save again", and Cancel.
enum class MsgButtons { Ok, YesNo, YesNoCancel, OpenSaveAgain };
enum class MsgAnswer { Ok, Yes, No, Cancel };

// Modal message boxes with fixed texts; the real one never interprets rich text.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual MsgAnswer show(const QString &text, const QString &title, MsgIcon icon,
                           MsgButtons buttons) = 0;

    // A web page's message, with an OK button. The program's windows stay usable while it
    // is up, so that a page cannot hold them. offerStop: the box also offers "Don't show
    // more messages from this page"; the answer is whether the user chose that.
    virtual bool showPageMessage(const QString &text, const QString &title, bool offerStop)
    {
        Q_UNUSED(offerStop);
        show(text, title, MsgIcon::Exclamation, MsgButtons::Ok);
        return false;
    }
    // Closes the page messages still open, as if answered OK: their page is gone, or the
    // program is ending.
    virtual void closePageMessages() {}
};

// The title a box gets when the caller names none: the program's own name.
inline QString defaultMessageTitle()
{
    return QStringLiteral("Reelcatch");
}
