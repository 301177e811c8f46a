#pragma once
// Where Qt's accessibility bridge looks for a screen reader. Window thread,
// after the QApplication and before the first control.

#include <functional>
#include <string>

namespace platform {

// What the bridge could reach. Its first control looks for the session bus
// and, through it, for the accessibility bus a screen reader listens on.
struct AccessibilityReach {
    bool sessionBusAddress = false;   // DBUS_SESSION_BUS_ADDRESS is set
    bool sessionBusSocket = false;    // $XDG_RUNTIME_DIR/bus exists
    bool rootWindowBusAddress = false;  // the X root window names the accessibility bus (AT_SPI_BUS)
};

// Whether a session bus would have to be launched for the bridge: with none
// configured, D-Bus's library starts one for the X display (dbus-launch),
// which costs the first control tens of milliseconds and, where dbus-launch is
// installed, leaves a bus daemon behind, while no screen reader can be
// listening on a bus that did not exist. The one exception is kept: an
// accessibility bus named on the X root window (a program run as another
// user), which the bridge reaches through any session bus, launched or not.
bool wouldLaunchSessionBus(const AccessibilityReach& reach);

// Looks at the environment and, on X, the root window; where the bridge would
// only launch a session bus, tells D-Bus's library (in this process) that
// there is none, so that the first control does not wait on a launch. A
// desktop with a session bus (every desktop a screen reader runs on) is left
// as it is: the bridge connects there as before.
void keepAccessibilityFromLaunchingABus();

}  // namespace platform
