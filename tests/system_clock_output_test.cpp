// The system-clock output, the software device's clock: renders in real time on
// its own thread, each period once it is due, with no drift, and stops at once
// on close.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/sound/system_clock_output.h"

namespace {

using platform::SystemClockOutput;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the render callback saw: when each call came and how many frames it
// was asked for. The test waits on it rather than on the clock.
struct RenderLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> calls;
    std::vector<int> frames;
    bool contentsZero = true;

    platform::AudioOutput::Render render(int channels)
    {
        return [this, channels](int16_t* out, int count) {
            const Clock::time_point now = Clock::now();
            const bool zero = std::all_of(out, out + count * channels, [](int16_t s) { return s == 0; });
            std::fill(out, out + count * channels, int16_t{1234});  // must not leak into the next call
            std::lock_guard lock(mutex);
            calls.push_back(now);
            frames.push_back(count);
            contentsZero = contentsZero && zero;
            changed.notify_all();
        };
    }
    bool waitForCalls(size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return calls.size() >= count; });
    }
};

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TEST(SystemClockOutputTest, RendersInRealTimeWithoutDrift)
{
    // A short period at a rate whose period is no whole number of microseconds
    // (64 frames at 44 100 Hz: 1.4512 ms): an output that slept one period
    // after each call would fall a wake-up's latency behind per call, several
    // periods over these 0.5 s.
    constexpr int kRate = 44100, kPeriod = 64, kChannels = 2;
    constexpr size_t kCalls = kRate / 2 / kPeriod;  // 0.5 s
    RenderLog log;
    SystemClockOutput output(kPeriod);
    std::string error;
    const Clock::time_point opened = Clock::now();
    ASSERT_TRUE(output.open(kRate, kChannels, log.render(kChannels), error)) << error;
    ASSERT_TRUE(log.waitForCalls(kCalls));
    output.close();

    std::lock_guard lock(log.mutex);
    EXPECT_TRUE(log.contentsZero) << "each period starts silent";
    EXPECT_TRUE(std::all_of(log.frames.begin(), log.frames.end(), [](int f) { return f == kPeriod; }));
    EXPECT_EQ(output.framesRendered(), log.calls.size() * kPeriod);

    // Call k asks for the frames from k × period on, due once they have
    // passed, (k + 1) × period / rate after the output's start, which is after
    // `opened`: no call may come before that. The first call comes a period
    // after the start, though the thread's own start may take a while (20 ms
    // under a sanitizer); from the first call, the lateness of the calls, in
    // the median (which a loaded machine's odd late wake-up does not move), is
    // within a wake-up's allowance, under half the default period, and does not
    // grow from the first quarter of the run to the last (an output that slept
    // a period after each call grows 25 to 45 ms late here).
    const Clock::time_point first = log.calls.front();
    const double periodSeconds = double(kPeriod) / kRate;
    constexpr double kWakeUpAllowance = 5e-3;
    static_assert(kWakeUpAllowance * 2 < SystemClockOutput::kDefaultPeriod.count() / 1000.0);
    std::vector<double> lateness;
    for (size_t k = 0; k < log.calls.size(); ++k) {
        const double due = double(k) * periodSeconds;
        EXPECT_GE(std::chrono::duration<double>(log.calls[k] - opened).count(), due + periodSeconds)
            << "call " << k << " came early";
        lateness.push_back(std::chrono::duration<double>(log.calls[k] - first).count() - due);
    }
    const size_t quarter = lateness.size() / 4;
    const double firstQuarter = medianOf({lateness.begin(), lateness.begin() + quarter});
    const double lastQuarter = medianOf({lateness.end() - quarter, lateness.end()});
    EXPECT_LT(medianOf(lateness), kWakeUpAllowance);
    EXPECT_LT(lastQuarter - firstQuarter, kWakeUpAllowance) << "the output drifts";
    EXPECT_LT(first - opened, 1s);
}

TEST(SystemClockOutputTest, CloseIsPromptAndNoRenderRunsOrFollows)
{
    // A two-second period, the first one waited for: close must not wait out
    // the second.
    constexpr int kRate = 8000, kPeriod = 16000;
    RenderLog log;
    SystemClockOutput output(kPeriod);
    std::string error;
    ASSERT_TRUE(output.open(kRate, 1, log.render(1), error)) << error;
    ASSERT_TRUE(log.waitForCalls(1));
    const Clock::time_point closing = Clock::now();
    output.close();
    EXPECT_LT(Clock::now() - closing, 1s);
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.calls.size(), 1u);
}

TEST(SystemClockOutputTest, CloseWaitsForARunningRenderAndReopens)
{
    // A render in progress when close is called finishes before close returns,
    // and none follows; the output then opens again, as the mixer reopens it
    // for a new format.
    SystemClockOutput output(256);
    std::atomic<bool> inside{false}, closed{false}, calledAfterClose{false};
    std::mutex mutex;
    std::condition_variable entered;
    std::atomic<int> calls{0};
    std::string error;
    ASSERT_TRUE(output.open(
        48000, 2,
        [&](int16_t*, int) {
            if (closed) calledAfterClose = true;
            if (++calls == 3) {
                {
                    std::lock_guard lock(mutex);
                    inside = true;
                }
                entered.notify_all();
                std::this_thread::sleep_for(100ms);  // a slow render, for close to meet
                inside = false;
            }
        },
        error))
        << error;
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(entered.wait_for(lock, 20s, [&] { return inside.load(); }));
    }
    output.close();
    closed = true;
    EXPECT_FALSE(inside);
    const int callsAtClose = calls;
    // Nothing can be waited on to show that no call follows; a few periods
    // (5 ms each) of quiet show it.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls, callsAtClose);
    EXPECT_FALSE(calledAfterClose);

    RenderLog log;
    ASSERT_TRUE(output.open(48000, 2, log.render(2), error)) << error;
    ASSERT_TRUE(log.waitForCalls(2));
    output.close();
}

TEST(SystemClockOutputTest, RefusesWhatItCannotPlay)
{
    SystemClockOutput output;
    std::string error;
    EXPECT_FALSE(output.open(0, 2, [](int16_t*, int) {}, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(output.open(44100, 0, [](int16_t*, int) {}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(output.open(44100, 2, nullptr, error));

    ASSERT_TRUE(output.open(44100, 2, [](int16_t*, int) {}, error));
    error.clear();
    EXPECT_FALSE(output.open(44100, 2, [](int16_t*, int) {}, error));
    EXPECT_EQ(error, "the system-clock output is already open");
    output.close();
    output.close();
}

}  // namespace

namespace {

TEST(SystemClockOutputTest, AMachineStallIsSkippedNotRenderedInABurst)
{
    // 10 ms periods; one render takes longer than the resync limit, as a stalled
    // machine would hold the thread. A device would have run dry meanwhile: the
    // clock goes on from then at its pace, rather than render the missed 30 or
    // so periods back to back, which would race the program's worker.
    constexpr int kRate = 44100, kPeriod = 441;
    constexpr auto kStall = SystemClockOutput::kResyncAfter + 100ms;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> calls;
    Clock::time_point stallEnded;
    SystemClockOutput output(kPeriod);
    std::string error;
    ASSERT_TRUE(output.open(
        kRate, 1,
        [&](int16_t*, int) {
            std::unique_lock lock(mutex);
            calls.push_back(Clock::now());
            if (calls.size() == 3) {
                lock.unlock();
                std::this_thread::sleep_for(kStall);
                lock.lock();
                stallEnded = Clock::now();
            }
            changed.notify_all();
        },
        error))
        << error;
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return calls.size() >= 13; }));
    }
    output.close();
    // The count starts again from the stall's end: the tenth period after it is
    // not asked for before it is due (a burst would ask for it at once).
    std::lock_guard lock(mutex);
    EXPECT_GE(calls[12] - stallEnded, 10 * 10ms - 1ms);
}

}  // namespace
