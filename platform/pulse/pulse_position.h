#pragma once
// Where a PulseAudio stream's server stands, as our PulseAudio output counts
// it: which output frame the server will need next, and how far ahead of that
// the program's buffers' play cursors stand (the lead), in frames at the
// stream's rate. Standard library only; used on libpulse's thread alone (the
// output's, with the loop's lock held).
//
// The server says how far it has got only in its requests for more, and a
// request reaches the client as late as the server's main thread and the
// client's thread wake: on a busy machine, or on idle cores of a virtual
// machine whose host is slow to run them again, several milliseconds late,
// then several at once. Counted from the requests alone, the position stands
// still meanwhile, while the sink plays on, and the program is asked for its
// next half that much later. So the position runs on by the clock from the
// furthest a request has shown (the sink plays at its rate whoever looks), up
// to kAhead past the latest request, for a server that has stopped taking
// frames must not be sent a queue of them.

#include <chrono>
#include <cstdint>

namespace platform {

class PulsePosition {
public:
    using Clock = std::chrono::steady_clock;
    // At most this far past what the latest request showed does the clock
    // carry the position: longer than the server's main thread was seen to
    // keep its requests back beside 12 busy loops (18 ms), while its sink
    // played on, and all a stopped server is sent ahead of where it stopped.
    static constexpr std::chrono::microseconds kAhead{20000};
    // A clock reading this old is set aside for the next request's, so that
    // a sink's clock a little slower than the system's is not outrun.
    static constexpr std::chrono::milliseconds kAnchorAge{250};

    // The play cursors `lead` ahead of the server's next frame.
    PulsePosition(int rate, std::chrono::microseconds lead);

    // A request: the server has taken `frames` frames, as heard at `now`.
    void heard(int64_t frames, Clock::time_point now);

    // The output frame the server will need next as of `now`, by the requests
    // and the clock (never less than the latest request showed).
    int64_t taken(Clock::time_point now) const;
    // Where the play cursors stand: taken(now) plus the lead.
    int64_t needs(Clock::time_point now) const { return taken(now) + leadFrames_; }
    int64_t leadFrames() const { return leadFrames_; }

private:
    int64_t framesFor(std::chrono::nanoseconds span) const;

    const int rate_;
    const int64_t leadFrames_;
    int64_t latest_ = 0;  // what the latest request showed
    int64_t anchor_ = 0;  // what the request that showed the most, counted by the clock, showed
    Clock::time_point anchorAt_{};
    bool heard_ = false;
};

}  // namespace platform
