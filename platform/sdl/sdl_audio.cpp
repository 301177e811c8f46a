// SDL2's audio as the software mixer's output device. Limits: one device, the
// default output or one named as SDL lists it; 16-bit frames at the rate the mixer asks or the rate the
// device would rather run (the mixer converts exactly to either). Depends on
// SDL2, and on the probe (sound_probe.h).
//
// Every SDL call is made by the mixer's keeper thread (through SdlOutput) or,
// at exit, by a short-lived closing thread, one at a time under one lock; the
// window thread never calls SDL, so a sound server that stalls cannot stop the
// window or the exit.
//
// SDL 2.26's PulseAudio driver copies the server's default sink and source
// names while SDL_InitSubSystem looks for devices, and crashes on a server that
// has none (strlen of a null name). Nothing SDL offers tells beforehand, so each
// time SDL's audio is about to start, a child process starts it first
// (sound_probe.h): a child that dies by a signal, or does not answer in time,
// means the driver cannot be used on this server now, and this process never
// lets SDL try.

#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/sdl/sdl_devices.h"
#include "platform/sdl/sound_probe.h"
#include "platform/sound/audio_output.h"
#include "platform/sound/render_watch.h"
#include "platform/sound/server_reach.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A device period of about 23 ms (1 024 frames at 44 100 Hz) is what the mixer
// adds to the stream's own latency: a half being filled reaches the device at
// most this much later than the play cursor takes it in. Shorter, PulseAudio
// ran short now and then even on an idle machine (512 frames at 44 100 Hz, or
// 1 024 at 96 000 Hz); SDL 2.26's own PipeWire stream needs twice as long.
constexpr double kDevicePeriodSeconds = 1024.0 / 44100;

// The power of two of frames nearest that period at `rate`.
Uint16 deviceFrames(int rate, bool pipeWire)
{
    const double wanted = kDevicePeriodSeconds * rate * (pipeWire ? 2 : 1);
    Uint16 frames = 256;
    while (frames < 8192 && frames * 1.5 < wanted) frames = static_cast<Uint16>(frames * 2);
    return frames;
}
// At exit a healthy server gets an orderly goodbye; a stalled or slow one is
// left to the process's end, which releases the connection as it releases
// everything else. SDL's close on a healthy PulseAudio server took 40 to 135 ms
// with 16 busy loops on 8 cores: a close of the window must not wait longer.
constexpr milliseconds kCloseWait{150};
// How long the keeper waits for an open (the probe's two seconds, SDL's start,
// the device): SDL 2.26's PipeWire driver waits without end for a server that
// dies while it starts (between the probe and SDL's own start in this process).
constexpr milliseconds kOpenWait{2000 + 3000};

// Lives until the process ends (never destroyed, so that a thread still inside
// SDL at exit finds it intact).
struct SdlAudioState {
    std::mutex sdl;  // held around every SDL audio call
    bool initialised = false;
    SDL_AudioDeviceID device = 0;
    // A probe started ahead of the first open (startSdlAudioProbe), which that
    // open takes the answer of.
    std::optional<platform::PendingSoundProbe> probeAhead;
    std::atomic<bool> stopped{false};
    // An open runs on a thread of its own (SdlOutput::open), and has not ended:
    // it holds the SDL lock.
    std::atomic<bool> opening{false};
};

SdlAudioState& sdlState()
{
    static SdlAudioState* state = new SdlAudioState;
    return *state;
}

// Where this program was started as the probe (no ulvo-sound-probe beside
// it), it runs the probe before main and ends.
[[maybe_unused]] const bool probeChild = (platform::runSoundProbeIfAsked(), false);

// The calling thread to real-time scheduling at the lowest real-time priority
// where the system allows it (enough to run before every ordinary thread of a
// busy machine, and below a sound server's own), else SDL's way (RealtimeKit or
// a higher nice level). For the program's audio worker, from CreateThread, and
// SDL's audio thread, from its first callback: SDL 2.26 asks for more for its
// thread, and gets nothing without RealtimeKit.
void raiseThreadPriority()
{
    sched_param parameter{};
    parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0) return;
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
}

// While it lives, the calling thread runs as raiseThreadPriority leaves it, so
// that the threads SDL and its sound library start meanwhile (which inherit
// their creator's scheduling) run so too: libpulse's main loop, which sends
// our frames to the server, and PipeWire's data thread.
class InheritedPriority {
public:
    InheritedPriority()
    {
        saved_ = pthread_getschedparam(pthread_self(), &policy_, &parameter_) == 0;
        raiseThreadPriority();
    }
    ~InheritedPriority()
    {
        if (saved_) pthread_setschedparam(pthread_self(), policy_, &parameter_);
    }
    InheritedPriority(const InheritedPriority&) = delete;
    InheritedPriority& operator=(const InheritedPriority&) = delete;

private:
    bool saved_ = false;
    int policy_ = SCHED_OTHER;
    sched_param parameter_{};
};

// The sound server SDL's driver talks to: the one SDL_AUDIODRIVER names, or,
// where SDL chooses, whichever runs (SDL tries PulseAudio's and PipeWire's
// drivers before ALSA's). None for a driver of its own (ALSA, OSS...).
bool sdlServer(platform::SoundServer& server)
{
    const char* named = std::getenv("SDL_AUDIODRIVER");
    const std::string driver = named ? named : "";
    if (driver.empty()) server = platform::SoundServer::Any;
    else if (driver == "pulseaudio" || driver == "pulse") server = platform::SoundServer::Pulse;
    else if (driver == "pipewire") server = platform::SoundServer::PipeWire;
    else return false;
    return true;
}

// Why SDL could not start or open: a server that is not there says so, rather
// than the error of the last driver SDL fell back to ("ALSA: Couldn't open
// audio device" where no server runs).
std::string sdlFailure(std::string sdlError)
{
    platform::SoundServer server{};
    return sdlServer(server) ? platform::openFailureCause(server, std::move(sdlError)) : sdlError;
}

// Under the SDL lock.
bool initialiseSdlAudio(std::string& error)
{
    SdlAudioState& s = sdlState();
    if (s.initialised) return true;
    const platform::SoundProbe probe = s.probeAhead ? platform::finishSoundProbe(*s.probeAhead)
                                                    : platform::probeSdlAudio();
    s.probeAhead.reset();
    switch (probe) {
    case platform::SoundProbe::Crashes: {
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        error = std::string("SDL's ") + (driver && *driver ? driver : "audio") +
                " driver fails on this sound server (no output device?)";
        return false;
    }
    case platform::SoundProbe::Silent:
        error = "the sound server does not answer";
        return false;
    case platform::SoundProbe::Usable:
    case platform::SoundProbe::NotStarted:  // nothing to learn from: let SDL try
        break;
    }
    const InheritedPriority priority;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = sdlFailure(SDL_GetError());
        return false;
    }
    s.initialised = true;
    return true;
}

// Under the SDL lock. Quitting the subsystem drops the driver's connection, so
// that the next open reaches a server that has restarted since.
void shutSdlAudio()
{
    SdlAudioState& s = sdlState();
    if (s.device != 0) SDL_CloseAudioDevice(s.device);  // waits for a running callback
    s.device = 0;
    if (s.initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.initialised = false;
}

class SdlOutput final : public platform::AudioOutput {
public:
    explicit SdlOutput(std::string deviceName) : deviceName_(std::move(deviceName)) {}

    // Keeper thread. SDL's start and open run on a thread of their own, which
    // the keeper waits for at most kOpenWait: one that SDL keeps waiting on a
    // dead server leaves the keeper free to keep time and try again, and every
    // try fails at once until SDL returns (if ever: then it is used again).
    bool open(int sampleRate, int channels, Render render, std::string& error) override
    {
        SdlAudioState& s = sdlState();
        if (s.opening) {
            error = "the sound server does not answer";
            return false;
        }
        struct Opening {
            std::mutex mutex;
            std::condition_variable done;
            bool ended = false;
            bool opened = false;
            std::string error;
        };
        auto opening = std::make_shared<Opening>();
        s.opening = true;
        std::thread([this, opening, sampleRate, channels, render = std::move(render)]() mutable {
            std::string why;
            const bool opened = openNow(sampleRate, channels, std::move(render), why);
            sdlState().opening = false;
            std::lock_guard lock(opening->mutex);
            opening->ended = true;
            opening->opened = opened;
            opening->error = std::move(why);
            opening->done.notify_all();
        }).detach();
        std::unique_lock lock(opening->mutex);
        if (!opening->done.wait_for(lock, kOpenWait, [&] { return opening->ended; })) {
            error = "the sound server does not answer";
            return false;
        }
        error = opening->error;
        return opening->opened;
    }

    void close() override
    {
        SdlAudioState& s = sdlState();
        if (s.opening) return;  // nothing of ours plays, and SDL holds its lock
        std::lock_guard lock(s.sdl);
        shutSdlAudio();
    }

    int openedRate() const override { return openedRate_; }

    std::string lossCause() override
    {
        platform::SoundServer server{};
        return sdlServer(server) ? platform::lossCause(server) : AudioOutput::lossCause();
    }

    bool alive() override
    {
        SdlAudioState& s = sdlState();
        if (s.stopped) return true;  // leaving: nothing to report
        {
            // SDL marks a device whose server went away as stopped, and then goes
            // on calling back at the device's pace, on silence of its own.
            std::unique_lock lock(s.sdl, std::try_to_lock);
            if (lock && s.device != 0 && SDL_GetAudioDeviceStatus(s.device) != SDL_AUDIO_PLAYING) return false;
        }
        // A server that stalls stops SDL's thread, and the calls with it (the
        // device periods are at most 8 192 frames: many fit in RenderWatch's
        // kStalled).
        return !watch_.stalled();
    }

private:
    // The open's own thread.
    bool openNow(int sampleRate, int channels, Render render, std::string& error)
    {
        SdlAudioState& s = sdlState();
        std::lock_guard lock(s.sdl);
        if (s.device != 0) {  // opened by an open the keeper stopped waiting for
            SDL_CloseAudioDevice(s.device);
            s.device = 0;
        }
        if (s.stopped) {
            error = "the audio system is stopped";
            return false;
        }
        if (!initialiseSdlAudio(error)) return false;
        if (!deviceName_.empty() && !platform::findSdlOutputDevice(deviceName_, error)) {
            shutSdlAudio();
            return false;
        }
        render_ = std::move(render);
        SDL_AudioSpec want{};
        // The rate asked for, not the sink's own (SDL_GetDefaultAudioInfo): opened
        // at a 96 000 Hz null sink's rate, SDL 2.26's pulse stream lost a third of
        // a millisecond now and then, where the server's resampling lost nothing.
        want.freq = sampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(channels);
        const char* driver = SDL_GetCurrentAudioDriver();
        want.samples = deviceFrames(want.freq, driver && std::strcmp(driver, "pipewire") == 0);
        want.callback = &SdlOutput::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        const InheritedPriority priority;
        // Any rate the device would rather run is welcome (the mixer converts to
        // it exactly); a changed sample format or channel count SDL converts.
        s.device = SDL_OpenAudioDevice(deviceName_.empty() ? nullptr : deviceName_.c_str(), 0, &want, &have,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (s.device == 0) {
            error = SDL_GetError();
            if (error.empty()) error = "no audio device";
            error = sdlFailure(error);
            shutSdlAudio();
            return false;
        }
        channels_ = channels;
        openedRate_ = have.freq;
        called_ = false;
        watch_.opened();
        SDL_PauseAudioDevice(s.device, 0);
        return true;
    }

    static void SDLCALL callback(void* self, Uint8* stream, int bytes)
    {
        auto* output = static_cast<SdlOutput*>(self);
        if (!output->called_.exchange(true)) raiseThreadPriority();
        output->watch_.requested();
        const int frames = bytes / (output->channels_ * static_cast<int>(sizeof(int16_t)));
        output->render_(reinterpret_cast<int16_t*>(stream), frames);
    }

    const std::string deviceName_;  // empty: SDL's default
    Render render_;
    int channels_ = 2;
    int openedRate_ = 0;
    std::atomic<bool> called_{false};  // SDL's thread has been raised
    platform::RenderWatch watch_;
};

}  // namespace

namespace platform {

void startSdlAudio()
{
    sdlState().stopped = false;
    quietSdl();
    SDL_SetHint(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Ulvo");
}

void startSdlAudioProbe()
{
    SdlAudioState& s = sdlState();
    std::lock_guard lock(s.sdl);
    if (s.initialised || s.probeAhead) return;
    PendingSoundProbe probe;
    if (startSoundProbe(probe)) s.probeAhead = probe;
}

void raiseAudioThreadPriority() { raiseThreadPriority(); }

void stopSdlAudio()
{
    SdlAudioState& s = sdlState();
    s.stopped = true;
    struct Closing {
        std::mutex mutex;
        std::condition_variable done;
        bool closed = false;
    };
    auto closing = std::make_shared<Closing>();
    std::thread([closing] {
        {
            SdlAudioState& state = sdlState();
            std::lock_guard lock(state.sdl);
            shutSdlAudio();
        }
        std::lock_guard lock(closing->mutex);
        closing->closed = true;
        closing->done.notify_all();
    }).detach();
    std::unique_lock lock(closing->mutex);
    closing->done.wait_for(lock, kCloseWait, [&] { return closing->closed; });
}

std::unique_ptr<AudioOutput> makeSdlOutput() { return makeNamedSdlOutput({}); }

std::unique_ptr<AudioOutput> makeNamedSdlOutput(std::string deviceName)
{
    return std::make_unique<SdlOutput>(std::move(deviceName));
}

std::vector<std::string> listOutputDevices(std::string& error)
{
    SdlAudioState& s = sdlState();
    std::lock_guard lock(s.sdl);
    if (!initialiseSdlAudio(error)) return {};
    std::vector<std::string> devices = listSdlOutputDevices(error);
    shutSdlAudio();
    return devices;
}

}  // namespace platform
