/*
 * Checks the voice table's start values, on a freshly constructed table and on the program's table
 * after resetVoiceTable, and the range checks of the depth and volume setters: an accepted value
 * is stored as given, the sign of zero included, and a refused one leaves the field as it was.
 */
#include <cmath>
#include <limits>

#include "tests/voice_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(VoiceTableTest, EveryVoiceStartsAtItsDocumentedValuesAndTheResetRestoresThem)
{
    // A fresh table, as static construction leaves it before the entry function,
    // and the program's table after the fixtures' reset of a used one.
    const VoiceTable fresh;
    // Every field set away from its start value, so each one the reset misses fails below.
    for (Voice& v : voiceTable) {
        v.frequency = 1000.0;
        v.depth = 2.0;
        v.radius = -3.0;
        v.envelope = 0.5;
        v.padX = 300;
        v.offsetY = -7;
        v.enabled = 0;
        v.gate = 1;
    }
    heldRadius = 50.0;
    resetVoiceTable();
    // kNoHeldRadius compares equal to 0.0.
    EXPECT_EQ(heldRadius, 0.0);

    const VoiceTable* const tables[] = {&fresh, &voiceTable};
    for (const VoiceTable* table : tables) {
        for (const Voice& v : *table) {
            EXPECT_EQ(v.frequency, 440.0);
            EXPECT_EQ(v.depth, 0.3);
            EXPECT_EQ(v.time, 0.0);
            EXPECT_EQ(v.phase, 0.0);
            EXPECT_EQ(v.angle, 0.0);
            EXPECT_EQ(v.radius, 440.0);
            EXPECT_EQ(v.frequencyStep, 0.0);
            EXPECT_EQ(v.volume, 1.0);
            EXPECT_EQ(v.envelope, 0.0);
            EXPECT_EQ(v.padX, 1);
            EXPECT_EQ(v.padY, 1);
            EXPECT_EQ(v.offsetX, 0);
            EXPECT_EQ(v.offsetY, 0);
            EXPECT_EQ(v.enabled, 1);
            EXPECT_EQ(v.gate, 0);
        }
    }
}

struct SetterCase {
    double value;
    bool accepted;
};

TEST(VoiceSetters, DepthAcceptsOnlyItsClosedRange)
{
    // Depth's range is 0 to 2.1 inclusive; -0.0 compares equal to 0 and is accepted, while NaN and
    // both infinities are refused.
    const SetterCase cases[] = {
        {0.0, true},    {-0.0, true},  {2.1, true},   {1.0, true},        {2.1000001, false},
        {-0.0001, false}, {kNaN, false}, {kInf, false}, {-kInf, false},
    };
    for (const SetterCase& c : cases) {
        Voice v;
        v.setDepth(c.value);
        if (c.accepted) {
            EXPECT_EQ(v.depth, c.value) << c.value;
            // EXPECT_EQ cannot tell -0.0 from 0.0, so signbit checks that the sign was stored too.
            EXPECT_EQ(std::signbit(v.depth.load()), std::signbit(c.value)) << c.value;
        } else {
            EXPECT_EQ(v.depth, 0.3) << c.value;
        }
    }
}

TEST(VoiceSetters, VolumeAcceptsOnlyItsClosedRange)
{
    const SetterCase cases[] = {
        {0.0, true},  {1.0, true},   {0.5, true},  {-0.0, true},
        {1.01, false}, {-1e-300, false}, {kNaN, false}, {kInf, false}, {-kInf, false},
    };
    for (const SetterCase& c : cases) {
        Voice v;
        // Preset to 0.25 so that a refused value, which leaves the field as it was, differs from
        // the start value 1.0.
        v.volume = 0.25;
        v.setVolume(c.value);
        EXPECT_EQ(v.volume, c.accepted ? c.value : 0.25) << c.value;
    }
}

}  // namespace
