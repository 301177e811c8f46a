// Analyses what the program played (16-bit little-endian stereo at 44 100 Hz, as
// SDL's disk driver records it): the steady stretches of the take in order, each
// with its level and pitch, and the attack of the first note and the release of
// the first silence. Checks them against what the take should have played.
//
// usage: take_analysis FILE FREQUENCY LEVEL,LEVEL,... ATTACK_S RELEASE_S
//   LEVEL 0 is a silence. Exit 0 when everything matches.
// usage: take_analysis --dropouts FILE
//   Counts the dropouts in a recording that never falls silent by itself: runs
//   of 64 or more silent samples between sound on both sides. Exit 0 when none.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr size_t kWindow = 441;       // 10 ms of envelope per window
constexpr double kSilence = 60.0;     // below this a window is silent
constexpr size_t kMinPlateau = 40;    // 400 ms steady makes a stretch
constexpr double kSteady = 0.02;      // a window within 2 % of the stretch's start

struct Stretch {
    size_t from, to;  // frames
    double level;
    double frequency;
};

double frequencyOf(const std::vector<int16_t>& left, size_t from, size_t to)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const double a = left[i - 1], b = left[i];
        if (a < 0 && b >= 0) {
            const double t = (i - 1) + (-a) / (b - a);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

// Seconds for the envelope to go from `startLevel` to `endLevel`, measured
// between the 10 % and 90 % crossings of one period's peak and scaled to the
// whole span, frame by frame from `from`.
double rampSeconds(const std::vector<int16_t>& left, size_t from, double startLevel, double endLevel)
{
    const size_t period = 64;  // a little over one period of a 712 Hz tone
    const double low = startLevel + 0.1 * (endLevel - startLevel);
    const double high = startLevel + 0.9 * (endLevel - startLevel);
    double t10 = -1, t90 = -1;
    for (size_t i = from; i + period < left.size(); ++i) {
        int peak = 0;
        for (size_t k = i; k < i + period; ++k) peak = std::max(peak, std::abs(int{left[k]}));
        const bool rising = endLevel > startLevel;
        if (t10 < 0 && (rising ? peak >= low : peak <= low)) t10 = static_cast<double>(i);
        if (t90 < 0 && (rising ? peak >= high : peak <= high)) t90 = static_cast<double>(i);
        if (t10 >= 0 && t90 >= 0) break;
    }
    if (t10 < 0 || t90 < 0) return -1;
    return std::abs(t10 - t90) / kRate / 0.8;
}

}  // namespace

int countDropouts(const std::vector<int16_t>& left)
{
    constexpr size_t kRun = 64;
    int dropouts = 0;
    size_t quiet = 0;
    bool heard = false;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::abs(int{left[i]}) <= 1) {
            ++quiet;
            continue;
        }
        if (heard && quiet >= kRun) {
            std::printf("dropout: %zu silent samples at %.3f s\n", quiet, (i - quiet) / kRate);
            ++dropouts;
        }
        quiet = 0;
        heard = true;
    }
    return dropouts;
}

struct Recording {
    std::vector<int16_t> left, right;
};

Recording read(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto sample = [&bytes](size_t at) {
        return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | bytes[at + 1] << 8);
    };
    Recording r;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        r.left.push_back(sample(i));
        r.right.push_back(sample(i + 2));
    }
    return r;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--dropouts") {
        const std::vector<int16_t> left = read(argv[2]).left;
        const int dropouts = countDropouts(left);
        std::printf("%.1f s recorded, %d dropouts\n", left.size() / kRate, dropouts);
        return dropouts ? 1 : 0;
    }
    if (argc != 6) {
        std::fprintf(stderr, "usage: take_analysis FILE FREQUENCY LEVELS ATTACK_S RELEASE_S\n");
        return 2;
    }
    const auto [left, right] = read(argv[1]);
    const size_t frames = left.size();
    const double frequency = std::atof(argv[2]);
    std::vector<double> expectedLevels;
    std::stringstream levels(argv[3]);
    for (std::string item; std::getline(levels, item, ',');) expectedLevels.push_back(std::atof(item.c_str()));
    const double attack = std::atof(argv[4]), release = std::atof(argv[5]);

    int failures = 0;
    const auto fail = [&failures](const std::string& what) {
        std::printf("FAIL %s\n", what.c_str());
        ++failures;
    };
    if (std::abs(frequency) < 1 || frames < kRate) fail("nothing recorded");

    for (size_t i = 0; i < frames; ++i)
        if (left[i] != right[i]) {
            fail("the channels differ at frame " + std::to_string(i));
            break;
        }

    // The envelope: each window's peak.
    std::vector<double> envelope;
    for (size_t w = 0; (w + 1) * kWindow <= frames; ++w) {
        int peak = 0;
        for (size_t i = w * kWindow; i < (w + 1) * kWindow; ++i) peak = std::max(peak, std::abs(int{left[i]}));
        envelope.push_back(peak);
    }
    // Steady stretches: runs of windows within 2 % of their first (or all silent).
    std::vector<Stretch> stretches;
    for (size_t w = 0; w < envelope.size();) {
        const double base = envelope[w];
        size_t end = w + 1;
        const auto steady = [&](double e) {
            return base < kSilence ? e < kSilence : std::abs(e - base) <= kSteady * base;
        };
        while (end < envelope.size() && steady(envelope[end])) ++end;
        if (end - w >= kMinPlateau) {
            double sum = 0;
            for (size_t k = w; k < end; ++k) sum += envelope[k];
            const double level = base < kSilence ? 0.0 : sum / static_cast<double>(end - w);
            const size_t from = w * kWindow, to = end * kWindow;
            if (!stretches.empty() && (level == 0 ? stretches.back().level == 0
                                                  : std::abs(stretches.back().level - level) <= 0.03 * level))
                stretches.back().to = to;  // the same stretch, interrupted by a blip
            else
                stretches.push_back({from, to, level, 0.0});
        }
        w = end;
    }
    // The recording starts with the silence before the first note.
    if (!stretches.empty() && stretches.front().level == 0) stretches.erase(stretches.begin());

    for (Stretch& s : stretches) {
        s.frequency = s.level > 0 ? frequencyOf(left, s.from, s.to) : 0.0;
        std::printf("%7.3f s .. %7.3f s  level %7.1f  pitch %8.3f Hz\n", s.from / kRate, s.to / kRate, s.level,
                    s.frequency);
    }
    if (stretches.size() != expectedLevels.size()) {
        fail("found " + std::to_string(stretches.size()) + " steady stretches, expected " +
             std::to_string(expectedLevels.size()));
    } else {
        for (size_t i = 0; i < stretches.size(); ++i) {
            const Stretch& s = stretches[i];
            const double want = expectedLevels[i];
            if (want == 0 ? s.level != 0 : std::abs(s.level - want) > 0.03 * want)
                fail("stretch " + std::to_string(i + 1) + " has level " + std::to_string(s.level) + ", expected " +
                     std::to_string(want));
            if (want > 0 && std::abs(s.frequency - frequency) > 1.0)
                fail("stretch " + std::to_string(i + 1) + " has pitch " + std::to_string(s.frequency) +
                     " Hz, expected " + std::to_string(frequency));
        }
    }

    // The attack: from the first sound to the first stretch's level.
    if (!stretches.empty()) {
        size_t onset = 0;
        while (onset < frames && std::abs(int{left[onset]}) < 20) ++onset;
        const double measured = rampSeconds(left, onset > 100 ? onset - 100 : 0, 0.0, stretches[0].level);
        std::printf("attack %.4f s (expected %.4f s)\n", measured, attack);
        if (std::abs(measured - attack) > 0.1 * attack) fail("attack");
    }
    // The release: from the last sounding stretch before the first silence.
    for (size_t i = 1; i < stretches.size(); ++i) {
        if (stretches[i].level == 0 && stretches[i - 1].level > 0) {
            const double measured = rampSeconds(left, stretches[i - 1].to - 2 * kWindow, stretches[i - 1].level, 0.0);
            std::printf("release %.4f s (expected %.4f s)\n", measured, release);
            if (std::abs(measured - release) > 0.1 * release) fail("release");
            break;
        }
    }
    std::printf(failures ? "take: %d checks failed\n" : "take: as played\n", failures);
    return failures ? 1 : 0;
}
