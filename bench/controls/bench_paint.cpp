// Cost of composing the controls' images and of growing the request list.
// Run: bench_controls_paint (uses the offscreen platform unless QT_QPA_PLATFORM is set).
#include "checklistbox.h"
#include "dmsxpbutton.h"
#include "selectbox.h"
#include "xpbuttonpainter.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

// Every button benchmark sets this font, so the image benchmark and the widget benchmark lay out
// the same caption at the same point size.
QFont buttonFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    return font;
}

void BM_PaintXpButton(benchmark::State &state)
{
    XpButtonLook look;
    look.size = QSize(113, 17);
    look.caption = QStringLiteral("Download flv Player");
    look.font = buttonFont();
    // The single argument picks one look: 1, 2 and 3 each set one of pressed, focused or hovered,
    // 4 only clears enabled, and 0 leaves the button enabled with no other flag set. For example,
    // an argument of 2 gives focused true, pressed and hovered false, and enabled true.
    look.pressed = state.range(0) == 1;
    look.focused = state.range(0) == 2;
    look.hovered = state.range(0) == 3;
    look.enabled = state.range(0) != 4;
    // DoNotOptimize keeps each returned image in use, so the compiler cannot drop the
    // paintXpButton call from the timed loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(paintXpButton(look));
}
BENCHMARK(BM_PaintXpButton)
    ->DenseRange(0, 4)
    ->ArgName("look"); // 0 normal, 1 pressed, 2 focus, 3 hover, 4 disabled

// Redraw of the widget: the image, the shape and the repaint request.
void BM_DMSXpButtonRedraw(benchmark::State &state)
{
    QWidget window;
    auto *button = new DMSXpButton(&window);
    button->setGeometry(10, 10, 113, 17);
    button->setFont(buttonFont());
    button->setCaption(QStringLiteral("Download flv Player"));
    // The window is shown and its events are processed before timing starts, so the first show and
    // paint are not counted in any iteration.
    window.show();
    QCoreApplication::processEvents();
    int press = 0;
    for (auto _ : state) {
        button->Redraw(press);
        // The argument alternates between 0 and 1, so no two redraws in a row get the same
        // argument.
        press ^= 1;
    }
}
BENCHMARK(BM_DMSXpButtonRedraw);

void BM_SelectBoxRedraw(benchmark::State &state)
{
    // Unlike the button benchmark, this window is never shown, so Redraw is timed on a widget that
    // is not on screen.
    QWidget window;
    auto *box = new SelectBox(&window);
    box->setGeometry(10, 10, 105, 17);
    box->setCaption(QStringLiteral("ClipBoard Watch"));
    box->setBoxStyle(2);
    box->setSelectValue(true);
    for (auto _ : state)
        box->Redraw();
}
BENCHMARK(BM_SelectBoxRedraw);

// The list is shown before it is filled, so every AddItem runs on a visible list. The middle entry
// is then selected, for example entry 5000 of 10000. The final processEvents handles any pending
// paint before the list is returned.
std::unique_ptr<CheckListBox> shownList(int entries)
{
    auto list = std::make_unique<CheckListBox>();
    list->resize(569, 153);
    list->show();
    for (int i = 0; i < entries; ++i)
        list->AddItem(QStringLiteral("http://www.youtube.com/watch?v=%1").arg(i));
    list->setSelected(entries / 2, true);
    QCoreApplication::processEvents();
    return list;
}

// The download request puts each address at the top of a long list; the list repaints.
void BM_ListInsertAtTop(benchmark::State &state)
{
    auto list = shownList(int(state.range(0)));
    for (auto _ : state) {
        list->AddItem(QStringLiteral("http://www.youtube.com/watch?v=new"), 0);
        QCoreApplication::processEvents();
        // The removal runs with the clock paused. Only the insert and its repaint are timed, and
        // each iteration starts again from range(0) entries.
        state.PauseTiming();
        list->RemoveItem(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ListInsertAtTop)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The clipboard watch appends at the bottom.
void BM_ListAppend(benchmark::State &state)
{
    auto list = shownList(int(state.range(0)));
    for (auto _ : state) {
        list->AddItem(QStringLiteral("http://www.youtube.com/watch?v=new"));
        QCoreApplication::processEvents();
        state.PauseTiming();
        // ListCount() - 1 is the entry this iteration just appended, so the list is back to its
        // starting length.
        list->RemoveItem(list->ListCount() - 1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ListAppend)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ListFillTenThousand(benchmark::State &state)
{
    for (auto _ : state) {
        // Creating, showing, filling and destroying the list all fall inside the timed loop,
        // because the pointer goes out of scope at the end of each iteration.
        auto list = shownList(10000);
        benchmark::DoNotOptimize(list->ListCount());
    }
}
BENCHMARK(BM_ListFillTenThousand)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets the benchmark run without a display, and a platform the user has
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only argv[0] reaches QApplication, so the benchmark's own flags stay in argv for
    // benchmark::Initialize. QApplication keeps a reference to its argc, and qtArgc lives until
    // main returns.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
