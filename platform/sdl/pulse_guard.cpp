// A guard around one libpulse call that SDL 2.26's PulseAudio driver makes
// unchecked. Limits: Linux, SDL linked to libpulse (as Debian's SDL2 is), the
// executable exporting the symbol (pulse_guard.dynlist). Depends on the
// dynamic linker (dlsym).
//
// SDL's hotplug thread, started at the end of SDL_InitSubSystem(SDL_INIT_AUDIO),
// subscribes to the server's device events and drops the operation it gets
// back without looking at it. A server that went away while SDL listed its
// devices (killed between SDL's connection and its last reply) has left the
// context failed, the subscription is refused with a null operation, and
// pa_operation_unref(NULL) fails libpulse's assertion and aborts the whole
// process ("Assertion 'o' failed at ../src/pulse/operation.c:67, function
// pa_operation_unref(). Aborting."), on SDL's PulseHotplug thread, while the
// thread of ours that started SDL is still in SDL_InitSubSystem or just past
// it. Nothing we call can keep the server alive through that window, and no
// order of our calls avoids it (it lies inside SDL's one start call), so the
// executable defines pa_operation_unref itself: SDL's reference binds to the
// executable's definition before libpulse's, a null operation (nothing to
// release) is let go, and every other one is passed on to libpulse. The
// hotplug thread then runs its main loop on the failed context until SDL's
// quit stops it, and the open that follows fails on the dead server like any
// other (or succeeds on a server that is there).

#include "platform/sdl/pulse_guard.h"

#include <dlfcn.h>

#include <atomic>

struct pa_operation;

namespace {

using Unref = void (*)(pa_operation*);

std::atomic<Unref> realUnref{nullptr};

// libpulse's own function: the next definition after the executable's.
Unref libpulseUnref()
{
    Unref unref = realUnref.load(std::memory_order_acquire);
    if (unref) return unref;
    unref = reinterpret_cast<Unref>(dlsym(RTLD_NEXT, "pa_operation_unref"));
    realUnref.store(unref, std::memory_order_release);
    return unref;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void pa_operation_unref(pa_operation* operation)
{
    if (!operation) return;
    // Where libpulse is not loaded, nobody holds an operation to pass on.
    if (const Unref unref = libpulseUnref()) unref(operation);
}

namespace platform {

void guardSdlPulse() { libpulseUnref(); }

}  // namespace platform
