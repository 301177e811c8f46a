// What recording costs. Two measures, each beside its floor in the same run:
//
// 1. The audio worker's side: the time one push() of a fresh 1 600-sample block
//    (just rendered, so in the cache) takes while the writer drains to a real
//    file, beside a plain memcpy of the same block into a buffer of the ring's
//    size at the same offsets. Blocks come every millisecond (fifty times real
//    time, which the ring absorbs without loss); each call is timed on its own.
// 2. The writer's side: the writer thread's CPU per minute of audio, with blocks
//    pushed in real time (one every 50 ms), beside a bare thread that wakes as
//    often and writes the same bytes with write(2).
//
//   record_bench [SECONDS_PER_ROUND [ROUNDS]]     (default 6 s × 5 rounds)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/record/wav_recorder.h"
#include "synth/block_renderer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::WavRecorder;

constexpr int kBlock = 1600;
constexpr auto kBlockTime = std::chrono::milliseconds(50);

// A long, varied signal: every block pushed is one the caches have not seen.
std::vector<int16_t> signal(size_t samples)
{
    std::vector<int16_t> out(samples);
    uint32_t state = 12345;
    for (size_t i = 0; i < samples; ++i) {
        state = state * 1664525u + 1013904223u;
        out[i] = static_cast<int16_t>(8000.0 * std::sin(0.0021 * double(i)) + double(state >> 20) - 2048.0);
    }
    return out;
}

struct Spread {
    double median, p10, p90, p99, max;
};

Spread spreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    return {at(0.5), at(0.1), at(0.9), at(0.99), v.back()};
}

void printSpread(const char* what, const Spread& s, const char* unit)
{
    std::printf("  %-34s median %8.1f %s   p10 %8.1f   p90 %8.1f   p99 %8.1f   max %9.1f\n", what, s.median, unit,
                s.p10, s.p90, s.p99, s.max);
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

fs::path scratchDirectory()
{
    std::string pattern = (fs::temp_directory_path() / "ulvo-record-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

void measurePush(const fs::path& dir)
{
    constexpr int kBlocks = 3000;
    const std::vector<int16_t> source = signal(size_t(kBlocks) * kBlock);
    WavRecorder recorder;
    std::string error;
    if (!recorder.open((dir / "push.wav").string(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    recorder.begin(kSampleRate, 1);
    std::vector<int16_t> floorRing(recorder.capacity());
    const size_t mask = floorRing.size() - 1;
    std::vector<double> pushNs, copyNs, clockNs;
    pushNs.reserve(kBlocks);
    copyNs.reserve(kBlocks);
    clockNs.reserve(kBlocks);
    const Clock::time_point start = Clock::now();
    size_t offset = 0;
    std::vector<int16_t> rendered(kBlock);
    for (int b = 0; b < kBlocks; ++b) {
        // The worker pushes the block it has just rendered: in the cache.
        std::memcpy(rendered.data(), source.data() + size_t(b) * kBlock, kBlock * sizeof(int16_t));
        const int16_t* block = rendered.data();
        // The floor: the same bytes into a ring-sized buffer at the same
        // offset, wrapping as the ring does.
        const size_t at = offset & mask, first = std::min<size_t>(kBlock, floorRing.size() - at);
        Clock::time_point t0 = Clock::now();
        std::memcpy(floorRing.data() + at, block, first * sizeof(int16_t));
        std::memcpy(floorRing.data(), block + first, (kBlock - first) * sizeof(int16_t));
        Clock::time_point t1 = Clock::now();
        copyNs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());

        t0 = Clock::now();
        recorder.push(block, kBlock);
        t1 = Clock::now();
        pushNs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());

        t0 = Clock::now();
        t1 = Clock::now();
        clockNs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        offset += kBlock;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(b + 1));
    }
    recorder.close();
    std::printf("push() of one fresh 1 600-sample block, %d blocks, writer draining to %s:\n", kBlocks,
                dir.c_str());
    printSpread("push()", spreadOf(pushNs), "ns");
    printSpread("floor: memcpy of the block", spreadOf(copyNs), "ns");
    printSpread("(two clock reads, in both)", spreadOf(clockNs), "ns");
    std::printf("  median ratio push/memcpy: %.2f; samples lost: %llu, written: %llu of %d\n",
                spreadOf(pushNs).median / spreadOf(copyNs).median,
                static_cast<unsigned long long>(recorder.droppedSamples()),
                static_cast<unsigned long long>(recorder.writtenSamples()), kBlocks * kBlock);
}

// The floor of the writer: a thread that wakes every drain period and writes
// what has arrived with write(2), nothing else.
struct BareWriter {
    std::vector<int16_t> buffer;
    std::atomic<size_t> arrived{0};
    std::atomic<bool> stop{false};
    double cpuSeconds = 0;
    int fd = -1;

    void run()
    {
        size_t written = 0;
        for (bool last = false; !last;) {
            last = stop.load();
            if (!last) std::this_thread::sleep_for(WavRecorder::kDefaultDrainPeriod);
            const size_t upTo = arrived.load(std::memory_order_acquire);
            if (upTo > written &&
                write(fd, buffer.data() + written, (upTo - written) * sizeof(int16_t)) < 0)
                std::perror("write");
            written = upTo;
        }
        cpuSeconds = threadCpuSeconds();
    }
};

void measureWriter(const fs::path& dir, int seconds, int rounds)
{
    const int blocks = int(std::chrono::seconds(seconds) / kBlockTime);
    std::vector<double> recorderPerMinute, barePerMinute;
    for (int r = 0; r < rounds; ++r) {
        const std::vector<int16_t> source = signal(size_t(blocks) * kBlock);
        WavRecorder recorder;
        std::string error;
        if (!recorder.open((dir / ("writer-" + std::to_string(r) + ".wav")).string(), error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        recorder.begin(kSampleRate, 1);
        BareWriter bare;
        bare.buffer.resize(source.size());
        bare.fd = ::open((dir / ("bare-" + std::to_string(r) + ".raw")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::thread bareThread([&] { bare.run(); });

        const Clock::time_point start = Clock::now();
        for (int b = 0; b < blocks; ++b) {
            const int16_t* block = source.data() + size_t(b) * kBlock;
            recorder.push(block, kBlock);
            std::memcpy(bare.buffer.data() + size_t(b) * kBlock, block, kBlock * sizeof(int16_t));
            bare.arrived.store(size_t(b + 1) * kBlock, std::memory_order_release);
            std::this_thread::sleep_until(start + kBlockTime * (b + 1));
        }
        recorder.close();
        bare.stop = true;
        bareThread.join();
        ::close(bare.fd);
        const double minutes = double(blocks) * std::chrono::duration<double>(kBlockTime).count() / 60.0;
        recorderPerMinute.push_back(std::chrono::duration<double, std::milli>(recorder.writerCpuTime()).count() /
                                    minutes);
        barePerMinute.push_back(bare.cpuSeconds * 1000.0 / minutes);
        if (recorder.droppedSamples() != 0 || recorder.writtenSamples() != source.size())
            std::printf("  round %d: %llu samples lost\n", r, static_cast<unsigned long long>(recorder.droppedSamples()));
    }
    std::printf("writer thread CPU per minute of audio (%d rounds of %d s in real time):\n", rounds, seconds);
    auto line = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("  %-34s median %8.1f ms   min %8.1f   max %8.1f\n", what, v[v.size() / 2], v.front(), v.back());
    };
    line("WavRecorder's writer", recorderPerMinute);
    line("floor: bare write(2) thread", barePerMinute);
    std::printf("  that is %.4f %% of one core; the floor %.4f %%\n", spreadOf(recorderPerMinute).median / 600.0,
                spreadOf(barePerMinute).median / 600.0);
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path dir = scratchDirectory();
    measurePush(dir);
    measureWriter(dir, seconds, rounds);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
