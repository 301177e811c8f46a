#pragma once
// Puts the program's one voice table (and the pad's held radius) back to their
// start-up values, so that each test starts from a freshly started program.
// Window thread; no other thread may be using the table meanwhile.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "voice/pitch_pad.h"
#include "voice/voice_table.h"

// Each voice is built afresh in its place, so the start values stay written
// once, in voice_table.h, and a field added there is reset with the others.
inline void resetVoiceTable()
{
    for (Voice& v : voiceTable) {
        std::destroy_at(&v);
        std::construct_at(&v);
    }
    heldRadius = kNoHeldRadius;
}

// The tests' own reading of the pitch a radius asks for: 440 Hz at the centre,
// one octave higher every 144 px, in the order the renderer computes it.
inline double targetPitch(double radius) { return std::pow(2.0, radius * (1.0 / 144.0)) * 440.0; }

class VoiceTableTest : public ::testing::Test {
protected:
    void SetUp() override { resetVoiceTable(); }
    void TearDown() override { resetVoiceTable(); }
};
