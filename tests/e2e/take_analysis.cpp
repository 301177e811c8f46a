// Analyses what the program played (16-bit little-endian stereo at 44 100 Hz, as
// SDL's disk driver records it, or at the rate given first): the steady stretches
// of the take in order, each with its level and pitch, and the attack of the
// first note and the release of the first silence. Checks them against what the
// take should have played.
//
// usage: take_analysis [--rate HZ] [--pitch-within HZ] FILE FREQUENCY LEVEL,LEVEL,... ATTACK_S RELEASE_S
//   LEVEL 0 is a silence; a stretch's pitch may be off by 1 Hz unless told.
//   Exit 0 when everything matches.
// usage: take_analysis [--rate HZ] --dropouts FILE
//   Counts the dropouts in a recording that never falls silent by itself: runs
//   of 64 or more silent samples between sound on both sides. Exit 0 when none.
// usage: take_analysis [--rate HZ] --gaps FILE FREQUENCY
//   Counts the gaps in a held note of FREQUENCY: every period between two rising
//   zero crossings while the note is at its full level must be that frequency's
//   period; a sound server's underrun (silence, or frames lost or repeated)
//   breaks one. Prints each gap (a silence's length, or how far the wave
//   jumped, modulo one period) and the onset (first sounding frame). Exit 0
//   when none.
// usage: take_analysis [--rate HZ] --breaks FILE FREQUENCY
//   Where a held note of FREQUENCY breaks: each silence (1 ms or more of
//   samples within 20 of zero) with its start and length, and each period
//   that is not the note's (a replayed or garbled piece) more than 3 ms away
//   from a silence's edges. Prints one line for each, "silence at S s: MS ms"
//   and "odd period at S s: P frames", then a summary. Exit 0 always.
// usage: take_analysis [--rate HZ] [--pitch-within HZ] [--spells-shown] --through-server FILE FREQUENCY LEVEL ATTACK_S RELEASE_S
//   One note through a sound server that may run dry now and then: pressed
//   from silence, held at LEVEL, released to silence. Judged period by period
//   (see analyseServerTake): the pitch over the undisturbed periods (within
//   1 Hz unless told), the held part's median level (3 %), the attack's and
//   the release's durations from the slope of their linear ramps (10 %), a
//   release that falls all the way without a step, silence after it; and
//   the server's dry spells: at most 6, none with more than 50 ms of silence
//   or 100 frames of garbled wave (with --spells-shown they are shown only,
//   and so are differences between the channels in under 1 % of the frames).
//   A spell in or after which the take plays again, sample for sample, what
//   it played 10 to 200 ms before (a stale piece of the program's buffer,
//   after a stall of the whole machine) says so, and the piece counts as part
//   of the spell; more than 2 such pieces fail, spells shown or not. A
//   release that steps says where. Exit 0 when all hold.
// usage: take_analysis --watch-stalls FILE
//   Writes the machine's own stalls to FILE until killed (see stall_watch.cpp).
// usage: take_analysis --fixtures
//   Judges synthetic takes as --through-server does: dry spells a server may
//   have must pass, each fault of the program's must fail. Exit 0 when each
//   is judged as it should be.
// usage: take_analysis --wav-sizes FILE
//   Checks that a 16-bit PCM WAV file's RIFF and data sizes agree with its
//   length, and prints its rate, channels, frames and seconds. Exit 0 when so.
// A FILE that starts as a WAV is read as one (its rate and channels from its
// header, a mono stream as two equal channels); anything else as raw stereo.
// usage: take_analysis [--rate HZ] --onsets FILE FRAME,FRAME,...
//   For measurements: the time from each FRAME (a press, as the recording stood
//   then) to the first sounding frame after it, and their median.
// usage: take_analysis [--rate HZ] [--pitch-within HZ] --held-note FILE FREQUENCY LEVEL
//   One held note in a stream that may have short gaps (a mixer's underruns):
//   its level is the median peak of its held part's windows, its pitch is taken
//   over the runs of undisturbed periods only. Prints both and the gaps; exit 0
//   when level and pitch match and the undisturbed runs cover half the note.
// usage: take_analysis [--rate HZ] [--steady-pitch] --wait FILE LEVEL SECONDS [LIMIT_S]
//   Watches a recording that is still being written and returns once its last
//   SECONDS, all written after the watch began, hold LEVEL in every 10 ms window
//   (within 1 %; LEVEL 0 is silence; SECONDS 0 returns at once), and with
//   --steady-pitch once the pitches of their two halves also agree (within
//   0.02 %), whatever pitch that is. Prints the frames recorded by then. Exit 1
//   when LIMIT_S (30) pass first, saying on stderr what the recording's end held.

#include "tests/e2e/stall_watch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double sampleRate = 44100.0;  // the recording's: 44 100 Hz unless --rate says otherwise
size_t windowFrames = 441;    // 10 ms of envelope per window
constexpr double kSilence = 60.0;     // below this a window is silent
constexpr size_t kMinPlateau = 40;    // 400 ms steady makes a stretch
constexpr double kSteady = 0.02;      // a window within 2 % of the stretch's start

struct Stretch {
    size_t from, to;  // frames
    double level;
    double frequency;
};

// A rising zero crossing: `after` is the first sample at or above zero, `at`
// the crossing's time in frames, placed between the two samples linearly.
struct Crossing {
    size_t after;
    double at;
};

// The rising zero crossings between samples `from` and `to`: every period
// this tool measures runs from one to the next.
std::vector<Crossing> risingCrossings(const std::vector<int16_t>& left, size_t from, size_t to)
{
    std::vector<Crossing> crossings;
    for (size_t i = from + 1; i < to; ++i) {
        const double a = left[i - 1], b = left[i];
        if (a < 0 && b >= 0) crossings.push_back({i, (i - 1) + (-a) / (b - a)});
    }
    return crossings;
}

double frequencyOf(const std::vector<int16_t>& left, size_t from, size_t to)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (const Crossing& c : risingCrossings(left, from, to)) {
        if (first < 0) first = c.at;
        last = c.at;
        ++crossings;
    }
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

// Seconds for the envelope to go from `startLevel` to `endLevel`, measured
// between the 10 % and 90 % crossings of one period's peak and scaled to the
// whole span, frame by frame from `from`.
double rampSeconds(const std::vector<int16_t>& left, size_t from, double startLevel, double endLevel)
{
    const size_t period = static_cast<size_t>(64 * sampleRate / 44100);  // a little over one period of 712 Hz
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
    return std::abs(t10 - t90) / sampleRate / 0.8;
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
            std::printf("dropout: %zu silent samples at %.3f s\n", quiet, (i - quiet) / sampleRate);
            ++dropouts;
        }
        quiet = 0;
        heard = true;
    }
    return dropouts;
}

// Gaps in a held note: periods off by more than 2 % from the note's, counted once
// per disturbed stretch, where the note is within 10 % of its full level.
int countGaps(const std::vector<int16_t>& left, double frequency)
{
    int peak = 0;
    for (int16_t s : left) peak = std::max(peak, std::abs(int{s}));
    const size_t window = static_cast<size_t>(sampleRate / 100);
    std::vector<bool> full(left.size() / window + 1, false);
    for (size_t w = 0; w + 1 < full.size(); ++w) {
        int p = 0;
        for (size_t i = w * window; i < (w + 1) * window && i < left.size(); ++i) p = std::max(p, std::abs(int{left[i]}));
        full[w] = p >= 0.9 * peak;
    }
    const double period = sampleRate / frequency;
    int gaps = 0;
    double previous = -1, lastGap = -1;
    for (const auto [i, t] : risingCrossings(left, 0, left.size())) {
        const bool steady = full[i / window] && i >= window && full[i / window - 1] && full[i / window + 1];
        if (previous >= 0 && steady && std::abs(t - previous - period) > 0.02 * period) {
            if (lastGap < 0 || t - lastGap > 10 * period) {
                // What broke the period: a silence (the server ran dry and
                // played nothing meanwhile) or a jump in the wave (frames lost
                // or repeated), which shifts the phase by its length.
                size_t silent = 0, run = 0;
                for (size_t k = static_cast<size_t>(previous); k <= i; ++k) {
                    run = std::abs(int{left[k]}) < kSilence ? run + 1 : 0;
                    silent = std::max(silent, run);
                }
                const double shift = std::remainder(t - previous - period, period);
                if (silent > 8)
                    std::printf("gap: a period of %.1f frames (%.1f expected) at %.3f s, %zu frames silent\n",
                                t - previous, period, t / sampleRate, silent);
                else
                    std::printf("gap: a period of %.1f frames (%.1f expected) at %.3f s, the wave shifted by %+.2f frames\n",
                                t - previous, period, t / sampleRate, shift);
                ++gaps;
            }
            lastGap = t;
        }
        previous = t;
    }
    return gaps;
}

// The breaks of a held note (see the usage above).
void listBreaks(const std::vector<int16_t>& left, double frequency)
{
    const size_t shortest = static_cast<size_t>(sampleRate / 1000);
    const size_t margin = static_cast<size_t>(sampleRate * 3 / 1000);
    struct Run {
        size_t from, to;
    };
    std::vector<Run> silences;
    size_t quiet = 0;
    for (size_t i = 0; i <= left.size(); ++i) {
        if (i < left.size() && std::abs(int{left[i]}) <= 20) {
            ++quiet;
            continue;
        }
        if (quiet >= shortest) silences.push_back({i - quiet, i});
        quiet = 0;
    }
    const auto nearSilence = [&](double t) {
        for (const Run& r : silences)
            if (t + margin >= r.from && t <= r.to + margin) return true;
        return false;
    };
    double longest = 0;
    for (const Run& r : silences) {
        const double ms = (r.to - r.from) * 1000.0 / sampleRate;
        longest = std::max(longest, ms);
        std::printf("silence at %.3f s: %.1f ms\n", r.from / sampleRate, ms);
    }
    const double period = sampleRate / frequency;
    double previous = -1;
    int odd = 0;
    for (const Crossing& c : risingCrossings(left, 0, left.size())) {
        const double t = c.at;
        if (previous >= 0 && !nearSilence(previous) && !nearSilence(t) &&
            std::abs(t - previous - period) > 0.02 * period) {
            std::printf("odd period at %.3f s: %.1f frames\n", t / sampleRate, t - previous);
            ++odd;
        }
        previous = t;
    }
    std::printf("%zu silences, the longest %.1f ms; %d odd periods\n", silences.size(), longest, odd);
}

// The held part of a note: from the first to the last window that reaches 97 %
// of LEVEL, less a window at each end.
int analyseHeldNote(const std::vector<int16_t>& left, double frequency, double level, double pitchWithin)
{
    std::vector<int> peaks;
    for (size_t w = 0; (w + 1) * windowFrames <= left.size(); ++w) {
        int peak = 0;
        for (size_t i = w * windowFrames; i < (w + 1) * windowFrames; ++i) peak = std::max(peak, std::abs(int{left[i]}));
        peaks.push_back(peak);
    }
    size_t first = 0, last = peaks.size();
    while (first < peaks.size() && peaks[first] < 0.97 * level) ++first;
    while (last > first && peaks[last - 1] < 0.97 * level) --last;
    if (last < first + 10) {
        std::printf("FAIL no held note at level %.0f\n", level);
        return 1;
    }
    std::vector<int> held(peaks.begin() + static_cast<long>(first) + 1, peaks.begin() + static_cast<long>(last) - 1);
    std::nth_element(held.begin(), held.begin() + static_cast<long>(held.size() / 2), held.end());
    const double medianPeak = held[held.size() / 2];

    // Rising zero crossings; a run of periods each within 2 % of the note's
    // own counts, the periods around a gap do not.
    const double period = sampleRate / frequency;
    const size_t from = (first + 1) * windowFrames, to = (last - 1) * windowFrames;
    double runStart = -1, previous = -1, spanSum = 0, periodSum = 0;
    int runPeriods = 0, gaps = 0;
    const auto endRun = [&] {
        if (runPeriods >= 10) spanSum += previous - runStart, periodSum += runPeriods;
        runPeriods = 0;
        runStart = previous;
    };
    for (const Crossing& c : risingCrossings(left, from, to)) {
        const double t = c.at;
        if (previous >= 0 && std::abs(t - previous - period) <= 0.02 * period) {
            if (runPeriods == 0) runStart = previous;
            ++runPeriods;
        } else if (previous >= 0) {
            endRun();
            ++gaps;
        }
        previous = t;
    }
    endRun();
    const double measured = periodSum > 0 ? periodSum * sampleRate / spanSum : 0.0;
    const double heldSeconds = static_cast<double>(to - from) / sampleRate;
    const double cleanSeconds = spanSum / sampleRate;
    std::printf("held note: %.3f s, level %.0f, pitch %.3f Hz over %.3f s of undisturbed periods, %d gaps\n",
                heldSeconds, medianPeak, measured, cleanSeconds, gaps);
    int failures = 0;
    if (std::abs(medianPeak - level) > 0.03 * level) {
        std::printf("FAIL level %.0f, expected %.0f\n", medianPeak, level);
        ++failures;
    }
    if (std::abs(measured - frequency) > pitchWithin) {
        std::printf("FAIL pitch %.3f Hz, expected %.3f Hz\n", measured, frequency);
        ++failures;
    }
    if (cleanSeconds < heldSeconds / 2) {
        std::printf("FAIL only %.3f s of %.3f s undisturbed\n", cleanSeconds, heldSeconds);
        ++failures;
    }
    return failures ? 1 : 0;
}

struct Recording {
    std::vector<int16_t> left, right;
};

uint32_t le32(const std::vector<char>& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

struct WavLayout {
    bool wav = false;  // RIFF/WAVE with a fmt and a data chunk
    int rate = 0, channels = 0, bits = 0;
    uint32_t riffSize = 0;
    size_t dataAt = 0;
    uint32_t dataSize = 0;
};

WavLayout wavLayout(const std::vector<char>& bytes)
{
    WavLayout w;
    if (bytes.size() < 12 || std::string(bytes.data(), 4) != "RIFF" || std::string(bytes.data() + 8, 4) != "WAVE")
        return w;
    w.riffSize = le32(bytes, 4);
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.data() + at, 4);
        const uint32_t size = le32(bytes, at + 4);
        if (id == "fmt " && at + 24 <= bytes.size()) {
            w.channels = static_cast<uint8_t>(bytes[at + 10]) | static_cast<uint8_t>(bytes[at + 11]) << 8;
            w.rate = static_cast<int>(le32(bytes, at + 12));
            w.bits = static_cast<uint8_t>(bytes[at + 22]) | static_cast<uint8_t>(bytes[at + 23]) << 8;
            haveFormat = true;
        } else if (id == "data") {
            w.dataAt = at + 8;
            w.dataSize = size;
            w.wav = haveFormat;
            return w;
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

std::vector<char> readBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Recording read(const char* path)
{
    const std::vector<char> bytes = readBytes(path);
    const auto sample = [&bytes](size_t at) {
        return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | bytes[at + 1] << 8);
    };
    Recording r;
    if (const WavLayout w = wavLayout(bytes); w.wav && w.bits == 16 && (w.channels == 1 || w.channels == 2)) {
        sampleRate = w.rate;
        windowFrames = static_cast<size_t>(sampleRate / 100);
        const size_t end = std::min(bytes.size(), w.dataAt + w.dataSize);
        const size_t frameBytes = 2 * static_cast<size_t>(w.channels);
        for (size_t i = w.dataAt; i + frameBytes <= end; i += frameBytes) {
            r.left.push_back(sample(i));
            r.right.push_back(sample(i + frameBytes - 2));
        }
        return r;
    }
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        r.left.push_back(sample(i));
        r.right.push_back(sample(i + 2));
    }
    return r;
}

// The frames of a recording still being written, from frame `from` to its end:
// a WAV file's header is read for where its data starts (its sizes may trail
// the writes), anything else is raw stereo from byte 0.
struct Tail {
    size_t frames = 0;              // the recording's length in frames
    std::vector<int16_t> left;      // frames [from, frames)
};

Tail readTail(const char* path, size_t from)
{
    Tail tail;
    std::ifstream in(path, std::ios::binary);
    if (!in) return tail;
    std::vector<char> head(4096);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    in.clear();
    in.seekg(0, std::ios::end);
    const size_t size = static_cast<size_t>(in.tellg());
    size_t dataAt = 0, frameBytes = 4;
    if (const WavLayout w = wavLayout(head); w.wav) {
        dataAt = w.dataAt;
        frameBytes = 2 * static_cast<size_t>(w.channels);
    }
    if (size < dataAt) return tail;
    tail.frames = (size - dataAt) / frameBytes;
    if (from >= tail.frames) return tail;
    std::vector<char> bytes((tail.frames - from) * frameBytes);
    in.seekg(static_cast<std::streamoff>(dataAt + from * frameBytes));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    for (size_t i = 0; i + frameBytes <= bytes.size(); i += frameBytes)
        tail.left.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | bytes[i + 1] << 8));
    return tail;
}

// Waits until the recording's last `seconds`, all written after the wait began,
// are steady at `level` (and in pitch, if asked); see the usage above.
int waitForLevel(const char* path, double level, double seconds, double limit, bool steadyPitch)
{
    if (const WavLayout w = wavLayout(readBytes(path)); w.wav) sampleRate = w.rate;
    const size_t window = static_cast<size_t>(sampleRate / 100);
    const size_t need = static_cast<size_t>(std::ceil(seconds * 100)) * window;
    const size_t started = readTail(path, SIZE_MAX).frames;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    std::vector<int> peaks;  // of the last `need` frames' windows, the newest last
    double first = 0, second = 0;  // with steadyPitch: the two halves' pitches
    for (;;) {
        const size_t frames = readTail(path, SIZE_MAX).frames;
        if (frames >= started + need) {
            const Tail tail = readTail(path, frames - need);
            peaks.clear();
            for (size_t end = tail.left.size(); end >= window && peaks.size() * window < need; end -= window) {
                int peak = 0;
                for (size_t i = end - window; i < end; ++i) peak = std::max(peak, std::abs(int{tail.left[i]}));
                peaks.insert(peaks.begin(), peak);
            }
            bool steady = std::all_of(peaks.begin(), peaks.end(), [level](int peak) {
                return level == 0 ? peak < kSilence : std::abs(peak - level) <= 0.01 * level;
            });
            if (steady && steadyPitch) {
                const size_t half = tail.left.size() / 2;
                first = frequencyOf(tail.left, 0, half);
                second = frequencyOf(tail.left, half, tail.left.size());
                steady = first > 0 && std::abs(second - first) <= 0.0002 * first;
            }
            if (steady) {
                std::printf("%zu\n", tail.frames);
                return 0;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // On stderr: a caller keeps stdout for the frames.
            std::fprintf(stderr, "FAIL no %.2f s steady at level %.0f within %.0f s; %zu frames written since the wait"
                         " began; the last windows' peaks:", seconds, level, limit, frames - std::min(frames, started));
            for (size_t i = peaks.size() > 20 ? peaks.size() - 20 : 0; i < peaks.size(); ++i)
                std::fprintf(stderr, " %d", peaks[i]);
            if (steadyPitch) std::fprintf(stderr, "; the halves' pitches %.3f and %.3f Hz", first, second);
            std::fprintf(stderr, "\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A take through a sound server, judged period by period: the server may run
// dry now and then (its thread woke late) and play a short silence, or drop or
// repeat a few frames, which a measurement over a whole stretch or a fixed
// window reads as a wrong pitch, a short release or a shifted attack. Each
// period of the note (rising zero crossing to the next) is either the note's
// own (its length within 2 % of the note's period, no silence in it, no break
// in its wave) or disturbed; disturbed periods less than 25 ms apart are one
// dry spell, with its silence and its garbled frames (those that follow
// neither the wave before the disturbance nor the one after it). The pitch is
// taken over the runs of undisturbed periods, the level is the held part's
// median period peak, and the attack and the release are the slope of the
// linear ramp fitted over the undisturbed periods, each stretch between two
// spells with its own offset: a hole or a shift of a few milliseconds moves a
// stretch in time but leaves the slope, and so the duration, as played.
struct ServerTakeLimits {
    int spells = 6;             // dry spells in the sounding note
    int replays = 2;            // stale pieces of the program's buffer played again (see findReplay)
    double silenceMs = 50.0;    // the most silence one may hold
    double garbledFrames = 100; // frames of the note that are neither silence nor its wave
    bool judged = true;         // false: the spells are shown, not failed
};

struct Period {
    double from, to;  // rising zero crossings, frames
    int peak;
    size_t silent;    // the longest run of near-zero samples in it
    bool good;
};

struct Spell {
    size_t first, last;  // disturbed periods, inclusive
    double silentFrames, garbled;
};

// The least-squares slope of peak over time shared by the stretches of
// `points` (time, peak; a new stretch after each break), each stretch with
// its own offset.
double pooledSlope(const std::vector<std::vector<std::pair<double, double>>>& stretches, size_t* used)
{
    double sxy = 0, sxx = 0;
    *used = 0;
    for (const auto& s : stretches) {
        if (s.size() < 2) continue;
        double mt = 0, my = 0;
        for (const auto& [t, y] : s) mt += t, my += y;
        mt /= static_cast<double>(s.size());
        my /= static_cast<double>(s.size());
        for (const auto& [t, y] : s) sxy += (t - mt) * (y - my), sxx += (t - mt) * (t - mt);
        *used += s.size();
    }
    return sxx > 0 ? sxy / sxx : 0.0;
}

// Where the take goes on after frame `from` by playing again, sample for
// sample, what it played 10 to 200 ms before: a stream that read a stale piece
// of its source's buffer (the program's buffer holds 100 ms; a piece it had not
// rewritten in time comes round again). Sets *start and *frames to the repeated
// stretch and *lag to how far back its original lies; false when 5 ms of
// sounding take from `from` on repeat nothing. A note's own wave never repeats
// bit for bit at those lags: its period is no whole number of frames.
bool findReplay(const std::vector<int16_t>& left, size_t from, size_t* start, size_t* frames, size_t* lag)
{
    const size_t probe = static_cast<size_t>(0.005 * sampleRate);
    const size_t shortest = static_cast<size_t>(0.010 * sampleRate), longest = static_cast<size_t>(0.200 * sampleRate);
    if (from < longest || from + probe > left.size()) return false;
    int loudest = 0;
    for (size_t k = from; k < from + probe; ++k) loudest = std::max(loudest, std::abs(int{left[k]}));
    if (loudest < 200) return false;
    for (size_t back = shortest; back <= longest; ++back) {
        size_t same = 0;
        while (same < probe && left[from + same] == left[from + same - back]) ++same;
        if (same < probe) continue;
        size_t first = from, last = from + probe;
        while (first > back && left[first - 1] == left[first - 1 - back]) --first;
        while (last < left.size() && left[last] == left[last - back]) ++last;
        *start = first, *frames = last - first, *lag = back;
        return true;
    }
    return false;
}

int analyseServerTake(const std::vector<int16_t>& left, const std::vector<int16_t>& right, double frequency,
                      double level, double attack, double release, double pitchWithin, const ServerTakeLimits& limits)
{
    int failures = 0;
    const auto fail = [&failures](const std::string& what) {
        std::printf("FAIL %s\n", what.c_str());
        ++failures;
    };
    // The program plays one channel into both. Where the spells are shown
    // only, a server that runs dry may also have dropped one channel's cycle
    // (128 frames once, PipeWire at its shortest cycle): differences are shown,
    // and fail only over 1 % of the take, which a channel of the program's own
    // (a wrong interleave, a pan) would pass everywhere.
    size_t differing = 0, firstDiffering = 0;
    for (size_t i = 0; i < left.size() && i < right.size(); ++i)
        if (left[i] != right[i] && differing++ == 0) firstDiffering = i;
    if (differing && (limits.judged || differing > left.size() / 100))
        fail("the channels differ at frame " + std::to_string(firstDiffering) + ", " + std::to_string(differing) +
             " frames in all");
    else if (differing)
        std::printf("the channels differ in %zu frames from frame %zu (shown, not judged)\n", differing, firstDiffering);
    const double period = sampleRate / frequency;
    // A server that runs dry plays zeros: a run of samples within 20 of zero
    // longer than 0.1 ms is a silence (the note's own wave crosses zero faster
    // at every level this looks at).
    constexpr int kQuiet = 20;
    const size_t shortSilence = static_cast<size_t>(sampleRate / 10000) + 1;

    std::vector<Period> periods;
    double previous = -1;
    for (const auto [i, t] : risingCrossings(left, 0, left.size())) {
        if (previous >= 0) {
            Period p{previous, t, 0, 0, false};
            size_t run = 0;
            int bend = 0;  // the sharpest turn of the wave: a sine's is its peak times (2 pi / period)^2
            for (size_t k = static_cast<size_t>(previous); k <= i; ++k) {
                p.peak = std::max(p.peak, std::abs(int{left[k]}));
                run = std::abs(int{left[k]}) <= kQuiet ? run + 1 : 0;
                p.silent = std::max(p.silent, run);
                if (k > 0 && k + 1 < left.size()) bend = std::max(bend, std::abs(left[k + 1] - 2 * left[k] + left[k - 1]));
            }
            // The note's own period: its length, no silence, and no break in
            // the wave (a piece of it garbled may still span a whole period).
            const double w = 2 * M_PI / period;
            p.good = std::abs(t - previous - period) <= 0.02 * period && p.silent <= shortSilence &&
                     bend <= 2 * p.peak * w * w + 40;
            periods.push_back(p);
        }
        previous = t;
    }
    // The sounding note: from the first to the last period at 5 % of its level.
    size_t first = 0, last = periods.size();
    while (first < periods.size() && periods[first].peak < 0.05 * level) ++first;
    while (last > first && periods[last - 1].peak < 0.05 * level) --last;
    if (last < first + 10) {
        fail("no note at " + std::to_string(frequency) + " Hz and level " + std::to_string(level));
        return failures;
    }

    // Dry spells: disturbed periods, those less than 25 ms of undisturbed
    // wave apart joined (a server that wakes late may play a little between
    // two silences).
    std::vector<Spell> spells;
    const auto findSpells = [&] {
        spells.clear();
        for (size_t i = first; i < last; ++i) {
            if (periods[i].good) continue;
            if (!spells.empty() && periods[i].from - periods[spells.back().last].to < 0.025 * sampleRate)
                spells.back().last = i;
            else
                spells.push_back({i, i, 0, 0});
        }
    };
    findSpells();
    // A stall of the whole machine holds back the program's worker too, and
    // the stream then plays a stale piece of the program's buffer after the
    // spell: the note as it was played up to 200 ms before, a step back up a
    // ramp. Its periods are disturbed ones (the ramps and the level skip them)
    // and its frames are the note's, not garbled; more than limits.replays of
    // them is a program that writes its buffer late, stall or none.
    struct Replay {
        size_t from, frames, lag;
    };
    std::vector<Replay> replays;
    for (const Spell& s : spells)
        for (size_t i = s.first; i <= s.last + 1 && i < periods.size(); ++i) {
            // From each of the spell's periods on: the piece may start in it or after it.
            Replay r{};
            const size_t at = static_cast<size_t>(periods[i].from) + 1;
            if ((replays.empty() || at >= replays.back().from + replays.back().frames) &&
                findReplay(left, at, &r.from, &r.frames, &r.lag))
                replays.push_back(r);
        }
    for (const Replay& r : replays)
        for (Period& p : periods)
            if (p.to > static_cast<double>(r.from) && p.from < static_cast<double>(r.from + r.frames)) p.good = false;
    const auto replayed = [&replays](size_t k) {
        return std::any_of(replays.begin(), replays.end(), [k](const Replay& r) { return k >= r.from && k < r.from + r.frames; });
    };
    if (!replays.empty()) findSpells();
    std::vector<bool> nearSpell(periods.size(), false);
    for (Spell& s : spells) {
        for (size_t i = s.first > 0 ? s.first - 1 : 0; i <= s.last + 1 && i < periods.size(); ++i) nearSpell[i] = true;
        const size_t from = static_cast<size_t>(periods[s.first].from), to = static_cast<size_t>(periods[s.last].to);
        size_t run = 0;
        for (size_t k = from; k <= to && k < left.size(); ++k) {
            if (std::abs(int{left[k]}) <= kQuiet) {
                ++run;
                continue;
            }
            if (run > shortSilence) s.silentFrames += static_cast<double>(run);
            run = 0;
        }
        if (run > shortSilence) s.silentFrames += static_cast<double>(run);
        // What is neither silence nor the note's wave, run by run of disturbed
        // periods: a sample is the note's if it follows the wave of the
        // undisturbed period before the run, or (the server having played a
        // silence, or lost or repeated frames, which shifts it) the wave of
        // the one after it, back in time.
        for (size_t a = s.first; a <= s.last;) {
            if (periods[a].good) {
                ++a;
                continue;
            }
            size_t b = a;
            while (b + 1 <= s.last && !periods[b + 1].good) ++b;
            const double a0 = periods[a > 0 ? a - 1 : a].peak;
            const double a1 = periods[b + 1 < periods.size() ? b + 1 : b].peak;
            const double c0 = periods[a].from, c1 = periods[b].to;
            for (size_t k = static_cast<size_t>(c0); k <= static_cast<size_t>(c1) && k < left.size(); ++k) {
                const double x = static_cast<double>(k);
                const double amplitude = a0 + (a1 - a0) * (x - c0) / std::max(1.0, c1 - c0);
                const double tolerance = 0.12 * amplitude + kQuiet;
                const double forward = amplitude * std::sin(2 * M_PI * (x - c0) / period);
                const double backward = amplitude * std::sin(2 * M_PI * (x - c1) / period);
                if (std::abs(int{left[k]}) > kQuiet && std::abs(left[k] - forward) > tolerance &&
                    std::abs(left[k] - backward) > tolerance && !replayed(k))
                    ++s.garbled;
            }
            a = b + 1;
        }
    }

    // The held part: from the first to the last undisturbed period at 97 % of
    // the level; its level is their median peak.
    size_t heldFrom = first, heldTo = last;
    while (heldFrom < last && !(periods[heldFrom].good && periods[heldFrom].peak >= 0.97 * level)) ++heldFrom;
    while (heldTo > heldFrom && !(periods[heldTo - 1].good && periods[heldTo - 1].peak >= 0.97 * level)) --heldTo;
    std::vector<int> heldPeaks;
    for (size_t i = heldFrom; i < heldTo; ++i)
        if (periods[i].good && !nearSpell[i]) heldPeaks.push_back(periods[i].peak);
    if (heldPeaks.size() < 10) {
        fail("no held note at level " + std::to_string(level));
        return failures;
    }
    std::vector<int> sorted = heldPeaks;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double measuredLevel = sorted[sorted.size() / 2];
    // The held part again, at the level the note holds (a wrong level may
    // have met LEVEL's 97 % while still rising).
    while (heldFrom < heldTo && periods[heldFrom].peak < 0.97 * measuredLevel) ++heldFrom;
    while (heldTo > heldFrom && periods[heldTo - 1].peak < 0.97 * measuredLevel) --heldTo;
    heldPeaks.clear();
    for (size_t i = heldFrom; i < heldTo; ++i)
        if (periods[i].good && !nearSpell[i]) heldPeaks.push_back(periods[i].peak);
    const double heldSeconds = heldTo > heldFrom ? (periods[heldTo - 1].to - periods[heldFrom].from) / sampleRate : 0.0;
    if (heldSeconds < 0.5) fail("a held note of " + std::to_string(heldSeconds) + " s");
    size_t offLevel = 0;
    for (int p : heldPeaks) offLevel += std::abs(p - measuredLevel) > 0.03 * measuredLevel;

    // The pitch over the runs of 10 or more undisturbed periods.
    double spanSum = 0, periodSum = 0;
    for (size_t i = heldFrom; i < heldTo;) {
        if (!periods[i].good) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < heldTo && periods[end].good) ++end;
        if (end - i >= 10) spanSum += periods[end - 1].to - periods[i].from, periodSum += static_cast<double>(end - i);
        i = end;
    }
    const double pitch = spanSum > 0 ? periodSum * sampleRate / spanSum : 0.0;
    const double cleanSeconds = spanSum / sampleRate;

    // A ramp's undisturbed periods between 10 % and 90 % of the level, a new
    // stretch after each spell. Its biggest step is taken between neighbouring
    // undisturbed periods against the ramp as played (`seconds` from silence to
    // the level, negative for a fall): across a spell of 160 ms a release falls
    // 9 % of the level, which is no step.
    const auto ramp = [&](size_t from, size_t to, double seconds, size_t* used, double* lowest, double* highest,
                          double* biggestStep, double* stepAt) {
        std::vector<std::vector<std::pair<double, double>>> stretches(1);
        *lowest = level, *highest = 0, *biggestStep = 0, *stepAt = 0;
        const double perFrame = measuredLevel / (seconds * sampleRate);
        double before = -1, beforeAt = 0;
        for (size_t i = from; i < to; ++i) {
            const double peak = periods[i].peak;
            if (!periods[i].good || nearSpell[i]) {
                if (!stretches.back().empty()) stretches.emplace_back();
                continue;
            }
            if (peak < 0.1 * measuredLevel || peak > 0.9 * measuredLevel) continue;
            stretches.back().emplace_back((periods[i].from + periods[i].to) / 2, peak);
            *lowest = std::min(*lowest, peak);
            *highest = std::max(*highest, peak);
            const double at = (periods[i].from + periods[i].to) / 2;
            const double step = std::abs(peak - before - perFrame * (at - beforeAt));
            if (before >= 0 && step > *biggestStep) *biggestStep = step, *stepAt = periods[i].from / sampleRate;
            before = peak, beforeAt = at;
        }
        return pooledSlope(stretches, used) * sampleRate;  // level per second
    };
    size_t attackUsed = 0, releaseUsed = 0;
    double aLow, aHigh, aStep, aStepAt, rLow, rHigh, rStep, rStepAt;
    const double attackSlope = ramp(first > 0 ? first - 1 : 0, heldFrom, attack, &attackUsed, &aLow, &aHigh, &aStep, &aStepAt);
    // The release: from the held part to where the note fell silent.
    size_t releaseEnd = heldTo;
    while (releaseEnd < periods.size() &&
           !(periods[releaseEnd].good && !nearSpell[releaseEnd] && periods[releaseEnd].peak < 0.05 * measuredLevel))
        ++releaseEnd;
    // A spell after that is no dry spell of the note but sound after it.
    while (!spells.empty() && spells.back().first >= releaseEnd) spells.pop_back();
    const double releaseSlope = ramp(heldTo, releaseEnd, -release, &releaseUsed, &rLow, &rHigh, &rStep, &rStepAt);
    const double attackSeconds = attackSlope > 0 ? measuredLevel / attackSlope : -1;
    const double releaseSeconds = releaseSlope < 0 ? measuredLevel / -releaseSlope : -1;

    size_t onset = 0;
    while (onset < left.size() && std::abs(int{left[onset]}) < 20) ++onset;
    size_t lastSound = left.size();
    while (lastSound > 0 && std::abs(int{left[lastSound - 1]}) < kSilence) --lastSound;
    std::printf("note: onset at %.3f s, held %.3f s at level %.0f, pitch %.3f Hz over %.3f s of undisturbed periods\n",
                onset / sampleRate, heldSeconds, measuredLevel, pitch, cleanSeconds);
    std::printf("attack %.4f s (expected %.4f s) over %zu periods\n", attackSeconds, attack, attackUsed);
    std::printf("release %.4f s (expected %.4f s) over %zu periods\n", releaseSeconds, release, releaseUsed);
    double longestSilence = 0, mostGarbled = 0;
    for (const Spell& s : spells) {
        const double ms = s.silentFrames * 1000 / sampleRate;
        longestSilence = std::max(longestSilence, ms);
        mostGarbled = std::max(mostGarbled, s.garbled);
        const double shift = std::remainder(periods[s.last].to - periods[s.first].from - s.silentFrames, period);
        std::printf("dry spell at %.3f s: %zu periods, %.1f ms silent, ", periods[s.first].from / sampleRate,
                    s.last - s.first + 1, ms);
        std::printf("the wave shifted by %+.1f frames, %.0f frames garbled\n", shift, s.garbled);
    }
    for (const Replay& r : replays)
        std::printf("%.1f ms from %.4f s repeat what the take played %.2f ms before, sample for sample\n",
                    r.frames * 1000 / sampleRate, r.from / sampleRate, r.lag * 1000 / sampleRate);
    std::printf("%zu dry spells, the longest silent for %.1f ms\n", spells.size(), longestSilence);

    if (std::abs(measuredLevel - level) > 0.03 * level)
        fail("level " + std::to_string(measuredLevel) + ", expected " + std::to_string(level));
    if (offLevel > heldPeaks.size() / 50)
        fail(std::to_string(offLevel) + " of the held note's " + std::to_string(heldPeaks.size()) +
             " periods off its level by more than 3 %");
    if (std::abs(pitch - frequency) > pitchWithin)
        fail("pitch " + std::to_string(pitch) + " Hz, expected " + std::to_string(frequency));
    if (cleanSeconds < heldSeconds / 2)
        fail("only " + std::to_string(cleanSeconds) + " s of " + std::to_string(heldSeconds) + " s undisturbed");
    if (attackUsed < 8 || aLow > 0.3 * measuredLevel || aHigh < 0.7 * measuredLevel)
        fail("no attack ramp (" + std::to_string(attackUsed) + " periods between 10 % and 90 %)");
    else if (std::abs(attackSeconds - attack) > 0.1 * attack)
        fail("attack");
    // A release must fall all the way, without a step: a cut one stops short.
    if (releaseUsed < 8 || rLow > 0.15 * measuredLevel || rHigh < 0.85 * measuredLevel)
        fail("the release does not fall from 90 % to 10 % (" + std::to_string(rHigh) + " to " + std::to_string(rLow) + ")");
    else if (rStep > 0.05 * measuredLevel)
        fail("the release steps by " + std::to_string(rStep) + " between two periods, at " + std::to_string(rStepAt) + " s");
    else if (std::abs(releaseSeconds - release) > 0.1 * release)
        fail("release");
    // After the release only silence: no second note, no click.
    for (size_t i = releaseEnd; i < periods.size(); ++i)
        if (periods[i].peak >= 0.1 * measuredLevel) {
            fail("sound at " + std::to_string(periods[i].from / sampleRate) + " s after the release");
            break;
        }
    if (lastSound + static_cast<size_t>(0.3 * sampleRate) > left.size())
        fail("the take does not end in 0.3 s of silence");
    if (static_cast<int>(replays.size()) > limits.replays)
        fail(std::to_string(replays.size()) + " stale pieces played again, more than " + std::to_string(limits.replays));
    if (!limits.judged) std::printf("(the dry spells shown, not judged)\n");
    else if (static_cast<int>(spells.size()) > limits.spells)
        fail(std::to_string(spells.size()) + " dry spells, more than " + std::to_string(limits.spells));
    if (limits.judged && longestSilence > limits.silenceMs)
        fail("a dry spell silent for " + std::to_string(longestSilence) + " ms in the note");
    if (limits.judged && mostGarbled >= limits.garbledFrames) fail(std::to_string(mostGarbled) + " frames of garbled wave in the note");
    std::printf(failures ? "take: %d checks failed\n" : "take: as played\n", failures);
    return failures;
}

// Synthetic takes with known faults, each judged as a take through a server
// is: what a server's dry spell does must pass, what a fault of the program's
// would do must fail.
struct Synthetic {
    double rate = 48000, frequency = 712.03, level = 6640, attack = 0.07, hold = 1.6, release = 1.7;
    double before = 0.3, after = 0.6;
};

std::vector<int16_t> synthesise(const Synthetic& s)
{
    std::vector<int16_t> v;
    const double total = s.before + s.attack + s.hold + s.release + s.after;
    for (size_t n = 0; n < static_cast<size_t>(total * s.rate); ++n) {
        const double t = n / s.rate - s.before;
        double e = 0;
        if (t >= 0 && t < s.attack) e = t / s.attack;
        else if (t >= s.attack && t < s.attack + s.hold) e = 1;
        else if (t >= s.attack + s.hold) e = std::max(0.0, 1 - (t - s.attack - s.hold) / s.release);
        const double phase = 2 * M_PI * s.frequency * std::max(0.0, t);
        v.push_back(static_cast<int16_t>(std::lround(s.level * e * std::sin(phase))));
    }
    return v;
}

int runFixtures()
{
    using Edit = std::function<void(std::vector<int16_t>&, double rate)>;
    const auto at = [](double seconds, double rate) { return static_cast<long>(seconds * rate); };
    const auto silence = [at](double seconds, double ms) {
        return Edit([=](std::vector<int16_t>& v, double rate) {
            v.insert(v.begin() + at(seconds, rate), static_cast<size_t>(ms * rate / 1000), 0);
        });
    };
    const auto lose = [at](double seconds, long frames) {
        return Edit([=](std::vector<int16_t>& v, double rate) {
            v.erase(v.begin() + at(seconds, rate), v.begin() + at(seconds, rate) + frames);
        });
    };
    const auto both = [](Edit a, Edit b) {
        return Edit([=](std::vector<int16_t>& v, double rate) { b(v, rate), a(v, rate); });
    };
    const Edit none = [](std::vector<int16_t>&, double) {};
    // The synthetic note: 0.3 s of silence, the attack to 0.37 s, held to
    // 1.97 s, released to 3.67 s, silent to 4.27 s.
    struct Case {
        const char* name;
        bool passes;
        Synthetic take;
        Edit edit;
    };
    Synthetic at44{};
    at44.rate = 44100;
    const auto with = [](auto change) { Synthetic s; change(s); return s; };
    const std::vector<Case> cases = {
        {"as played", true, {}, none},
        {"as played at 44100 Hz", true, at44, none},
        {"a 5 ms dry spell in the held note", true, {}, silence(1.0, 5)},
        {"a 10.6 ms dry spell in the release", true, {}, silence(2.5, 10.6)},
        {"a 4 ms dry spell in the attack", true, {}, silence(0.33, 4)},
        {"14 ms of frames lost in the attack", true, {}, lose(0.33, 672)},
        {"30 frames lost in the held note", true, {}, lose(1.2, 30)},
        {"200 frames played twice in the held note", true, {},
         Edit([at](std::vector<int16_t>& v, double rate) {
             const long i = at(1.2, rate);
             std::vector<int16_t> again(v.begin() + i - 200, v.begin() + i);
             v.insert(v.begin() + i, again.begin(), again.end());
         })},
        {"a 3 ms dry spell at 44100 Hz", true, at44, silence(1.0, 3)},
        {"six dry spells", true, {},
         both(both(silence(0.5, 5), silence(0.8, 4)), both(both(silence(1.2, 8), silence(1.5, 3)),
                                                           both(silence(2.2, 6), silence(2.8, 3))))},
        {"seven dry spells", false, {},
         both(both(silence(0.5, 5), silence(0.8, 4)), both(both(silence(1.2, 8), silence(1.5, 3)),
                                                           both(silence(2.2, 6), both(silence(2.5, 2), silence(2.8, 3)))))},
        {"a 45 ms dry spell", true, {}, silence(1.0, 45)},
        // (both(a, b) makes b's edit first: a's silence then moves b's on.)
        {"silences of 5 and 20 ms with 10 ms of the note between", true, {}, both(silence(1.0, 5), silence(1.01, 20))},
        {"a silence of 60 ms", false, {}, silence(1.0, 60)},
        {"silences of 30 and 30 ms with 10 ms of the note between", false, {},
         both(silence(1.0, 30), silence(1.01, 30))},
        {"the note breaks off for 0.2 s", false, {},
         Edit([at](std::vector<int16_t>& v, double rate) {
             std::fill(v.begin() + at(1.0, rate), v.begin() + at(1.2, rate), 0);
         })},
        {"150 frames of garbled wave", false, {},
         Edit([at](std::vector<int16_t>& v, double rate) {
             for (long i = 0; i < 150; ++i)
                 v[static_cast<size_t>(at(1.0, rate) + i)] = static_cast<int16_t>(6640 * std::sin(i * 0.9));
         })},
        {"a pitch of 714 Hz", false, with([](Synthetic& s) { s.frequency = 714; }), none},
        {"a level of 6000", false, with([](Synthetic& s) { s.level = 6000; }), none},
        {"a level of 7000", false, with([](Synthetic& s) { s.level = 7000; }), none},
        {"the held note dips to half for 0.1 s", false, {},
         Edit([at](std::vector<int16_t>& v, double rate) {
             for (long i = at(1.0, rate); i < at(1.1, rate); ++i) v[static_cast<size_t>(i)] /= 2;
         })},
        {"an attack of 0.035 s", false, with([](Synthetic& s) { s.attack = 0.035; }), none},
        {"an attack of 0.14 s", false, with([](Synthetic& s) { s.attack = 0.14; }), none},
        {"no attack", false, with([](Synthetic& s) { s.attack = 0.0005; }), none},
        {"a release of 1.3 s", false, with([](Synthetic& s) { s.release = 1.3; }), none},
        {"a release of 2.1 s", false, with([](Synthetic& s) { s.release = 2.1; }), none},
        {"a release cut at half", false, {},
         Edit([at](std::vector<int16_t>& v, double rate) {
             for (long i = at(1.97 + 0.85, rate); i < static_cast<long>(v.size()); ++i) v[static_cast<size_t>(i)] = 0;
         })},
        {"a release that steps down a third", false, {},
         Edit([at](std::vector<int16_t>& v, double rate) {
             for (long i = at(2.3, rate); i < static_cast<long>(v.size()); ++i)
                 v[static_cast<size_t>(i)] = static_cast<int16_t>(v[static_cast<size_t>(i)] * 2 / 3);
         })},
        {"a click after the release", false, {},
         Edit([at](std::vector<int16_t>& v, double rate) {
             for (long i = 0; i < 200; ++i) v[static_cast<size_t>(at(3.9, rate) + i)] = i % 2 ? 3000 : -3000;
         })},
        {"a note that never sounds", false, with([](Synthetic& s) { s.level = 0; }), none},
    };
    int wrong = 0;
    // Judges one synthetic take (left and right channels) as a server take.
    const auto judge = [&wrong](const char* name, bool passes, const std::vector<int16_t>& left,
                                const std::vector<int16_t>& right, const ServerTakeLimits& limits) {
        std::printf("-- %s\n", name);
        const bool passed = analyseServerTake(left, right, 712.03, 6640, 0.07, 1.7, 1.0, limits) == 0;
        std::printf("%s %s: %s\n", passed == passes ? "ok" : "WRONG", name, passed ? "passes" : "fails");
        wrong += passed != passes;
    };
    for (const Case& c : cases) {
        sampleRate = c.take.rate;
        std::vector<int16_t> v = synthesise(c.take);
        c.edit(v, c.take.rate);
        judge(c.name, c.passes, v, v, ServerTakeLimits{});
    }
    // The two channels apart: one channel's cycle lost passes only where the
    // spells are shown; a channel of its own fails either way.
    sampleRate = 48000;
    const std::vector<int16_t> left = synthesise(Synthetic{});
    std::vector<int16_t> cycleLost = left, inverted = left;
    std::fill_n(cycleLost.begin() + at(1.2, sampleRate), 128, int16_t{0});
    for (int16_t& sample : inverted) sample = static_cast<int16_t>(-sample);
    ServerTakeLimits shown;
    shown.judged = false;
    const struct {
        const char* name;
        bool passes;
        const std::vector<int16_t>& right;
        ServerTakeLimits limits;
    } channelCases[] = {
        {"one channel's 128 frames lost, the spells shown", true, cycleLost, shown},
        {"one channel's 128 frames lost, the spells judged", false, cycleLost, {}},
        {"the right channel inverted, the spells shown", false, inverted, shown},
    };
    for (const auto& c : channelCases) judge(c.name, c.passes, left, c.right, c.limits);
    // A stream that read a stale piece of the program's 100 ms buffer plays 40 ms
    // of what it played 100 ms before (seen through SDL's PipeWire driver beside a
    // compile, after its stream and the program's worker had both stalled for
    // about 90 ms): in the held note it keeps the level, in the release it is a
    // step back up the fade, and either way it is the machine's stall, which
    // passes. A worker that writes each half of its buffer late, stall or none,
    // plays such a piece at every half, which fails.
    const auto playedAgain = [&](std::vector<int16_t> v, double seconds, double ms) {
        const size_t from = static_cast<size_t>(at(seconds, sampleRate)), back = static_cast<size_t>(0.1 * sampleRate);
        for (size_t i = from; i < from + static_cast<size_t>(ms / 1000 * sampleRate); ++i) v[i] = v[i - back];
        return v;
    };
    // PipeWire's short cycle run dry again and again for 160 ms of the release
    // (27 frames lost every 16 ms): one long spell, across which the fade fell
    // as played.
    std::vector<int16_t> jumpyRelease = left;
    for (int k = 0; k < 10; ++k)
        jumpyRelease.erase(jumpyRelease.begin() + at(2.8 + 0.016 * k, sampleRate),
                           jumpyRelease.begin() + at(2.8 + 0.016 * k, sampleRate) + 27);
    std::vector<int16_t> lateEveryHalf = left;
    for (double t = 0.4; t < 3.6; t += 0.05) lateEveryHalf = playedAgain(lateEveryHalf, t, 10);
    const struct {
        const char* name;
        bool passes;
        std::vector<int16_t> take;
        ServerTakeLimits limits;
    } replayCases[] = {
        {"40 ms played again from 100 ms before in the held note, the spells shown", true, playedAgain(left, 1.2, 40), shown},
        {"40 ms played again from 100 ms before in the release, the spells shown", true, playedAgain(left, 2.8, 40), shown},
        {"40 ms played again from 100 ms before in the release, the spells judged", true, playedAgain(left, 2.8, 40), {}},
        {"10 ms played again from 100 ms before at every half, the spells shown", false, lateEveryHalf, shown},
        {"frames lost every 16 ms for 160 ms of the release, the spells shown", true, jumpyRelease, shown},
    };
    for (const auto& c : replayCases) judge(c.name, c.passes, c.take, c.take, c.limits);
    std::printf("%zu fixtures, %d judged wrong\n", cases.size() + std::size(channelCases) + std::size(replayCases), wrong);
    return wrong ? 1 : 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--watch-stalls") return watchStalls(argv[2]);
    if (argc > 2 && std::string(argv[1]) == "--rate") {
        sampleRate = std::atof(argv[2]);
        windowFrames = static_cast<size_t>(sampleRate / 100);
        argc -= 2;
        argv += 2;
    }
    double pitchWithin = 1.0;
    if (argc > 2 && std::string(argv[1]) == "--pitch-within") {
        pitchWithin = std::atof(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if (argc == 3 && std::string(argv[1]) == "--wav-sizes") {
        const std::vector<char> bytes = readBytes(argv[2]);
        const WavLayout w = wavLayout(bytes);
        if (!w.wav || w.bits != 16 || w.channels < 1) {
            std::printf("FAIL not a 16-bit PCM WAV file (%zu bytes)\n", bytes.size());
            return 1;
        }
        const size_t frames = w.dataSize / (2 * static_cast<size_t>(w.channels));
        std::printf("%d Hz, %d channel(s), %zu frames, %.3f s, %zu bytes\n", w.rate, w.channels, frames,
                    static_cast<double>(frames) / w.rate, bytes.size());
        int failures = 0;
        if (w.riffSize != bytes.size() - 8) {
            std::printf("FAIL the RIFF size is %u, the file holds %zu after it\n", w.riffSize, bytes.size() - 8);
            ++failures;
        }
        if (w.dataAt + w.dataSize != bytes.size()) {
            std::printf("FAIL the data size is %u, the file holds %zu after its header\n", w.dataSize,
                        bytes.size() - w.dataAt);
            ++failures;
        }
        return failures ? 1 : 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--gaps") {
        const std::vector<int16_t> left = read(argv[2]).left;
        size_t onset = 0;
        while (onset < left.size() && std::abs(int{left[onset]}) < 20) ++onset;
        const int gaps = countGaps(left, std::atof(argv[3]));
        std::printf("%.1f s recorded, onset at %.4f s, %d gaps\n", left.size() / sampleRate, onset / sampleRate, gaps);
        return gaps ? 1 : 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--breaks") {
        listBreaks(read(argv[2]).left, std::atof(argv[3]));
        return 0;
    }
    const bool steadyPitch = argc > 1 && std::string(argv[1]) == "--steady-pitch";
    if (steadyPitch) {
        --argc;
        ++argv;
    }
    if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--wait")
        return waitForLevel(argv[2], std::atof(argv[3]), std::atof(argv[4]), argc == 6 ? std::atof(argv[5]) : 30.0,
                            steadyPitch);
    if (argc == 4 && std::string(argv[1]) == "--onsets") {
        const std::vector<int16_t> left = read(argv[2]).left;
        std::vector<double> delays;
        std::stringstream frames(argv[3]);
        for (std::string item; std::getline(frames, item, ',');) {
            size_t i = static_cast<size_t>(std::atoll(item.c_str()));
            while (i < left.size() && std::abs(int{left[i]}) < 20) ++i;
            if (i == left.size()) continue;
            delays.push_back((i - std::atof(item.c_str())) / sampleRate * 1000);
            std::printf("onset %.1f ms after the press\n", delays.back());
        }
        if (delays.empty()) return 1;
        std::sort(delays.begin(), delays.end());
        std::printf("median %.1f ms, min %.1f ms, max %.1f ms over %zu presses\n", delays[delays.size() / 2],
                    delays.front(), delays.back(), delays.size());
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--fixtures") return runFixtures();
    ServerTakeLimits limits;
    if (argc > 1 && std::string(argv[1]) == "--spells-shown") {
        limits.judged = false;
        --argc;
        ++argv;
    }
    if (argc == 7 && std::string(argv[1]) == "--through-server") {
        const auto [left, right] = read(argv[2]);
        return analyseServerTake(left, right, std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]),
                                 std::atof(argv[6]), pitchWithin, limits) ? 1 : 0;
    }
    if (argc == 5 && std::string(argv[1]) == "--held-note")
        return analyseHeldNote(read(argv[2]).left, std::atof(argv[3]), std::atof(argv[4]), pitchWithin);
    if (argc == 3 && std::string(argv[1]) == "--dropouts") {
        const std::vector<int16_t> left = read(argv[2]).left;
        const int dropouts = countDropouts(left);
        std::printf("%.1f s recorded, %d dropouts\n", left.size() / sampleRate, dropouts);
        return dropouts ? 1 : 0;
    }
    if (argc != 6) {
        std::fprintf(stderr, "usage: take_analysis [--rate HZ] FILE FREQUENCY LEVELS ATTACK_S RELEASE_S\n");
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
    if (std::abs(frequency) < 1 || frames < sampleRate) fail("nothing recorded");

    for (size_t i = 0; i < frames; ++i)
        if (left[i] != right[i]) {
            fail("the channels differ at frame " + std::to_string(i));
            break;
        }

    // The envelope: each window's peak.
    std::vector<double> envelope;
    for (size_t w = 0; (w + 1) * windowFrames <= frames; ++w) {
        int peak = 0;
        for (size_t i = w * windowFrames; i < (w + 1) * windowFrames; ++i) peak = std::max(peak, std::abs(int{left[i]}));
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
            const size_t from = w * windowFrames, to = end * windowFrames;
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
        std::printf("%7.3f s .. %7.3f s  level %7.1f  pitch %8.3f Hz\n", s.from / sampleRate, s.to / sampleRate, s.level,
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
            if (want > 0 && std::abs(s.frequency - frequency) > pitchWithin)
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
            const double measured = rampSeconds(left, stretches[i - 1].to - 2 * windowFrames, stretches[i - 1].level, 0.0);
            std::printf("release %.4f s (expected %.4f s)\n", measured, release);
            if (std::abs(measured - release) > 0.1 * release) fail("release");
            break;
        }
    }
    std::printf(failures ? "take: %d checks failed\n" : "take: as played\n", failures);
    return failures ? 1 : 0;
}
