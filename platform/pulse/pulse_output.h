#pragma once
// A PulseAudio server (or PipeWire's pulse server) as the software mixer's
// output, through libpulse's asynchronous API. Made by the entry point; opened,
// closed and watched by the mixer's keeper thread, never the window thread.

#include <chrono>
#include <memory>

#include "platform/sound/audio_output.h"

namespace platform {

// How far ahead of what it plays the server is asked to keep the stream at
// first. The usual lead held notes through a server's restart on a busy
// machine where 10 ms did not; the short one is for a program buffer of two
// 4 ms halves, whose press-to-sound time it is for.
inline constexpr std::chrono::microseconds kPulseLatency{15000};
inline constexpr std::chrono::microseconds kPulseShortLatency{10000};

// The most the mixer may be handed at once: a small part of a half of the
// program's buffer, so that its worker refills each half before the mixer
// reads on into it. The usual buffer's halves are 50 ms, the short one's 4 ms.
inline constexpr std::chrono::microseconds kPulsePiece{10000};
inline constexpr std::chrono::microseconds kPulseShortPiece{2500};

// The server's default sink, fed `latency` ahead of what it plays (more after
// each time the server runs dry all the same), the mixer handed at most
// `largestPiece` at a time.
std::unique_ptr<AudioOutput> makePulseOutput(std::chrono::microseconds latency = kPulseLatency,
                                             std::chrono::microseconds largestPiece = kPulseShortPiece);

}  // namespace platform
