#pragma once
// The program's frame: the main window, its dialog procedure and the message
// loop. Window thread.

#include "platform/api/user.h"

inline constexpr UINT_PTR kTickTimer = 22;
inline constexpr UINT kTickMilliseconds = 20;

// Kept for loading bitmaps.
extern HINSTANCE moduleInstance;
// The main window: the close handlers and the audio worker's close request go here.
extern HWND mainWindow;

// Creates the main dialog from kMainDialog, starts its timer (a tick every
// kTickMilliseconds) and shows it.
bool createMainWindow(HINSTANCE instance);

INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs until the quit message and gives its exit code.
int runMessageLoop();
