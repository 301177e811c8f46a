// PipeWire's stream API as the software mixer's output: one playback stream,
// linked by the session manager to the default sink, filled on PipeWire's
// real-time data thread as the graph asks. Limits: the default sink only (no
// device choice; that stays with SDL's output), 16-bit frames at the rate the
// mixer asks (the stream's adapter converts to the graph's). Depends on
// libpipewire-0.3 and the SPA headers.
//
// The stream asks the graph for a quantum of a few milliseconds (node.latency):
// what the mixer renders reaches the sink a few milliseconds later, where
// SDL 2.26's driver needed 2 048 frames at 44 100 Hz to play without gaps.
//
// Nothing here waits on the server without a bound: the open gives up when the
// server has not answered within kAnswerWait (longer than the mixer waits at
// start, so that it plays on silently and retries, as for any server that
// stalls) or, once it has, when nothing has linked the stream within
// kStartWait (no session manager); a lost connection or a failed stream is
// reported by alive() at once, and a graph that stops asking for frames soon
// after.

#include "platform/pipewire/pipewire_output.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sound/render_watch.h"
#include "platform/sound/server_reach.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kAnswerWait{3000};
constexpr milliseconds kStartWait{1500};
constexpr milliseconds kStatePoll{2};

// Once per process. PipeWire logs warnings to stderr by default; the program's
// own lines say what matters, unless PIPEWIRE_DEBUG asks for PipeWire's.
void initialisePipeWire()
{
    static std::once_flag once;
    std::call_once(once, [] {
        pw_init(nullptr, nullptr);
        if (!std::getenv("PIPEWIRE_DEBUG")) pw_log_set_level(SPA_LOG_LEVEL_NONE);
    });
}

class PipeWireOutput final : public platform::AudioOutput {
public:
    explicit PipeWireOutput(int quantum) : latency_(std::to_string(quantum) + "/48000") {}
    ~PipeWireOutput() override { close(); }

    bool open(int sampleRate, int channels, Render render, std::string& error) override
    {
        close();
        initialisePipeWire();
        render_ = std::move(render);
        frameBytes_ = channels * static_cast<int>(sizeof(int16_t));
        failure_.clear();
        dead_ = false;
        answered_ = false;
        started_ = false;

        loop_ = pw_thread_loop_new("ulvo-pipewire", nullptr);
        if (!loop_ || pw_thread_loop_start(loop_) < 0) {
            error = "cannot start PipeWire's loop";
            close();
            return false;
        }
        pw_thread_loop_lock(loop_);
        const bool connected = connect(sampleRate, channels, error);
        pw_thread_loop_unlock(loop_);
        if (!connected || !waitForStart(error)) {
            close();
            return false;
        }
        return true;
    }

    void close() override
    {
        if (!loop_) return;
        pw_thread_loop_lock(loop_);
        if (stream_) {
            spa_hook_remove(&streamListener_);
            pw_stream_destroy(stream_);
            stream_ = nullptr;
        }
        if (core_) {
            spa_hook_remove(&coreListener_);
            pw_core_disconnect(core_);
            core_ = nullptr;
        }
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        if (context_) {
            pw_context_destroy(context_);
            context_ = nullptr;
        }
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }

    bool alive() override { return !dead_ && !watch_.stalled(); }
    std::string lossCause() override { return platform::lossCause(platform::SoundServer::PipeWire); }

private:
    // Keeper thread, under the loop's lock.
    bool connect(int sampleRate, int channels, std::string& error)
    {
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        if (!context_) {
            error = std::string("cannot make a PipeWire context: ") + std::strerror(errno);
            return false;
        }
        core_ = pw_context_connect(context_, nullptr, 0);
        if (!core_) {
            error = platform::openFailureCause(platform::SoundServer::PipeWire,
                                               std::string("no PipeWire server: ") + std::strerror(errno));
            return false;
        }
        static const pw_core_events coreEvents = [] {
            pw_core_events events{};
            events.version = PW_VERSION_CORE_EVENTS;
            events.info = &PipeWireOutput::coreInfo;
            events.error = &PipeWireOutput::coreError;
            return events;
        }();
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);

        pw_properties* properties = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
            PW_KEY_APP_NAME, "Ulvo", PW_KEY_APP_ICON_NAME, "ulvo", PW_KEY_NODE_NAME, "ulvo",
            PW_KEY_NODE_LATENCY, latency_.c_str(), nullptr);
        stream_ = pw_stream_new(core_, "Ulvo", properties);
        if (!stream_) {
            error = std::string("cannot make a PipeWire stream: ") + std::strerror(errno);
            return false;
        }
        static const pw_stream_events streamEvents = [] {
            pw_stream_events events{};
            events.version = PW_VERSION_STREAM_EVENTS;
            events.state_changed = &PipeWireOutput::stateChanged;
            events.process = &PipeWireOutput::process;
            return events;
        }();
        pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);

        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_S16;
        info.rate = static_cast<uint32_t>(sampleRate);
        info.channels = static_cast<uint32_t>(channels);
        if (channels == 1) {
            info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        } else {
            info.position[0] = SPA_AUDIO_CHANNEL_FL;
            info.position[1] = SPA_AUDIO_CHANNEL_FR;
        }
        uint8_t podBytes[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBytes, sizeof(podBytes));
        const spa_pod* parameters[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        watch_.opened();
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                        PW_STREAM_FLAG_RT_PROCESS);
        if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, parameters, 1) < 0) {
            error = std::string("cannot connect a PipeWire stream: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    // Keeper thread: the open holds until the graph has asked for frames, so a
    // server that does not answer, or a stream that nothing links, fails it.
    bool waitForStart(std::string& error)
    {
        const Clock::time_point answerDeadline = Clock::now() + kAnswerWait;
        Clock::time_point startDeadline{};
        while (!started_) {
            if (dead_) {
                pw_thread_loop_lock(loop_);
                error = platform::openFailureCause(platform::SoundServer::PipeWire,
                                                   failure_.empty() ? "the PipeWire connection failed" : failure_);
                pw_thread_loop_unlock(loop_);
                return false;
            }
            const Clock::time_point now = Clock::now();
            if (!answered_ && now >= answerDeadline) {
                error = "the sound server does not answer";
                return false;
            }
            if (answered_ && startDeadline == Clock::time_point{}) startDeadline = now + kStartWait;
            if (answered_ && now >= startDeadline) {
                error = "PipeWire plays nothing of the stream (no session manager?)";
                return false;
            }
            std::this_thread::sleep_for(kStatePoll);
        }
        return true;
    }

    // PipeWire's loop thread, under the loop's lock.
    static void coreInfo(void* self, const pw_core_info*) { static_cast<PipeWireOutput*>(self)->answered_ = true; }

    static void coreError(void* self, uint32_t id, int, int result, const char* message)
    {
        auto& output = *static_cast<PipeWireOutput*>(self);
        if (id != PW_ID_CORE) return;
        output.failure_ = std::string("PipeWire: ") + (message ? message : std::strerror(-result));
        output.dead_ = true;
    }

    static void stateChanged(void* self, pw_stream_state, pw_stream_state state, const char* message)
    {
        auto& output = *static_cast<PipeWireOutput*>(self);
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
            output.failure_ = std::string("PipeWire: ") + (message ? message : "the stream ended");
            output.dead_ = true;
        }
    }

    // PipeWire's data thread.
    static void process(void* self)
    {
        auto& output = *static_cast<PipeWireOutput*>(self);
        pw_buffer* buffer = pw_stream_dequeue_buffer(output.stream_);
        if (!buffer) return;
        spa_data& data = buffer->buffer->datas[0];
        if (data.data) {
            uint64_t frames = data.maxsize / static_cast<uint32_t>(output.frameBytes_);
            if (buffer->requested && buffer->requested < frames) frames = buffer->requested;
            output.watch_.requested();
            output.started_ = true;
            output.render_(static_cast<int16_t*>(data.data), static_cast<int>(frames));
            data.chunk->offset = 0;
            data.chunk->stride = output.frameBytes_;
            data.chunk->size = static_cast<uint32_t>(frames * output.frameBytes_);
        }
        pw_stream_queue_buffer(output.stream_, buffer);
    }

    const std::string latency_;  // node.latency
    Render render_;
    int frameBytes_ = 4;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook coreListener_{};
    spa_hook streamListener_{};
    std::string failure_;  // under the loop's lock
    std::atomic<bool> dead_{false};
    std::atomic<bool> answered_{false};  // the server has sent its core's info
    std::atomic<bool> started_{false};
    platform::RenderWatch watch_;
};

}  // namespace

namespace platform {

std::unique_ptr<AudioOutput> makePipeWireOutput(int quantum) { return std::make_unique<PipeWireOutput>(quantum); }

}  // namespace platform
