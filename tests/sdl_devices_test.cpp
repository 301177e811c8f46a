// Output devices by name: the choice itself, and SDL's list on a real
// PulseAudio server started here (headless, two null sinks, a private runtime
// directory, stopped by its process id), where the name chosen must play on
// that sink and not on the default one.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_devices.h"
#include "tests/pulse_test_server.h"

// libpulse, which SDL loads for the server, keeps one allocation of its own
// past SDL_QuitSubSystem; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

namespace {

using namespace std::chrono_literals;

TEST(FindOutputDevice, NamesWhatThereIsWhenTheNameIsNotThere)
{
    const std::vector<std::string> two{"Built-in Audio Analog Stereo", "USB Headset"};
    struct Case {
        std::string name;
        std::vector<std::string> devices;
        bool found;
        std::string message;
    };
    const Case cases[] = {
        {"USB Headset", two, true, ""},
        {"Built-in Audio Analog Stereo", two, true, ""},
        {"usb headset", two, false,
         "no output device named usb headset; there are: Built-in Audio Analog Stereo, USB Headset"},
        {"USB", two, false, "no output device named USB; there are: Built-in Audio Analog Stereo, USB Headset"},
        {"", two, false, "no output device named ; there are: Built-in Audio Analog Stereo, USB Headset"},
        {"USB Headset", {}, false, "no output device named USB Headset; there are none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        EXPECT_EQ(platform::findOutputDevice(c.name, c.devices, message), c.found);
        EXPECT_EQ(message, c.message);
    }
}

TEST(SdlOutputDevices, SayWhenSdlAudioIsNotStarted)
{
    ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    std::string error;
    EXPECT_TRUE(platform::listSdlOutputDevices(error).empty());
    EXPECT_EQ(error, "the audio system is not started");
    std::string message;
    EXPECT_FALSE(platform::findSdlOutputDevice("Anything", message));
    EXPECT_EQ(message, "no output device named Anything: the audio system is not started");
}

using pulse_test::run;

// A PulseAudio server of the test's own, with two null sinks: "Ulvo Sink A",
// the default, and "Ulvo Sink B".
class PulseServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(server.start("load-module module-null-sink sink_name=ulvo_a "
                                             "sink_properties='device.description=\"Ulvo Sink A\"'\n"
                                             "load-module module-null-sink sink_name=ulvo_b "
                                             "sink_properties='device.description=\"Ulvo Sink B\"'\n",
                                             "ulvo_a"));
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    }

    void TearDown() override
    {
        if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        server.stop();
    }

    // The sink every playing stream is on, by the sink's name.
    static std::vector<std::string> sinksPlayedOn()
    {
        std::map<std::string, std::string> names;  // index → name
        std::istringstream sinks(run("pactl list short sinks"));
        for (std::string index, name, rest; sinks >> index >> name && std::getline(sinks, rest);) names[index] = name;
        std::vector<std::string> on;
        std::istringstream inputs(run("pactl list short sink-inputs"));
        for (std::string index, sink, rest; inputs >> index >> sink && std::getline(inputs, rest);)
            on.push_back(names.count(sink) ? names[sink] : "?" + sink);
        return on;
    }

    pulse_test::Server server;
};

TEST_F(PulseServerTest, ListsTheServersSinksAndPlaysOnTheOneChosenByName)
{
    std::string error;
    std::vector<std::string> devices = platform::listSdlOutputDevices(error);
    EXPECT_EQ(error, "");
    std::sort(devices.begin(), devices.end());
    EXPECT_EQ(devices, (std::vector<std::string>{"Ulvo Sink A", "Ulvo Sink B"}));

    std::string message;
    EXPECT_TRUE(platform::findSdlOutputDevice("Ulvo Sink B", message)) << message;
    EXPECT_FALSE(platform::findSdlOutputDevice("Ulvo Sink", message));
    EXPECT_TRUE(message == "no output device named Ulvo Sink; there are: Ulvo Sink A, Ulvo Sink B" ||
                message == "no output device named Ulvo Sink; there are: Ulvo Sink B, Ulvo Sink A")
        << message;

    // The listed name is what opens that sink: the stream goes to B, not to
    // the default A.
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = [](void*, Uint8* stream, int bytes) { std::fill(stream, stream + bytes, Uint8{0}); };
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice("Ulvo Sink B", 0, &want, nullptr, 0);
    ASSERT_NE(device, 0u) << SDL_GetError();
    SDL_PauseAudioDevice(device, 0);
    std::vector<std::string> on;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((on = sinksPlayedOn()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    SDL_CloseAudioDevice(device);
    EXPECT_EQ(on, std::vector<std::string>{"ulvo_b"});
}

}  // namespace
