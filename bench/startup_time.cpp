// Start-up to a shown window: starts the program (argv[1], with the caller's
// environment) several times on the current X display, times each run from
// the start of the process to the map of its window, closes it with
// WM_DELETE_WINDOW, and prints the median and the spread. Given a second
// program (the floor), it starts the two in turn, in alternating order, and
// also prints the ratio of their medians with the quartiles of the pairs'
// ratios.
//
// usage: startup_time ULVO [RUNS] [FLOOR]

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

// One start, in milliseconds to the window's map; < 0 if the program failed.
double timeOneStart(Display* display, const char* path)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl(path, path, static_cast<char*>(nullptr));
        _exit(127);
    }
    Window shown = 0;
    while (!shown) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display)) shown = event.xmap.window;
    }
    const double milliseconds = secondsSince(start) * 1000.0;
    sendDeleteWindow(display, shown);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup_time: %s ended with status %d\n", path, status);
        return -1;
    }
    return milliseconds;
}

double at(std::vector<double> values, size_t numerator, size_t denominator)
{
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) * numerator / denominator];
}

void printTimes(const char* what, const std::vector<double>& times)
{
    std::printf("%sstart-up to a shown window over %zu runs: median %.1f ms (fastest %.1f, slowest %.1f)\n", what,
                times.size(), at(times, 1, 2), at(times, 0, 1), at(times, 1, 1));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_time ULVO [RUNS] [FLOOR]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    const char* floor = argc > 3 ? argv[3] : nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_time: no display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    std::vector<double> times, floorTimes, ratios;
    for (int run = 0; run < runs; ++run) {
        double program = 0, floorTime = 0;
        if (floor && run % 2 == 1) floorTime = timeOneStart(display, floor);
        program = timeOneStart(display, argv[1]);
        if (floor && run % 2 == 0) floorTime = timeOneStart(display, floor);
        if (program < 0 || floorTime < 0) return 1;
        times.push_back(program);
        if (floor) {
            floorTimes.push_back(floorTime);
            ratios.push_back(program / floorTime);
        }
    }
    if (!floor) {
        printTimes("", times);
        return 0;
    }
    printTimes("program: ", times);
    printTimes("floor:   ", floorTimes);
    std::printf("program : floor = %.2f : 1 (medians; pairs' ratios quartiles %.2f-%.2f)\n",
                at(times, 1, 2) / at(floorTimes, 1, 2), at(ratios, 1, 4), at(ratios, 3, 4));
    return 0;
}
