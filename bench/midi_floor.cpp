// The floor the MIDI output's latency is compared with: a bare X window of the
// pad's size at the screen's origin that sends one pitch bend through RtMidi on
// JACK (port "Floor") for every pointer motion it receives, and nothing else.
// The same X server, the same MIDI library and server, no dialog, no voices.
//
// usage: midi_floor (on DISPLAY and the JACK server JACK_DEFAULT_SERVER names)

#include <RtMidi.h>
#include <X11/Xlib.h>

#include <cstdio>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    RtMidiOut out(RtMidi::UNIX_JACK, "Floor");
    out.openVirtualPort("Floor");
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 450, 450, 0, 0, 0);
    XStoreName(display, window, "midi_floor");
    XSelectInput(display, window, PointerMotionMask | StructureNotifyMask);
    XMapWindow(display, window);
    XFlush(display);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MotionNotify) continue;
        const int bend = 8192 + event.xmotion.x;  // a value that changes with every move
        const unsigned char message[] = {0xE1, static_cast<unsigned char>(bend & 0x7F),
                                         static_cast<unsigned char>(bend >> 7)};
        out.sendMessage(message, sizeof message);
    }
}
