#pragma once
// A PipeWire server as the software mixer's output, through PipeWire's stream
// API. Made by the entry point; opened, closed and watched by the mixer's
// keeper thread, never the window thread.

#include <memory>

#include "platform/sound/audio_output.h"

namespace platform {

// A playback stream that the session manager links to the default sink,
// asking the graph for a quantum of a few milliseconds.
std::unique_ptr<AudioOutput> makePipeWireOutput();

}  // namespace platform
