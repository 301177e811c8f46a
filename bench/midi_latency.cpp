// Pointer event to MIDI message: this process moves the pointer through XTest
// and captures the program's MIDI through its own JACK client, so both ends are
// stamped on one clock (jack_get_time). For each move it takes the time from
// just before the move is sent to the moment the capture's process callback
// took in the first bend it brings (and the last, once every sounding voice has
// its own): what a synthesizer on the same server would hear. The pointer
// swings between radius 100 and radius 144 on the pad's horizontal axis, a
// fresh pitch each time, with the button held so that all three voices sound.
//
// usage: midi_latency SOURCE_PORT MOVES BENDS_PER_MOVE
//   (on DISPLAY and the JACK server JACK_DEFAULT_SERVER names; prints the
//   median, quartiles and extremes in milliseconds)

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/midi/jack_midi_capture.h"

namespace {

bool isBend(const JackMidiCapture::Message& m) { return !m.bytes.empty() && (m.bytes[0] & 0xF0) == 0xE0; }

void summarise(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1) + 0.5)]; };
    std::printf("%-22s median %6.3f ms  quartiles %6.3f .. %6.3f  range %6.3f .. %6.3f  (%zu moves)\n", what, at(0.5),
                at(0.25), at(0.75), ms.front(), ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE_PORT MOVES BENDS_PER_MOVE\n", argv[0]);
        return 2;
    }
    const int moves = std::atoi(argv[2]);
    const int bendsPerMove = std::atoi(argv[3]);
    Display* display = XOpenDisplay(nullptr);
    JackMidiCapture capture;
    std::string error;
    if (!display || !capture.open("ulvo-latency", error) || !capture.connectFrom(argv[1])) {
        std::fprintf(stderr, "midi_latency: no display, or cannot capture %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const auto drain = [&] {
        JackMidiCapture::Message m;
        while (capture.next(m, std::chrono::milliseconds(300))) {
        }
    };
    const auto moveTo = [&](int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
    };
    moveTo(325, 225);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    drain();

    std::vector<double> first, last;
    JackMidiCapture::Message m;
    for (int i = 0; i < moves; ++i) {
        const jack_time_t sent = jack_get_time();
        moveTo(i % 2 ? 325 : 369, 225);  // radius 100, 144
        int bends = 0;
        while (bends < bendsPerMove && capture.next(m, std::chrono::milliseconds(2000))) {
            if (!isBend(m)) continue;
            const double ms = (static_cast<double>(m.arrived) - static_cast<double>(sent)) / 1000.0;
            if (bends == 0) first.push_back(ms);
            if (++bends == bendsPerMove) last.push_back(ms);
        }
        if (bends < bendsPerMove) {
            std::fprintf(stderr, "midi_latency: move %d brought %d bends\n", i, bends);
            return 1;
        }
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    summarise("first bend", first);
    if (bendsPerMove > 1) summarise("every voice's bend", last);
    return 0;
}
