#pragma once
// Why a display cannot be opened, in words a person can act on. Used by the
// entry point on the main thread, before and while Qt starts its window system:
// Qt itself only says that no platform plugin could be initialised.

#include <string>
#include <string_view>

namespace platform {

// libwayland writes its own complaints straight to stderr; from now on they are
// kept instead, as the cause of a failure to connect.
void keepWaylandLog();

// For a platform list as QT_QPA_PLATFORM gives it ("wayland;xcb"), opens each
// display it names (WAYLAND_DISPLAY, DISPLAY) once more and says why it fails:
// one line without the program's name, such as
// "cannot open display :99: no X server is running there (Connection refused)".
// Platforms that are neither X nor Wayland are named as they are.
std::string describeDisplayFailure(std::string_view platformList);

}  // namespace platform
