#pragma once
// Inside the platform layer: the table of live windows and the thread's message
// queue, shared by the window backend and the message functions of user.h.
// Window handles are numbers that are never reused, so a message posted to a
// window that has gone is simply dropped. GetMessageA waits through the
// installed window backend's event pump (backends.h), or on its own without one.

#include "platform/api/user.h"

namespace platform {

// Registers a window whose messages go to `proc` (none: they are dropped), with
// the backend's own record of it. Window thread.
HWND registerWindow(WNDPROC proc, void* backend);
void unregisterWindow(HWND window);
void* windowBackend(HWND window);  // null once the window is gone

// Queues WM_TIMER for the window unless one for the same timer is still queued.
void postTimerMessage(HWND window, UINT_PTR timerId);
// Drops every queued message of the window (when it is destroyed).
void discardMessages(HWND window);

}  // namespace platform
