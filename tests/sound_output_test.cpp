// The real output through SDL's disk driver: what the program would have played
// on a sound card is read back from the file and analysed.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <cstring>

#include "platform/sdl/sdl_audio.h"
#include "platform/sound/audio_output.h"
#include "tests/installed_part.h"
#include "tests/played_note.h"

namespace {

using SoundOutputTest = PlayedNoteTest;

// SDL's output, whose renders wait, after each one that took the stream's play
// cursor over the start or the middle of its buffer, for the worker to have
// filled the other half: what the file holds is then what the worker rendered,
// however late a busy machine wakes it.
//
// The disk driver asks for its frames about four times faster than a sound
// card, so the worker has 8 to 14 ms to fill a half where playback gives it
// at least 27 (a half's 50 ms less one device period) and the driver at its
// real-time pace 46 to 70. Beside a compile on 2 cores the worker's wake-up
// came up to 7 ms late with nothing held (the machine's own latency for a
// real-time thread), and now and then later still: the driver then took in
// the half's previous block, which the file played twice. Whether the worker
// keeps up in real time is for the takes through a sound server, at its own
// pace; here the file is judged for what the worker rendered.
class WorkerPacedOutput final : public platform::AudioOutput {
public:
    WorkerPacedOutput(std::unique_ptr<platform::AudioOutput> output, AudioWorkerWatch& worker)
        : output_(std::move(output)), worker_(worker)
    {
    }

    // The worker's first act: the stream's buffer exists before it runs, and is
    // told to the renders before it plays.
    void streamStarts()
    {
        std::lock_guard lock(streamMutex_);
        stream_ = audioStream.secondaryBuffer;
    }
    // Before the buffer is released: SDL goes on rendering until it is stopped,
    // and no longer looks at it.
    void streamEnds()
    {
        std::lock_guard lock(streamMutex_);
        stream_ = nullptr;
    }

    bool open(int sampleRate, int channels, Render render, std::string& error) override
    {
        return output_->open(
            sampleRate, channels,
            [this, render = std::move(render)](int16_t* frames, int frameCount) {
                render(frames, frameCount);
                waitForTheWorker();
            },
            error);
    }
    void close() override { output_->close(); }
    int openedRate() const override { return output_->openedRate(); }
    bool alive() override { return output_->alive(); }
    std::string lossCause() override { return output_->lossCause(); }

    // The notifications the renders set, each waited for.
    int notifications() const { return notifications_.load(); }
    // Renders that took in both halves' starts at once, so that the worker could
    // have been overtaken before it was waited for.
    int overtakes() const { return overtakes_.load(); }

private:
    // SDL's thread.
    void waitForTheWorker()
    {
        DWORD play = 0;
        {
            std::lock_guard lock(streamMutex_);
            if (!stream_) return;  // not playing yet, or no longer
            stream_->GetCurrentPosition(&play, nullptr);
        }
        const DWORD taken = (play - before_ + kOutputBufferBytes) % kOutputBufferBytes;
        const auto tookIn = [&](DWORD offset) { return (offset - before_ + kOutputBufferBytes) % kOutputBufferBytes < taken; };
        before_ = play;
        const int passed = int{tookIn(0)} + int{tookIn(kHalfBufferBytes)};
        if (passed == 0) return;
        if (passed > 1) overtakes_.fetch_add(1);
        const int set = notifications_.fetch_add(passed) + passed;
        // The worker comes to wait once before the first notification, and once
        // more after each half it fills.
        worker_.waitForWaitsUnlessStopped(set + 1);
    }

    const std::unique_ptr<platform::AudioOutput> output_;
    AudioWorkerWatch& worker_;
    std::mutex streamMutex_;  // a leaf but for the mix lock GetCurrentPosition takes
    IDirectSoundBuffer* stream_ = nullptr;
    std::atomic<int> overtakes_{0};
    std::atomic<int> notifications_{0};  // written by SDL's thread alone
    DWORD before_ = 0;                    // SDL's thread: the play cursor after the last render
};

TEST_F(SoundOutputTest, DiskDriverRecordsTenSecondsOfTheNote)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("ulvo-disk-" + std::to_string(getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "4", 1);  // about four times real time: the worker paces it
    platform::startSdlAudio();
    WorkerPacedOutput* paced = nullptr;
    const InstalledPart output{&platform::Backends::output, platform::OutputFactory([&]() {
                                   auto made = std::make_unique<WorkerPacedOutput>(platform::makeSdlOutput(), worker);
                                   paced = made.get();
                                   return std::unique_ptr<platform::AudioOutput>(std::move(made));
                               })};
    // The worker runs as the program runs it (main.cpp), ahead of ordinary
    // threads where the system allows.
    const InstalledPart prologue{&platform::Backends::threadPrologue, std::function<void()>([&] {
                                     platform::raiseAudioThreadPriority();
                                     if (paced) paced->streamStarts();
                                 })};

    ASSERT_TRUE(startAudio(window));
    ASSERT_NE(paced, nullptr);
    worker.waitForWaits(10 * 20 + 8);  // ten seconds of halves, and a little more
    paced->streamEnds();
    const int notifications = paced->notifications(), overtakes = paced->overtakes();
    worker.stop(window);  // releases the device, and the output with it
    platform::stopSdlAudio();
    EXPECT_GE(notifications, 10 * 20);  // the worker paced the whole take
    EXPECT_EQ(overtakes, 0);

    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(file);
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    ASSERT_GE(out.size(), 2u * 44100 * 10);

    const double expected = 440.0 * std::pow(2.0, kRadius / 144.0);
    expectSteadyNote(out, 44100, 44100 / 4, 44100 * 10, expected, 4000.0);
}

}  // namespace
