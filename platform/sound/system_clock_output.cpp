#include "platform/sound/system_clock_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A wake-up this late means the machine stalled: a device would have run dry,
// and rendering the missed time in a burst would only race the stream's worker.
// The schedule starts again from now instead.
constexpr std::chrono::milliseconds kResyncAfter{200};

// When frame `frames` is due, counted from `start`: exact integer nanoseconds,
// so no rounding accumulates from one period to the next.
Clock::time_point dueTime(Clock::time_point start, uint64_t frames, int rate)
{
    return start + std::chrono::nanoseconds(frames * 1'000'000'000ULL / static_cast<uint64_t>(rate));
}

}  // namespace

struct SystemClockOutput::State {
    explicit State(int period) : periodFrames(period > 0 ? period : kDefaultPeriodFrames) {}

    const int periodFrames;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;  // under mutex
    std::thread thread;
    std::atomic<uint64_t> frames{0};

    void run(int rate, int channels, Render render)
    {
        std::vector<int16_t> buffer(static_cast<size_t>(periodFrames) * channels);
        Clock::time_point start = Clock::now();
        uint64_t scheduled = 0;  // frames since `start`
        for (;;) {
            std::fill(buffer.begin(), buffer.end(), int16_t{0});
            render(buffer.data(), periodFrames);
            frames.fetch_add(static_cast<uint64_t>(periodFrames), std::memory_order_relaxed);
            scheduled += static_cast<uint64_t>(periodFrames);
            const Clock::time_point due = dueTime(start, scheduled, rate);
            {
                std::unique_lock lock(mutex);
                if (wake.wait_until(lock, due, [this] { return stopping; })) return;
            }
            const Clock::time_point now = Clock::now();
            if (now - due > kResyncAfter) {
                start = now;
                scheduled = 0;
            }
        }
    }
};

SystemClockOutput::SystemClockOutput(int periodFrames) : state_(std::make_unique<State>(periodFrames)) {}

SystemClockOutput::~SystemClockOutput() { close(); }

bool SystemClockOutput::open(int sampleRate, int channels, Render render, std::string& error)
{
    State& s = *state_;
    if (s.thread.joinable()) {
        error = "the system-clock output is already open";
        return false;
    }
    if (sampleRate <= 0 || channels <= 0 || !render) {
        error = "the system-clock output needs a sample rate, channels and a renderer";
        return false;
    }
    s.stopping = false;
    s.frames.store(0, std::memory_order_relaxed);
    s.thread = std::thread([&s, sampleRate, channels, render = std::move(render)] {
        s.run(sampleRate, channels, render);
    });
    return true;
}

void SystemClockOutput::close()
{
    State& s = *state_;
    if (!s.thread.joinable()) return;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_one();
    s.thread.join();
}

uint64_t SystemClockOutput::framesRendered() const { return state_->frames.load(std::memory_order_relaxed); }

namespace {

class FallbackOutput final : public AudioOutput {
public:
    FallbackOutput(std::unique_ptr<AudioOutput> device, FallbackReport onFallback)
        : device_(std::move(device)), onFallback_(std::move(onFallback))
    {
    }
    ~FallbackOutput() override { close(); }

    bool open(int sampleRate, int channels, Render render, std::string& error) override
    {
        std::string deviceError;
        if (device_->open(sampleRate, channels, render, deviceError)) {
            onClock_ = false;
            devicePlayed_ = true;
            return true;
        }
        if (devicePlayed_) {
            error = deviceError;
            return false;
        }
        if (!clock_.open(sampleRate, channels, std::move(render), error)) return false;
        if (!reported_ && onFallback_) onFallback_(deviceError);
        reported_ = true;
        onClock_ = true;
        return true;
    }

    void close() override
    {
        if (onClock_)
            clock_.close();
        else
            device_->close();
    }

    // What the mixer may ask of an output beyond open and close: the device's
    // answers while it plays; the clock plays as asked and never goes away.
    int openedRate() const override { return onClock_ ? 0 : device_->openedRate(); }
    bool alive() override { return onClock_ || device_->alive(); }

private:
    std::unique_ptr<AudioOutput> device_;
    FallbackReport onFallback_;
    SystemClockOutput clock_;
    bool onClock_ = false;  // which of the two the last successful open chose
    bool devicePlayed_ = false;
    bool reported_ = false;
};

}  // namespace

std::unique_ptr<AudioOutput> withSystemClockFallback(std::unique_ptr<AudioOutput> device, FallbackReport onFallback)
{
    return std::make_unique<FallbackOutput>(std::move(device), std::move(onFallback));
}

}  // namespace platform
