// libpulse's asynchronous API as the software mixer's output: one playback
// stream on the default sink, written from libpulse's own thread. Limits: the
// default sink only (no device choice; that stays with SDL's output), 16-bit
// frames at the rate the mixer asks (the server converts to its sink's).
// Depends on libpulse.
//
// It pushes: what the program commits to its buffer goes to the server at
// once, rather than when the server next asks. Each Unlock wakes this thread
// (an eventfd it watches), which renders and writes everything newly
// committed; the press's block then waits at the server only behind what was
// committed before it. The server is given room to queue (kQueue: more than
// the program's whole buffer of two 50 ms halves) and starts playing at once
// (prebuf 0); with early requests it asks for more every kRequest, and runs
// its sink only that far ahead (a PulseAudio null sink: 2.5 ms, where the
// pull this replaced kept 10 ms queued and the sink more besides).
//
// Every request is also the server's word of how far it has got: the frames
// it has taken are those written less those still queued (tlength less what
// it asks for). Between requests, and past one that came late, the clock
// carries that count on (PulsePosition). The buffers' play cursors stand
// `lead` past it, so that their position notifications fire when the server
// will soon need the half they ask for, not when the mixer happens to have
// read it; with a tick (the short buffer's) a timer moves them on between
// requests too, so that a notification fires when it falls due rather than
// when the server's main thread next sends a request. A worker that is late
// all the same leaves the stream short: the mixer never reads a half
// the worker has not refilled, so the server plays silence until it has.
//
// Nothing here waits on the server without a bound: a server that does not
// answer within kConnectWait fails the open, and one that stops asking for
// frames is reported by alive(), so the mixer's keeper reopens it later.

#include "platform/pulse/pulse_output.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/pulse/pulse_position.h"
#include "platform/sound/render_watch.h"
#include "platform/sound/server_reach.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::chrono::microseconds kQueue{300000};
constexpr std::chrono::microseconds kRequest{2500};
constexpr milliseconds kConnectWait{3000};
constexpr milliseconds kStatePoll{2};

uint32_t bytesFor(std::chrono::microseconds span, const pa_sample_spec& spec)
{
    return static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(span.count()), &spec));
}

class PulseOutput final : public platform::AudioOutput {
public:
    PulseOutput(std::chrono::microseconds lead, std::chrono::microseconds tick)
        : lead_(lead), tick_(tick), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }
    ~PulseOutput() override
    {
        close();
        if (wakeFd_ >= 0) ::close(wakeFd_);
    }

    bool pushes() const override { return true; }
    void setPush(Push push) override { push_ = std::move(push); }

    // Any thread: one write to the eventfd, which the loop's thread watches
    // while a stream is open (and otherwise nobody reads; the next open
    // empties it).
    void wake() override
    {
        if (wakeFd_ < 0) return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }

    bool open(int sampleRate, int channels, Render render, std::string& error) override
    {
        close();
        if (wakeFd_ < 0) {
            error = "cannot make an eventfd for the sound output";
            return false;
        }
        render_ = std::move(render);
        spec_ = {PA_SAMPLE_S16LE, static_cast<uint32_t>(sampleRate), static_cast<uint8_t>(channels)};
        position_.emplace(sampleRate, lead_);
        dead_ = false;
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) {
            error = "cannot start libpulse's main loop";
            return false;
        }
        drainWakes();
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        wakeEvent_ = api->io_new(api, wakeFd_, PA_IO_EVENT_INPUT, &PulseOutput::woken, this);
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Ulvo");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "ulvo");
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
        context_ = pa_context_new_with_proplist(api, "Ulvo", properties);
        pa_proplist_free(properties);
        if (!context_ || !wakeEvent_) {
            error = "cannot make a libpulse context";
            close();
            return false;
        }
        pa_context_set_state_callback(context_, &PulseOutput::contextState, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0) {
            error = platform::openFailureCause(platform::SoundServer::Pulse, pa_strerror(pa_context_errno(context_)));
            close();
            return false;
        }

        const Clock::time_point deadline = Clock::now() + kConnectWait;
        if (!waitFor([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }, deadline, error)) {
            close();
            return false;
        }

        pa_threaded_mainloop_lock(loop_);
        stream_ = pa_stream_new(context_, "Ulvo", &spec_, nullptr);
        bool connected = false;
        if (stream_) {
            pa_stream_set_state_callback(stream_, &PulseOutput::streamState, this);
            pa_stream_set_write_callback(stream_, &PulseOutput::requested, this);
            written_ = 0;
            pa_buffer_attr attributes;
            attributes.maxlength = static_cast<uint32_t>(-1);
            attributes.tlength = bytesFor(kQueue, spec_);
            attributes.prebuf = 0;
            attributes.minreq = bytesFor(kRequest, spec_);
            attributes.fragsize = static_cast<uint32_t>(-1);
            watch_.opened();
            connected = pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_EARLY_REQUESTS, nullptr,
                                                   nullptr) == 0;
        }
        if (!connected) error = pa_strerror(pa_context_errno(context_));
        pa_threaded_mainloop_unlock(loop_);
        if (!connected ||
            !waitFor([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; }, deadline, error)) {
            close();
            return false;
        }
        if (tick_.count() > 0) {
            pa_threaded_mainloop_lock(loop_);
            tickEvent_ = pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(tick_.count()),
                                               &PulseOutput::ticked, this);
            pa_threaded_mainloop_unlock(loop_);
        }
        return true;
    }

    void close() override
    {
        if (!loop_) return;
        pa_threaded_mainloop_lock(loop_);
        if (wakeEvent_) {
            pa_threaded_mainloop_get_api(loop_)->io_free(wakeEvent_);
            wakeEvent_ = nullptr;
        }
        if (tickEvent_) {
            pa_threaded_mainloop_get_api(loop_)->time_free(tickEvent_);
            tickEvent_ = nullptr;
        }
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    bool alive() override { return !dead_ && !watch_.stalled(); }
    std::string lossCause() override { return platform::lossCause(platform::SoundServer::Pulse); }

private:
    // Keeper thread: polls `ready` under the loop's lock until it holds, the
    // connection fails, or the deadline passes (libpulse's own wait has no
    // time-out). Sets `error` when it gives up.
    template <typename Ready>
    bool waitFor(Ready ready, Clock::time_point deadline, std::string& error)
    {
        for (;;) {
            pa_threaded_mainloop_lock(loop_);
            const bool done = ready();
            const bool failed = dead_;
            const char* why = failed ? pa_strerror(pa_context_errno(context_)) : nullptr;
            pa_threaded_mainloop_unlock(loop_);
            if (done) return true;
            if (failed) {
                // Asked of the server's socket with the loop free: it may wait a moment.
                error = platform::openFailureCause(platform::SoundServer::Pulse, why);
                return false;
            }
            if (Clock::now() >= deadline) {
                error = "the sound server does not answer";
                return false;
            }
            std::this_thread::sleep_for(kStatePoll);
        }
    }

    void drainWakes()
    {
        uint64_t count = 0;
        while (::read(wakeFd_, &count, sizeof count) > 0) {
        }
    }

    static void contextState(pa_context* context, void* self)
    {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) static_cast<PulseOutput*>(self)->dead_ = true;
    }

    static void streamState(pa_stream* stream, void* self)
    {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) static_cast<PulseOutput*>(self)->dead_ = true;
    }

    // libpulse's thread, with the loop's lock held: the server asks for more.
    static void requested(pa_stream*, size_t, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        output.watch_.requested();
        output.push(true);
    }

    // libpulse's thread, with the loop's lock held: the program has committed
    // frames.
    static void woken(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        output.drainWakes();
        output.push(false);
    }

    // libpulse's thread, with the loop's lock held: every tick_ while the
    // stream plays, the play cursors move on by the clock (PulsePosition), so
    // that a notification fires when it falls due rather than at the next
    // request the server's main thread gets round to sending.
    static void ticked(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        output.push(false);
        pa_context_rttime_restart(output.context_, event,
                                  pa_rtclock_now() + static_cast<pa_usec_t>(output.tick_.count()));
    }

    // libpulse's thread, with the loop's lock held: tells the mixer how far
    // the server has got, then renders and writes all it may.
    void push(bool request)
    {
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
        const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(stream_);
        size_t writable = pa_stream_writable_size(stream_);
        if (!attributes || writable == static_cast<size_t>(-1)) return;
        const size_t frameBytes = pa_frame_size(&spec_);
        const int64_t queued =
            attributes->tlength > writable ? static_cast<int64_t>((attributes->tlength - writable) / frameBytes) : 0;
        const Clock::time_point now = Clock::now();
        if (request) position_->heard(std::max<int64_t>(0, written_ - queued), now);
        const int64_t needs = position_->needs(now);
        for (;;) {
            // Again after each render: a play cursor that waited on what the
            // mixer had read moves on over it at once, and the notifications
            // it passes fire now rather than at the server's next request.
            push_.needs(needs);
            const int frames = push_.ready(static_cast<int>(writable / frameBytes));
            if (frames <= 0) return;
            void* data = nullptr;
            size_t bytes = static_cast<size_t>(frames) * frameBytes;
            if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data) return;
            const int given = static_cast<int>(std::min(bytes / frameBytes, static_cast<size_t>(frames)));
            if (given <= 0) {
                pa_stream_cancel_write(stream_);
                return;
            }
            render_(static_cast<int16_t*>(data), given);
            if (pa_stream_write(stream_, data, static_cast<size_t>(given) * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            written_ += given;
            writable -= static_cast<size_t>(given) * frameBytes;
        }
    }

    Render render_;
    Push push_;
    pa_sample_spec spec_{};
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_io_event* wakeEvent_ = nullptr;
    const std::chrono::microseconds lead_;
    const std::chrono::microseconds tick_;
    pa_time_event* tickEvent_ = nullptr;
    std::optional<platform::PulsePosition> position_;  // libpulse's thread, once open
    int64_t written_ = 0;  // frames, since the open
    const int wakeFd_;
    std::atomic<bool> dead_{false};  // the connection or the stream failed
    platform::RenderWatch watch_;
};

}  // namespace

namespace platform {

std::unique_ptr<AudioOutput> makePulseOutput(std::chrono::microseconds lead,
                                             std::chrono::microseconds tick)
{
    return std::make_unique<PulseOutput>(lead, tick);
}

}  // namespace platform
