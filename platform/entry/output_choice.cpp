// Which sound output the desktop asks for, from the environment and the
// servers' sockets; standard library only.

#include "platform/entry/output_choice.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

OutputChoice chooseOutput(const std::function<const char*(const char* name)>& variable,
                          const std::function<bool(const std::string& path)>& exists, bool deviceNamed)
{
    // Maps an unset variable to an empty view, so every test below treats unset and set-to-empty
    // alike.
    const auto value = [&](const char* name) -> std::string_view {
        const char* v = variable(name);
        return v ? v : "";
    };
    if (const std::string_view forced = value("ULVO_AUDIO_OUTPUT"); !forced.empty()) {
        if (forced == "pipewire") return {OutputKind::PipeWire, {}};
        if (forced == "pulse") return {OutputKind::Pulse, {}};
        if (forced == "sdl") return {OutputKind::Sdl, {}};
        // An unknown name still yields a usable kind, SDL, and carries a one-line message for the
        // caller to report.
        return {OutputKind::Sdl, "ULVO_AUDIO_OUTPUT is '" + std::string(forced) + "'; it may be pipewire, pulse or sdl"};
    }
    // A named device or an explicit SDL driver wins before any socket is looked for.
    if (deviceNamed || !value("SDL_AUDIODRIVER").empty()) return {OutputKind::Sdl, {}};

    const std::string runtime(value("XDG_RUNTIME_DIR"));
    const std::string_view remote = value("PIPEWIRE_REMOTE");
    std::string pipeWireSocket;
    // An absolute PIPEWIRE_REMOTE is the socket path itself; a relative one, or pipewire-0 when
    // unset, is joined to PIPEWIRE_RUNTIME_DIR, else XDG_RUNTIME_DIR. For example, remote "pw-1"
    // with only XDG_RUNTIME_DIR "/run/user/1000" gives "/run/user/1000/pw-1".
    if (!remote.empty() && remote.front() == '/') {
        pipeWireSocket = remote;
    } else {
        std::string directory(value("PIPEWIRE_RUNTIME_DIR"));
        if (directory.empty()) directory = runtime;
        // With neither directory set the path stays empty and the PipeWire test is skipped.
        if (!directory.empty()) pipeWireSocket = directory + "/" + std::string(remote.empty() ? "pipewire-0" : remote);
    }
    if (!pipeWireSocket.empty() && exists(pipeWireSocket)) return {OutputKind::PipeWire, {}};

    // PULSE_SERVER is taken as it is; nothing checks that the server it names exists.
    if (!value("PULSE_SERVER").empty()) return {OutputKind::Pulse, {}};
    if (!runtime.empty() && exists(runtime + "/pulse/native")) return {OutputKind::Pulse, {}};
    return {OutputKind::Sdl, {}};
}

OutputChoice chooseOutput(bool deviceNamed)
{
    return chooseOutput([](const char* name) { return std::getenv(name); },
                        [](const std::string& path) {
                            std::error_code error;
                            // The error_code overload makes an unreadable path count as absent
                            // instead of throwing.
                            return std::filesystem::exists(path, error);
                        },
                        deviceNamed);
}

const char* lowLatencyRefusal(OutputKind kind, bool recording)
{
    // SDL is refused first, so with SDL the recording reason is never given.
    if (kind == OutputKind::Sdl) return "needs the PipeWire or PulseAudio output, not SDL's";
    if (recording) return "does not go with --record";
    return nullptr;
}

}  // namespace platform
