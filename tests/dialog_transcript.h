#pragma once
// A dialog procedure that writes down what it receives (commands with their
// notification's name, paints, timer ticks) and returns 0, so that the dialog
// manager's default handling follows. Shared by the Windows probe of the
// platform's own dialog manager (tests/windows/win32_behaviour) and our layer's
// test against it (tests/dialog_manager_test), so both name what they see
// alike. Window thread.

#include <string>
#include <vector>

#include "platform/api/user.h"

// What the procedure has received since the caller last cleared it.
inline std::vector<std::string> dialogTranscript;

inline std::string notificationName(WORD code)
{
    switch (code) {
    case EN_SETFOCUS: return "EN_SETFOCUS";
    case EN_KILLFOCUS: return "EN_KILLFOCUS";
    case EN_CHANGE: return "EN_CHANGE";
    case EN_UPDATE: return "EN_UPDATE";
    case BN_CLICKED: return "BN_CLICKED";
    default: return "code " + std::to_string(code);
    }
}

inline INT_PTR CALLBACK transcribingDialogProc(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND)
        dialogTranscript.push_back(std::to_string(LOWORD(wParam)) + ":" + notificationName(HIWORD(wParam)));
    if (message == WM_PAINT) dialogTranscript.push_back("WM_PAINT");
    if (message == WM_TIMER) dialogTranscript.push_back("WM_TIMER");
    return 0;
}
