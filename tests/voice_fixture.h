#pragma once
// Puts the program's one voice table (and the pad's held radius) back to their
// start-up values, so that each test starts from a freshly started program.

#include <gtest/gtest.h>

#include "voice/pitch_pad.h"
#include "voice/voice_table.h"

inline void resetVoiceTable()
{
    for (Voice& v : voiceTable) {
        v.frequency = 440.0;
        v.depth = 0.3;
        v.time = 0.0;
        v.phase = 0.0;
        v.angle = 0.0;
        v.radius = 440.0;
        v.frequencyStep = 0.0;
        v.volume = 1.0;
        v.envelope = 0.0;
        v.padX = 1;
        v.padY = 1;
        v.offsetX = 0;
        v.offsetY = 0;
        v.enabled = 1;
        v.gate = 0;
    }
    heldRadius = 0.0;
}

class VoiceTableTest : public ::testing::Test {
protected:
    void SetUp() override { resetVoiceTable(); }
    void TearDown() override { resetVoiceTable(); }
};
