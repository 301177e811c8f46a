// The renderer's cost beside the cost of the sin calls it cannot avoid: one
// block of 1600 samples makes 4800 of them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "synth/block_renderer.h"

namespace {

void soundingTable(VoiceTable& table)
{
    const double radii[] = {100.0, 130.0, 70.0};
    for (int v = 0; v < kVoiceCount; ++v) {
        table[v].radius = radii[v];
        table[v].gate = 1;
        table[v].volume = v == 0 ? 1.0 : 1.0 / 3.0;
    }
}

void BM_RenderBlock(benchmark::State& state)
{
    VoiceTable table;
    soundingTable(table);
    std::vector<int16_t> out(kBlockSamples);
    for (auto _ : state) {
        renderBlock(table, out.data(), kBlockSamples);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        // Stay in the same range of phases as the sin loop below.
        for (Voice& v : table) v.time = 0.0;
    }
}
BENCHMARK(BM_RenderBlock);

void BM_SinCallsOfOneBlock(benchmark::State& state)
{
    // The phases a block at these pitches visits, starting from time 0.
    std::vector<double> phases(kVoiceCount * kBlockSamples);
    const double frequencies[] = {440.0 * std::pow(2.0, 100 / 144.0), 440.0 * std::pow(2.0, 130 / 144.0),
                                  440.0 * std::pow(2.0, 70 / 144.0)};
    for (int i = 0; i < kBlockSamples; ++i)
        for (int v = 0; v < kVoiceCount; ++v)
            phases[i * kVoiceCount + v] = i / 32000.0 * frequencies[v] * 6.283185308;
    for (auto _ : state) {
        double sum = 0.0;
        for (double p : phases) sum += std::sin(p);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SinCallsOfOneBlock);

// Prints, after the usual table, the renderer's time as a multiple of its sin calls.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}  // no colours: the last line is read by scripts

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // The medians of the repetitions when there are any, else the single runs.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
                times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto render = times_.find("BM_RenderBlock");
        const auto sines = times_.find("BM_SinCallsOfOneBlock");
        if (render != times_.end() && sines != times_.end())
            std::printf("renderBlock : its own sin calls = %.2f : 1\n", render->second / sines->second);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    // By default, nine repetitions of each, interleaved at random so that a noisy
    // neighbour slows both alike, compared by their medians.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    if (argc == 1) args.insert(args.end(), {repetitions, interleaving, aggregates});
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
