#pragma once

#include <QString>

// The system clipboard's text: empty when it holds no text or cannot be read.
class ClipboardText {
public:
    virtual ~ClipboardText() = default;
    virtual QString text() = 0;
    virtual void setText(const QString &text) = 0;
};
