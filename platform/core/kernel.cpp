// The kernel backend: events, threads, waits and sleeping (api/kernel.h) over
// the C++ standard library alone. Any thread may call it.
//
// Events may also set themselves on time (timed_event.h): a wait then wakes
// when one is due, and no other thread needs to wake to set it.
//
// Limits: only unnamed auto-reset events (no mutexes, semaphores or manual-reset
// events, so no WAIT_ABANDONED_0 of its own); a wait is for any one of its
// objects, never for all; threads have no ids and cannot be stopped or joined
// other than by waiting on their handle. Tests replace the wait, the sleep and
// event creation with the installed backends' kernel hooks (kernel_hooks.h), and
// the entry point has a prologue run first on every thread CreateThread starts.
//
// Dependencies: <thread>, <mutex>, <condition_variable>; nothing else.

#include "platform/api/kernel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/backends.h"
#include "platform/core/timed_event.h"

namespace {

using Clock = std::chrono::steady_clock;

struct KernelObject {
    enum class Kind { Event, Thread } kind;
    bool signalled = false;  // an event that is set, a thread that has ended
    bool closed = false;     // a thread's handle closed while the thread still runs
    // An event's sets on time (setEventAt): each series' next time, and the time between.
    struct Timed {
        const void* owner;
        Clock::time_point due;
        Clock::duration period;
    };
    std::vector<Timed> times;

    // Whether the event is set, or one of its times has come by `now`; each
    // such series' next time is then the first one after `now`.
    bool setBy(Clock::time_point now)
    {
        bool set = signalled;
        for (size_t i = 0; i < times.size();) {
            Timed& t = times[i];
            if (t.due > now) {
                ++i;
                continue;
            }
            set = true;
            if (t.period > Clock::duration::zero()) {
                t.due += t.period * ((now - t.due) / t.period + 1);
                ++i;
            } else {
                times.erase(times.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        return set;
    }
    Clock::time_point nextTime() const
    {
        Clock::time_point next = Clock::time_point::max();
        for (const Timed& t : times) next = std::min(next, t.due);
        return next;
    }
};

// A timed wait's slice, and how far past its end a slice that was not running
// (the process stopped) ends at least: far more than a busy machine delays a
// thread's wake-up.
constexpr std::chrono::milliseconds kWaitSlice{100};
constexpr std::chrono::milliseconds kStoppedSlice{250};

// One lock and one condition for all events: a wait for any of several events
// then needs no registration with each of them, and events are few.
struct KernelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<KernelObject*> objects;
};

KernelState& kernel()
{
    static KernelState* state = new KernelState;  // outlives every thread, even at exit
    return *state;
}

KernelObject* findObject(HANDLE handle)
{
    auto* object = static_cast<KernelObject*>(handle);
    return kernel().objects.count(object) && !object->closed ? object : nullptr;
}

KernelObject* findObject(HANDLE handle, KernelObject::Kind kind)
{
    KernelObject* object = findObject(handle);
    return object && object->kind == kind ? object : nullptr;
}

}  // namespace

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    if (manualReset || name) return nullptr;
    if (const auto backends = platform::installedBackends(); backends->kernelHooks.createEvent)
        return backends->kernelHooks.createEvent();
    std::lock_guard lock(kernel().mutex);
    auto* event = new KernelObject{KernelObject::Kind::Event, initialState != FALSE, false, {}};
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
    k.changed.notify_all();
    return TRUE;
}

BOOL platform::setEventAt(HANDLE handle, const void* owner, Clock::time_point first, Clock::duration period)
{
    KernelState& k = kernel();
    std::lock_guard lock(k.mutex);
    KernelObject* event = findObject(handle, KernelObject::Kind::Event);
    if (!event) return FALSE;
    event->times.push_back({owner, first, period});
    k.changed.notify_all();  // a running wait may be due sooner now
    return TRUE;
}

BOOL platform::endEventTimes(HANDLE handle, const void* owner)
{
    KernelState& k = kernel();
    std::lock_guard lock(k.mutex);
    KernelObject* event = findObject(handle, KernelObject::Kind::Event);
    if (!event) return FALSE;
    const Clock::time_point now = Clock::now();
    for (const KernelObject::Timed& t : event->times)
        if (t.owner == owner && t.due <= now) event->signalled = true;
    if (event->signalled) k.changed.notify_all();
    std::erase_if(event->times, [owner](const KernelObject::Timed& t) { return t.owner == owner; });
    return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (const auto backends = platform::installedBackends(); backends->kernelHooks.wait)
        return backends->kernelHooks.wait(count, handles, waitAll, milliseconds);
    return platform::realWaitForMultipleObjects(count, handles, waitAll, milliseconds);
}

DWORD platform::realWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    KernelState& k = kernel();
    std::unique_lock lock(k.mutex);
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || waitAll || !handles) return WAIT_FAILED;
    KernelObject* objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = findObject(handles[i]);
        if (!objects[i]) return WAIT_FAILED;
    }

    DWORD result = WAIT_TIMEOUT;
    const auto ready = [&] {
        const Clock::time_point now = Clock::now();
        for (DWORD i = 0; i < count; ++i) {
            if (objects[i]->setBy(now)) {
                // Events reset themselves as a wait takes them; an ended thread stays ended.
                if (objects[i]->kind == KernelObject::Kind::Event) objects[i]->signalled = false;
                result = WAIT_OBJECT_0 + i;
                return true;
            }
        }
        return false;
    };
    // Waits until `until` at most, or until one of the objects is due on time
    // (a SetEvent or setEventAt meanwhile wakes it to look again); true once
    // one is set.
    const auto waitUntil = [&](Clock::time_point until) {
        while (!ready()) {
            Clock::time_point wake = until;
            for (DWORD i = 0; i < count; ++i) wake = std::min(wake, objects[i]->nextTime());
            if (wake == Clock::time_point::max())
                k.changed.wait(lock);
            else if (k.changed.wait_until(lock, wake) == std::cv_status::timeout && wake == until)
                return ready();
        }
        return true;
    };
    if (milliseconds == INFINITE) {
        waitUntil(Clock::time_point::max());
        return result;
    }
    // A wait's time is time the program could run: it is measured in slices,
    // and a slice that ends far past its end was stopped (SIGSTOP, a debugger)
    // with everything that would have set its events, so it counts as its own
    // length only. A time-out then means the events were not set in time the
    // program ran, not that the program was stopped.
    const Clock::duration time = std::chrono::milliseconds(milliseconds);
    Clock::duration counted{0};
    do {
        const Clock::duration slice = std::min<Clock::duration>(kWaitSlice, time - counted);
        const Clock::time_point from = Clock::now();
        if (waitUntil(from + slice)) break;
        const Clock::duration took = Clock::now() - from;
        counted += took - slice >= kStoppedSlice ? slice : took;
    } while (counted < time);
    return result;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

HANDLE CreateThread(SECURITY_ATTRIBUTES*, std::size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, DWORD* threadId)
{
    if (!start) return nullptr;
    KernelState& k = kernel();
    auto* thread = new KernelObject{KernelObject::Kind::Thread, false, false, {}};
    {
        std::lock_guard lock(k.mutex);
        k.objects.insert(thread);
    }
    const auto run = [&k, thread, start, parameter, prologue = platform::installedBackends()->threadPrologue] {
        if (prologue) prologue();
        start(parameter);
        std::lock_guard lock(k.mutex);
        thread->signalled = true;
        k.changed.notify_all();
        if (thread->closed) {  // nobody holds the handle any more
            k.objects.erase(thread);
            delete thread;
        }
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(k.mutex);
        k.objects.erase(thread);
        delete thread;
        return nullptr;
    }
    if (threadId) *threadId = 0;
    return thread;
}

void Sleep(DWORD milliseconds)
{
    if (const auto backends = platform::installedBackends(); backends->kernelHooks.sleep)
        backends->kernelHooks.sleep(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL CloseHandle(HANDLE handle)
{
    std::lock_guard lock(kernel().mutex);
    KernelObject* object = findObject(handle);
    if (!object) return FALSE;
    if (object->kind == KernelObject::Kind::Thread && !object->signalled) {
        object->closed = true;  // the thread frees it as it ends
        return TRUE;
    }
    kernel().objects.erase(object);
    delete object;
    return TRUE;
}
