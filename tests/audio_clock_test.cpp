// The whole sound path on a virtual clock: the real worker thread fills the
// buffer as the software mixer's notifications wake it.

#include <cmath>

#include "tests/played_note.h"

namespace {

class AudioOnVirtualClock : public PlayedNoteTest {
protected:
    platform::VirtualClockOutput* clock = nullptr;
    VirtualClockDevice device{clock};
};

TEST_F(AudioOnVirtualClock, WorkerKeepsTheNoteGoing)
{
    ASSERT_TRUE(startAudio(window));
    worker.waitForWaits(1);  // playback has started
    worker.runClock(*clock, 200);  // two seconds
    const std::vector<int16_t> played = clock->played();
    worker.stop(window);

    const double expected = 440.0 * std::pow(2.0, kRadius / 144.0);
    // The first 100 ms are the cleared buffer; the attack takes 70 ms more.
    expectSteadyNote(played, 44100, 44100 / 4, 44100 * 2 - 10, expected, 4000.0);
}

}  // namespace
