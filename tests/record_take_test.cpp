// The recording as the program makes it: the real audio worker renders into the
// software mixer on a hand-advanced clock, the stream's tap feeds a real recorder, and
// the WAV file it leaves must hold, sample for sample, what renderBlock gives
// for the same timeline of gate and pointer replayed block by block.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/backends.h"
#include "platform/core/message_queue.h"
#include "platform/sound/audio_output.h"
#include "platform/sound/manual_clock_output.h"
#include "platform/record/wav_recorder.h"
#include "synth/audio_stream.h"
#include "synth/block_renderer.h"
#include "voice/voice_table.h"

namespace {

using std::chrono::milliseconds;

// One half of the stream at the mixer's 44 100 Hz: one notification, one block.
constexpr int kFramesPerBlock = 2205;

// The pointer and the button between two blocks, applied alike to the
// program's table and to the replay's.
struct Step {
    int afterBlock;  // applied once this many blocks are in the file
    int gate;
    double radius, angle;
};

void apply(VoiceTable& table, const Step& step)
{
    for (Voice& v : table) {
        v.radius.store(step.radius, kRelaxed);
        v.angle.store(step.angle, kRelaxed);
        v.gate.store(step.gate, kRelaxed);
    }
}

std::vector<int16_t> readWav(const std::string& path, SF_INFO& info)
{
    info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    samples.resize(static_cast<size_t>(sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()))));
    sf_close(file);
    return samples;
}

TEST(RecordTake, TheFileHoldsExactlyWhatTheRendererGaveForTheSameTimeline)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("record_take_" + std::to_string(getpid()) + ".wav")).string();
    platform::WavRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(path, error)) << error;
    // A press at radius 100 on the horizontal axis, a glide out and round to
    // another direction, a release on the pad, and the fade to silence.
    const Step timeline[] = {
        {0, 1, 100.0, 0.0}, {6, 1, 180.0, 0.0}, {9, 1, 180.0, 1.2}, {14, 1, 60.0, 2.5}, {20, 0, 60.0, 2.5},
    };
    constexpr int kBlocks = 60;  // the release's 1.7 s is 34 blocks
    apply(voiceTable, timeline[0]);
    // The pointer moves between two blocks, as the window thread's would; here
    // from the tap itself, so that each change falls exactly after its block
    // however the worker's wake-ups fall.
    std::atomic<int> blocks{0};
    size_t next = 1;
    platform::ManualClockOutput* clock = nullptr;
    platform::installBackends({
        .output =
            [&clock] {
                auto output = std::make_unique<platform::ManualClockOutput>();
                clock = output.get();
                return output;
            },
        .streamTap =
            {
                // The file takes the format the program gave its buffer.
                .starts = [&](const WAVEFORMATEX& f) { recorder.begin(static_cast<int>(f.nSamplesPerSec), f.nChannels); },
                .written =
                    [&](const int16_t* samples, int count) {
                        recorder.push(samples, count);
                        const int done = blocks.load(std::memory_order_relaxed) + 1;
                        if (next < std::size(timeline) && done == timeline[next].afterBlock)
                            apply(voiceTable, timeline[next++]);
                        blocks.store(done, std::memory_order_release);
                    },
            },
    });
    const HWND window = platform::registerWindow(nullptr, nullptr);
    ASSERT_TRUE(startAudio(window));
    ASSERT_NE(clock, nullptr);

    // The device's clock in 10 ms steps, as fast as the worker keeps up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (blocks.load(std::memory_order_acquire) < kBlocks) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << blocks.load() << " blocks";
        clock->advance(kFramesPerBlock / 5);
        std::this_thread::sleep_for(milliseconds(1));
    }
    recorder.close();
    EXPECT_EQ(next, std::size(timeline));
    EXPECT_EQ(recorder.droppedSamples(), 0u);

    SF_INFO info;
    const std::vector<int16_t> recorded = readWav(path, info);
    std::filesystem::remove(path);
    EXPECT_EQ(info.samplerate, 32000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Blocks whose push raced the close may or may not be there; whole ones.
    ASSERT_GE(recorded.size(), static_cast<size_t>(kBlocks) * kBlockSamples);
    ASSERT_EQ(recorded.size() % kBlockSamples, 0u);
    const int recordedBlocks = static_cast<int>(recorded.size() / kBlockSamples);

    VoiceTable replay;
    std::vector<int16_t> expected(recorded.size());
    size_t step = 0;
    for (int b = 0; b < recordedBlocks; ++b) {
        while (step < std::size(timeline) && timeline[step].afterBlock == b) apply(replay, timeline[step++]);
        renderBlock(replay, expected.data() + static_cast<size_t>(b) * kBlockSamples, kBlockSamples);
    }
    size_t firstDifference = 0;
    while (firstDifference < expected.size() && recorded[firstDifference] == expected[firstDifference])
        ++firstDifference;
    EXPECT_EQ(firstDifference, expected.size()) << "first difference in block " << firstDifference / kBlockSamples;
    // Not a file of silence that would match a silent replay.
    int peak = 0;
    for (int16_t s : recorded) peak = std::max(peak, std::abs(int{s}));
    EXPECT_GT(peak, 5000);
    EXPECT_EQ(recorded.back(), 0);  // faded out by the end
}

}  // namespace
