#pragma once
// Synthesis of the three voices into 16-bit mono samples. Audio thread only.

#include <cstdint>

#include "voice/voice_table.h"

inline constexpr int kSampleRate = 32000;
inline constexpr int kBlockSamples = 1600;  // half the output buffer

// Fills out[0 .. sampleCount) with the mix of the three voices and advances
// their oscillators and envelopes. At the block's start every voice is
// retargeted: its frequency glides in a straight line towards the pitch its
// radius asks for, arriving there after kBlockSamples samples.
void renderBlock(VoiceTable& table, int16_t* out, int sampleCount);
