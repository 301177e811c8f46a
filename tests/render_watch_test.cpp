// The stall watch every sound output keeps, on a clock the test moves by hand:
// a device that stops asking for frames is stalled after RenderWatch::kStalled
// of time the watch looked, a stopped and continued process is not, and a
// device's first burst of requests does not end its start's grace.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/sound/render_watch.h"

namespace {

using platform::RenderWatch;
using namespace std::chrono_literals;

std::atomic<int64_t> manualTicks{0};
int64_t manualNow()
{
    return manualTicks.load();
}
void advance(std::chrono::nanoseconds d)
{
    manualTicks += d.count();
}

// The keeper's looks every 100 ms over `span`; whether any of them saw a stall.
bool looksSeeStall(RenderWatch& watch, std::chrono::milliseconds span, bool requests)
{
    bool stalled = false;
    for (auto t = 0ms; t < span; t += 100ms) {
        advance(100ms);
        if (requests) watch.requested();
        stalled = stalled || watch.stalled();
    }
    return stalled;
}

// A device that plays at its pace: open, a request at once, then one every
// 100 ms from 100 ms on (settled).
void startPlaying(RenderWatch& watch)
{
    manualTicks = 1'000'000'000;
    watch.opened();
    watch.requested();
    EXPECT_FALSE(looksSeeStall(watch, 500ms, true));
}

TEST(RenderWatchTest, ADeviceThatStopsAskingIsStalledAfterItsTime)
{
    RenderWatch watch(&manualNow);
    startPlaying(watch);
    for (auto since = 0ms; since + 100ms < RenderWatch::kStalled; since += 100ms) {
        advance(100ms);
        EXPECT_FALSE(watch.stalled()) << (since + 100ms).count();
    }
    advance(100ms);
    EXPECT_TRUE(watch.stalled());
}

// The process stopped (SIGSTOP) for longer than a stall: neither the device nor
// the keeper ran. The first look after it sees no stall, and the device that
// asks again at once never is one.
TEST(RenderWatchTest, TimeTheWatchDidNotRunIsNoStall)
{
    for (const auto stop : {RenderWatch::kUnwatched, 500ms, 1500ms, 60000ms}) {
        RenderWatch watch(&manualNow);
        startPlaying(watch);
        advance(stop);
        EXPECT_FALSE(watch.stalled()) << stop.count();
        EXPECT_FALSE(looksSeeStall(watch, 2000ms, true)) << stop.count();
    }
}

// A device that does not come back after the stop is stalled kStalled of
// looking later, not before.
TEST(RenderWatchTest, ADeviceStillSilentAfterTheStopIsStalledAfterItsTimeOfLooking)
{
    RenderWatch watch(&manualNow);
    startPlaying(watch);
    advance(1500ms);
    EXPECT_FALSE(watch.stalled());
    EXPECT_FALSE(looksSeeStall(watch, RenderWatch::kStalled - 100ms, false));
    advance(100ms);
    EXPECT_TRUE(watch.stalled());
}

// Looks delayed a little (a busy machine) still judge: a stall is not excused
// by looks that come late by less than kUnwatched.
TEST(RenderWatchTest, LateLooksStillSeeAStall)
{
    RenderWatch watch(&manualNow);
    startPlaying(watch);
    bool stalled = false;
    for (int i = 0; i < 3 && !stalled; ++i) {
        advance(RenderWatch::kUnwatched - 1ms);
        stalled = watch.stalled();
    }
    EXPECT_TRUE(stalled);
}

// SDL's ALSA driver asks for its buffer's periods at once, then nothing until
// the sink runs (an idle null sink: up to 2 s): still the start's grace. A
// device that never asks again is stalled once the grace is over.
TEST(RenderWatchTest, AFirstBurstOfRequestsKeepsTheStartsGrace)
{
    manualTicks = 1'000'000'000;
    RenderWatch watch(&manualNow);
    watch.opened();
    for (int i = 0; i < 4; ++i) {
        advance(1ms);
        watch.requested();
    }
    EXPECT_FALSE(looksSeeStall(watch, 2000ms, false));
    advance(100ms);
    watch.requested();  // the sink woke: at its pace from here on
    EXPECT_FALSE(looksSeeStall(watch, 1000ms, true));

    watch.opened();
    watch.requested();
    watch.requested();
    EXPECT_FALSE(looksSeeStall(watch, RenderWatch::kStartGrace - 100ms, false));
    EXPECT_TRUE(looksSeeStall(watch, 200ms, false));
}

}  // namespace
