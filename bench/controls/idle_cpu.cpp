// Shows the content window's controls and measures the CPU time the idle program
// uses: the check boxes poll 20 times a second, a hovered push button polls too.
//   controls_idle_cpu [seconds=30] [--hover] [--focus-check-box] [--no-check-box]
// --hover parks the pointer on a push button; otherwise it is moved out of the way.
// --focus-check-box gives the check box the keyboard focus.
// --no-check-box hides the polling check box, for a baseline.
#include "checklistbox.h"
#include "dmsxpbutton.h"
#include "imagebutton.h"
#include "selectbox.h"
#include "twips.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Adds the user and system CPU time of this process, each converted from seconds and microseconds.
// For example, 2 s and 500000 µs gives 2.5.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Each control becomes a child of window, which owns and deletes it. Its geometry is given in
// twips and converted by twipsRect.
template <typename Control> Control *place(QWidget *window, int l, int t, int w, int h)
{
    auto *c = new Control(window);
    c->setGeometry(twipsRect(l, t, w, h));
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    bool hover = false;
    bool checkBox = true;
    bool focusCheckBox = false;
    int seconds = 30;
    // Arguments after the program name are read in any order. A word that is not a known flag and
    // not a positive number is ignored, because toInt gives 0 for it, so "0", "-5" or "abc" all
    // leave the 30-second default.
    for (const QString &a : args.mid(1)) {
        if (a == u"--hover")
            hover = true;
        else if (a == u"--focus-check-box")
            focusCheckBox = true;
        else if (a == u"--no-check-box")
            checkBox = false;
        else if (a.toInt() > 0)
            seconds = a.toInt();
    }

    QWidget window;
    window.setGeometry(twipsRect(1500, 1500, 9795, 6945));
    auto *download = place<DMSXpButton>(&window, 7560, 1080, 975, 255);
    download->setCaption(QStringLiteral("Download"));
    place<DMSXpButton>(&window, 7560, 2400, 975, 255)->setCaption(QStringLiteral("Search"));
    place<DMSXpButton>(&window, 7800, 6480, 1695, 255)
        ->setCaption(QStringLiteral("Download flv Player"));
    auto *clip = place<SelectBox>(&window, 600, 5445, 1575, 255);
    clip->setCaption(QStringLiteral("ClipBoard Watch"));
    clip->setBoxStyle(2);
    clip->setVisible(checkBox);
    auto *autoDl = place<SelectBox>(&window, 2400, 5445, 1575, 255);
    autoDl->setCaption(QStringLiteral("Auto Downloader"));
    autoDl->setEnabled(false);
    // This second check box is disabled and hidden, so it takes no part in the idle measurement.
    autoDl->setVisible(false);
    auto *list = place<CheckListBox>(&window, 600, 3120, 8535, 2295);
    for (int i = 0; i < 200; ++i)
        list->AddItem(QStringLiteral("http://www.youtube.com/watch?v=%1").arg(i));
    const char *types[] = {"*.flv", "*.avi", "*.wmv", "*.mp4"};
    // The first type button sits at x 8880 and the others at 8955. Their tops step by 315 twips:
    // 765, 1080, 1395 and 1710.
    for (int i = 0; i < 4; ++i)
        place<ImageButton>(&window, i == 0 ? 8880 : 8955, 765 + 315 * i, 735, 300)
            ->setCaption(QString::fromLatin1(types[i]));
    window.show();
    // The window is activated before setFocus, so the check box's focus can take effect inside the
    // active window.
    window.activateWindow();
    if (focusCheckBox)
        clip->setFocus();

    // The point (30, 8) lies inside the 975 by 255 twip Download button. Otherwise the pointer is
    // parked at screen point (5, 5), away from the controls.
    QCursor::setPos(hover ? download->mapToGlobal(QPoint(30, 8)) : QPoint(5, 5));

    double start = 0;
    // The first second after the event loop starts is left out, so showing the window and its
    // first paints are not counted. The window being measured is exactly seconds long, ending 1000
    // + seconds * 1000 ms after start.
    QTimer::singleShot(1000, &window, [&] { start = cpuSeconds(); });
    QTimer::singleShot(1000 + seconds * 1000, &window, [&] {
        const double used = cpuSeconds() - start;
        // The control states are read when the measurement ends, not when it starts. The
        // percentage is used / seconds * 100; for example, 0.15 s of CPU in 30 s prints 0.500 %.
        std::printf("platform %s, pointer %s, check box %s%s, hover timer %s: %.3f s CPU in %d s "
                    "idle (%.3f %%)\n",
                    qPrintable(QGuiApplication::platformName()),
                    hover ? "on a push button" : "elsewhere",
                    !clip->isVisible()     ? "hidden"
                    : clip->pollSleeping() ? "shown, poll asleep"
                                           : "shown, polling",
                    clip->HasFocus() ? " and focused" : "",
                    download->hoverTimerActive() ? "running" : "stopped", used, seconds,
                    100.0 * used / seconds);
        QApplication::quit();
    });
    return QApplication::exec();
}
