#pragma once
// A sequence of samples that differ from their neighbours in every bit
// position over time, so that a sample lost, repeated, shifted or byte-swapped
// anywhere in a recording shows. Used by the recorder's tests and the process
// they start; any thread.

#include <cstdint>

inline int16_t recordedSample(uint64_t index)
{
    // Knuth's multiplicative hash: consecutive indices spread over all 16 bits.
    return static_cast<int16_t>(static_cast<uint32_t>(index * 2654435761u) >> 16);
}

inline void fillRecordedSequence(int16_t* out, uint64_t first, int count)
{
    for (int i = 0; i < count; ++i) out[i] = recordedSample(first + static_cast<uint64_t>(i));
}
