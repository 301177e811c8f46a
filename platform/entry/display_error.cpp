// Probes of the X and Wayland displays, over libxcb and libwayland-client (the
// libraries Qt's own xcb and wayland platforms use), run only after Qt has
// failed to start, so a working start pays nothing for them.

#include "platform/entry/display_error.h"

#include <wayland-client-core.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Written by keepWaylandLine and read by waylandFailure, which clears it before each connection
// attempt so an older complaint is not taken as the cause.
std::string waylandLog;  // libwayland's last complaint

void keepWaylandLine(const char* format, va_list args)
{
    // A complaint longer than 511 characters is cut short here.
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    waylandLog = line;
    while (!waylandLog.empty() && (waylandLog.back() == '\n' || waylandLog.back() == '.')) waylandLog.pop_back();
    if (waylandLog.rfind("error: ", 0) == 0) waylandLog.erase(0, 7);
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string xFailure()
{
    const std::string name = environment("DISPLAY");
    if (name.empty()) return "cannot open an X display: DISPLAY is not set";
    // errno is reset first, so a value left over from earlier is not reported as the cause of this
    // connection.
    errno = 0;
    xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
    // xcb_connect returns a connection object even when it fails, so reading its error and then
    // disconnecting it is done on every path.
    const int error = xcb_connection_has_error(connection);
    const int connectErrno = errno;
    xcb_disconnect(connection);
    std::string cause;
    switch (error) {
    case 0:
        cause = "the X server accepts connections, but Qt's X platform did not start";
        break;
    case XCB_CONN_CLOSED_PARSE_ERR:
        cause = "not a display name";
        break;
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        cause = "the server has no such screen";
        break;
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        cause = "out of memory";
        break;
    default:
        // This covers the remaining codes, such as a socket that failed. In that case errno tells
        // a server that is not there apart from other failures.
        if (connectErrno == ECONNREFUSED || connectErrno == ENOENT)
            cause = std::string("no X server is running there (") + std::strerror(connectErrno) + ")";
        else if (connectErrno != 0)
            cause = std::strerror(connectErrno);
        else
            cause = "the X server cannot be reached or refused the connection";
        break;
    }
    return "cannot open display " + name + ": " + cause;
}

std::string waylandFailure()
{
    std::string name = environment("WAYLAND_DISPLAY");
    // Without WAYLAND_DISPLAY the probe tries "wayland-0", so the message names a socket that was
    // really tried.
    if (name.empty()) name = "wayland-0";  // libwayland's own default
    waylandLog.clear();
    errno = 0;
    wl_display* display = wl_display_connect(name.c_str());
    const int connectErrno = errno;
    std::string cause;
    if (display) {
        wl_display_disconnect(display);
        cause = "the compositor accepts connections, but Qt's Wayland platform did not start";
    } else if (!waylandLog.empty()) {
        cause = waylandLog;
    } else if (connectErrno == ENOENT || connectErrno == ECONNREFUSED) {
        // A relative display name is resolved under XDG_RUNTIME_DIR; an absolute one is used as it
        // is.
        const std::string socket = name[0] == '/' ? name : environment("XDG_RUNTIME_DIR") + "/" + name;
        cause = "no compositor is listening on " + socket + " (" + std::strerror(connectErrno) + ")";
    } else {
        cause = connectErrno ? std::strerror(connectErrno) : "the compositor refused the connection";
    }
    return "cannot open Wayland display " + name + ": " + cause;
}

}  // namespace

void keepWaylandLog() { wl_log_set_handler_client(keepWaylandLine); }

std::string describeDisplayFailure(std::string_view platformList)
{
    std::vector<std::string> failures;
    // Each ';'-separated entry is probed once, in the given order, so "wayland;xcb" reports the
    // Wayland cause first.
    while (!platformList.empty()) {
        const size_t end = platformList.find(';');
        std::string_view platform = platformList.substr(0, end);
        if (const size_t colon = platform.find(':'); colon != std::string_view::npos)
            platform = platform.substr(0, colon);  // "xcb:option=..." style arguments
        if (platform == "xcb")
            failures.push_back(xFailure());
        else if (platform.rfind("wayland", 0) == 0)
            failures.push_back(waylandFailure());
        else if (!platform.empty())
            failures.push_back("cannot start the window system '" + std::string(platform) + "'");
        // After the last entry, npos empties the list and ends the loop.
        platformList = end == std::string_view::npos ? std::string_view() : platformList.substr(end + 1);
    }
    if (failures.empty()) return "cannot start a window system";
    std::string line = failures[0];
    // Each failure begins with "cannot ", which the joining drops for the later ones, as in
    // "cannot open display :0: ...; nor open Wayland display wayland-0: ...".
    for (size_t i = 1; i < failures.size(); ++i) line += "; nor " + failures[i].substr(std::strlen("cannot "));
    return line;
}

}  // namespace platform
