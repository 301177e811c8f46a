// Output device names from SDL's audio subsystem. With some drivers (disk,
// dummy) SDL offers one nameless default device and lists it under its generic
// name; PulseAudio and PipeWire list each sink by its description. Depends on
// SDL2.

#include "platform/sdl/sdl_devices.h"

#include <SDL.h>

namespace platform {

std::vector<std::string> listSdlOutputDevices(std::string& error)
{
    std::vector<std::string> names;
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        error = "the audio system is not started";
        return names;
    }
    constexpr int kOutput = 0;  // SDL's iscapture argument
    const int count = SDL_GetNumAudioDevices(kOutput);
    if (count < 0) {
        const char* reason = SDL_GetError();
        error = std::string("the audio driver cannot list its devices") + (reason && *reason ? ": " : "") +
                (reason ? reason : "");
        return names;
    }
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, kOutput);
        if (name) names.emplace_back(name);  // a device that went away in between
    }
    return names;
}

bool findOutputDevice(const std::string& name, const std::vector<std::string>& devices, std::string& message)
{
    for (const std::string& device : devices)
        if (device == name) return true;
    message = "no output device named " + name;
    if (devices.empty()) {
        message += "; there are none";
        return false;
    }
    message += "; there are: ";
    for (size_t i = 0; i < devices.size(); ++i) message += (i ? ", " : "") + devices[i];
    return false;
}

bool findSdlOutputDevice(const std::string& name, std::string& message)
{
    std::string error;
    const std::vector<std::string> devices = listSdlOutputDevices(error);
    if (!error.empty()) {
        message = "no output device named " + name + ": " + error;
        return false;
    }
    return findOutputDevice(name, devices, message);
}

}  // namespace platform
