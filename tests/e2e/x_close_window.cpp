// Asks an X window to close as a window manager's close button does.
//
// usage: x_close_window WINDOW_ID [--until-gone]
//   --until-gone: then waits (at most 60 s) until the window leaves the screen
//   (unmapped or destroyed) and prints "gone in MS ms", timed from the request:
//   the close as the user sees it, whatever the process's own exit then costs
//   (a sanitizer's leak scan, a sound server that does not answer).

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/e2e/x_delete_window.h"

namespace {

// A window already gone is gone: its BadWindow is no failure of the close.
bool windowVanished = false;
int noteBadWindow(Display*, XErrorEvent* error)
{
    if (error->error_code == BadWindow) windowVanished = true;
    return 0;
}

bool waitUntilGone(Display* display, Window window, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if ((event.type == UnmapNotify && event.xunmap.window == window) ||
                (event.type == DestroyNotify && event.xdestroywindow.window == window))
                return true;
        }
        if (windowVanished) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left.count()));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool untilGone = argc == 3 && std::strcmp(argv[2], "--until-gone") == 0;
    if (argc != 2 && !untilGone) {
        std::fprintf(stderr, "usage: x_close_window WINDOW_ID [--until-gone]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_close_window: cannot open the display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    if (untilGone) {
        XSetErrorHandler(noteBadWindow);
        // Selected before the request, so no answer can come unheard.
        XSelectInput(display, window, StructureNotifyMask);
        XSync(display, False);
    }
    const auto asked = std::chrono::steady_clock::now();
    sendDeleteWindow(display, window);
    int status = 0;
    if (untilGone) {
        if (waitUntilGone(display, window, asked + std::chrono::seconds(60))) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - asked);
            std::printf("gone in %lld ms\n", static_cast<long long>(ms.count()));
        } else {
            std::fprintf(stderr, "x_close_window: the window is still there after 60 s\n");
            status = 1;
        }
    }
    XCloseDisplay(display);
    return status;
}
