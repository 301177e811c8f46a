// The cost of one repaint of the real main window (fields, title, pad), on Qt's
// offscreen platform, beside a pointer move that does not repaint.

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/main_window.h"
#include "platform/api/gdi.h"
#include "platform/api/entry.h"
#include "platform/qt/backend.h"
#include "voice/pitch_pad.h"
#include "window/pad_paint.h"
#include "window/panel_events.h"

namespace {

void BM_RepaintPad(benchmark::State& state)
{
    int x = 100;
    for (auto _ : state) {
        applyPointer(x, 150, false);
        x = x == 400 ? 100 : x + 1;
        repaintWindow(mainWindow, &programResources);
    }
}
BENCHMARK(BM_RepaintPad)->Unit(benchmark::kMicrosecond);

void BM_LoadPadBitmap(benchmark::State& state)
{
    for (auto _ : state) DeleteObject(LoadBitmapA(&programResources, MAKEINTRESOURCEA(129)));
}
BENCHMARK(BM_LoadPadBitmap)->Unit(benchmark::kMicrosecond);

void BM_WriteOneField(benchmark::State& state)
{
    for (auto _ : state) SetDlgItemTextA(mainWindow, 1006, "0.33");
}
BENCHMARK(BM_WriteOneField)->Unit(benchmark::kMicrosecond);

void BM_PointerMoveWithoutRepaint(benchmark::State& state)
{
    int x = 100;
    for (auto _ : state) {
        tickCount = lastPaintTick;  // inside the throttle: no repaint
        handlePointerMove(mainWindow, MAKELPARAM(static_cast<WORD>(x), 150));
        x = x == 400 ? 100 : x + 1;
    }
}
BENCHMARK(BM_PointerMoveWithoutRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication application(argc, argv);
    platform::installQtBackend();
    if (!createMainWindow(&programResources)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
