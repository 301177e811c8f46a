// The display connection's end, read from its socket: the peer's hang-up
// (POLLRDHUP) is there as soon as the server's side is closed, whatever Qt has
// read of it, and costs one poll(2) with no wait. On X, libxcb's own error
// state says it too. Qt 6.4 gives no public handle on its Wayland connection,
// so the socket is found as the one whose peer is the compositor's socket.
// Depends on Qt 6 Gui, libxcb and POSIX.

#include "platform/qt/display_connection.h"

#include <QGuiApplication>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace {

std::atomic<xcb_connection_t*> xConnection{nullptr};
std::atomic<int> displaySocket{-1};

// Where libwayland connects for WAYLAND_DISPLAY (an absolute path, or a name
// in XDG_RUNTIME_DIR; "wayland-0" unset).
std::string waylandSocketPath()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    std::string display = name && *name ? name : "wayland-0";
    if (display[0] == '/') return display;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime ? std::string(runtime) + "/" + display : std::string();
}

// The descriptor of ours connected to the Unix socket at `path`, or -1.
int socketConnectedTo(const std::string& path)
{
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return -1;
    int found = -1;
    while (dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        struct stat st {};
        if (entry->d_name[0] == '.' || fd == dirfd(fds) || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sun_family != AF_UNIX) continue;
        if (length > offsetof(sockaddr_un, sun_path) && peer.sun_path[0] != '\0' &&
            std::strncmp(peer.sun_path, path.c_str(), sizeof peer.sun_path) == 0) {
            found = fd;
            break;
        }
    }
    closedir(fds);
    return found;
}

bool hungUp(int fd)
{
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace

void noteDisplayConnection()
{
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t* connection = x11->connection()) {
            xConnection.store(connection);
            displaySocket.store(xcb_get_file_descriptor(connection));
        }
        return;
    }
    if (QGuiApplication::platformName().startsWith("wayland")) {
        const std::string path = waylandSocketPath();
        if (!path.empty()) displaySocket.store(socketConnectedTo(path));
    }
}

bool displayConnectionLost()
{
    if (xcb_connection_t* connection = xConnection.load(); connection && xcb_connection_has_error(connection))
        return true;
    const int fd = displaySocket.load();
    return fd >= 0 && hungUp(fd);
}

}  // namespace platform
