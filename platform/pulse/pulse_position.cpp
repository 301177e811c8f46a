// Where a PulseAudio stream's server stands: see pulse_position.h.

#include "platform/pulse/pulse_position.h"

#include <algorithm>

namespace platform {

PulsePosition::PulsePosition(int rate, std::chrono::microseconds lead) : rate_(rate), leadFrames_(framesFor(lead)) {}

int64_t PulsePosition::framesFor(std::chrono::nanoseconds span) const
{
    return static_cast<int64_t>(rate_) * span.count() / 1000000000;
}

void PulsePosition::heard(int64_t frames, Clock::time_point now)
{
    // A request that shows more than the clock counts from the one it runs
    // from is the more timely; one that shows less came late, and the clock's
    // count stands, unless it is old, or the requests stopped for longer than
    // the count may run on (the server stopped, and shows where it is now).
    const bool stopped = heard_ && anchor_ + framesFor(now - anchorAt_) > frames + framesFor(kAhead);
    const bool timely = !heard_ || stopped || frames >= taken(now) || now - anchorAt_ >= kAnchorAge;
    latest_ = frames;
    if (timely) {
        anchor_ = frames;
        anchorAt_ = now;
        heard_ = true;
    }
}

int64_t PulsePosition::taken(Clock::time_point now) const
{
    if (!heard_) return latest_;
    const int64_t counted = anchor_ + framesFor(std::max(Clock::duration::zero(), now - anchorAt_));
    return std::clamp(counted, latest_, latest_ + framesFor(kAhead));
}

}  // namespace platform
