#pragma once
// The dialog procedure's paint case. Window thread.

#include "platform/api/user.h"

// Brings the whole window up to date from the voice table: every panel field
// (each write runs the field's command, so the values become what they show),
// the title with voice 1's frequency, and the pad with a ball for each voice,
// composed on a fresh copy of the background. Every object made here is
// released here. Bitmaps come from `instance`.
void repaintWindow(HWND window, HINSTANCE instance);
