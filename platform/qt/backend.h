#pragma once
// The window backend over Qt Widgets. Started once on the thread that owns the
// QApplication, which becomes the window thread of user.h and gdi.h.

#include "platform/api/win_types.h"
#include "platform/core/backends.h"

class QWidget;

namespace platform {

// Needs a QApplication; sets the widget style, keeps the accessibility bridge
// from launching a session bus where none is configured (accessibility_bus.h),
// and watches for windows that other X clients destroy. Gives the message queue's event pump and GDI's
// window surfaces over Qt, for the caller to install (core/backends.h).
WindowBackend startQtWindowBackend();

// For tests that drive the real widgets: the widget behind a window or control.
QWidget* widgetOf(HWND window);

}  // namespace platform
