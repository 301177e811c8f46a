#include "app/main_window.h"

#include "voice/voice_table.h"
#include "window/pad_paint.h"
#include "window/panel_events.h"
#include "window/resource_ids.h"

HINSTANCE moduleInstance = nullptr;
HWND mainWindow = nullptr;

namespace {

// What the panel starts with, in place of the voice table's own start values.
constexpr double kInitialDepth[kVoiceCount] = {1.0, 2.0 / 3.0, 0.4};
constexpr double kInitialVolume[kVoiceCount] = {1.0, 1.0 / 3.0, 1.0 / 3.0};

void initDialog(HWND window)
{
    for (int box : kToneCheckBox) CheckDlgButton(window, box, BST_CHECKED);
    for (int v = 0; v < kVoiceCount; ++v) voiceTable[v].depth.store(kInitialDepth[v], kRelaxed);
    for (int v = 0; v < kVoiceCount; ++v) voiceTable[v].volume.store(kInitialVolume[v], kRelaxed);
}

}  // namespace

INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        initDialog(window);
        return 0;  // no focus is set
    case WM_COMMAND:
        if (LOWORD(wParam) == kCloseButton) {
            DestroyWindow(mainWindow);
            return 1;
        }
        handlePanelCommand(window, LOWORD(wParam));
        return 0;
    case WM_SYSCOMMAND:
        // Only the plain close command; one with low bits set goes to the
        // default handling, which makes it a cancel command that does nothing.
        if (wParam == SC_CLOSE) {
            DestroyWindow(mainWindow);
            return 1;
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_PAINT:
        repaintWindow(window, moduleInstance);
        return 0;
    case WM_TIMER:
        handleTimer();
        return 0;
    case WM_MOUSEMOVE:
        handlePointerMove(window, lParam);
        return 0;
    case WM_LBUTTONDOWN:
        handlePadButton(lParam, Gate::Open);
        return 0;
    case WM_LBUTTONUP:
        handlePadButton(lParam, Gate::Closed);
        return 0;
    default:
        return 0;
    }
}

bool createMainWindow(HINSTANCE instance)
{
    moduleInstance = instance;
    mainWindow = CreateDialogParamA(instance, MAKEINTRESOURCEA(kMainDialog), nullptr, dialogProc, 0);
    tickCount = 0;
    SetTimer(mainWindow, kTickTimer, kTickMilliseconds, nullptr);
    ShowWindow(mainWindow, SW_SHOW);
    return mainWindow != nullptr;
}

int runMessageLoop()
{
    // No dialog-navigation step: Tab, Enter and Escape do not move between or
    // press the panel's controls.
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
