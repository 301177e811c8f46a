#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/sound/audio_output.h"

namespace {

// A device buffer of 512 frames (11.6 ms at 44 100 Hz) is what the mixer adds
// to the stream's own latency: a half being filled reaches the device at most
// this much later than the play cursor takes it in.
constexpr Uint16 kDeviceFrames = 512;

struct SdlAudioState {
    std::mutex mutex;
    bool started = false;
    bool initialised = false;
    std::string initError;
};

SdlAudioState& sdlState()
{
    static SdlAudioState state;
    return state;
}

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its own errors on stderr (a missing card, an unreachable server)
// unless told otherwise; SDL loads it at run time, so do we, if it is there.
void silenceAlsa()
{
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    auto setHandler = reinterpret_cast<int (*)(ErrorHandler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(&ignoreAlsaError);
}

class SdlOutput final : public platform::AudioOutput {
public:
    bool open(int sampleRate, int channels, Render render, std::string& error) override
    {
        {
            SdlAudioState& s = sdlState();
            std::lock_guard lock(s.mutex);
            if (!s.initialised) {
                error = s.initError.empty() ? "the audio system is not started" : s.initError;
                return false;
            }
        }
        render_ = std::move(render);
        SDL_AudioSpec want{};
        want.freq = sampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(channels);
        want.samples = kDeviceFrames;
        want.callback = &SdlOutput::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts if it must
        if (device_ == 0) {
            error = SDL_GetError();
            if (error.empty()) error = "no audio device";
            return false;
        }
        channels_ = channels;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void close() override
    {
        if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for a running callback
        device_ = 0;
    }

    ~SdlOutput() override { close(); }

private:
    static void SDLCALL callback(void* self, Uint8* stream, int bytes)
    {
        auto* output = static_cast<SdlOutput*>(self);
        const int frames = bytes / (output->channels_ * static_cast<int>(sizeof(int16_t)));
        output->render_(reinterpret_cast<int16_t*>(stream), frames);
    }

    Render render_;
    SDL_AudioDeviceID device_ = 0;
    int channels_ = 2;
};

}  // namespace

namespace platform {

void startSdlAudio()
{
    SdlAudioState& s = sdlState();
    std::lock_guard lock(s.mutex);
    if (s.started) return;
    s.started = true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL logs to stderr (the disk driver even warns that it is in use); the one
    // line the program owes for a missing device comes from DirectSoundCreate8.
    SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    silenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        s.initialised = true;
    } else {
        s.initError = SDL_GetError();
    }
}

void stopSdlAudio()
{
    SdlAudioState& s = sdlState();
    std::lock_guard lock(s.mutex);
    if (s.initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.initialised = false;
}

std::unique_ptr<AudioOutput> makeSdlOutput() { return std::make_unique<SdlOutput>(); }

}  // namespace platform
