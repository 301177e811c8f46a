// A process for the recorder's tests that must end in ways a test process
// cannot survive: killed by a signal mid-stream, or refused by the disk.
//
//   wav_record_child signal FILE MS     records a known sequence in 1 600-sample
//                                       blocks, its writer draining every MS ms,
//                                       says "ready N" on stdout once N samples
//                                       are pushed, and goes on until a signal
//                                       ends it
//   wav_record_child full FILE [BYTES]  records until the disk (or a file size
//                                       limit of BYTES) refuses, then pushes on
//                                       and prints what the recorder counted
//   wav_record_child exit FILE          records a block, guarded by
//                                       FlushOnSignals, and calls exit(0) as a
//                                       library giving up does
//
// The sequence is tests/recorded_sequence.h's, so the parent can check the file.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/record/wav_recorder.h"
#include "synth/block_renderer.h"
#include "tests/recorded_sequence.h"

namespace {

constexpr int kBlock = 1600;
constexpr auto kGiveUpAfter = std::chrono::seconds(20);  // the parent has failed by then

int recordUntilSignalled(const char* path, const char* drainMs)
{
    platform::WavRecorder recorder({.drainPeriod = std::chrono::milliseconds(std::atoll(drainMs))});
    std::string error;
    if (!recorder.open(path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    recorder.begin(kSampleRate, 1);  // as the program's stream begins
    platform::FlushOnSignals flush(recorder);
    if (!flush.installed()) return 3;

    // Ten times real time: fast enough to be mid-stream whenever the signal
    // comes, slow enough that the ring never fills.
    constexpr auto kBlockTime = std::chrono::milliseconds(5);
    constexpr uint64_t kReadyAfter = 16 * kBlock;
    std::vector<int16_t> block(kBlock);
    const auto start = std::chrono::steady_clock::now();
    uint64_t pushed = 0;
    for (uint64_t n = 0; std::chrono::steady_clock::now() - start < kGiveUpAfter; ++n) {
        fillRecordedSequence(block.data(), pushed, kBlock);
        recorder.push(block.data(), kBlock);
        pushed += kBlock;
        if (pushed == kReadyAfter) {
            std::printf("ready %llu\n", static_cast<unsigned long long>(pushed));
            std::fflush(stdout);
        }
        std::this_thread::sleep_until(start + kBlockTime * (n + 1));
    }
    return 4;
}

int recordUntilFull(const char* path, const char* limit)
{
    if (limit) {
        // A file size limit stands in for a full disk where no small file
        // system can be mounted: writes past it fail with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t bytes = std::strtoull(limit, nullptr, 10);
        const rlimit r{bytes, bytes};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 3;
    }
    platform::WavRecorder recorder;
    std::string error;
    if (!recorder.open(path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    recorder.begin(kSampleRate, 1);  // as the program's stream begins
    std::vector<int16_t> block(kBlock);
    uint64_t pushed = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!recorder.failed()) {
        if (std::chrono::steady_clock::now() - start > kGiveUpAfter) return 4;
        if (recorder.backlog() + kBlock > recorder.capacity()) {
            std::this_thread::yield();
            continue;
        }
        fillRecordedSequence(block.data(), pushed, kBlock);
        recorder.push(block.data(), kBlock);
        pushed += kBlock;
    }
    // Playing goes on: the producer keeps pushing, far more than the ring holds,
    // and nothing is queued or counted as lost.
    const uint64_t droppedBefore = recorder.droppedSamples();
    for (int i = 0; i < 4 * static_cast<int>(recorder.capacity() / kBlock); ++i) {
        fillRecordedSequence(block.data(), pushed, kBlock);
        recorder.push(block.data(), kBlock);
        pushed += kBlock;
    }
    std::printf("recording=%d dropped=%llu written=%llu\n", recorder.recording() ? 1 : 0,
                static_cast<unsigned long long>(recorder.droppedSamples() - droppedBefore),
                static_cast<unsigned long long>(recorder.writtenSamples()));
    recorder.close();
    return 0;
}

// exit() from within, while the signals' guard and its thread live: the
// process must end with the status given, not abort on a joinable thread.
int exitWhileGuarded(const char* path)
{
    static platform::WavRecorder recorder;  // as the program's: never destroyed before exit
    std::string error;
    if (!recorder.open(path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    recorder.begin(kSampleRate, 1);
    static platform::FlushOnSignals flush(recorder);
    if (!flush.installed()) return 3;
    std::vector<int16_t> block(kBlock);
    fillRecordedSequence(block.data(), 0, kBlock);
    recorder.push(block.data(), kBlock);
    recorder.close();
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return exitWhileGuarded(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "signal") == 0) return recordUntilSignalled(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "full") == 0) return recordUntilFull(argv[2], argc > 3 ? argv[3] : nullptr);
    std::fprintf(stderr, "usage: %s signal FILE MS | full FILE [BYTES] | exit FILE\n", argv[0]);
    return 64;
}
