/*
 * Defines the program's single voice table and the window thread's range-checked depth and volume
 * setters.
 */
#include "voice/voice_table.h"

VoiceTable voiceTable;

void Voice::setDepth(double value)
{
    if (value >= 0.0 && value <= kMaxDepth) depth.store(value, kRelaxed);
}

void Voice::setVolume(double value)
{
    if (value >= 0.0 && value <= kMaxVolume) volume.store(value, kRelaxed);
}
