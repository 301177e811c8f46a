// Start-up to a shown window: starts the program (argv[1], with the caller's
// environment) several times on the current X display, times each run from
// the start of the process to the map of its window, closes it with
// WM_DELETE_WINDOW, and prints the median and the spread.
//
// usage: startup_time ULVO [RUNS]

#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/e2e/x_delete_window.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_time ULVO [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_time: no display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            execl(argv[1], argv[1], static_cast<char*>(nullptr));
            _exit(127);
        }
        Window shown = 0;
        while (!shown) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display)) shown = event.xmap.window;
        }
        times.push_back(secondsSince(start) * 1000.0);
        sendDeleteWindow(display, shown);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "startup_time: run %d ended with status %d\n", run, status);
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("start-up to a shown window over %d runs: median %.1f ms (fastest %.1f, slowest %.1f)\n", runs,
                times[times.size() / 2], times.front(), times.back());
    return 0;
}
