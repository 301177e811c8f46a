// Connects to a MIDI output port and prints each message that reaches it, one a
// line as soon as it arrives: when it arrived, in microseconds on JACK's clock, then its
// bytes in hex ("1234567 90 4d 7f"). Prints "connected" on stderr once the
// connection is made, and ends by itself once the port it listens to is gone.
//
// usage: jack_midi_capture SOURCE_PORT (on the server JACK_DEFAULT_SERVER names)

#include <csignal>
#include <cstdio>

#include "tests/midi/jack_midi_capture.h"

namespace {
volatile std::sig_atomic_t stopAsked = 0;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SOURCE_PORT\n", argv[0]);
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopAsked = 1; });
    JackMidiCapture capture;
    std::string error;
    if (!capture.open("ulvo-capture", error)) {
        std::fprintf(stderr, "jack_midi_capture: %s\n", error.c_str());
        return 1;
    }
    if (!capture.connectFrom(argv[1])) {
        std::fprintf(stderr, "jack_midi_capture: cannot connect from %s\n", argv[1]);
        return 1;
    }
    std::fprintf(stderr, "connected\n");
    JackMidiCapture::Message message;
    for (;;) {
        if (capture.next(message, std::chrono::milliseconds(50))) {
            std::printf("%llu", static_cast<unsigned long long>(message.arrived));
            for (uint8_t b : message.bytes) std::printf(" %02x", b);
            std::printf("\n");
            std::fflush(stdout);
            continue;
        }
        // Nothing waits: the source gone (its program ended) or a stop asked.
        if (stopAsked || !capture.connected()) return 0;
    }
}
