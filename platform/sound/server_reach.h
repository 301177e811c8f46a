#pragma once
// Whether the local sound server an output talks to is there: what the
// outputs say when they cannot open or lose their device, so that the line
// names the server's state rather than whatever library error came last
// (SDL's last fallback driver, a socket call's errno). Any thread; reads the
// environment and tries a non-blocking connection, nothing else. POSIX only.

#include <string>

namespace platform {

enum class SoundServer {
    Pulse,     // PULSE_SERVER's local socket, else $XDG_RUNTIME_DIR/pulse/native
    PipeWire,  // PIPEWIRE_REMOTE in PIPEWIRE_RUNTIME_DIR or XDG_RUNTIME_DIR (pipewire-0)
    Any,       // either: whichever a desktop runs
};

enum class ServerReach {
    Answers,  // a server takes connections on its socket (or it cannot be told: not a local socket)
    Refuses,  // its socket is there but nobody listens: the server ended without removing it
    Missing,  // no socket: no server running
};

ServerReach reachServer(SoundServer server);

// The cause to print for an open that failed, when it lies with the server
// ("no sound server running", "the sound server refused the connection"),
// else `outputError` as the output gave it.
std::string openFailureCause(SoundServer server, std::string outputError);

// The cause to print for a device that stopped playing.
std::string lossCause(SoundServer server);

}  // namespace platform
