// Start-up to a shown window: starts the program (argv[1], with the caller's
// environment) several times on the current X display, times each run from
// the start of the process to the map of its window, and on to its first
// paint (the title each writes as it paints: the program's "fp1=...", the
// floor's "stack floor painted"), closes it with WM_DELETE_WINDOW, and prints
// the medians and the spread. Given a second program (the floor), it starts
// the two in turn, in alternating order, and also prints the ratio of their
// medians with the quartiles of the pairs' ratios.
//
// usage: startup_time ULVO [RUNS] [FLOOR]

#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/x_delete_window.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whether the window's title says it has painted.
bool painted(Display* display, Window window)
{
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name) return false;
    const std::string title = name;
    XFree(name);
    return title.rfind("fp1=", 0) == 0 || title == "stack floor painted";
}

struct Start {
    double map = -1;    // milliseconds to the window's map; < 0 if the program failed
    double paint = -1;  // to its first paint
};

Start timeOneStart(Display* display, const char* path)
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
    Start times;
    times.map = secondsSince(start) * 1000.0;
    XSelectInput(display, shown, PropertyChangeMask);
    while (!painted(display, shown)) {
        XEvent event;
        XNextEvent(display, &event);  // a property changed (or the root's substructure): look again
    }
    times.paint = secondsSince(start) * 1000.0;
    sendDeleteWindow(display, shown);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup_time: %s ended with status %d\n", path, status);
        return {};
    }
    return times;
}

double at(std::vector<double> values, size_t numerator, size_t denominator)
{
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) * numerator / denominator];
}

void printTimes(const char* what, const char* until, const std::vector<double>& times)
{
    std::printf("%sstart-up to %s over %zu runs: median %.1f ms (fastest %.1f, slowest %.1f)\n", what, until,
                times.size(), at(times, 1, 2), at(times, 0, 1), at(times, 1, 1));
}

void printRatio(const char* until, const std::vector<double>& times, const std::vector<double>& floorTimes)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < times.size(); ++i) ratios.push_back(times[i] / floorTimes[i]);
    std::printf("program : floor to %s = %.2f : 1 (medians; pairs' ratios quartiles %.2f-%.2f)\n", until,
                at(times, 1, 2) / at(floorTimes, 1, 2), at(ratios, 1, 4), at(ratios, 3, 4));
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
    std::vector<double> maps, paints, floorMaps, floorPaints;
    for (int run = 0; run < runs; ++run) {
        Start program, floorStart;
        if (floor && run % 2 == 1) floorStart = timeOneStart(display, floor);
        program = timeOneStart(display, argv[1]);
        if (floor && run % 2 == 0) floorStart = timeOneStart(display, floor);
        if (program.map < 0 || (floor && floorStart.map < 0)) return 1;
        maps.push_back(program.map);
        paints.push_back(program.paint);
        floorMaps.push_back(floorStart.map);
        floorPaints.push_back(floorStart.paint);
    }
    if (!floor) {
        printTimes("", "a shown window", maps);
        printTimes("", "its first paint", paints);
        return 0;
    }
    printTimes("program: ", "a shown window", maps);
    printTimes("floor:   ", "a shown window", floorMaps);
    printTimes("program: ", "its first paint", paints);
    printTimes("floor:   ", "its first paint", floorPaints);
    printRatio("a shown window", maps, floorMaps);
    printRatio("the first paint", paints, floorPaints);
    return 0;
}
