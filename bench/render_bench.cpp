// The renderer's cost on the blocks a take really renders, beside the sin calls
// those same blocks cannot avoid, measured in the same run.
//
// Neither side ever repeats a block. Each take plays on from where it stopped
// (its time is never reset), and its floor calls sin on exactly the phases the
// renderer computes for that stretch of the take: they are recorded by a plain
// reading of the formulas just before, and that reading is checked bit for bit
// against every field the renderer leaves behind. Only the terms that are not
// exactly zero count in the floor: a voice that is switched off or silent needs
// no sin. Every round times the next second of each take on both sides, in
// alternating order, so that a busy neighbour slows both alike; ratios are the
// medians of the rounds, with their quartiles.
//
// usage: render_bench [ROUNDS]
// The last line is the ratio of the main take, for scripts that read it.

#include <time.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "synth/block_renderer.h"
#include "voice/pitch_pad.h"
#include "bench/bench_timing.h"

namespace {

using bench::median;
using bench::quartile;
using bench::threadSeconds;

constexpr int kSegmentBlocks = kSampleRate / kBlockSamples;  // one second of sound per round
constexpr double kTimeFold = 30000.0;
constexpr double kFromStartUp = -1.0;

// What the window thread has written when a block starts.
struct BlockInput {
    double radius[kVoiceCount];
    int gate;
};

// The panel's values after the window's initialisation.
constexpr double kDepths[kVoiceCount] = {1.0, 2.0 / 3.0, 0.4};
constexpr double kVolumes[kVoiceCount] = {1.0, 1.0 / 3.0, 1.0 / 3.0};

// The radii the pad mapping gives for a pointer position, through the real mapping.
BlockInput pointerAt(int x, int y, int gate)
{
    for (int v = 0; v < kVoiceCount; ++v) voiceTable[v].depth = kDepths[v];
    applyPointer(x, y, false);
    BlockInput in{{}, gate};
    for (int v = 0; v < kVoiceCount; ++v) in.radius[v] = voiceTable[v].radius;
    return in;
}

// A held note played with the pointer circling the pad at a changing distance
// (a move every 10 ms, so a block starts after every fifth), the button let go
// for one second in every four: every block glides, every voice sounds.
std::vector<BlockInput> movingNote(int blocks)
{
    std::vector<BlockInput> script;
    for (int b = 0; b < blocks; ++b) {
        const int move = 5 * b + 4;
        const double angle = move * (2 * M_PI / 200.0);           // a turn every 2 s
        const double distance = 120.0 + 80.0 * std::sin(move * (2 * M_PI / 700.0));  // 40 ... 200 px
        const int x = kPadCentre + static_cast<int>(distance * std::cos(angle));
        const int y = kPadCentre - static_cast<int>(distance * std::sin(angle));
        const bool released = b % 80 >= 60;
        script.push_back(pointerAt(x, y, released ? 0 : 1));
    }
    return script;
}

std::vector<BlockInput> stillPointer(int blocks, int gate)
{
    return std::vector<BlockInput>(blocks, pointerAt(325, 225, gate));
}

// The renderer's formulas read plainly, one voice at a time, recording the phase
// of every term that is not exactly zero.
struct PlainVoice {
    double frequency = 440, time = 0, phase = 0, frequencyStep = 0, envelope = 0;
};

void plainBlock(PlainVoice (&voices)[kVoiceCount], const BlockInput& in, std::vector<double>& phases)
{
    for (int v = 0; v < kVoiceCount; ++v) {
        const double target = std::pow(2.0, in.radius[v] * (1.0 / 144.0)) * 440.0;
        voices[v].frequencyStep = (target - voices[v].frequency) * 0.000625;
    }
    for (int i = 0; i < kBlockSamples; ++i) {
        for (int v = 0; v < kVoiceCount; ++v) {
            PlainVoice& p = voices[v];
            p.phase = p.time * p.frequency * 6.283185308;
            p.frequency = p.frequency + p.frequencyStep;
            p.time = p.phase / (p.frequency * 6.283185308);
            if (p.envelope != 0 && kVolumes[v] != 0) phases.push_back(p.phase);
            if (in.gate == 1) {
                const double e = p.envelope + 1.0 / 2240.0;
                p.envelope = e < 1 ? e : 1;
            } else {
                const double e = p.envelope - (1.0 / 32000.0) / 1.7;
                p.envelope = e > 0 ? e : 0;
            }
            p.time = p.time + 1.0 / 32000.0;
            if (p.time > kTimeFold) p.time = std::fmod(p.time, 1 / p.frequency);
        }
    }
}

// One take on both sides: the renderer on its own table, the floor over the
// phases recorded for the same stretch.
class Take {
public:
    // startTime < 0: the take starts from the program's start-up values; else it
    // starts at its first pitch with that time (the phase, which sin's cost
    // depends on, is time x frequency x two pi).
    Take(const char* name, std::vector<BlockInput> script, double startTime) : name_(name), script_(std::move(script))
    {
        for (int v = 0; v < kVoiceCount; ++v) {
            table_[v].volume = kVolumes[v];
            if (startTime >= 0) {
                const double pitch = std::pow(2.0, script_[0].radius[v] * (1.0 / 144.0)) * 440.0;
                table_[v].frequency = plain_[v].frequency = pitch;
                table_[v].time = plain_[v].time = startTime;
            }
        }
        out_.resize(kBlockSamples);
    }

    // Records the next second's phases; the two sides are then timed in the
    // given order.
    void runRound(bool floorFirst)
    {
        phases_.clear();
        for (int b = 0; b < kSegmentBlocks; ++b) plainBlock(plain_, script_[next_ + b], phases_);
        double render = 0, floor = 0;
        if (floorFirst) floor = timeFloor();
        render = timeRender();
        if (!floorFirst) floor = timeFloor();
        checkAgainstPlain();
        renderSeconds_.push_back(render / kSegmentBlocks);
        floorSeconds_.push_back(floor / kSegmentBlocks);
        ratios_.push_back(render / floor);
        sinCalls_ += phases_.size();
        next_ += kSegmentBlocks;
    }

    const char* name() const { return name_; }
    double renderMicros() const { return median(renderSeconds_) * 1e6; }
    double floorMicros() const { return median(floorSeconds_) * 1e6; }
    double renderQuartile(int which) const { return quartile(renderSeconds_, which) * 1e6; }
    double ratio() const { return median(ratios_); }
    double ratioQuartile(int which) const { return quartile(ratios_, which); }
    double sinCallsPerBlock() const { return static_cast<double>(sinCalls_) / (ratios_.size() * kSegmentBlocks); }

private:
    double timeRender()
    {
        const double start = threadSeconds();
        for (int b = next_; b < next_ + kSegmentBlocks; ++b) {
            for (int v = 0; v < kVoiceCount; ++v) {
                table_[v].radius.store(script_[b].radius[v], kRelaxed);
                table_[v].gate.store(script_[b].gate, kRelaxed);
            }
            renderBlock(table_, out_.data(), kBlockSamples);
        }
        return threadSeconds() - start;
    }

    double timeFloor()
    {
        const double start = threadSeconds();
        double sum = 0;
        for (double p : phases_) sum += std::sin(p);
        asm volatile("" : : "x"(sum));
        return threadSeconds() - start;
    }

    void checkAgainstPlain() const
    {
        for (int v = 0; v < kVoiceCount; ++v) {
            const double fields[][2] = {{table_[v].frequency, plain_[v].frequency},
                                        {table_[v].time, plain_[v].time},
                                        {table_[v].phase, plain_[v].phase},
                                        {table_[v].envelope, plain_[v].envelope}};
            for (const auto& f : fields) {
                if (std::bit_cast<uint64_t>(f[0]) != std::bit_cast<uint64_t>(f[1])) {
                    std::fprintf(stderr, "render_bench: %s: the recorded phases are not the renderer's (voice %d)\n",
                                 name_, v + 1);
                    std::exit(1);
                }
            }
        }
    }

    const char* name_;
    std::vector<BlockInput> script_;
    VoiceTable table_;
    PlainVoice plain_[kVoiceCount];
    std::vector<int16_t> out_;
    std::vector<double> phases_;
    int next_ = 0;
    size_t sinCalls_ = 0;
    std::vector<double> renderSeconds_, floorSeconds_, ratios_;
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 101;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: render_bench [ROUNDS]\n");
        return 2;
    }
    const int blocks = rounds * kSegmentBlocks;
    // Close enough to the fold that time stays below it for the whole take.
    const double nearFold = kTimeFold - rounds - 2.0;
    Take takes[] = {
        {"note, moving pointer", movingNote(blocks), kFromStartUp},
        {"note, still pointer, fresh start", stillPointer(blocks, 1), 0.0},
        {"note, still pointer, time near the fold", stillPointer(blocks, 1), nearFold},
        {"idle, fresh start", std::vector<BlockInput>(blocks, BlockInput{{440, 440, 440}, 0}), 0.0},
        {"idle, time near the fold", std::vector<BlockInput>(blocks, BlockInput{{440, 440, 440}, 0}), nearFold},
    };
    for (int r = 0; r < rounds; ++r)
        for (Take& take : takes) take.runRound(r % 2 == 1);

    std::printf("%d rounds of %d fresh blocks per take; medians per block (render quartiles)\n", rounds,
                kSegmentBlocks);
    for (const Take& t : takes) {
        std::printf("  %-40s renderBlock %7.1f us (%.1f-%.1f)  sin floor %6.1f us (%4.0f calls)", t.name(),
                    t.renderMicros(), t.renderQuartile(1), t.renderQuartile(3), t.floorMicros(), t.sinCallsPerBlock());
        if (t.sinCallsPerBlock() > 0) std::printf("  ratio %.2f", t.ratio());
        std::printf("\n");
    }
    std::printf("near the fold / fresh start: sounding %.2f, idle %.2f\n",
                takes[2].renderMicros() / takes[1].renderMicros(), takes[4].renderMicros() / takes[3].renderMicros());
    std::printf("renderBlock : its own sin calls = %.2f : 1 (median of %d rounds, quartiles %.2f-%.2f)\n",
                takes[0].ratio(), rounds, takes[0].ratioQuartile(1), takes[0].ratioQuartile(3));
    return 0;
}
