#pragma once
// Inside the platform layer: an event that sets itself on time, so that a part
// that only keeps time (the sound device while no output plays) wakes nobody
// but the thread that waits for the event, when it is due. Any thread.

#include <chrono>

#include "platform/api/kernel.h"

namespace platform {

// Sets `event` at `first`, as SetEvent would then, and again every `period`
// after it (zero: once): a wait that runs then, or starts later, takes it.
// `owner` names the series, so that parts that share an event end only their
// own. Times that pass while no wait takes the event count once, as SetEvent
// twice does. FALSE for a handle that is no event.
BOOL setEventAt(HANDLE event, const void* owner, std::chrono::steady_clock::time_point first,
                std::chrono::steady_clock::duration period = {});
// Ends every series `owner` set for `event`; one whose time has come and that
// no wait has taken yet sets the event, so that nothing due is lost.
BOOL endEventTimes(HANDLE event, const void* owner);

}  // namespace platform
