// The template output, as DirectSoundCreate8 meets any output the entry point
// installs: it keeps to the interface's contract, and the device made over it
// (which plays nowhere) is made at once, says why in one line and keeps time.

#include "platform/template/template_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/api/kernel.h"
#include "platform/core/message_queue.h"
#include "tests/installed_part.h"
#include "tests/sound_fixture.h"

namespace {

TEST(TemplateOutput, KeepsTheContract)
{
    const std::unique_ptr<platform::AudioOutput> output = platform::makeTemplateOutput();
    output->close();  // not open: nothing to do
    std::string error;
    EXPECT_FALSE(output->open(44100, 2, [](int16_t*, int) { FAIL() << "no device, no render"; }, error));
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(output->openedRate(), 0);
    EXPECT_TRUE(output->alive());
    output->close();
}

TEST(TemplateOutput, TheDeviceOverItKeepsTime)
{
    const InstalledPart output{&platform::Backends::output, platform::OutputFactory(platform::makeTemplateOutput)};
    ::testing::internal::CaptureStderr();
    IDirectSound8* device = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 32000, 64000, 2, 16, 0};
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPOSITIONNOTIFY, 6400, 0, &format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&d, &buffer, nullptr), DS_OK);
    HANDLE middle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    notifyAt(buffer, 3200, middle);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(WaitForSingleObject(middle, 2000), WAIT_OBJECT_0);
    buffer->Release();
    device->Release();
    CloseHandle(middle);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines, "template_output_test: no sound: the template output plays nowhere\n");
}

}  // namespace
