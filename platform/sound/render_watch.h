#pragma once
// What our own sound-server outputs (pulse/, pipewire/) share: knowing from
// the server's requests for frames whether it still takes them, and running
// the thread that renders ahead of every ordinary thread. Standard library and
// POSIX threads only.
//
// Threads: opened() on the thread that opens the output (the mixer's keeper),
// requested() on the output's own rendering thread, stalled() on any thread.

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>

namespace platform {

class RenderWatch {
public:
    using Clock = std::chrono::steady_clock;

    // A server that has asked for no frames for this long has stopped taking
    // them (it went away, or stalls): many periods even of a slow server.
    static constexpr std::chrono::milliseconds kStalled{500};
    // Until then, and until its second request, a stream that just opened is
    // given time: a server's sink can take its first frames at once and the
    // next ones only when it wakes from idling (PulseAudio's null sink: up to
    // 2 s later).
    static constexpr std::chrono::milliseconds kStartGrace{3000};

    void opened()
    {
        openedAt_ = now();
        lastCall_ = openedAt_.load();
        calls_ = 0;
    }

    // Each time the server asks for frames. The first moves the stream's thread to real-time scheduling at the
    // lowest real-time priority where the system allows it: enough to run before
    // every ordinary thread of a busy machine, and below the server's own.
    void requested()
    {
        lastCall_ = now();
        if (calls_ == 0) {
            sched_param parameter{};
            parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);  // refused: runs as it is
        }
        if (calls_ < 2) ++calls_;
    }

    bool stalled() const
    {
        const int64_t t = now();
        if (calls_ < 2 && t - openedAt_ < ticks(kStartGrace)) return false;
        return t - lastCall_ >= ticks(kStalled);
    }

private:
    static int64_t now() { return Clock::now().time_since_epoch().count(); }
    static int64_t ticks(Clock::duration d) { return d.count(); }

    std::atomic<int64_t> openedAt_{0};
    std::atomic<int64_t> lastCall_{0};
    std::atomic<int> calls_{0};
};

}  // namespace platform
