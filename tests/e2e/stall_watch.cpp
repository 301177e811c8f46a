// Watches the machine itself stall: one thread on each core this process may
// run on, each at the highest real-time priority, asks to sleep 1 ms at a time
// and notes how late it woke. Nothing in user space runs before such a thread,
// so a late wake-up of more than a few milliseconds is time the core gave to no
// program at all (a hypervisor that ran another guest, the kernel's own work):
// a sound server, a recorder and the program on that core all stood still as
// long, however they were scheduled. The takes show these stalls beside a take
// that failed, so that a dry spell of the machine's is told from one of the
// program's.
//
// take_analysis --watch-stalls FILE runs it:
//   appends "stall MS ms on core C at T" for each wake-up later than 5 ms (T
//   the wall clock in milliseconds since the epoch, when it woke), and first
//   "watching cores ..." or, where real-time scheduling is refused, "not
//   watching: ..." (a thread of ordinary priority would see a busy machine's
//   queue, not its stalls) and ends. Runs until killed.

#include "tests/e2e/stall_watch.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr long kPeriodNs = 1'000'000;
constexpr double kReportedMs = 5.0;

std::mutex fileMutex;

long long wallMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void watch(FILE* out, int core)
{
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (;;) {
        due.tv_nsec += kPeriodNs;
        if (due.tv_nsec >= 1'000'000'000) due.tv_nsec -= 1'000'000'000, ++due.tv_sec;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        timespec woke{};
        clock_gettime(CLOCK_MONOTONIC, &woke);
        const double lateMs = ((woke.tv_sec - due.tv_sec) * 1e9 + (woke.tv_nsec - due.tv_nsec)) / 1e6;
        if (lateMs > kReportedMs) {
            std::lock_guard lock(fileMutex);
            std::fprintf(out, "stall %.1f ms on core %d at %lld\n", lateMs, core, wallMs());
            std::fflush(out);
            due = woke;  // the stall is told once, not as a run of late periods
        }
    }
}

}  // namespace

int watchStalls(const char* path)
{
    FILE* out = std::fopen(path, "a");
    if (!out) {
        std::fprintf(stderr, "take_analysis: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    sched_param top{};
    top.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (const int refused = pthread_setschedparam(pthread_self(), SCHED_FIFO, &top)) {
        std::fprintf(out, "not watching: real-time scheduling refused (%s)\n", std::strerror(refused));
        return 0;
    }
    std::string cores;
    std::vector<std::thread> watchers;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (!CPU_ISSET(core, &allowed)) continue;
        cores += (cores.empty() ? "" : " ") + std::to_string(core);
        // Created at this thread's priority, then pinned to its core.
        watchers.emplace_back([out, core] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(core, &one);
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            watch(out, core);
        });
    }
    {
        std::lock_guard lock(fileMutex);
        std::fprintf(out, "watching cores %s\n", cores.c_str());
        std::fflush(out);
    }
    for (std::thread& w : watchers) w.join();
    return 0;
}
