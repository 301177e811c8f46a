// The floor of press-to-sound latency on this stack: a minimal X program that
// sounds a sine through a 5 ms PulseAudio buffer while its left button is held
// on its window, and nothing else. One plain Xlib window at the screen's
// origin, one thread writing 1 ms pieces through libpulse's simple API, which
// blocks until the server has room: what is written is heard about one buffer
// later. It closes on WM_DELETE_WINDOW with status 0, so the same scripts can
// start, press and close it and the program alike.
//
// usage: press_floor
// Dependencies: Xlib, libpulse-simple.

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kPieceFrames = kRate / 1000;  // 1 ms
constexpr double kBufferSeconds = 0.005;
constexpr double kFrequency = 712.03;
constexpr double kLevel = 6640;
constexpr int kWindowSize = 450;

std::atomic<bool> held{false};
std::atomic<bool> running{true};

void sound()
{
    // Ahead of ordinary threads where allowed, as the program's own are.
    sched_param parameter{};
    parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);

    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, kChannels};
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(kBufferSeconds * 1e6), &spec));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    pa_simple* stream =
        pa_simple_new(nullptr, "press floor", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, &attributes, &error);
    if (!stream) {
        std::fprintf(stderr, "press_floor: %s\n", pa_strerror(error));
        return;
    }
    std::vector<int16_t> piece(kPieceFrames * kChannels);
    double phase = 0;
    const double step = 2 * M_PI * kFrequency / kRate;
    while (running) {
        const bool on = held;
        for (int i = 0; i < kPieceFrames; ++i) {
            const auto s = static_cast<int16_t>(on ? kLevel * std::sin(phase) : 0);
            phase = std::fmod(phase + step, 2 * M_PI);
            piece[2 * i] = piece[2 * i + 1] = s;
        }
        if (pa_simple_write(stream, piece.data(), piece.size() * sizeof(int16_t), &error) < 0) break;
    }
    pa_simple_free(stream);
}

}  // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "press_floor: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWindowSize, kWindowSize, 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "press floor");
    // For the scripts that find a program's window by its process.
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSizeHints hints{};
    hints.flags = PPosition;
    XSetWMNormalHints(display, window, &hints);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, ButtonPressMask | ButtonReleaseMask);
    XMapWindow(display, window);
    XFlush(display);

    std::thread tone(sound);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ButtonPress && event.xbutton.button == Button1) held = true;
        if (event.type == ButtonRelease && event.xbutton.button == Button1) held = false;
        if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) break;
    }
    running = false;
    tone.join();
    XCloseDisplay(display);
    return 0;
}
