// The whole sound path on a virtual clock: the real worker thread fills the
// buffer as the software mixer's notifications wake it.

#include <cmath>

#include "tests/played_note.h"

namespace {

class AudioOnVirtualClock : public PlayedNoteTest {
protected:
    void SetUp() override
    {
        PlayedNoteTest::SetUp();
        platform::setDirectSoundFactory([this](IDirectSound8** d) {
            auto output = std::make_unique<platform::VirtualClockOutput>();
            clock = output.get();
            return platform::createSoftwareDevice(std::move(output), d);
        });
    }
    void TearDown() override
    {
        platform::setDirectSoundFactory({});
        PlayedNoteTest::TearDown();
    }
    platform::VirtualClockOutput* clock = nullptr;
};

TEST_F(AudioOnVirtualClock, WorkerKeepsTheNoteGoing)
{
    ASSERT_TRUE(startAudio(window));
    waitForWaits(1);  // playback has started

    // Two seconds in 10 ms steps; whenever a step takes the play cursor over the
    // start or the middle of the buffer, let the worker fill the other half.
    IDirectSoundBuffer* buffer = audioStream.secondaryBuffer;
    DWORD before = 0;
    for (int step = 0; step < 200; ++step) {
        const int waited = waits();
        clock->advance(441);
        DWORD play = 0;
        buffer->GetCurrentPosition(&play, nullptr);
        // The step took in the bytes before, before + 1, ... up to play.
        const DWORD taken = (play - before + kOutputBufferBytes) % kOutputBufferBytes;
        const auto tookIn = [&](DWORD offset) {
            return (offset - before + kOutputBufferBytes) % kOutputBufferBytes < taken;
        };
        if (tookIn(0) || tookIn(kHalfBufferBytes)) waitForWaits(waited + 1);
        before = play;
    }
    const std::vector<int16_t> played = clock->played();
    stopWorker();

    const double expected = 440.0 * std::pow(2.0, kRadius / 144.0);
    // The first 100 ms are the cleared buffer; the attack takes 70 ms more.
    expectSteadyNote(played, 44100, 44100 / 4, 44100 * 2 - 10, expected, 4000.0);
}

}  // namespace
