/*
 * Tests how applyPointer turns a pad position into each voice's angle, radius, offsets and pad
 * coordinates. Voice 1 takes the pointer's angle and distance from the centre (225, 225). Voices 2
 * and 3 add sin(theta) and sin(2 theta), times their depth times 75, to that radius. Offsets are
 * cast to int, which truncates towards zero, and pad y grows downwards from the centre.
 */
#include <cmath>

#include "tests/voice_fixture.h"

namespace {

using PitchPadTest = VoiceTableTest;

// References into the shared table, so each test reads the entries applyPointer has just written.
Voice& v1 = voiceTable[0];
Voice& v2 = voiceTable[1];
Voice& v3 = voiceTable[2];

TEST_F(PitchPadTest, CentreAndRightEdgeAreAngleZeroAndUnbent)
{
    // At angle 0 both bends are sin(0) = 0: all three voices sit on the pointer.
    struct {
        int x, y;
        double radius;
    } cases[] = {{225, 225, 0.0}, {450, 225, 225.0}};
    for (const auto& c : cases) {
        // Each case starts from a fresh table, so the first case's results cannot stand in for the
        // second's.
        resetVoiceTable();
        applyPointer(c.x, c.y, false);
        for (const Voice& v : voiceTable) {
            EXPECT_EQ(v.angle, 0.0) << c.x;
            EXPECT_EQ(v.radius, c.radius) << c.x;
            EXPECT_EQ(v.offsetX, c.x - 225) << c.x;
            EXPECT_EQ(v.offsetY, 0) << c.x;
            EXPECT_EQ(v.padX, c.x) << c.x;
            EXPECT_EQ(v.padY, c.y) << c.x;
        }
    }
}

TEST_F(PitchPadTest, TopEdgeBendsVoiceTwoOutwardsAbovePad)
{
    struct {
        double depth;
        double radius;
    } cases[] = {{0.67, 275.25}, {2.0 / 3.0, 275.0}};
    for (const auto& c : cases) {
        v2.depth = c.depth;
        applyPointer(225, 0, false);
        EXPECT_EQ(v1.angle, std::atan2(225.0, 0.0));
        EXPECT_EQ(v1.radius, 225.0);
        EXPECT_NEAR(v2.radius, c.radius, 1e-12) << c.depth;
        EXPECT_EQ(v2.padX, 225);
        EXPECT_EQ(v2.padY, -50);
        // sin(pi) is 1.2e-16, not 0: voice 3 stays with voice 1.
        EXPECT_EQ(v3.padX, 225);
        EXPECT_EQ(v3.padY, 0);
        EXPECT_EQ(v1.padX, 225);
        EXPECT_EQ(v1.padY, 0);
    }
}

TEST_F(PitchPadTest, NegativeBentRadiusLandsOnTheFarSide)
{
    // The pointer at (235, 235) gives theta -pi/4 and r1 14.142; sin(-pi/2) = -1, so the radius is
    // -157.5 + 14.142 = -143.358, and both offsets truncate to 101 in magnitude, landing at (124,
    // 124).
    v3.depth = 2.1;
    applyPointer(235, 235, false);
    EXPECT_EQ(v1.angle, -M_PI / 4);
    EXPECT_NEAR(v1.radius, 14.142135623730951, 1e-12);
    EXPECT_NEAR(v3.radius, -143.357864376269, 1e-9);
    EXPECT_EQ(v3.padX, 124);
    EXPECT_EQ(v3.padY, 124);
    EXPECT_NEAR(targetPitch(v3.radius), 220.68, 0.005);
}

TEST_F(PitchPadTest, ShiftHoldKeepsVoiceOneOnItsCircle)
{
    // The first move of a fresh program with Shift held uses the held radius 0.
    applyPointer(300, 100, true);
    // dx 75, dy 125; voice 1 keeps radius 0 and sits at the centre, while voices 2 and 3 bend from
    // 0 by depth 0.3.
    const double theta = std::atan2(125.0, 75.0);
    EXPECT_EQ(v1.angle, theta);
    EXPECT_EQ(v1.radius, 0.0);
    EXPECT_EQ(v1.padX, 225);
    EXPECT_EQ(v1.padY, 225);
    EXPECT_EQ(v2.radius, std::sin(theta) * 0.3 * 75.0);
    EXPECT_EQ(v3.radius, std::sin(2.0 * theta) * 0.3 * 75.0);

    // dx 30, dy 40: an unshifted move stores its radius as the held one.
    applyPointer(225 + 30, 225 - 40, false);  // radius 50, taken
    EXPECT_EQ(heldRadius, 50.0);
    // theta is pi, so offsetX is int(-50) and padX is 175.
    applyPointer(225 - 100, 225, true);  // steers only the angle
    EXPECT_EQ(v1.radius, 50.0);
    EXPECT_EQ(v1.padX, 175);
    EXPECT_EQ(v1.padY, 225);
    EXPECT_EQ(heldRadius, 50.0);
}

TEST_F(PitchPadTest, BallPositionTruncatesTowardsTheCentre)
{
    // Find a pointer position whose cos(theta) * radius comes out a hair below
    // the integer offset: the ball then lands one pixel short of the pointer.
    bool found = false;
    // Rounding in cos(atan2) * hypot can leave the product just under dx, and the int cast then
    // drops a whole pixel.
    for (int x = 0; x <= 450 && !found; ++x) {
        for (int y = 0; y <= 450 && !found; ++y) {
            const int dx = x - 225, dy = 225 - y;
            const double theta = std::atan2(dy, dx);
            const double cx = std::cos(theta) * std::hypot(dx, dy);
            if (dx > 0 && cx < dx) {
                applyPointer(x, y, false);
                EXPECT_EQ(v1.offsetX, dx - 1);
                EXPECT_EQ(v1.padX, x - 1);
                EXPECT_EQ(v1.padY, 225 - static_cast<int>(std::sin(theta) * std::hypot(dx, dy)));
                found = true;
            }
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(PitchPadTest, EveryVoiceFollowsTheFormulasExactly)
{
    v2.depth = 2.0 / 3.0;
    v3.depth = 0.4;
    // The steps of 37 and 41 start outside the pad, so the grid covers all four quadrants and
    // negative coordinates. Exact equality holds only if applyPointer computes in this same order.
    for (int x = -40; x <= 450; x += 37) {
        for (int y = -40; y <= 450; y += 41) {
            applyPointer(x, y, false);
            const int dx = x - 225, dy = 225 - y;
            const double theta = std::atan2(dy, dx);
            const double r1 = std::hypot(dx, dy);
            const double radii[] = {r1, std::sin(theta) * (2.0 / 3.0) * 75.0 + r1,
                                    std::sin(2.0 * theta) * 0.4 * 75.0 + r1};
            for (int i = 0; i < kVoiceCount; ++i) {
                const Voice& v = voiceTable[i];
                ASSERT_EQ(v.angle, theta);
                ASSERT_EQ(v.radius, radii[i]);
                ASSERT_EQ(v.offsetX, static_cast<int>(std::cos(theta) * radii[i]));
                ASSERT_EQ(v.offsetY, static_cast<int>(std::sin(theta) * radii[i]));
                ASSERT_EQ(v.padX, v.offsetX + 225);
                ASSERT_EQ(v.padY, 225 - v.offsetY);
            }
        }
    }
}

}  // namespace
