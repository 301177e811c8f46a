#pragma once
// For tests: stand-ins for the kernel's waits and sleeps, so that a worker's
// reaction to every kind of wait result can be scripted. Either member may be
// empty, which keeps the real call.

#include <functional>

#include "platform/api/kernel.h"

struct KernelHooks {
    std::function<DWORD(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)> wait;
    std::function<void(DWORD milliseconds)> sleep;
    std::function<HANDLE()> createEvent;  // in place of CreateEventA's event
};

// The real wait, for a hook that only watches.
DWORD realWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

void setKernelHooks(KernelHooks hooks);  // an empty KernelHooks{} restores the real calls
