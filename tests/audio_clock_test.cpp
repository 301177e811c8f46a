// The whole sound path on a hand-advanced clock: the real worker thread fills
// the buffer as the software mixer's notifications wake it.

#include "tests/played_note.h"

namespace {

class AudioOnManualClock : public PlayedNoteTest {
protected:
    platform::ManualClockOutput* clock = nullptr;
    ManualClockDevice device{clock};
};

TEST_F(AudioOnManualClock, WorkerKeepsTheNoteGoing)
{
    ASSERT_TRUE(startAudio(window));
    worker.waitForWaits(1);  // playback has started
    worker.runClock(*clock, 200);  // two seconds in steps of 10 ms
    const std::vector<int16_t> played = clock->played();
    const int rate = clock->sampleRate();
    worker.stop(window);

    // The first 100 ms are the cleared buffer; the attack takes 70 ms more.
    expectSteadyNote(played, rate, rate / 4, rate * 2 - 10, targetPitch(kRadius), 4000.0);
}

}  // namespace
