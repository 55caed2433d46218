#pragma once

#include <QObject>
#include <QString>

// The system clipboard's text: empty when it holds no text or cannot be read.
class ClipboardText : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QString text() = 0;
    virtual void setText(const QString &text) = 0;

signals:
    // The clipboard's text may have changed.
    void changed();
};
