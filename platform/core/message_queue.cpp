// The message-queue backend: the table of live windows and the window thread's
// queue behind the message functions of api/user.h, over the standard library.
//
// Limits: one window thread and one queue for all its windows; GetMessageA and
// PeekMessageA ignore their window and message filters; there are no character
// messages, so TranslateMessage does nothing; SendMessageA calls the window's
// procedure directly on the calling thread. Window handles are counted up and
// never reused, so a message for a window that has gone is dropped, not
// delivered to a newcomer.
//
// Dependencies: the standard library. The window backend (qt/) plugs in only
// through message_queue.h, a pointer to its own record of each window, and the
// installed backends' event pump (backends.h), which GetMessageA runs while the
// queue is empty; so this file knows nothing of Qt and the queue works without
// it (tests, the audio worker's posts).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/core/backends.h"
#include "platform/core/message_queue.h"

namespace {

struct RegisteredWindow {
    WNDPROC proc;
    void* backend;
};

struct QueueState {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<MSG> queue;
    std::map<uintptr_t, RegisteredWindow> windows;
    uintptr_t lastHandle = 0;
};

QueueState& state()
{
    static QueueState* s = new QueueState;  // other threads may post until the process ends
    return *s;
}

uintptr_t key(HWND window) { return reinterpret_cast<uintptr_t>(window); }

DWORD messageTime()
{
    using namespace std::chrono;
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void enqueue(const MSG& msg)
{
    QueueState& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.queue.push_back(msg);
    }
    s.posted.notify_one();
    if (const auto backends = platform::installedBackends(); backends->window.eventPump.wake)
        backends->window.eventPump.wake();
}

bool takeMessage(MSG* msg, bool remove)
{
    QueueState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.queue.empty()) return false;
    *msg = s.queue.front();
    if (remove) s.queue.pop_front();
    return true;
}

}  // namespace

namespace platform {

HWND registerWindow(WNDPROC proc, void* backend)
{
    QueueState& s = state();
    std::lock_guard lock(s.mutex);
    const uintptr_t handle = ++s.lastHandle;
    s.windows[handle] = {proc, backend};
    return reinterpret_cast<HWND>(handle);
}

void unregisterWindow(HWND window)
{
    QueueState& s = state();
    std::lock_guard lock(s.mutex);
    s.windows.erase(key(window));
}

void* windowBackend(HWND window)
{
    QueueState& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.windows.find(key(window));
    return it == s.windows.end() ? nullptr : it->second.backend;
}

void postTimerMessage(HWND window, UINT_PTR timerId)
{
    {
        QueueState& s = state();
        std::lock_guard lock(s.mutex);
        for (const MSG& m : s.queue)
            if (m.hwnd == window && m.message == WM_TIMER && m.wParam == timerId) return;
    }
    PostMessageA(window, WM_TIMER, timerId, 0);
}

void discardMessages(HWND window)
{
    QueueState& s = state();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.queue, [window](const MSG& m) { return m.hwnd == window; });
}

}  // namespace platform

BOOL IsWindow(HWND window)
{
    QueueState& s = state();
    std::lock_guard lock(s.mutex);
    return s.windows.count(key(window)) ? TRUE : FALSE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(window)) return FALSE;
    enqueue(MSG{window, message, wParam, lParam, messageTime(), {}});
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    enqueue(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, messageTime(), {}});
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeFlags)
{
    return takeMessage(msg, removeFlags & PM_REMOVE) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* msg, HWND, UINT, UINT)
{
    QueueState& s = state();
    while (!takeMessage(msg, true)) {
        if (const auto backends = platform::installedBackends(); backends->window.eventPump.waitForEvents) {
            backends->window.eventPump.waitForEvents();
        } else {
            std::unique_lock lock(s.mutex);
            s.posted.wait(lock, [&] { return !s.queue.empty(); });
        }
    }
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = nullptr;
    {
        QueueState& s = state();
        std::lock_guard lock(s.mutex);
        const auto it = s.windows.find(key(window));
        if (it != s.windows.end()) proc = it->second.proc;
    }
    return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg || !msg->hwnd) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
