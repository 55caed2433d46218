#include "translucency.h"

#include "messageboxes.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

bool levelFits(int nTrans, MessageBoxes &messages)
{
    if (nTrans >= 0 && nTrans <= 255)
        return true;
    messages.show(QCoreApplication::translate("SetTranslucent", "Overflow Source : ") +
                      defaultMessageTitle(),
                  defaultMessageTitle(), MsgIcon::None, MsgButtons::Ok);
    return false;
}

// Keeps the window's mask in step with its picture: the red pixels are cut away.
class ColorKey final : public QObject {
public:
    explicit ColorKey(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(u"colorkey"_s);
        window->installEventFilter(this);
        apply();
    }
    void apply()
    {
        if (m_window->size().isEmpty())
            return;
        // The mask is a region of logical pixels, so the window is rendered at one screen
        // pixel per logical pixel, whatever the screen's density.
        QImage picture(m_window->size(), QImage::Format_RGB32);
        picture.fill(Qt::black);
        // Rendering keeps to the current mask; the window may have grown beyond it.
        m_window->clearMask();
        m_window->render(&picture);
        // Bits set where the picture is not the key colour: the part that stays.
        const QImage keep = picture.createMaskFromColor(ColorKeyRgb, Qt::MaskInColor);
        m_window->setMask(QBitmap::fromImage(keep));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Resize)
            apply();
        return false;
    }

private:
    QWidget *m_window;
};

} // namespace

void SetTranslucent(QWidget *ThehWnd, int nTrans, MessageBoxes &messages)
{
    if (!ThehWnd || !levelFits(nTrans, messages))
        return;
    ThehWnd->setWindowOpacity(nTrans / 255.0);
}

void SetTranslucent2(QWidget *ThehWnd, int nTrans, MessageBoxes &messages)
{
    if (!ThehWnd || !levelFits(nTrans, messages))
        return;
    if (QObject *key = ThehWnd->findChild<QObject *>(u"colorkey"_s, Qt::FindDirectChildrenOnly))
        static_cast<ColorKey *>(key)->apply();
    else
        new ColorKey(ThehWnd);
}
