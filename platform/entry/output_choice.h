#pragma once
// Which sound output the entry point installs: PipeWire's or PulseAudio's own
// (our outputs over their client libraries) where the desktop runs that
// server, SDL's everywhere else. Read once by the entry point on the main
// thread, before any sound starts. Standard library only.

#include <functional>
#include <string>

namespace platform {

enum class OutputKind { Sdl, Pulse, PipeWire };

struct OutputChoice {
    OutputKind kind = OutputKind::Sdl;
    std::string error;  // not empty: ULVO_AUDIO_OUTPUT names no output (one line)
};

// In this order: ULVO_AUDIO_OUTPUT ("pipewire", "pulse" or "sdl") decides;
// a named device (`deviceNamed`) or SDL_AUDIODRIVER chooses SDL, which lists
// and opens devices by name and has the other drivers; then PipeWire where its
// socket is (PIPEWIRE_REMOTE, or pipewire-0 in PIPEWIRE_RUNTIME_DIR or
// XDG_RUNTIME_DIR); then PulseAudio where PULSE_SERVER names one or its socket
// is in XDG_RUNTIME_DIR; else SDL. `variable` reads the environment,
// `exists` the file system.
OutputChoice chooseOutput(const std::function<const char*(const char* name)>& variable,
                          const std::function<bool(const std::string& path)>& exists, bool deviceNamed);

// The same on the process's own environment and file system.
OutputChoice chooseOutput(bool deviceNamed);

// Why --low-latency cannot play on `kind` (with a recording, if `recording`),
// as the end of a sentence; null when it can. Its short buffer is refilled a
// few milliseconds at a time, so it needs an output that takes no more than
// that at once: ours for PipeWire and PulseAudio do; SDL's takes 1 024 frames
// a period, as does the system clock that keeps a recording going without a
// device.
const char* lowLatencyRefusal(OutputKind kind, bool recording);

}  // namespace platform
