#pragma once
// A PipeWire server as the software mixer's output, through PipeWire's stream
// API. Made by the entry point; opened, closed and watched by the mixer's
// keeper thread, never the window thread.

#include <memory>

#include "platform/sound/audio_output.h"

namespace platform {

// The graph's quantum the stream asks for (node.latency), in frames at
// 48 000 Hz. On a machine whose every core is busy the graph itself misses
// cycles of 256 frames now and then (a whole quantum lost at the sink's
// monitor, for pw-cat into pw-record at real-time priority as for us) and
// none of 512 seen, so the usual one is 512: 5 ms more, where the program's
// own buffer already keeps 75 ms on average. The short one is for a program
// buffer of two 4 ms halves, which a larger piece would overrun; that buffer
// is chosen for its latency, at the price of such gaps on a machine that busy.
inline constexpr int kPipeWireQuantum = 512;
inline constexpr int kPipeWireShortQuantum = 128;

// A playback stream that the session manager links to the default sink,
// asking the graph for a quantum of `quantum` frames at 48 000 Hz.
std::unique_ptr<AudioOutput> makePipeWireOutput(int quantum = kPipeWireQuantum);

}  // namespace platform
