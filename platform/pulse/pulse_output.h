#pragma once
// A PulseAudio server (or PipeWire's pulse server) as the software mixer's
// output, through libpulse's asynchronous API; it pushes (AudioOutput::Push).
// Made by the entry point; opened, closed and watched by the mixer's keeper
// thread, never the window thread; woken from any thread.

#include <chrono>
#include <memory>

#include "platform/sound/audio_output.h"

namespace platform {

// How far ahead of the frames the server has taken the buffers' play cursors
// stand at the open: a notification fires that much before the server needs
// the frame it asks for, which is the time the program's worker has to render
// the next half and the output to write it. On a PulseAudio null sink, 2 cores
// of a busy machine (load 10 to 17), 3.5 ms held a 60 s note beside 12 busy
// loops with no gap and no underrun. The short buffer's worker wakes every
// 4 ms, so a late wake-up costs it a larger share of its half: a fixed 6 ms
// left 4 gaps under the loops and 16 without them there, where pacat at 10 ms
// left 15. So its lead rises by 1 ms at each underrun the server reports, up
// to kPulseShortLeadCap, for as long as the stream lasts: there it left 3
// gaps and 1 under the loops (4 and 2 underruns), not yet none, and presses
// are heard a few milliseconds later once it has risen.
inline constexpr std::chrono::microseconds kPulseLead{3500};
inline constexpr std::chrono::microseconds kPulseShortLead{6000};
inline constexpr std::chrono::microseconds kPulseShortLeadCap{15000};

// The server's default sink, the buffers' play cursors `lead` ahead of what
// it has taken, and a step further at each underrun up to `leadCap` (no rise
// when the cap is not above the lead).
std::unique_ptr<AudioOutput> makePulseOutput(std::chrono::microseconds lead = kPulseLead,
                                             std::chrono::microseconds leadCap = {});

}  // namespace platform
