#pragma once
// For tests: stand-ins for the kernel's waits, sleeps and event creation, so
// that a worker's reaction to every kind of wait result, and to an event that
// cannot be made, can be scripted. They are one part of the installed backends
// (backends.h); any member may be empty, which keeps the real call. A hook runs
// on the thread that made the call, outside the kernel's lock, so it may itself
// wait or set events.

#include <functional>

#include "platform/api/kernel.h"

namespace platform {

struct KernelHooks {
    std::function<DWORD(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)> wait;
    std::function<void(DWORD milliseconds)> sleep;
    std::function<HANDLE()> createEvent;  // in place of CreateEventA's event
};

// The real wait, for a hook that only watches. Any thread.
DWORD realWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

}  // namespace platform
