// How late this machine wakes a thread that sleeps to a deadline: the floor
// under every sound stream's request and answer (a sound server's threads and
// ours wake the same way). A thread sleeps to deadlines PERIOD_US apart for
// SECONDS, at the lowest real-time priority where the system allows it (as our
// outputs' threads run) or, with "ordinary", as an ordinary thread; it prints
// how late it woke: median, 99th percentile, maximum, and how many wake-ups
// were 1, 2, 5 and 10 ms late or more.
//
// usage: wake_latency SECONDS [PERIOD_US] [ordinary]
// Standard library and POSIX threads only.

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

long long nanoseconds(const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: wake_latency SECONDS [PERIOD_US] [ordinary]\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const long period = (argc > 2 ? std::atol(argv[2]) : 1000) * 1000L;
    const bool ordinary = argc > 3 && std::strcmp(argv[3], "ordinary") == 0;
    bool realTime = false;
    if (!ordinary) {
        sched_param parameter{};
        parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
        realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
    }
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    const long long end = nanoseconds(due) + static_cast<long long>(seconds * 1e9);
    std::vector<long long> late;
    late.reserve(static_cast<size_t>(seconds * 1e9 / static_cast<double>(period)) + 16);
    for (;;) {
        due.tv_nsec += period;
        while (due.tv_nsec >= 1000000000L) {
            due.tv_nsec -= 1000000000L;
            ++due.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long l = nanoseconds(now) - nanoseconds(due);
        late.push_back(l);
        if (l > period) due = now;  // a long stall is counted once, not as a run of late deadlines
        if (nanoseconds(now) >= end) break;
    }
    std::vector<long long> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) { return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))] / 1e6; };
    const auto over = [&](long long ms) {
        return std::count_if(late.begin(), late.end(), [&](long long l) { return l >= ms * 1000000LL; });
    };
    std::printf("%s thread, %zu wake-ups %ld us apart: late by median %.3f ms, p99 %.3f ms, max %.2f ms; "
                ">=1 ms %ld, >=2 ms %ld, >=5 ms %ld, >=10 ms %ld\n",
                realTime ? "real-time (lowest FIFO)" : "ordinary", late.size(), period / 1000, at(0.5), at(0.99),
                at(1.0), static_cast<long>(over(1)), static_cast<long>(over(2)), static_cast<long>(over(5)),
                static_cast<long>(over(10)));
    return 0;
}
