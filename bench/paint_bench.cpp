// The cost of the pad's repaints while the pointer moves, on Qt's offscreen
// platform, beside a floor measured in the same run: a plain Qt widget of the
// pad's size that shows a 450 x 450 image and repaints all of it.
//
// The program's side is the real main window: the pointer moves on along a
// path that never repeats within a run (a slow turn at a changing distance,
// some 15 pixels between paints, as a hand moving the pointer 100 times a
// second gives between two throttled paints), each paint runs the paint case
// as the dialog procedure does, and Qt then repaints what it was told changed.
// The paint case's own share is reported too. Rounds alternate the sides, so that a busy
// neighbour slows both alike; figures are the medians of the rounds, with
// their quartiles.
//
// DEPTH, when given, is the bend depth of voices 2 and 3 (up to 2.1): how far
// from voice 1 their balls move, so that the repaints are spread over the pad
// rather than around one spot as at the start values.
//
// usage: paint_bench [ROUNDS [DEPTH]]

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QWidget>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/main_window.h"
#include "platform/api/entry.h"
#include "platform/qt/backend.h"
#include "voice/pitch_pad.h"
#include "window/pad_paint.h"
#include "bench/bench_timing.h"

namespace {

using bench::quartile;
using bench::threadSeconds;

constexpr int kPaintsPerRound = 200;

// The floor: an image shown whole, repainted whole.
class ImageWidget final : public QWidget {
public:
    ImageWidget() : image_(450, 450, QImage::Format_RGB32)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(450, 450);
    }
    void change(int n)
    {
        image_.setPixel(n % 450, (n / 450) % 450, static_cast<QRgb>(n));
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter(this).drawImage(event->rect().topLeft(), image_, event->rect());
    }

private:
    QImage image_;
};

// The pointer's path: a turn every 2 s at a distance that swings between 40
// and 200 pixels, six moves between paints.
void movePointer(long long paint)
{
    const long long move = 6 * paint;
    const double angle = static_cast<double>(move) * (2 * M_PI / 200.0);
    const double distance = 120.0 + 80.0 * std::sin(static_cast<double>(move) * (2 * M_PI / 1370.0));
    applyPointer(225 + static_cast<int>(distance * std::cos(angle)), 225 - static_cast<int>(distance * std::sin(angle)),
                 false);
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication application(argc, argv);
    platform::Backends backends;
    backends.window = platform::startQtWindowBackend();
    platform::installBackends(std::move(backends));
    if (!createMainWindow(&programResources)) return 1;
    ImageWidget floor;
    floor.show();
    QCoreApplication::processEvents();
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
    if (argc > 2)
        for (int v = 1; v < kVoiceCount; ++v) voiceTable[v].setDepth(std::atof(argv[2]));

    long long paint = 0, floorPaint = 0;
    // The paint case's own share is timed around it alone; Qt's repaint of
    // what it reported follows each paint either way.
    double paintCaseOnly = 0;
    auto programSide = [&] {
        const double start = threadSeconds();
        paintCaseOnly = 0;
        for (int i = 0; i < kPaintsPerRound; ++i) {
            movePointer(paint++);
            const double before = threadSeconds();
            repaintWindow(mainWindow, &programResources);
            paintCaseOnly += threadSeconds() - before;
            QCoreApplication::processEvents();
        }
        paintCaseOnly /= kPaintsPerRound;
        return (threadSeconds() - start) / kPaintsPerRound;
    };
    auto floorSide = [&] {
        const double start = threadSeconds();
        for (int i = 0; i < kPaintsPerRound; ++i) {
            floor.change(static_cast<int>(floorPaint++));
            QCoreApplication::processEvents();
        }
        return (threadSeconds() - start) / kPaintsPerRound;
    };

    programSide();  // warm up both
    floorSide();
    std::vector<double> shown, alone, floorCost, ratio;
    for (int r = 0; r < rounds; ++r) {
        double p, f;
        if (r % 2) {
            f = floorSide();
            p = programSide();
        } else {
            p = programSide();
            f = floorSide();
        }
        shown.push_back(p * 1e6);
        floorCost.push_back(f * 1e6);
        ratio.push_back(p / f);
        alone.push_back(paintCaseOnly * 1e6);
    }
    auto line = [](const char* what, const std::vector<double>& v, const char* unit) {
        std::printf("%-44s %8.2f %s  (quartiles %.2f - %.2f)\n", what, quartile(v, 2), unit, quartile(v, 1),
                    quartile(v, 3));
    };
    std::printf("%d rounds of %d paints, thread CPU time\n", rounds, kPaintsPerRound);
    line("paint case alone, per paint", alone, "us");
    line("paint case and Qt's repaint, per paint", shown, "us");
    line("floor: a whole 450 x 450 image repainted", floorCost, "us");
    line("program : floor", ratio, "");
    return 0;
}
