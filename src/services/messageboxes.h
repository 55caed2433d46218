#pragma once

#include <QString>

enum class MsgIcon { None, Information, Exclamation };
enum class MsgButtons { Ok, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Yes, No, Cancel };

// Modal message boxes with fixed texts; the real one never interprets rich text.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual MsgAnswer show(const QString &text, const QString &title, MsgIcon icon,
                           MsgButtons buttons) = 0;
};

// The title a box gets when the caller names none: the program's own name.
inline QString defaultMessageTitle()
{
    return QStringLiteral("Reelcatch");
}
