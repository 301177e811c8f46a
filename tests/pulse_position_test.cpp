// Where our PulseAudio output counts its server to stand, on times the test
// gives: the position that the clock carries on between the server's requests,
// which neither a late request pulls back nor a stopped server lets run far,
// and the play cursors the lead past it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "platform/pulse/pulse_position.h"

namespace {

using namespace std::chrono_literals;
using platform::PulsePosition;
using Clock = PulsePosition::Clock;

constexpr int kRate = 48000;  // 48 frames a millisecond

int64_t frames(std::chrono::microseconds span) { return kRate * span.count() / 1000000; }

TEST(PulsePosition, BeforeAnyRequestStandsTheLeadPastTheStart)
{
    PulsePosition position(kRate, 4500us);
    EXPECT_EQ(position.needs(Clock::now()), frames(4500us));
}

// Between requests the sink plays on at its rate.
TEST(PulsePosition, TheClockCarriesThePositionBetweenRequests)
{
    PulsePosition position(kRate, 4500us);
    const Clock::time_point t0 = Clock::now();
    position.heard(4800, t0);
    EXPECT_EQ(position.taken(t0 + 3ms), 4800 + frames(3ms));
    EXPECT_EQ(position.needs(t0 + 3ms), 4800 + frames(3ms) + frames(4500us));
}

// A request that shows less than the clock counts came late (the server's main
// thread sent it late, or this thread heard it late): the count stands.
TEST(PulsePosition, ALateRequestDoesNotPullThePositionBack)
{
    PulsePosition position(kRate, 4500us);
    const Clock::time_point t0 = Clock::now();
    position.heard(4800, t0);
    position.heard(4800 + frames(1ms), t0 + 4ms);
    EXPECT_EQ(position.taken(t0 + 4ms), 4800 + frames(4ms));
    EXPECT_EQ(position.taken(t0 + 5ms), 4800 + frames(5ms));
}

// One that shows more than the clock counts is the more timely: the count
// runs from it.
TEST(PulsePosition, ATimelierRequestMovesThePositionOn)
{
    PulsePosition position(kRate, 4500us);
    const Clock::time_point t0 = Clock::now();
    position.heard(4800, t0);
    position.heard(4800 + frames(5ms), t0 + 2ms);
    EXPECT_EQ(position.taken(t0 + 2ms), 4800 + frames(5ms));
    EXPECT_EQ(position.taken(t0 + 3ms), 4800 + frames(6ms));
}

// A server that stopped taking frames is counted at most kAhead past its
// latest request; the request it sends as it goes on shows where it is, and
// the clock counts from there.
TEST(PulsePosition, AStoppedServerIsCountedOnlyALittleAhead)
{
    for (const std::chrono::milliseconds stop : {50ms, 1000ms}) {
        PulsePosition position(kRate, 4500us);
        const Clock::time_point t0 = Clock::now();
        position.heard(4800, t0);
        EXPECT_EQ(position.taken(t0 + stop), 4800 + frames(PulsePosition::kAhead)) << stop.count();
        position.heard(4800 + frames(1ms), t0 + stop);
        EXPECT_EQ(position.taken(t0 + stop), 4800 + frames(1ms)) << stop.count();
        EXPECT_EQ(position.taken(t0 + stop + 2ms), 4800 + frames(3ms)) << stop.count();
    }
}

// A sink whose clock is slower than the system's shows a little less at each
// request than the clock counts; once the count's start is kAnchorAge old the
// next request's frame is taken as it is, so the count never runs further
// ahead than that age's drift.
TEST(PulsePosition, ASlowerSinkIsNotOutrunForLong)
{
    PulsePosition position(kRate, 4500us);
    const Clock::time_point t0 = Clock::now();
    position.heard(0, t0);
    int64_t shown = 0;
    Clock::time_point at = t0;
    while (at - t0 < PulsePosition::kAnchorAge) {
        at += 10ms;
        shown += frames(9500us);  // 5 % slow
        position.heard(shown, at);
        if (at - t0 < PulsePosition::kAnchorAge) {
            EXPECT_GT(position.taken(at), shown);
        }
    }
    EXPECT_EQ(position.taken(at), shown);
}

}  // namespace
