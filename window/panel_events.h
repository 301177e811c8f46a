#pragma once
// The dialog procedure's interactive cases: the panel's fields, check boxes and
// step buttons, the pointer on the pad, and the timer. Window thread.

#include <cstdint>

#include "platform/api/user.h"

// Advanced by every timer tick; wraps from 127 to -128.
extern int8_t tickCount;
// tickCount at the last repaint a pointer move asked for.
extern int8_t lastPaintTick;

// WM_COMMAND for any control but "Close...": the control number only; every
// notification a control sends runs its handler again.
void handlePanelCommand(HWND window, WORD control);
void handleTimer();
void handlePointerMove(HWND window, LPARAM position);

enum class Gate : int32_t { Closed = 0, Open = 1 };
// A press (Open) or release (Closed) of the left button on the pad sets every
// voice's gate; off the pad nothing changes.
void handlePadButton(LPARAM position, Gate gate);
