// libpulse's asynchronous API as the software mixer's output: one playback
// stream on the default sink, filled from libpulse's own thread whenever the
// server asks for more. Limits: the default sink only (no device choice; that
// stays with SDL's output), 16-bit frames at the rate the mixer asks (the
// server converts to its sink's). Depends on libpulse.
//
// The server is asked to keep only a few milliseconds of frames queued (the
// latency the output is made with) and to ask for more in pieces of kRequest
// (it then runs its sink a quarter of that ahead): what the mixer renders
// reaches the sink's monitor that much later, where SDL 2.26's driver, whose
// shortest gap-free period was 1 024 frames, kept 25 to 45 ms. 10 ms is the
// least at which a PulseAudio null sink played without gaps on a quiet
// machine, for pacat as for us (at 8 ms and 5 ms both drop frames). A server
// that runs dry all the same (a busy machine holds it back) is asked to keep
// kLatencyStep more each time, up to kMostLatency, for as long as the stream
// lasts: a few gaps buy the margin this machine needs.
//
// The mixer is handed at most `largestPiece` of frames at a time (a small
// part of a half of the program's buffer). The server asks for more at once
// now and then (two or three requests' worth after a late wake-up); handed
// over in one piece, that would carry the mixer's play cursor past a position
// notification and on into the half of the program's buffer that the
// notification asked it to refill, before its worker had the chance. The rest
// follows kPieceGap later, from a timer on the same thread. Every piece costs
// this thread a wake-up or two (the timer's, and the server's word that it is
// done with the piece's memory), so pieces are no smaller than the program's
// buffer needs.
//
// While the mixer renders only silence (nothing sounds for kQuietBefore), the
// server is asked for frames in pieces of kIdleRequest instead, where the
// program's buffer allows pieces that large: a quarter as many wake-ups, its
// sink kept as far ahead as before. It then keeps more silence queued; the
// first piece that sounds is written over it, as far ahead of what the sink
// has taken as it would be while sounding, and the short requests come back at
// once, so that a press sounds as early as it would otherwise. What is written
// over is silence, so the sound reaches the sink sample for sample as rendered.
//
// Nothing here waits on the server without a bound: a server that does not
// answer within kConnectWait fails the open, and one that stops asking for
// frames is reported by alive(), so the mixer's keeper reopens it later.

#include "platform/pulse/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/sound/render_watch.h"
#include "platform/sound/server_reach.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::chrono::microseconds kRequest{2500};
constexpr std::chrono::microseconds kLatencyStep{2500};
constexpr std::chrono::microseconds kMostLatency{30000};
constexpr std::chrono::microseconds kPieceGap{1000};
constexpr std::chrono::microseconds kIdleRequest{10000};
constexpr milliseconds kQuietBefore{500};
constexpr milliseconds kConnectWait{3000};
constexpr milliseconds kStatePoll{2};

uint32_t bytesFor(std::chrono::microseconds span, const pa_sample_spec& spec)
{
    return static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(span.count()), &spec));
}

class PulseOutput final : public platform::AudioOutput {
public:
    PulseOutput(std::chrono::microseconds latency, std::chrono::microseconds largestPiece)
        : initialLatency_(latency), largestPiece_(std::max(largestPiece, kRequest))
    {
    }
    ~PulseOutput() override { close(); }

    bool open(int sampleRate, int channels, Render render, std::string& error) override
    {
        close();
        render_ = std::move(render);
        spec_ = {PA_SAMPLE_S16LE, static_cast<uint32_t>(sampleRate), static_cast<uint8_t>(channels)};
        dead_ = false;
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) {
            error = "cannot start libpulse's main loop";
            return false;
        }
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Ulvo");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "ulvo");
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Ulvo", properties);
        pa_proplist_free(properties);
        if (!context_) {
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
            pa_stream_set_write_callback(stream_, &PulseOutput::write, this);
            pa_stream_set_underflow_callback(stream_, &PulseOutput::underflow, this);
            latency_ = initialLatency_;
            mostKept_ = 0;
            idle_ = false;
            quietBytes_ = 0;
            const pa_buffer_attr attributes = bufferAttributes();
            pieceBytes_ = bytesFor(largestPiece_, spec_);
            watch_.opened();
            connected = pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                                   nullptr) == 0;
        }
        if (!connected) error = pa_strerror(pa_context_errno(context_));
        pa_threaded_mainloop_unlock(loop_);
        if (!connected ||
            !waitFor([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; }, deadline, error)) {
            close();
            return false;
        }
        return true;
    }

    void close() override
    {
        if (!loop_) return;
        pa_threaded_mainloop_lock(loop_);
        if (pieceTimer_) {
            pa_threaded_mainloop_get_api(loop_)->time_free(pieceTimer_);
            pieceTimer_ = nullptr;
            pieceTimerArmed_ = false;
        }
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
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
            if (failed)
                error = platform::openFailureCause(platform::SoundServer::Pulse, pa_strerror(pa_context_errno(context_)));
            pa_threaded_mainloop_unlock(loop_);
            if (done) return true;
            if (failed) return false;
            if (Clock::now() >= deadline) {
                error = "the sound server does not answer";
                return false;
            }
            std::this_thread::sleep_for(kStatePoll);
        }
    }

    // With a latency adjusted to the sink, the server runs its sink
    // (tlength - 2 minreq) / 2 ahead and keeps the rest queued at the stream.
    // Idle, the larger requests lengthen tlength by as much again twice, so
    // that the sink runs as far ahead as while sounding.
    pa_buffer_attr bufferAttributes() const
    {
        const std::chrono::microseconds request = idle_ ? kIdleRequest : kRequest;
        pa_buffer_attr attributes;
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.tlength = bytesFor(latency_ + 2 * (request - kRequest), spec_);
        attributes.prebuf = static_cast<uint32_t>(-1);
        attributes.minreq = bytesFor(request, spec_);
        attributes.fragsize = static_cast<uint32_t>(-1);
        return attributes;
    }

    // What the stream keeps queued just after a request is answered, while
    // sounding: tlength less the sink's share.
    std::chrono::microseconds soundingQueue() const { return latency_ / 2 + kRequest; }

    bool idleAllowed() const { return largestPiece_ >= kIdleRequest; }

    void setIdle(pa_stream* stream, bool idle)
    {
        idle_ = idle;
        const pa_buffer_attr attributes = bufferAttributes();
        if (pa_operation* o = pa_stream_set_buffer_attr(stream, &attributes, nullptr, nullptr)) pa_operation_unref(o);
    }

    // libpulse's thread, with the loop's lock held.
    static void underflow(pa_stream* stream, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        if (const pa_buffer_attr* kept = pa_stream_get_buffer_attr(stream); kept && !output.idle_)
            output.mostKept_ = std::max(output.mostKept_, kept->tlength);
        output.stepLatency(stream);
    }

    void stepLatency(pa_stream* stream)
    {
        if (latency_ >= kMostLatency) return;
        latency_ = std::min(latency_ + kLatencyStep, kMostLatency);
        const pa_buffer_attr attributes = bufferAttributes();
        if (pa_operation* o = pa_stream_set_buffer_attr(stream, &attributes, &PulseOutput::latencySet, this))
            pa_operation_unref(o);
    }

    // What the server keeps queued must grow with each step. PipeWire's pulse
    // server (0.3.65) gives a new stream more than its tlength asks (16.8 ms
    // for 15) but takes the sink's share out of a changed one (14.1 ms for
    // 17.5): the first three steps left the stream less than it started with,
    // and it ran dry again and again, each time a graph cycle of silence and
    // the next step, until one reached past its start. So the next step follows
    // at once until the server keeps more than it ever has.
    static void latencySet(pa_stream* stream, int success, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        const pa_buffer_attr* kept = pa_stream_get_buffer_attr(stream);
        if (!success || !kept || output.idle_) return;
        if (kept->tlength > output.mostKept_)
            output.mostKept_ = kept->tlength;
        else
            output.stepLatency(stream);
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

    // A request of the server's (the timer's pieces are not: they would end the
    // start's grace before the server has shown it keeps asking).
    static void write(pa_stream*, size_t, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        output.watch_.requested();
        output.writePiece();
    }

    static void nextPiece(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
    {
        auto& output = *static_cast<PulseOutput*>(self);
        output.pieceTimerArmed_ = false;
        output.writePiece();
    }

    // libpulse's thread, with the loop's lock held: renders and writes what the
    // server asks for, at most one piece now, and arms the timer for the rest.
    void writePiece()
    {
        if (!stream_) return;
        const size_t frameBytes = pa_frame_size(&spec_);
        const size_t wanted = pa_stream_writable_size(stream_);
        const size_t piece = std::min(wanted, pieceBytes_) / frameBytes * frameBytes;
        if (piece == 0) return;
        void* data = nullptr;
        size_t writable = piece;
        if (pa_stream_begin_write(stream_, &data, &writable) < 0 || !data) return;
        const size_t frames = std::min(writable, piece) / frameBytes;
        const size_t bytes = frames * frameBytes;
        render_(static_cast<int16_t*>(data), static_cast<int>(frames));
        int64_t offset = 0;
        pa_seek_mode_t seek = PA_SEEK_RELATIVE;
        if (idleAllowed()) {
            const auto* samples = static_cast<const int16_t*>(data);
            const bool quiet = std::all_of(samples, samples + bytes / sizeof(int16_t), [](int16_t v) { return v == 0; });
            if (!quiet) {
                quietBytes_ = 0;
                if (idle_) {
                    // Over the silence queued beyond where a sounding stream
                    // would have written this piece.
                    const int64_t queued = bytesFor(soundingQueue(), spec_);
                    offset = std::max<int64_t>(0, queued - static_cast<int64_t>(bytes)) / frameBytes * frameBytes;
                    seek = PA_SEEK_RELATIVE_ON_READ;
                    setIdle(stream_, false);
                }
            } else if (!idle_ && (quietBytes_ += bytes) >= bytesFor(kQuietBefore, spec_)) {
                setIdle(stream_, true);
            }
        }
        if (pa_stream_write(stream_, data, bytes, nullptr, offset, seek) < 0) return;
        if (wanted - frames * frameBytes < frameBytes || pieceTimerArmed_) return;
        const pa_usec_t due = pa_rtclock_now() + static_cast<pa_usec_t>(kPieceGap.count());
        if (pieceTimer_)
            pa_context_rttime_restart(context_, pieceTimer_, due);
        else
            pieceTimer_ = pa_context_rttime_new(context_, due, &PulseOutput::nextPiece, this);
        pieceTimerArmed_ = pieceTimer_ != nullptr;
    }

    Render render_;
    pa_sample_spec spec_{};
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    const std::chrono::microseconds initialLatency_;
    const std::chrono::microseconds largestPiece_;  // the most the mixer is handed at once
    std::chrono::microseconds latency_{0};  // what the server is asked to keep queued now
    uint32_t mostKept_ = 0;                 // the most the server has kept queued (bytes)
    size_t pieceBytes_ = 0;
    bool idle_ = false;      // nothing has sounded for kQuietBefore: long requests
    size_t quietBytes_ = 0;  // silence written since the last piece that sounded
    pa_time_event* pieceTimer_ = nullptr;  // under the loop's lock
    bool pieceTimerArmed_ = false;
    std::atomic<bool> dead_{false};  // the connection or the stream failed
    platform::RenderWatch watch_;
};

}  // namespace

namespace platform {

std::unique_ptr<AudioOutput> makePulseOutput(std::chrono::microseconds latency,
                                             std::chrono::microseconds largestPiece)
{
    return std::make_unique<PulseOutput>(latency, largestPiece);
}

}  // namespace platform
