#pragma once
// The window backend over Qt Widgets. Installed once on the thread that owns the
// QApplication, which becomes the window thread of user.h and gdi.h.

#include <functional>

#include "platform/api/win_types.h"

class QWidget;

namespace platform {

// Needs a QApplication; sets the widget style and hands the message queue, the
// dialog manager and GDI their Qt side.
void installQtBackend();

// Called on the window thread each time a dialog procedure has handled a
// message: one the loop dispatched, or one sent at once (a control's
// notification, the dialog's initialisation). For an observer of what the
// program's handlers have just written; an empty function removes it.
void setAfterDialogProcedure(std::function<void()> observer);

// For tests that drive the real widgets: the widget behind a window or control.
QWidget* widgetOf(HWND window);

}  // namespace platform
