// Which sound output the entry point installs, from a scripted environment and
// file system.

#include "platform/entry/output_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using platform::OutputKind;

namespace {

// One scripted environment: variable values, the paths that exist, whether a device is named, and
// the kind expected.
struct ChoiceCase {
    const char* what;
    std::map<std::string, std::string> variables;
    std::set<std::string> files;
    // Passed to chooseOutput as its third argument.
    bool deviceNamed;
    OutputKind kind;
};

TEST(OutputChoice, FollowsWhatTheDesktopRuns)
{
    // The PipeWire and PulseAudio sockets under the runtime directory /run/u.
    const std::set<std::string> both = {"/run/u/pipewire-0", "/run/u/pulse/native"};
    // A forced ULVO_AUDIO_OUTPUT wins over everything else, including SDL_AUDIODRIVER and a named
    // device. Without it, either of those keeps SDL, and PipeWire is preferred to Pulse when both
    // sockets exist.
    const ChoiceCase cases[] = {
        {"nothing runs", {{"XDG_RUNTIME_DIR", "/run/u"}}, {}, false, OutputKind::Sdl},
        {"no runtime directory", {}, both, false, OutputKind::Sdl},
        {"PipeWire with its pulse server", {{"XDG_RUNTIME_DIR", "/run/u"}}, both, false, OutputKind::PipeWire},
        {"PulseAudio alone", {{"XDG_RUNTIME_DIR", "/run/u"}}, {"/run/u/pulse/native"}, false, OutputKind::Pulse},
        {"PipeWire's own runtime directory",
         {{"XDG_RUNTIME_DIR", "/run/u"}, {"PIPEWIRE_RUNTIME_DIR", "/run/p"}},
         {"/run/p/pipewire-0"}, false, OutputKind::PipeWire},
        {"PipeWire's runtime directory without its socket",
         {{"XDG_RUNTIME_DIR", "/run/u"}, {"PIPEWIRE_RUNTIME_DIR", "/run/p"}},
         both, false, OutputKind::Pulse},
        {"a named remote", {{"XDG_RUNTIME_DIR", "/run/u"}, {"PIPEWIRE_REMOTE", "other"}}, {"/run/u/other"}, false,
         OutputKind::PipeWire},
        {"a remote by path", {{"PIPEWIRE_REMOTE", "/tmp/pw"}}, {"/tmp/pw"}, false, OutputKind::PipeWire},
        {"a pulse server named", {{"PULSE_SERVER", "unix:/tmp/p"}}, {}, false, OutputKind::Pulse},
        {"an empty pulse server", {{"PULSE_SERVER", ""}}, {}, false, OutputKind::Sdl},
        {"SDL's driver set", {{"XDG_RUNTIME_DIR", "/run/u"}, {"SDL_AUDIODRIVER", "pulseaudio"}}, both, false,
         OutputKind::Sdl},
        {"a device named", {{"XDG_RUNTIME_DIR", "/run/u"}}, both, true, OutputKind::Sdl},
        {"forced pulse", {{"XDG_RUNTIME_DIR", "/run/u"}, {"ULVO_AUDIO_OUTPUT", "pulse"}}, both, false,
         OutputKind::Pulse},
        {"forced pipewire over SDL's driver", {{"ULVO_AUDIO_OUTPUT", "pipewire"}, {"SDL_AUDIODRIVER", "disk"}}, {},
         false, OutputKind::PipeWire},
        {"forced pipewire with a device", {{"ULVO_AUDIO_OUTPUT", "pipewire"}}, {}, true, OutputKind::PipeWire},
        {"forced sdl", {{"XDG_RUNTIME_DIR", "/run/u"}, {"ULVO_AUDIO_OUTPUT", "sdl"}}, both, false, OutputKind::Sdl},
    };
    for (const ChoiceCase& c : cases) {
        // Variables are looked up through the first callback and files checked through the second,
        // so no real environment or file system is read.
        const platform::OutputChoice choice = platform::chooseOutput(
            [&](const char* name) -> const char* {
                const auto found = c.variables.find(name);
                // An absent variable gives nullptr, as getenv does.
                return found == c.variables.end() ? nullptr : found->second.c_str();
            },
            [&](const std::string& path) { return c.files.count(path) > 0; }, c.deviceNamed);
        EXPECT_EQ(choice.kind, c.kind) << c.what;
        // None of these cases is an error, not even those that fall back to SDL.
        EXPECT_EQ(choice.error, "") << c.what;
    }
}

TEST(OutputChoice, AnUnknownForcedOutputIsOneLine)
{
    const platform::OutputChoice choice = platform::chooseOutput(
        [](const char* name) -> const char* { return std::string(name) == "ULVO_AUDIO_OUTPUT" ? "jack" : nullptr; },
        [](const std::string&) { return true; }, false);
    // The message names the variable, the value given and the accepted values, on one line.
    EXPECT_EQ(choice.error, "ULVO_AUDIO_OUTPUT is 'jack'; it may be pipewire, pulse or sdl");
}

// A nullptr means low latency is allowed. Only PipeWire and Pulse allow it, and only with the
// second argument false.
TEST(OutputChoice, LowLatencyPlaysOnlyOnOurOutputsWithoutARecording)
{
    EXPECT_EQ(platform::lowLatencyRefusal(OutputKind::PipeWire, false), nullptr);
    EXPECT_EQ(platform::lowLatencyRefusal(OutputKind::Pulse, false), nullptr);
    EXPECT_NE(platform::lowLatencyRefusal(OutputKind::Sdl, false), nullptr);
    EXPECT_NE(platform::lowLatencyRefusal(OutputKind::Sdl, true), nullptr);
    EXPECT_NE(platform::lowLatencyRefusal(OutputKind::Pulse, true), nullptr);
    EXPECT_NE(platform::lowLatencyRefusal(OutputKind::PipeWire, true), nullptr);
}

}  // namespace
