// What the platform does for the calls and messages the program relies on,
// observed on the platform itself (Windows, or Wine in the tests), one line
// each, so that our own layer can be held against it: the notifications a
// program's own SetDlgItemTextA and CheckDlgButton raise, how a close request
// reaches the cancel command, how timer messages gather while nobody reads
// them, what GetDlgItemTextA copies, posted paint requests, who has the focus
// after a dialog that set none is shown, and the dialog units of the
// program's template font.
//
// usage: win32_behaviour

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/dialog_transcript.h"

namespace {

void pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void report(const char* what)
{
    std::string line = what;
    line += ":";
    for (const std::string& s : dialogTranscript) line += " " + s;
    if (dialogTranscript.empty()) line += " nothing";
    std::printf("%s\n", line.c_str());
    dialogTranscript.clear();
}

// A looping buffer of the program's kind (6 400 bytes of 32 000 Hz mono
// 16-bit, notified at its start and its middle), played for 40 notifications:
// whether they alternate, and the intervals between them.
//
// Everything it made is released before it returns: a process that ends with
// Wine's DirectSound still playing a buffer now and then crashes in its exit.
void reportNotifications(HWND window)
{
    IDirectSound8* device = nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    IDirectSoundNotify* notify = nullptr;
    HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    struct Release {
        IDirectSound8*& device;
        IDirectSoundBuffer*& buffer;
        IDirectSoundNotify*& notify;
        HANDLE* events;
        ~Release()
        {
            if (buffer) buffer->Stop();
            if (notify) notify->Release();
            if (buffer) buffer->Release();
            if (device) device->Release();
            CloseHandle(events[0]);
            CloseHandle(events[1]);
        }
    } release{device, buffer, notify, events};
    if (FAILED(DirectSoundCreate8(nullptr, &device, nullptr)) || FAILED(device->SetCooperativeLevel(window, DSSCL_PRIORITY))) {
        std::printf("position notifications: no sound device\n");
        return;
    }
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 32000, 64000, 2, 16, 0};
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    description.dwBufferBytes = 6400;
    description.lpwfxFormat = &format;
    DSBPOSITIONNOTIFY positions[2] = {{0, events[0]}, {3200, events[1]}};
    if (FAILED(device->CreateSoundBuffer(&description, &buffer, nullptr)) ||
        FAILED(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify))) ||
        FAILED(notify->SetNotificationPositions(2, positions))) {
        std::printf("position notifications: no notified buffer\n");
        return;
    }
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    LARGE_INTEGER frequency, previous, now;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> intervals;
    int last = -1;
    bool alternate = true;
    for (int i = 0; i < 41; ++i) {
        const DWORD result = WaitForMultipleObjects(2, events, FALSE, 1500);
        QueryPerformanceCounter(&now);
        if (result != WAIT_OBJECT_0 && result != WAIT_OBJECT_0 + 1) {
            std::printf("position notifications: the wait gave %lu\n", result);
            return;
        }
        const int which = static_cast<int>(result - WAIT_OBJECT_0);
        if (last >= 0) {
            alternate = alternate && which != last;
            intervals.push_back(1000.0 * (now.QuadPart - previous.QuadPart) / frequency.QuadPart);
        }
        last = which;
        previous = now;
    }
    std::sort(intervals.begin(), intervals.end());
    std::printf("position notifications: %s; every %.1f ms (median), %.1f to %.1f ms\n",
                alternate ? "alternating" : "not alternating", intervals[intervals.size() / 2], intervals.front(),
                intervals.back());
}

}  // namespace

int main()
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    const HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(1), nullptr, transcribingDialogProc, 0);
    if (!dialog) {
        std::printf("no dialog\n");
        return 1;
    }
    report("creating the dialog");
    ShowWindow(dialog, SW_SHOW);
    pump();
    dialogTranscript.clear();
    const HWND focus = GetFocus();
    std::printf("focus after showing: %s\n", focus ? std::to_string(GetDlgCtrlID(focus)).c_str() : "none");

    RECT units = {0, 0, 4, 8};
    MapDialogRect(dialog, &units);
    std::printf("dialog base units: %ld x %ld\n", units.right, units.bottom);

    SetDlgItemTextA(dialog, 100, "0.67");
    report("SetDlgItemTextA, a new text");
    SetDlgItemTextA(dialog, 100, "0.67");
    report("SetDlgItemTextA, the same text");
    CheckDlgButton(dialog, 101, BST_CHECKED);
    report("CheckDlgButton");

    SendMessageA(dialog, WM_CLOSE, 0, 0);
    report("WM_CLOSE, during the call");
    pump();
    report("WM_CLOSE, after it");
    SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE | 3, 0);
    report("SC_CLOSE|3, during the call");
    pump();
    report("SC_CLOSE|3, after it");

    SetDlgItemTextA(dialog, 100, "123456789012345");
    dialogTranscript.clear();
    char text[12];
    const UINT copied = GetDlgItemTextA(dialog, 100, text, sizeof text);
    std::printf("GetDlgItemTextA of 15 characters into 12 bytes: %u, \"%s\"\n", copied, text);

    PostMessageA(dialog, WM_PAINT, 0, 0);
    PostMessageA(dialog, WM_PAINT, 0, 0);
    pump();
    report("two posted WM_PAINT");

    SetTimer(dialog, 22, 20, nullptr);
    Sleep(300);
    pump();
    report("a 20 ms timer after 300 ms unread");
    KillTimer(dialog, 22);

    reportNotifications(dialog);
    DestroyWindow(dialog);
    return 0;
}
