/*
 * Provides a few Win32 kernel calls on the standard library: auto-reset unnamed events, detached
 * threads, waits on events, sleeps and handle closing. Every handle is a pointer to a KernelObject
 * kept in one set under one mutex, and each call checks a handle against that set. Hooks given to
 * setKernelHooks can take over event creation, waiting and sleeping. Each call copies its hook
 * under the lock and runs it with the lock released.
 */
#include "platform/kernel.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/kernel_hooks.h"

namespace {

struct KernelObject {
    enum class Kind { Event, Thread } kind;
    bool signalled = false;  // events only
};

// One lock and one condition for all events: a wait for any of several events
// then needs no registration with each of them, and events are few.
struct KernelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<KernelObject*> objects;
    KernelHooks hooks;
};

KernelState& kernel()
{
    static KernelState* state = new KernelState;  // outlives every thread, even at exit
    return *state;
}

KernelObject* findObject(HANDLE handle, KernelObject::Kind kind)
{
    auto* object = static_cast<KernelObject*>(handle);
    const auto& objects = kernel().objects;
    // Membership is tested before the kind is read, so a handle missing from the set is never
    // dereferenced. A thread handle passed as an event gives null.
    return objects.count(object) && object->kind == kind ? object : nullptr;
}

}  // namespace

void setKernelHooks(KernelHooks hooks)
{
    std::lock_guard lock(kernel().mutex);
    kernel().hooks = std::move(hooks);
}

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    // Manual-reset or named events are refused with null.
    if (manualReset || name) return nullptr;
    std::unique_lock lock(kernel().mutex);
    if (kernel().hooks.createEvent) {
        auto hook = kernel().hooks.createEvent;
        // The hook runs unlocked, so it may call back into these functions without deadlocking on
        // the non-recursive mutex.
        lock.unlock();
        return hook();
    }
    auto* event = new KernelObject{KernelObject::Kind::Event, initialState != FALSE};
    kernel().objects.insert(event);
    return event;
}

BOOL SetEvent(HANDLE handle)
{
    KernelState& k = kernel();
    std::lock_guard lock(k.mutex);
    KernelObject* event = findObject(handle, KernelObject::Kind::Event);
    if (!event) return FALSE;
    event->signalled = true;
    // All waiters share one condition, so each wakes and rechecks its own events.
    k.changed.notify_all();
    return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    std::function<DWORD(DWORD, const HANDLE*, BOOL, DWORD)> hook;
    {
        std::lock_guard lock(kernel().mutex);
        hook = kernel().hooks.wait;
    }
    if (hook) return hook(count, handles, waitAll, milliseconds);
    return realWaitForMultipleObjects(count, handles, waitAll, milliseconds);
}

DWORD realWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    KernelState& k = kernel();
    std::unique_lock lock(k.mutex);
    // Waiting for all, or any handle that is not a live event, fails the whole wait.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || waitAll || !handles) return WAIT_FAILED;
    KernelObject* events[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        events[i] = findObject(handles[i], KernelObject::Kind::Event);
        if (!events[i]) return WAIT_FAILED;
    }

    DWORD result = WAIT_TIMEOUT;
    const auto ready = [&] {
        for (DWORD i = 0; i < count; ++i) {
            if (events[i]->signalled) {
                events[i]->signalled = false;  // auto-reset: the wait consumes it
                // The lowest signalled index wins. With events 0 and 2 both set, this returns
                // WAIT_OBJECT_0 and leaves 2 signalled.
                result = WAIT_OBJECT_0 + i;
                return true;
            }
        }
        return false;
    };
    if (milliseconds == INFINITE)
        k.changed.wait(lock, ready);
    else
        k.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    return result;
}

HANDLE CreateThread(SECURITY_ATTRIBUTES*, size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, DWORD* threadId)
{
    if (!start) return nullptr;
    try {
        // The thread is detached. Its handle only records the kind and cannot be waited on, since
        // waits accept events only.
        std::thread(start, parameter).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    if (threadId) *threadId = 0;
    std::lock_guard lock(kernel().mutex);
    auto* thread = new KernelObject{KernelObject::Kind::Thread};
    kernel().objects.insert(thread);
    return thread;
}

void Sleep(DWORD milliseconds)
{
    std::function<void(DWORD)> hook;
    {
        std::lock_guard lock(kernel().mutex);
        hook = kernel().hooks.sleep;
    }
    if (hook)
        hook(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL CloseHandle(HANDLE handle)
{
    std::lock_guard lock(kernel().mutex);
    auto* object = static_cast<KernelObject*>(handle);
    // Erasing before deleting makes a second close of the same handle find nothing and return
    // FALSE.
    if (!kernel().objects.erase(object)) return FALSE;
    delete object;
    return TRUE;
}
