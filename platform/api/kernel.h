#pragma once
// Threads, auto-reset events, waits and sleeping, over the C++ standard library.
// Every function may be called from any thread.
//
// On Windows these are the platform's own declarations, from its headers.

#ifdef _WIN32
#include "platform/api/win_types.h"
#else

#include "platform/api/win_types.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
struct SECURITY_ATTRIBUTES;

// An unnamed event. Only auto-reset events are kept: a manual-reset request or a
// name gives null. The event is set or not as initialState says.
HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);

// Waits until any one of the events is set (waitAll must be FALSE), resets it and
// returns WAIT_OBJECT_0 + its index, the lowest index when several are set. Gives
// WAIT_TIMEOUT after `milliseconds`, and WAIT_FAILED for a count outside
// 1 ... MAXIMUM_WAIT_OBJECTS, waitAll, or a handle that is not an event.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Waits for one event (as above) or for a thread to end; a thread's handle stays
// set once it has ended.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Starts `start(parameter)` on a new thread, which runs until it returns or the
// process ends. Gives null when no thread can be started.
HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, DWORD* threadId);

void Sleep(DWORD milliseconds);

// Frees an event or a thread handle (the thread itself goes on).
BOOL CloseHandle(HANDLE handle);

#endif  // _WIN32
