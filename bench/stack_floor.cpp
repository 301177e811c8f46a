// The floor the whole program is measured against: the least that a program made
// of the same stack does for the same visible work. A Qt Widgets window of the
// program's client size with a 20 ms precise timer that repaints a 450 x 450
// image, at most every third tick, while the pointer moves over it; and an SDL2
// playback device at 44 100 Hz, stereo, 512 frames, fed from a table. It closes
// on WM_DELETE_WINDOW with status 0, as the program does, so that the same
// scripts can start, drive and time both.
//
// usage: stack_floor
// Dependencies: Qt 6 Widgets, SDL2 (any SDL_AUDIODRIVER; none at all is fine).

#include <SDL.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kClientWidth = 638;
constexpr int kClientHeight = 451;
constexpr int kPadSize = 450;
constexpr int kTimerMs = 20;
constexpr int kRepaintTicks = 2;  // a repaint only when more ticks than this have passed
constexpr int kDeviceRate = 44100;
constexpr int kDeviceChannels = 2;
constexpr int kDeviceFrames = 512;

// One second of a stereo 440 Hz tone, played round and round by SDL's thread.
struct ToneTable {
    std::vector<int16_t> samples;
    size_t next = 0;

    ToneTable() : samples(kDeviceRate * kDeviceChannels)
    {
        for (int i = 0; i < kDeviceRate; ++i) {
            const auto s = static_cast<int16_t>(4000 * std::sin(2 * M_PI * 440 * i / kDeviceRate));
            samples[2 * i] = samples[2 * i + 1] = s;
        }
    }

    static void callback(void* self, Uint8* stream, int bytes)
    {
        auto& t = *static_cast<ToneTable*>(self);
        auto* out = reinterpret_cast<int16_t*>(stream);
        for (int i = 0; i < bytes / 2; ++i) {
            out[i] = t.samples[t.next];
            t.next = t.next + 1 == t.samples.size() ? 0 : t.next + 1;
        }
    }
};

class FloorWindow : public QWidget {
public:
    FloorWindow() : pad_(kPadSize, kPadSize, QImage::Format_RGB32)
    {
        setWindowTitle("stack floor");
        setFixedSize(kClientWidth, kClientHeight);
        setMouseTracking(true);
        for (int y = 0; y < kPadSize; ++y) {
            auto* row = reinterpret_cast<QRgb*>(pad_.scanLine(y));
            for (int x = 0; x < kPadSize; ++x) {
                const double r = std::hypot(x - kPadSize / 2, y - kPadSize / 2) / (kPadSize / 2);
                const int level = static_cast<int>(255 * (r < 1 ? r : 1));
                row[x] = qRgb(level, 255 - level, 128);
            }
        }
        startTimer(kTimerMs, Qt::PreciseTimer);
    }

protected:
    void timerEvent(QTimerEvent*) override { ++ticks_; }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint p = event->position().toPoint();
        if (p.x() > kPadSize || p.y() > kPadSize) return;
        if (std::abs(ticks_ - lastPaintTick_) > kRepaintTicks) {
            lastPaintTick_ = ticks_;
            update(0, 0, kPadSize, kPadSize);
        }
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, pad_);
        // The first paint is told in the title, as the program's paint writes its
        // own, so that bench/startup_time sees both painted.
        if (!paintedOnce_) setWindowTitle("stack floor painted");
        paintedOnce_ = true;
    }

private:
    QImage pad_;
    int ticks_ = 0;
    int lastPaintTick_ = 0;
    bool paintedOnce_ = false;
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
void quietSdl(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

int main(int argc, char** argv)
{
    // Nothing on the terminal, as the program keeps it (the disk driver's notice
    // included).
    qInstallMessageHandler(quiet);
    SDL_LogSetOutputFunction(quietSdl, nullptr);
    // In the program's order: Qt, SDL's audio, the window shown, then the device.
    QApplication app(argc, argv);
    const bool sound = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    FloorWindow window;
    window.show();

    ToneTable tone;
    SDL_AudioDeviceID device = 0;
    if (sound) {
        SDL_AudioSpec want{};
        want.freq = kDeviceRate;
        want.format = AUDIO_S16SYS;
        want.channels = kDeviceChannels;
        want.samples = kDeviceFrames;
        want.callback = &ToneTable::callback;
        want.userdata = &tone;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device != 0) SDL_PauseAudioDevice(device, 0);
    }

    const int status = app.exec();
    if (device != 0) SDL_CloseAudioDevice(device);
    if (sound) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return status;
}
