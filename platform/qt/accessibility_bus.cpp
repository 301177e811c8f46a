// Qt's AT-SPI bridge and the session bus. Depends on Qt (its X connection,
// through its native interface) and libxcb.

#include "platform/qt/accessibility_bus.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace platform {
namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// The property at-spi's bus launcher sets on the root window of its display.
bool rootWindowNamesAccessibilityBus()
{
    if (QGuiApplication::platformName() != "xcb") return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    static constexpr char kName[] = "AT_SPI_BUS";
    // Only if it exists: an atom nobody made names no property.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return false;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, screen->root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                               nullptr),
        &std::free);
    return property && property->type != XCB_ATOM_NONE;
}

}  // namespace

bool wouldLaunchSessionBus(const AccessibilityReach& reach)
{
    return !reach.sessionBusAddress && !reach.sessionBusSocket && !reach.rootWindowBusAddress;
}

void keepAccessibilityFromLaunchingABus()
{
    AccessibilityReach reach;
    reach.sessionBusAddress = isSet("DBUS_SESSION_BUS_ADDRESS");
    if (!reach.sessionBusAddress && isSet("XDG_RUNTIME_DIR")) {
        std::error_code error;
        reach.sessionBusSocket = std::filesystem::exists(std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "bus", error);
    }
    if (!reach.sessionBusAddress && !reach.sessionBusSocket) reach.rootWindowBusAddress = rootWindowNamesAccessibilityBus();
    // An address of no transport D-Bus knows: a connection fails at once, and
    // the bridge, finding no session bus, stays idle as it would after a failed
    // launch. Only Qt's own threads run yet, none of which reads the environment.
    if (wouldLaunchSessionBus(reach)) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace platform
