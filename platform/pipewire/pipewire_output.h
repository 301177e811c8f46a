#pragma once
// A PipeWire server as the software mixer's output, through PipeWire's stream
// API. Made by the entry point; opened, closed and watched by the mixer's
// keeper thread, never the window thread.

#include <memory>

#include "platform/sound/audio_output.h"

namespace platform {

// The graph's quantum the stream asks for (node.latency), in frames at
// 48 000 Hz. The usual one held a note with fewer gaps here than the short
// one; the short one is for a program buffer of two 4 ms halves, which a
// larger piece would overrun.
inline constexpr int kPipeWireQuantum = 256;
inline constexpr int kPipeWireShortQuantum = 128;

// A playback stream that the session manager links to the default sink,
// asking the graph for a quantum of `quantum` frames at 48 000 Hz.
std::unique_ptr<AudioOutput> makePipeWireOutput(int quantum = kPipeWireQuantum);

}  // namespace platform
