// Asks an X window to close as a window manager's close button does
// (WM_DELETE_WINDOW) and prints the milliseconds from the request's send to the
// end of the process that owns the window: the close as the person sees it
// (the button to the program's end), without the start of a helper or a
// shell's reaping in it. The display is opened before the clock starts; the
// end is the process's pidfd becoming readable, which it does once every
// thread of it has gone.
//
// usage: close_timer WINDOW_ID PID
// Dependencies: Xlib, Linux 5.3 or later (pidfd_open).

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/e2e/x_delete_window.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: close_timer WINDOW_ID PID\n");
        return 2;
    }
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, std::atoi(argv[2]), 0));
    if (pidfd < 0) {
        std::perror("close_timer: pidfd_open");
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "close_timer: cannot open the display\n");
        return 1;
    }
    // The atoms the request needs are asked for before the clock starts.
    XInternAtom(display, "WM_PROTOCOLS", False);
    XInternAtom(display, "WM_DELETE_WINDOW", False);
    const auto started = std::chrono::steady_clock::now();
    sendDeleteWindow(display, std::strtoul(argv[1], nullptr, 0));
    pollfd ended{pidfd, POLLIN, 0};
    if (poll(&ended, 1, 60'000) != 1) {
        std::fprintf(stderr, "close_timer: the process did not end within 60 s\n");
        return 1;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::printf("%.1f\n", ms.count() / 1000.0);
    // The display is the window system's last look: it may be gone with the window.
    return 0;
}
