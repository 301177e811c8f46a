#pragma once
// A PulseAudio server (or PipeWire's pulse server) as the software mixer's
// output, through libpulse's asynchronous API. Made by the entry point; opened,
// closed and watched by the mixer's keeper thread, never the window thread.

#include <memory>

#include "platform/sound/audio_output.h"

namespace platform {

// The server's default sink, fed a few milliseconds ahead of what it plays.
std::unique_ptr<AudioOutput> makePulseOutput();

}  // namespace platform
