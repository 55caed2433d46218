/*
 * Google Benchmark timings of the ribbon widget, run by main under the offscreen platform unless
 * another one is already set. Each benchmark builds a Filled fixture: a holder widget with a
 * ribbon of five tabs, four top buttons and a caption, brought to its start-up state by one
 * Refresh. It then times one operation in the loop: Refresh, off-widget rendering of the element
 * list, a synchronous widget repaint, building the whole fixture, or a pointer move. QApplication
 * is created before the benchmarks run, because the widgets need it.
 */
#include "acpribbon.h"
#include "ribbonpaint.h"
#include "ribbonpictures.h"

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Qt::StringLiterals;

// A holder as wide as the content window, with the ribbon filled as at start-up.
struct Filled {
    // The ribbon is created as a child of holder, so destroying holder at fixture end also
    // destroys it; the ribbon pointer does not own it.
    std::unique_ptr<QWidget> holder = std::make_unique<QWidget>();
    ACPRibbon *ribbon = nullptr;

    Filled()
    {
        holder->resize(653, 463);
        ribbon = new ACPRibbon(holder.get());
        const QString sites[] = {u"YouTube"_s, u"Google"_s, u"Break"_s, u"Putfile"_s,
                                 u"Dailymotion"_s};
        // Tab keys run from "1" to "5" and pair with sites by position, so the loop count must
        // match the array size.
        for (int i = 0; i < 5; ++i)
            ribbon->AddTab(QString::number(i + 1), sites[i]);
        const QString tips[] = {u"Check Connection"_s, u"Check For Updates"_s, u"Feed Back"_s,
                                u"Info"_s};
        for (int i = 0; i < 4; ++i)
            ribbon->AddTopButton(QString::number(i + 1), tips[i], DrawTopBarIcon(TopBarIcon(i)));
        ribbon->setCaption(u"Reelcatch 2"_s);
        // The Refresh after all additions gives every benchmark the same element list to start
        // from.
        ribbon->Refresh();
    }
};

void Refresh(benchmark::State &state)
{
    Filled f;
    // Times Refresh on a ribbon that is already filled, so it measures the repeated cost, not the
    // first build.
    for (auto _ : state)
        f.ribbon->Refresh();
}
BENCHMARK(Refresh)->Unit(benchmark::kMicrosecond);

void RenderWhole(benchmark::State &state)
{
    Filled f;
    for (auto _ : state) {
        // Renders from the element list and size alone, with no widget painting; DoNotOptimize on
        // the bits keeps the image from being discarded.
        QImage image = RenderRibbon(f.ribbon->elements(), f.ribbon->size());
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(RenderWhole)->Unit(benchmark::kMicrosecond);

// The widget's own paint of its whole area into the window's backing store.
void RepaintWidget(benchmark::State &state)
{
    Filled f;
    // The holder is shown and events are processed first, so the widget exists on screen before
    // repaint paints synchronously.
    f.holder->show();
    QCoreApplication::processEvents();
    for (auto _ : state)
        f.ribbon->repaint();
}
BENCHMARK(RepaintWidget)->Unit(benchmark::kMicrosecond);

void FillAndRefresh(benchmark::State &state)
{
    for (auto _ : state) {
        // The fixture lives inside the loop, so each iteration includes construction, the adds,
        // the first Refresh and destruction.
        Filled f;
        benchmark::DoNotOptimize(f.ribbon);
    }
}
BENCHMARK(FillAndRefresh)->Unit(benchmark::kMicrosecond);

// A pointer move over the current tab, which changes no look.
void PointerMoveWithoutChange(benchmark::State &state)
{
    Filled f;
    // Dereferences the find result, so a TabMouse element with index 0 must exist after the
    // initial Refresh.
    const QPoint at =
        RibbonStack::pixelRect(*f.ribbon->elements().find(RibbonElementId::TabMouse, 0)).center();
    for (auto _ : state) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), f.ribbon->mapToGlobal(QPointF(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.ribbon, &move);
    }
}
BENCHMARK(PointerMoveWithoutChange)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // A platform chosen by the caller, such as under xvfb, is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
