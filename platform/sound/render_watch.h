#pragma once
// What every sound output shares: knowing from the server's requests for
// frames whether it still takes them, and running the thread that renders
// ahead of every ordinary thread. Standard library and POSIX threads only.
//
// Threads: opened() on the thread that opens the output (the mixer's keeper),
// requested() on the output's own rendering thread, stalled() on the keeper
// thread, which asks it every few hundred milliseconds at most while the
// output plays.
//
// A process that is stopped (SIGSTOP, a debugger) and continued finds that
// every clock has moved on while none of its threads ran: its output asked for
// nothing meanwhile, and neither did anyone look. Time the watch itself did not
// look is not held against the output: a look that comes kUnwatched or more
// after the one before starts the count again from itself, so a stall is only
// judged over time in which the watch ran and saw no request.

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

class RenderWatch {
public:
    using Clock = std::chrono::steady_clock;
    // The clock's ticks now; a test gives a clock it moves by hand.
    using Now = int64_t (*)();

    // A server that has asked for no frames for this long has stopped taking
    // them (it went away, or stalls): many periods even of a slow server.
    static constexpr std::chrono::milliseconds kStalled{500};
    // Until then, a stream that just opened is given time, until a request
    // comes kSettle or more after the open: a device asks for its first frames
    // at once, as many periods as its buffer holds in a burst of requests
    // (SDL's ALSA driver), and the next ones only when its sink runs, which an
    // idle sink starts only when it wakes (PulseAudio's null sink: up to 2 s
    // later, also through ALSA's PulseAudio plugin).
    static constexpr std::chrono::milliseconds kStartGrace{3000};
    static constexpr std::chrono::milliseconds kSettle{100};
    // Looks this far apart mean the watch did not run in between (the keeper
    // looks every 100 ms while the output plays): a few missed looks, and less
    // than kStalled, so that a stop long enough to pass for a stall is always
    // seen as one.
    static constexpr std::chrono::milliseconds kUnwatched{300};

    explicit RenderWatch(Now now = &steadyNow) : now_(now) {}

    void opened()
    {
        const int64_t t = now_();
        openedAt_ = t;
        lastCall_ = t;
        lastLook_ = t;
        watchedSince_ = t;
        settled_ = false;
        raised_ = false;
    }

    // Each time the server asks for frames. The first moves the stream's thread
    // to real-time scheduling at the lowest real-time priority where the system
    // allows it: enough to run before every ordinary thread of a busy machine,
    // and below the server's own.
    void requested()
    {
        const int64_t t = now_();
        lastCall_ = t;
        if (!raised_) {
            raised_ = true;
            sched_param parameter{};
            parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);  // refused: runs as it is
        }
        if (!settled_ && t - openedAt_ >= ticks(kSettle)) settled_ = true;
    }

    // The keeper's look.
    bool stalled()
    {
        const int64_t t = now_();
        if (t - lastLook_.exchange(t) >= ticks(kUnwatched)) watchedSince_ = t;
        const int64_t since = watchedSince_;
        if (!settled_ && t - std::max<int64_t>(openedAt_, since) < ticks(kStartGrace)) return false;
        return t - std::max<int64_t>(lastCall_, since) >= ticks(kStalled);
    }

    static int64_t steadyNow() { return Clock::now().time_since_epoch().count(); }

private:
    static int64_t ticks(Clock::duration d) { return d.count(); }

    const Now now_;
    std::atomic<int64_t> openedAt_{0};
    std::atomic<int64_t> lastCall_{0};
    std::atomic<int64_t> lastLook_{0};      // the keeper's
    std::atomic<int64_t> watchedSince_{0};  // the keeper's: the count of a stall starts no earlier
    std::atomic<bool> settled_{false};  // a request has come at the device's own pace
    std::atomic<bool> raised_{false};   // the rendering thread runs ahead of ordinary ones
};

}  // namespace platform
