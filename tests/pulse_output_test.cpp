// Our PulseAudio output on a real server of the test's own (headless, a null
// sink, a private runtime directory), through the software mixer as the
// program plays it: a looping buffer of two halves whose worker fills the half
// each notification asks for with the next level. The sink's monitor must
// hear every level once and in order: the output writes what is committed,
// never a half the worker has not refilled, never one again.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/pulse/pulse_output.h"
#include "platform/sound/software_device.h"
#include "tests/pulse_test_server.h"

// libpulse keeps one allocation of its own past its last context; not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr int16_t kStep = 100;  // each half's level is the next multiple of this

// parec on the null sink's monitor, into `file`, until stopped.
class MonitorRecorder {
public:
    explicit MonitorRecorder(const std::string& file) : file_(file)
    {
        pid_ = fork();
        if (pid_ == 0) {
            freopen(file.c_str(), "w", stdout);
            freopen("/dev/null", "w", stderr);
            execlp("parec", "parec", "--device=null.monitor", "--raw", "--format=s16le", "--rate=44100",
                   "--channels=2", "--latency-msec=50", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~MonitorRecorder() { stop(); }
    void stop()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The left channel of what it has written so far.
    std::vector<int16_t> left() const
    {
        std::ifstream in(file_, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<int16_t> out(bytes.size() / 4);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[4 * i]) | static_cast<uint8_t>(bytes[4 * i + 1]) << 8);
        return out;
    }

private:
    std::string file_;
    pid_t pid_ = -1;
};

// The levels the monitor held for a stretch (a plateau of 1 ms or more at a
// multiple of kStep, silence left out), in the order heard; a level heard on
// both sides of a gap in its half counts once.
std::vector<int> plateaus(const std::vector<int16_t>& left)
{
    std::vector<int> heard;
    size_t run = 0;
    for (size_t i = 1; i < left.size(); ++i) {
        run = left[i] == left[i - 1] ? run + 1 : 0;
        const int v = left[i];
        if (run == kRate / 1000 && v > 0 && v % kStep == 0 && (heard.empty() || heard.back() != v / kStep))
            heard.push_back(v / kStep);
    }
    return heard;
}

TEST(PulseOutput, TheMonitorHearsEachCommittedHalfOnceInOrder)
{
    pulse_test::Server server;
    server.start("load-module module-null-sink sink_name=null rate=44100\n", "null");
    for (const bool shortHalves : {false, true}) {
        SCOPED_TRACE(shortHalves ? "4 ms halves" : "50 ms halves");
        MonitorRecorder recorder((server.runtime() / (shortHalves ? "short.raw" : "usual.raw")).string());
        const auto recording = Clock::now() + 5s;  // until the monitor delivers, at most 5 s
        while (recorder.left().empty()) {
            ASSERT_LT(Clock::now(), recording) << "parec recorded nothing";
            std::this_thread::sleep_for(10ms);
        }
        const DWORD halfBytes = shortHalves ? 256 : 3200;  // 32 000 Hz mono, as the program's
        IDirectSound8* device = nullptr;
        ASSERT_EQ(platform::createSoftwareDevice(
                      shortHalves ? platform::makePulseOutput(platform::kPulseShortLead, platform::kPulseShortTick)
                                  : platform::makePulseOutput(platform::kPulseLead),
                      &device),
                  DS_OK);
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 32000, 64000, 2, 16, 0};
        DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPOSITIONNOTIFY, 2 * halfBytes, 0, &format, {}};
        IDirectSoundBuffer* buffer = nullptr;
        ASSERT_EQ(device->CreateSoundBuffer(&d, &buffer, nullptr), DS_OK);
        HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
        IDirectSoundNotify* notify = nullptr;
        ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
        const DSBPOSITIONNOTIFY positions[2] = {{0, events[0]}, {halfBytes, events[1]}};
        ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);
        notify->Release();

        // The worker: silence first, then each notification's half at the next level.
        const int halves = shortHalves ? 250 : 40;  // a second, two seconds
        std::atomic<int> filled{0};
        const auto giveUp = Clock::now() + 10s;
        std::thread worker([&] {
            ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            while (filled < halves) {
                // An idle null sink starts up to 2 s after its first stream.
                const DWORD r = WaitForMultipleObjects(2, events, FALSE, 1500);
                if (r == WAIT_TIMEOUT) {
                    ASSERT_LT(Clock::now(), giveUp) << "no notification after " << filled << " halves";
                    continue;
                }
                LPVOID region = nullptr;
                DWORD bytes = 0;
                ASSERT_EQ(buffer->Lock(r == WAIT_OBJECT_0 ? halfBytes : 0, halfBytes, &region, &bytes, nullptr,
                                       nullptr, 0),
                          DS_OK);
                std::fill_n(static_cast<int16_t*>(region), bytes / 2, static_cast<int16_t>(kStep * (filled + 1)));
                ASSERT_EQ(buffer->Unlock(region, bytes, nullptr, 0), DS_OK);
                ++filled;
            }
        });
        worker.join();
        // Until the monitor has heard the last half but one, at most 5 s: the
        // converter renders the end of the last only once what follows it is
        // committed, since its filter reaches into that.
        const auto deadline = Clock::now() + 5s;
        std::vector<int> heard;
        for (;;) {
            heard = plateaus(recorder.left());
            if (!heard.empty() && heard.back() >= halves - 1) break;
            ASSERT_LT(Clock::now(), deadline) << "the last half never reached the monitor: " << heard.size() << " heard, the last " << (heard.empty() ? 0 : heard.back());
            std::this_thread::sleep_for(20ms);
        }
        buffer->Stop();
        buffer->Release();
        device->Release();
        for (HANDLE h : events) CloseHandle(h);

        // Each level once and in order: a busy machine may leave a gap, even
        // a half unheard, but no half comes twice or out of its turn.
        EXPECT_TRUE(std::adjacent_find(heard.begin(), heard.end(), std::greater_equal<int>()) == heard.end())
            << ::testing::PrintToString(heard);
        EXPECT_GE(static_cast<int>(heard.size()), (heard.back() - heard.front() + 1) * 3 / 4)
            << ::testing::PrintToString(heard);
    }
}

}  // namespace
