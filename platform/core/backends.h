#pragma once
// The backends the platform layer runs on, chosen in one place: the entry point
// (platform/entry/main.cpp) installs the real ones once, before the program
// starts (Qt's windows, SDL's sound output, the raised priority of the threads
// CreateThread starts, and the recorder's tap when asked for); a test installs
// its own. What is left empty is the layer's own default, named at each part.
//
// Threads: installBackends on the window thread (in a test, the thread that
// runs it), before the parts it installs are used; installedBackends from any
// thread. What a part's functions are called on is said at each.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/api/dsound.h"
#include "platform/core/kernel_hooks.h"

namespace platform {

class AudioOutput;  // sound/audio_output.h
struct Surface;     // qt/gdi_surface.h

// How GetMessageA waits while the queue is empty: the window backend serves its
// own events meanwhile, and PostMessageA from another thread wakes it.
struct EventPump {
    std::function<void()> waitForEvents;  // window thread
    std::function<void()> wake;           // any thread
};

// A rectangle of pixels, right and bottom exclusive.
struct PixelRect {
    int left, top, right, bottom;
};

// What the window backend lends GDI: a window's surface, the news that GDI
// changed some of it, and a bitmap decoder. Window thread.
struct GdiWindowBackend {
    std::function<Surface*(HWND)> surfaceOf;  // null: the window has nothing to draw on
    // After a blit onto a window's surface that changed pixels: the rectangle
    // around them, so that only it is shown anew.
    std::function<void(HWND, PixelRect)> surfaceChanged;
    std::function<bool(std::span<const unsigned char> file, Surface& into)> decodeBitmap;
};

struct WindowBackend {
    EventPump eventPump;
    GdiWindowBackend gdi;
};

// The output the software mixer behind DirectSoundCreate8 plays through; called
// on the thread that creates the device.
using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

// What DirectSoundCreate8 calls in place of making the software mixer's device,
// for tests that script the device itself.
using DirectSoundFactory = std::function<HRESULT(IDirectSound8** directSound)>;

// What the program writes into its stream: each 16-bit secondary buffer it asks
// position notifications of. `starts` is told the buffer's format, the one the
// program created it with, on the creating thread. `written` receives each region
// an Unlock makes playable, exactly as written and in order (the clearing of the
// whole buffer before playback is not part of the stream), on the thread that
// calls Unlock (the program's audio worker) after the mixer's lock is released:
// it must not block. A buffer keeps the tap installed when it was created.
struct StreamTap {
    std::function<void(const WAVEFORMATEX& format)> starts;
    std::function<void(const int16_t* samples, int count)> written;
};

struct Backends {
    // Empty: GetMessageA waits on the queue alone, and GDI knows no window surfaces.
    WindowBackend window;
    // Empty: the device plays nowhere and keeps time on the system clock.
    OutputFactory output;
    // Empty: the software mixer's device over `output`.
    DirectSoundFactory directSound;
    // Empty: nothing listens to the stream.
    StreamTap streamTap;
    KernelHooks kernelHooks;
    // Runs first on every thread CreateThread starts (empty: nothing).
    std::function<void()> threadPrologue;
    // Called on the window thread each time a dialog procedure has handled a
    // message: one the loop dispatched, or one sent at once (a control's
    // notification, the dialog's initialisation). For an observer of what the
    // program's handlers have just written (empty: none).
    std::function<void()> afterDialogProcedure;
};

// Replaces whatever was installed.
void installBackends(Backends backends);
// What is installed now; it stays whole for as long as the caller holds it, even
// if another set is installed meanwhile.
std::shared_ptr<const Backends> installedBackends();

}  // namespace platform
