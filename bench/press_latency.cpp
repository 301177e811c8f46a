// Press-to-sound latency at a sound server's monitor, measured in one process:
// it reads the default sink's monitor through libpulse in 32-frame pieces,
// counting frames, and presses the left button through XTest. The press is
// marked by the count of frames recorded when it is sent; its onset is the
// first frame after the mark whose level reaches kOnsetLevel. The monitor's
// own short latency (1 ms pieces asked) is in every figure alike, for whatever
// program is measured.
//
// Each press waits for what it needs: a monitor that has been silent for
// kSilenceBefore or SILENCE_MS (the last note's release has ended; a longer
// silence finds an output that plays differently while nothing sounds in that
// state), then the onset (at most
// kOnsetWait), and the button is released kHold after the press.
//
// A note's release ends at a fixed place in the program's buffer cycle, so a
// press made a fixed time after the silence would always fall at the same
// place in the next cycle and measure one delay over and over. A player's
// presses fall anywhere: press p waits (p + 1/2)/PRESSES of kSpread more, which lays
// the presses evenly over two of the longest cycles (2 x 50 ms) and over many
// of the shorter ones.
//
// usage: press_latency RATE X Y PRESSES [SILENCE_MS]
//   RATE the monitor's rate; X, Y where to press, in root coordinates.
//   Prints each press's delay, then "median M ms, quartiles Q1 .. Q3 ms,
//   min .. max ms over N presses". Exit 1 when a press is not heard.
// Dependencies: Xlib, XTest, libpulse-simple.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kOnsetLevel = 20;
constexpr int kPieceFrames = 32;
constexpr milliseconds kSilenceBefore{300};
constexpr milliseconds kSilenceWait{10000};
constexpr milliseconds kOnsetWait{2000};
constexpr milliseconds kHold{300};
constexpr milliseconds kSettle{500};
constexpr std::chrono::microseconds kSpread{100000};  // after the first move, before the first press

// The monitor's left channel, as it comes; the recording thread appends.
class Monitor {
public:
    bool start(int rate)
    {
        rate_ = rate;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 2};
        pa_buffer_attr attributes;
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(1000, &spec));
        int error = 0;
        stream_ = pa_simple_new(nullptr, "press latency", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &spec,
                                nullptr, &attributes, &error);
        if (!stream_) {
            std::fprintf(stderr, "press_latency: cannot record the monitor: %s\n", pa_strerror(error));
            return false;
        }
        reader_ = std::thread([this] { read(); });
        return true;
    }

    ~Monitor()
    {
        running_ = false;
        if (reader_.joinable()) reader_.join();
        if (stream_) pa_simple_free(stream_);
    }

    int64_t frames() const { return count_; }

    // Whether the last `span` of the recording is below the onset level.
    bool silentFor(milliseconds span) const
    {
        std::lock_guard lock(mutex_);
        const auto wanted = static_cast<size_t>(span.count() * rate_ / 1000);
        if (left_.size() < wanted) return false;
        return std::all_of(left_.end() - static_cast<std::ptrdiff_t>(wanted), left_.end(),
                           [](int16_t s) { return std::abs(int{s}) < kOnsetLevel; });
    }

    // The first frame at or after `from` that reaches the onset level; -1: none yet.
    int64_t onsetAfter(int64_t from) const
    {
        std::lock_guard lock(mutex_);
        for (auto i = static_cast<size_t>(from); i < left_.size(); ++i)
            if (std::abs(int{left_[i]}) >= kOnsetLevel) return static_cast<int64_t>(i);
        return -1;
    }

private:
    void read()
    {
        sched_param parameter{};
        parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);
        int16_t piece[kPieceFrames * 2];
        int error = 0;
        while (running_) {
            if (pa_simple_read(stream_, piece, sizeof piece, &error) < 0) break;
            std::lock_guard lock(mutex_);
            for (int i = 0; i < kPieceFrames; ++i) left_.push_back(piece[2 * i]);
            count_ = static_cast<int64_t>(left_.size());
        }
    }

    int rate_ = 44100;
    pa_simple* stream_ = nullptr;
    std::thread reader_;
    std::atomic<bool> running_{true};
    std::atomic<int64_t> count_{0};
    mutable std::mutex mutex_;
    std::vector<int16_t> left_;
};

// The middle value, or the mean of the middle two.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Done>
bool waitUntil(Done done, milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

void button(Display* display, bool down)
{
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: press_latency RATE X Y PRESSES [SILENCE_MS]\n");
        return 2;
    }
    const int rate = std::atoi(argv[1]);
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const int presses = std::atoi(argv[4]);
    const milliseconds silenceBefore = argc > 5 ? milliseconds(std::atoi(argv[5])) : kSilenceBefore;
    Display* display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "press_latency: no display with XTest\n");
        return 1;
    }
    Monitor monitor;
    if (!monitor.start(rate)) return 1;

    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(kSettle);
    std::vector<double> delays;
    for (int p = 0; p < presses; ++p) {
        if (!waitUntil([&] { return monitor.silentFor(silenceBefore); }, kSilenceWait)) {
            std::fprintf(stderr, "press_latency: the monitor never fell silent before press %d\n", p + 1);
            return 1;
        }
        std::this_thread::sleep_for(kSpread * (2 * p + 1) / (2 * presses));
        const int64_t mark = monitor.frames();
        button(display, true);
        const Clock::time_point pressed = Clock::now();
        int64_t onset = -1;
        const bool heard = waitUntil([&] { return (onset = monitor.onsetAfter(mark)) >= 0; }, kOnsetWait);
        std::this_thread::sleep_until(pressed + kHold);
        button(display, false);
        if (!heard) {
            std::fprintf(stderr, "press_latency: press %d was not heard\n", p + 1);
            return 1;
        }
        delays.push_back(static_cast<double>(onset - mark) * 1000.0 / rate);
        std::printf("press %d: %.1f ms\n", p + 1, delays.back());
    }
    std::printf("median %.1f ms, quartiles %.1f .. %.1f ms, min %.1f .. max %.1f ms over %d presses\n",
                median(delays), bench::quartile(delays, 1), bench::quartile(delays, 3),
                *std::min_element(delays.begin(), delays.end()), *std::max_element(delays.begin(), delays.end()),
                presses);
    XCloseDisplay(display);
    return 0;
}
