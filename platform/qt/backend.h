#pragma once
// The window backend over Qt Widgets. Installed once on the thread that owns the
// QApplication, which becomes the window thread of user.h and gdi.h.

#include "platform/api/win_types.h"

class QWidget;

namespace platform {

// Needs a QApplication; sets the widget style and hands the message queue, the
// dialog manager and GDI their Qt side.
void installQtBackend();

// For tests that drive the real widgets: the widget behind a window or control.
QWidget* widgetOf(HWND window);

}  // namespace platform
