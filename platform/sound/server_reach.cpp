// Whether the local sound server is there (server_reach.h).

#include "platform/sound/server_reach.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

std::string variable(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The local socket a client of `server` connects to; empty when it is not a
// local socket (a TCP address) or nothing says where it would be.
std::string socketPath(SoundServer server)
{
    const std::string runtime = variable("XDG_RUNTIME_DIR");
    if (server == SoundServer::Pulse) {
        std::string named = variable("PULSE_SERVER");
        named = named.substr(0, named.find(' '));  // the first of a list
        if (named.rfind("unix:", 0) == 0) return named.substr(5);
        if (!named.empty()) return named.front() == '/' ? named : "";
        return runtime.empty() ? "" : runtime + "/pulse/native";
    }
    const std::string remote = variable("PIPEWIRE_REMOTE");
    if (!remote.empty() && remote.front() == '/') return remote;
    std::string directory = variable("PIPEWIRE_RUNTIME_DIR");
    if (directory.empty()) directory = runtime;
    return directory.empty() ? "" : directory + "/" + (remote.empty() ? "pipewire-0" : remote);
}

int connectTo(const sockaddr_un& address, int& error)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    error = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ? 0 : errno;
    return fd;
}

// A server that lives waits for the client to speak first; one whose process
// is ending drops the connection as its socket closes.
bool dropsAtOnce(int fd, int waitMs)
{
    pollfd connection{fd, POLLRDHUP, 0};
    return poll(&connection, 1, waitMs) == 1 &&
           (connection.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

ServerReach reachSocket(const std::string& path, int goingWaitMs)
{
    if (path.empty()) return ServerReach::Answers;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return ServerReach::Answers;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int error = 0;
    int fd = connectTo(address, error);
    if (fd < 0) return ServerReach::Answers;
    if (error == 0 && dropsAtOnce(fd, goingWaitMs)) {
        close(fd);
        fd = connectTo(address, error);  // the socket has closed by now
        if (fd < 0) return ServerReach::Answers;
    }
    close(fd);
    // A full backlog (EAGAIN: a server that stalls) is a server that is there.
    if (error != ENOENT && error != ECONNREFUSED && error != ENOTDIR) return ServerReach::Answers;
    return error == ECONNREFUSED ? ServerReach::Refuses : ServerReach::Missing;
}

ServerReach reachServer(SoundServer server)
{
    if (server != SoundServer::Any) return reachSocket(socketPath(server));
    const ServerReach pipeWire = reachSocket(socketPath(SoundServer::PipeWire));
    const ServerReach pulse = reachSocket(socketPath(SoundServer::Pulse));
    if (pipeWire == ServerReach::Answers || pulse == ServerReach::Answers)
        return ServerReach::Answers;
    if (pipeWire == ServerReach::Refuses || pulse == ServerReach::Refuses)
        return ServerReach::Refuses;
    return ServerReach::Missing;
}

std::string openFailureCause(SoundServer server, std::string outputError)
{
    switch (reachServer(server)) {
        case ServerReach::Missing:
            return "no sound server running";
        case ServerReach::Refuses:
            return "the sound server refused the connection (it is not running)";
        case ServerReach::Answers:
            break;
    }
    return outputError;
}

std::string lossCause(SoundServer server)
{
    return reachServer(server) == ServerReach::Answers ? "the audio device stopped"
                                                       : "the sound server went away";
}

}  // namespace platform
