#include <gtest/gtest.h>

#include <cmath>

#include "midi/midi_mapping.h"

namespace {

using namespace midi;

// The tests' own reading: r/12 semitones above A4 (note 69); 96 semitones over
// 16 384 bend steps, 8192 the unbent middle.
constexpr double kStep = 96.0 / 16384.0;
double playedSemitones(int note, int bend) { return note - 69 + (bend - 8192) * kStep; }

TEST(MidiMappingTest, NoteAndBendOfDocumentedRadii)
{
    struct Case {
        double radius;
        int note;
        int bend;
    } cases[] = {
        {0.0, 69, 8192},         // 440 Hz
        {144.0, 81, 8192},       // an octave up
        {100.0, 77, 8249},       // 77.333: a third of a semitone is 56.9 steps
        {6.0, 70, 8107},         // 69.5, halfway, goes away from zero, then bends down
        {-6.0, 69, 8107},        // 68.5 likewise
        {-157.5, 56, 8171},      // a voice bent below the centre: 55.875
        {12.0 * 68, 127, 9899},  // note 137 is past the top: 127, bent up 10 semitones
        {1e6, 127, 16383},       // out of reach even of the top note: bent all the way
        {-1e6, 0, 0},
        {-12.0 * 80, 0, 6315},   // note -11 is below the bottom: 0, bent down 11 semitones
        {-12.0 * 129, 0, 0},     // note -60: out of reach of note 0, bent all the way down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        EXPECT_EQ(startingNote(c.radius), (NoteAndBend{c.note, c.bend}));
        EXPECT_EQ(nearestNote(c.radius), c.note);
    }
}

// Across the pad and far beyond it, wherever a note lies near the pitch, the
// starting note is the nearest and the note and its bend play the radius's
// pitch to within half a bend step.
TEST(MidiMappingTest, EveryRadiusPlaysItsPitchToHalfAStep)
{
    for (double r = -800.0; r <= 700.0; r += 0.37) {  // notes 2.3 ... 127.3
        SCOPED_TRACE(r);
        const NoteAndBend n = startingNote(r);
        const double wanted = r / 12.0;
        EXPECT_LE(std::fabs(n.note - 69 - wanted), 0.5);
        EXPECT_LE(std::fabs(playedSemitones(n.note, n.bend) - wanted), kStep / 2 + 1e-9);
        // The pitch in Hz, as the synthesizer computes it, to the same step.
        const double hz = 440.0 * std::pow(2.0, playedSemitones(n.note, n.bend) / 12.0);
        EXPECT_LE(std::fabs(std::log2(hz / (440.0 * std::pow(2.0, r / 144.0))) * 12.0), kStep / 2 + 1e-9);
    }
}

// A sounding note is bent, not changed, as far as the bend reaches: 48
// semitones down exactly, and up to one step short of 48 up.
TEST(MidiMappingTest, TheBendReachesFortyEightSemitonesFromItsNote)
{
    EXPECT_EQ(bendFrom(69, 0.0), 8192);
    EXPECT_EQ(bendFrom(69, -12.0 * 48), 0);
    EXPECT_EQ(bendFrom(69, -12.0 * 48 - 0.03), 0);  // less than half a step beyond: the lowest step
    EXPECT_EQ(bendFrom(69, -12.0 * 48 - 0.1), kNoBend);
    EXPECT_EQ(bendFrom(69, 12.0 * (48 - kStep)), 16383);
    EXPECT_EQ(bendFrom(69, 12.0 * 48), kNoBend);  // 16 384 does not exist
    EXPECT_EQ(bendFrom(77, 194.25), 9589);       // 8.1875 semitones above note 77
    for (double r = -700.0; r <= 700.0; r += 1.3) {
        const int bend = bendFrom(69, r);
        if (bend == kNoBend) {
            EXPECT_GT(std::fabs(r / 12.0), 48.0 - kStep) << r;
            continue;
        }
        EXPECT_LE(std::fabs(playedSemitones(69, bend) - r / 12.0), kStep / 2 + 1e-9) << r;
    }
}

TEST(MidiMappingTest, VolumeToVelocityAndChannelVolume)
{
    struct Case {
        double volume;
        int velocity;
        int channelVolume;
    } cases[] = {
        {1.0, 127, 127}, {0.0, 1, 0},         {1.0 / 3.0, 42, 42}, {0.33, 42, 42},
        {0.5, 64, 64},   {0.003, 1, 0},       {0.004, 1, 1},       {0.996, 126, 126},
        {0.997, 127, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(velocityFrom(c.volume), c.velocity);
        EXPECT_EQ(channelVolumeFrom(c.volume), c.channelVolume);
    }
}

}  // namespace
