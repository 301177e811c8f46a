#pragma once
// Whether the local sound server an output talks to is there: what the
// outputs say when they cannot open or lose their device, so that the line
// names the server's state rather than whatever library error came last
// (SDL's last fallback driver, a socket call's errno). Any thread; reads the
// environment and tries a non-blocking connection, nothing else, on the paths
// that already failed. POSIX only.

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

// A server killed a moment ago may still have its socket open while its
// process ends: a connection lands in its backlog and is reset as the socket
// closes, and the output's failure there is the server's going. So a
// connection that lands is watched for kGoingServerWaitMs (up to 0.1 s more
// on a path that already failed) and, dropped, asked again.
inline constexpr int kGoingServerWaitMs = 100;
ServerReach reachServer(SoundServer server);

// The same for the local socket at `path` (empty: cannot be told), watching a
// connection for `goingWaitMs` (-1: until the server drops it or speaks).
ServerReach reachSocket(const std::string& path, int goingWaitMs = kGoingServerWaitMs);

// The cause to print for an open that failed, when it lies with the server
// ("no sound server running", "the sound server refused the connection"),
// else `outputError` as the output gave it.
std::string openFailureCause(SoundServer server, std::string outputError);

// The cause to print for a device that stopped playing.
std::string lossCause(SoundServer server);

}  // namespace platform
