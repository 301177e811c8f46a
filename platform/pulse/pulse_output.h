#pragma once
// A PulseAudio server (or PipeWire's pulse server) as the software mixer's
// output, through libpulse's asynchronous API; it pushes (AudioOutput::Push).
// Made by the entry point; opened, closed and watched by the mixer's keeper
// thread, never the window thread; woken from any thread.

#include <chrono>
#include <memory>

#include "platform/sound/audio_output.h"

namespace platform {

// How far ahead of the frame the server will need next the buffers' play
// cursors stand: a notification fires that much before the server needs the
// frame it asks for, which is the time the program's worker has to render the
// next half and the output to write it, and the server's main thread to take
// it in. On a PulseAudio null sink, 2 cores of a busy machine (load 10 to 17),
// 3.5 ms held a 60 s note beside 12 busy loops with no gap and no underrun.
inline constexpr std::chrono::microseconds kPulseLead{3500};
// The short buffer's (--low-latency): its worker wakes every 4 ms, so a
// notification that fires late costs it a large share of its half. Counted
// from the server's requests alone, the cursors stood still whenever the
// server's main thread (an ordinary thread) sent them late, several at once,
// and moved in its 2.5 ms steps: a lead of 6 ms was worth 3.8 ms at the
// median, less whenever a request came late, and left 2 to 16 gaps a minute.
// So its cursors move on by the clock every kPulseShortTick as well
// (PulsePosition), and the lead is all margin: at 4.5 ms a 60 s note beside 12
// busy loops had 0, 8 and 0 gaps in three runs (pacat at 10 ms: 1, 7 and 8;
// those left came when the server's main thread took in nothing for 12 to
// 26 ms), and a press is heard 8.6 to 9.6 ms after the floor's (on 4 cores of
// this virtual machine, load 12 to 16).
inline constexpr std::chrono::microseconds kPulseShortLead{4500};
inline constexpr std::chrono::microseconds kPulseShortTick{1000};
// The lead stays as it was made, underruns or not: those left on an idle
// machine come with the host's own stalls of 5 to 25 ms (take_analysis
// --watch-stalls), which a rise of 1 ms at each did not ride out, while every
// rise made each later press later.

// The server's default sink, the buffers' play cursors `lead` ahead of the
// frame it will need next; every `tick` (none: only at the server's requests
// and the program's commits) they move on by the clock.
std::unique_ptr<AudioOutput> makePulseOutput(std::chrono::microseconds lead = kPulseLead,
                                             std::chrono::microseconds tick = {});

}  // namespace platform
