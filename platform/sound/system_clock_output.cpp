/*
 * Drives a renderer with no sound device behind it: a thread hands it one zeroed period of frames
 * each time the steady clock reaches that period's due time. open records the start time in
 * `reached` and starts the thread, and run builds its schedule from that time. After each render,
 * run sets `reached` to that period's due time and adds the period to an atomic frame count, which
 * framesRendered reads. close sets `stopping` under the mutex and wakes the thread so its wait
 * ends at once, then joins it; open resets the state, so it can be called again.
 */
#include "platform/sound/system_clock_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// When frame `frames` is due, counted from `start`: exact integer nanoseconds,
// so no rounding accumulates from one period to the next.
Clock::time_point dueTime(Clock::time_point start, uint64_t frames, int rate)
{
    // For example, at 48000 Hz frame 480 is due 480e9 / 48000 = 10,000,000 ns, or 10 ms, after
    // `start`.
    return start + std::chrono::nanoseconds(frames * 1'000'000'000ULL / static_cast<uint64_t>(rate));
}

}  // namespace

struct SystemClockOutput::State {
    explicit State(int period) : fixedPeriodFrames(period) {}

    const int fixedPeriodFrames;  // 0: kDefaultPeriod at the open rate
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;  // under mutex
    Clock::time_point reached;  // under mutex
    std::thread thread;
    std::atomic<uint64_t> frames{0};

    void run(int rate, int channels, Render render)
    {
        // The division by 1000 takes the count of kDefaultPeriod as milliseconds; the max keeps a
        // very low rate from giving a period of zero frames.
        const int periodFrames = fixedPeriodFrames > 0
                                     ? fixedPeriodFrames
                                     : std::max(1, static_cast<int>(int64_t{rate} * kDefaultPeriod.count() / 1000));
        std::vector<int16_t> buffer(static_cast<size_t>(periodFrames) * channels);
        Clock::time_point start;
        {
            std::lock_guard lock(mutex);
            start = reached;
        }
        uint64_t scheduled = 0;  // frames since `start`
        for (;;) {
            scheduled += static_cast<uint64_t>(periodFrames);
            const Clock::time_point due = dueTime(start, scheduled, rate);
            {
                std::unique_lock lock(mutex);
                // The predicate makes a stop end the wait before `due`, and the thread then exits
                // without rendering.
                if (wake.wait_until(lock, due, [this] { return stopping; })) return;
            }
            // The renderer starts each period from silence.
            std::fill(buffer.begin(), buffer.end(), int16_t{0});
            render(buffer.data(), periodFrames);
            frames.fetch_add(static_cast<uint64_t>(periodFrames), std::memory_order_relaxed);
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(mutex);
            // `reached` is the due time rather than now, so it does not include the time the
            // render itself took.
            reached = due;
            // When the thread falls more than kResyncAfter behind, the schedule restarts from now
            // instead of rendering the missed periods back to back.
            if (now - due > kResyncAfter) {
                start = reached = now;
                scheduled = 0;
            }
        }
    }
};

SystemClockOutput::SystemClockOutput(int periodFrames) : state_(std::make_unique<State>(periodFrames)) {}

SystemClockOutput::~SystemClockOutput() { close(); }

bool SystemClockOutput::open(int sampleRate, int channels, Render render, std::string& error)
{
    State& s = *state_;
    if (s.thread.joinable()) {
        error = "the system-clock output is already open";
        return false;
    }
    if (sampleRate <= 0 || channels <= 0 || !render) {
        error = "the system-clock output needs a sample rate, channels and a renderer";
        return false;
    }
    s.stopping = false;
    s.reached = Clock::now();
    s.frames.store(0, std::memory_order_relaxed);
    s.thread = std::thread([&s, sampleRate, channels, render = std::move(render)] {
        s.run(sampleRate, channels, render);
    });
    return true;
}

void SystemClockOutput::close()
{
    State& s = *state_;
    if (!s.thread.joinable()) return;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_one();
    s.thread.join();
}

Clock::time_point SystemClockOutput::reached() const
{
    std::lock_guard lock(state_->mutex);
    return state_->reached;
}

uint64_t SystemClockOutput::framesRendered() const { return state_->frames.load(std::memory_order_relaxed); }

}  // namespace platform
