// The mixer's rate converter, per second of sound, beside a floor measured in
// the same run: the same frames taken through the same source callback and
// written to the device's 44 100 Hz stereo by the nearest input frame, with no
// filter (what any conversion at all must do).
//
// The input is the program's own stream format, 32 000 Hz mono 16-bit, in two
// takes: a sounding note (three bent sines, gliding), and silence, as the
// worker renders when no note plays. Neither side ever converts the same
// stretch twice: each round takes the next second of each take, in the
// device's 512-frame pieces. Rounds alternate the sides' order, so that a busy
// neighbour slows both alike; figures are the medians of the rounds, with
// their quartiles.
//
// usage: mixer_bench [ROUNDS]

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/sound/rate_converter.h"
#include "bench/bench_timing.h"
#include "bench/sound_takes.h"

namespace {

using bench::quartile;
using bench::threadSeconds;

constexpr int kInRate = bench::kStreamRate, kOutRate = 44100, kOutChannels = 2, kPiece = 512;

// One take, converted on both sides from its own position on.
class Take {
public:
    explicit Take(std::vector<int16_t> input) : input_(std::move(input)), converter_(kInRate, 1, kOutRate, kOutChannels)
    {
        out_.resize(static_cast<size_t>(kPiece) * kOutChannels);
    }

    // One second of output through the converter; seconds of CPU time.
    double convert()
    {
        const double start = threadSeconds();
        for (int done = 0; done < kOutRate; done += kPiece) {
            const int n = std::min(kPiece, kOutRate - done);
            converter_.render(out_.data(), n, [this](int16_t* frames, int count) { take(convertedAt_, frames, count); });
            sink_ += out_[0];
        }
        return threadSeconds() - start;
    }

    // The same second by the nearest input frame at or before each output
    // frame, through a source of the same kind.
    double floor()
    {
        const double start = threadSeconds();
        const platform::RateConverter::Source source = [this](int16_t* frames, int count) {
            take(floorAt_, frames, count);
        };
        for (int done = 0; done < kOutRate; done += kPiece) {
            const int n = std::min(kPiece, kOutRate - done);
            // held_[0] is the last frame of the previous piece; this piece's
            // frames follow it.
            long long last = floorPosition_, remainder = floorRemainder_;
            for (int k = 1; k < n; ++k) {
                remainder += kInRate;
                while (remainder >= kOutRate) remainder -= kOutRate, ++last;
            }
            const int count = static_cast<int>(last - floorPulled_);
            source(&held_[1], count);
            for (int k = 0; k < n; ++k) {
                const int16_t v = held_[static_cast<size_t>(floorPosition_ - floorPulled_)];
                out_[2 * static_cast<size_t>(k)] = out_[2 * static_cast<size_t>(k) + 1] = v;
                floorRemainder_ += kInRate;
                while (floorRemainder_ >= kOutRate) floorRemainder_ -= kOutRate, ++floorPosition_;
            }
            held_[0] = held_[static_cast<size_t>(count)];
            floorPulled_ = last;
            sink_ += out_[0];
        }
        return threadSeconds() - start;
    }

    long long sink() const { return sink_; }

private:
    // The take's next frames; it is longer than a run reads, so it never wraps.
    void take(size_t& at, int16_t* frames, int count)
    {
        std::copy_n(&input_[at], count, frames);
        at += static_cast<size_t>(count);
    }

    std::vector<int16_t> input_;
    platform::RateConverter converter_;
    std::vector<int16_t> out_;
    std::vector<int16_t> held_ = std::vector<int16_t>(kPiece + 1);
    size_t convertedAt_ = 0, floorAt_ = 0;
    // The floor's input frame at or before its next output frame, and how far
    // past it in 1/44 100 s; the newest input frame it has pulled (held_[0]).
    long long floorPosition_ = 0, floorRemainder_ = 0, floorPulled_ = -1;
    long long sink_ = 0;
};

struct Figures {
    std::vector<double> converter, floor, ratio;
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
    // Longer than the rounds take, so that no second is converted twice.
    Take playing(bench::soundingTake(rounds + 2));
    Take silent(std::vector<int16_t>(static_cast<size_t>(rounds + 2) * kInRate, 0));
    Take* takes[] = {&playing, &silent};
    Figures figures[2];
    for (Take* t : takes) {  // warm up
        t->convert();
        t->floor();
    }
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 2; ++i) {
            double c, f;
            if (r % 2) {
                f = takes[i]->floor();
                c = takes[i]->convert();
            } else {
                c = takes[i]->convert();
                f = takes[i]->floor();
            }
            figures[i].converter.push_back(c * 1e6);
            figures[i].floor.push_back(f * 1e6);
            figures[i].ratio.push_back(c / f);
        }
    }
    std::printf("%d rounds, 32 000 Hz mono to 44 100 Hz stereo in %d-frame pieces, thread CPU time per second of sound\n",
                rounds, kPiece);
    const char* names[] = {"playing", "silence"};
    for (int i = 0; i < 2; ++i) {
        auto line = [&](const char* what, const std::vector<double>& v, const char* unit) {
            std::printf("%-8s %-34s %8.2f %s  (quartiles %.2f - %.2f)\n", names[i], what, quartile(v, 2), unit,
                        quartile(v, 1), quartile(v, 3));
        };
        line("converter", figures[i].converter, "us");
        line("floor: nearest frame, no filter", figures[i].floor, "us");
        line("converter : floor", figures[i].ratio, "");
    }
    return playing.sink() + silent.sink() == 1 ? 1 : 0;  // keeps the output alive
}
