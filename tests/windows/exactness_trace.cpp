// The exact core's results for one scripted take, written on one system and
// compared bit for bit on another: the Linux build (glibc) writes them, the
// Windows build (the MinGW-w64 runtime's mathematics) reads and compares. Also
// the mathematics functions the formulas call, each on arguments of the kind
// the program gives it, so that a difference in the program's results can be
// traced to the function that made it.
//
// usage: exactness_trace --write FILE
//        exactness_trace --compare FILE
//   --compare prints, per function and per part of the program, how many
//   results differ and by how many units in the last place, and exits 1 when
//   the pad or the blocks differ where no function differs, the title where the
//   blocks do not, or the number text at all (it calls none of them).
// Standard library only.

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "synth/block_renderer.h"
#include "voice/pitch_pad.h"
#include "voice/voice_table.h"
#include "window/number_text.h"

namespace {

std::string hex(double v)
{
    char text[20];
    std::snprintf(text, sizeof text, "%016" PRIx64, std::bit_cast<uint64_t>(v));
    return text;
}

double fromHex(const std::string& text) { return std::bit_cast<double>(std::stoull(text, nullptr, 16)); }

// Units in the last place between two doubles of the same sign.
uint64_t ulps(double a, double b)
{
    const auto x = std::bit_cast<int64_t>(a), y = std::bit_cast<int64_t>(b);
    if ((x < 0) != (y < 0)) return a == b ? 0 : UINT64_MAX;
    return static_cast<uint64_t>(x > y ? x - y : y - x);
}

// Uniform in [low, high), the same on every system (the distributions of the
// standard library may differ between its implementations; the engine does not).
struct Uniform {
    std::mt19937_64 engine{20261215};
    double operator()(double low, double high) { return low + (high - low) * ((engine() >> 11) * 0x1p-53); }
};

// One line per record: a part's name, then tokens.
using Lines = std::vector<std::string>;

void add(Lines& lines, const std::string& part, const std::vector<std::string>& tokens)
{
    std::string line = part;
    for (const std::string& t : tokens) line += " " + t;
    lines.push_back(line);
}

void resetVoices()
{
    for (Voice& v : voiceTable) {
        std::destroy_at(&v);
        std::construct_at(&v);
    }
    heldRadius = kNoHeldRadius;
}

std::vector<std::string> voiceState(bool oscillator)
{
    std::vector<std::string> tokens;
    for (const Voice& v : voiceTable) {
        if (oscillator) {
            for (const auto* f : {&v.frequency, &v.time, &v.phase, &v.frequencyStep, &v.envelope})
                tokens.push_back(hex(f->load()));
        } else {
            tokens.push_back(hex(v.angle.load()));
            tokens.push_back(hex(v.radius.load()));
            for (const auto* f : {&v.padX, &v.padY, &v.offsetX, &v.offsetY}) tokens.push_back(std::to_string(f->load()));
        }
    }
    return tokens;
}

// The pointer over the whole pad (every 9th pixel both ways, and the Shift
// hold), then a take: a note held while the pointer moves, released, and let
// ring; its title texts; and the number text on values the panel shows.
Lines programResults()
{
    Lines lines;
    resetVoices();
    voiceTable[1].depth = 2.0 / 3.0;
    voiceTable[2].depth = 0.4;
    for (int y = -4; y <= 450; y += 9)
        for (int x = -4; x <= 450; x += 9) {
            applyPointer(x, y, (x + y) % 5 == 0);
            add(lines, "pad", voiceState(false));
        }

    resetVoices();
    voiceTable[1].volume = voiceTable[2].volume = 1.0 / 3.0;
    const int moves[][2] = {{325, 225}, {125, 225}, {300, 150}, {40, 410}, {225, 225}, {449, 3}};
    int16_t block[kBlockSamples];
    for (int b = 0; b < 60; ++b) {
        if (b % 8 == 0) applyPointer(moves[b / 8 % 6][0], moves[b / 8 % 6][1], false);
        for (Voice& v : voiceTable) v.gate = b < 40 ? 1 : 0;
        renderBlock(voiceTable, block, kBlockSamples);
        std::vector<std::string> tokens = voiceState(true);
        for (int16_t s : block) tokens.push_back(std::to_string(s));
        add(lines, "block", tokens);
        add(lines, "title", {formatFixed2(voiceTable[0].frequency.load())});
    }

    // The same note hours into the oscillator's time (20 000 s, just short of
    // its fold), where the phases are some 10^8.
    for (Voice& v : voiceTable) v.time = 20000.0;
    for (int b = 0; b < 20; ++b) {
        if (b % 8 == 0) applyPointer(moves[b / 8 % 6][0], moves[b / 8 % 6][1], false);
        for (Voice& v : voiceTable) v.gate = 1;
        renderBlock(voiceTable, block, kBlockSamples);
        std::vector<std::string> tokens = voiceState(true);
        for (int16_t s : block) tokens.push_back(std::to_string(s));
        add(lines, "block@late", tokens);
    }

    Uniform uniform;
    for (int i = 0; i < 3000; ++i) {
        const double v = i % 2 ? uniform(0.0, 2.1) : uniform(-5000.0, 5000.0);
        const std::string shown = formatFixed2(v);
        add(lines, "number", {hex(v), shown, hex(scanDecimal(shown.c_str()))});
    }
    return lines;
}

using Function = double (*)(double, double);
struct MathFunction {
    const char* name;
    Function f;
};
const MathFunction kFunctions[] = {
    {"sin", [](double x, double) { return std::sin(x); }},
    {"cos", [](double x, double) { return std::cos(x); }},
    {"atan2", [](double y, double x) { return std::atan2(y, x); }},
    {"hypot", [](double x, double y) { return std::hypot(x, y); }},
    {"pow", [](double x, double y) { return std::pow(x, y); }},
    {"fmod", [](double x, double y) { return std::fmod(x, y); }},
};

// A record's function: its name up to the class of its arguments ("sin@angle").
std::string functionOf(const std::string& name) { return name.substr(0, name.find('@')); }

bool isFunctionRecord(const std::string& line)
{
    const std::string name = functionOf(line.substr(0, line.find(' ')));
    return std::any_of(std::begin(kFunctions), std::end(kFunctions), [&](const MathFunction& m) { return name == m.name; });
}

// Arguments of the kind the formulas pass: the renderer's phases, small and
// after hours of oscillator time; the pad's angles; its integer offsets; the
// pitch's powers of two; the time's fold.
Lines mathArguments()
{
    Uniform uniform;
    Lines lines;
    const auto put = [&lines](const char* name, double x, double y) { add(lines, name, {hex(x), hex(y)}); };
    // A phase is oscillator time x frequency x two pi: under 10^5 for the first
    // half minute of a note near 440 Hz, up to 7 x 10^8 before the time folds.
    for (int i = 0; i < 10000; ++i) put("sin@phase<1e5", uniform(0.0, 1.0e5), 0.0);
    for (int i = 0; i < 10000; ++i) put("sin@phase<1e7", uniform(1.0e5, 1.0e7), 0.0);
    for (int i = 0; i < 10000; ++i) put("sin@phase<7e8", uniform(1.0e7, 7.0e8), 0.0);
    for (int i = 0; i < 5000; ++i) {
        const double angle = uniform(-M_PI, M_PI);
        put("sin@angle", angle, 0.0);
        put("cos@angle", angle, 0.0);
        put("sin@angle", 2.0 * angle, 0.0);
    }
    for (int dy = -225; dy <= 225; dy += 3)
        for (int dx = -225; dx <= 225; dx += 3) {
            put("atan2", dy, dx);
            put("hypot", dx, dy);
        }
    for (int i = 0; i < 5000; ++i) put("pow", 2.0, uniform(-500.0, 800.0) * (1.0 / 144.0));
    for (int i = 0; i < 3000; ++i) put("fmod", uniform(30000.0, 30000.01), 1.0 / uniform(100.0, 8000.0));
    return lines;
}

Lines withResults(const Lines& arguments)
{
    Lines lines;
    for (const std::string& line : arguments) {
        std::istringstream in(line);
        std::string name, x, y;
        in >> name >> x >> y;
        for (const MathFunction& m : kFunctions)
            if (functionOf(name) == m.name) lines.push_back(line + " " + hex(m.f(fromHex(x), fromHex(y))));
    }
    return lines;
}

struct Tally {
    int records = 0, differing = 0;
    uint64_t worstUlps = 0;   // doubles
    long long worstUnits = 0;  // integers: pixels, samples
    int unitRecords = 0;       // records whose integers differ
    std::string first;
};

int compare(const Lines& reference)
{
    std::map<std::string, Tally> functions, parts;
    // The functions on glibc's arguments, each result against glibc's.
    Lines arguments;
    Lines program;
    for (const std::string& line : reference) {
        if (isFunctionRecord(line)) arguments.push_back(line.substr(0, line.rfind(' ')));
        else program.push_back(line);
    }
    const Lines ours = withResults(arguments);
    size_t next = 0;
    for (const std::string& line : reference) {
        if (!isFunctionRecord(line)) continue;
        Tally& t = functions[line.substr(0, line.find(' '))];
        ++t.records;
        const std::string& mine = ours[next++];
        if (mine == line) continue;
        ++t.differing;
        const uint64_t u = ulps(fromHex(mine.substr(mine.rfind(' ') + 1)), fromHex(line.substr(line.rfind(' ') + 1)));
        t.worstUlps = std::max(t.worstUlps, u);
        if (t.first.empty()) t.first = "ours " + mine + ", glibc's " + line.substr(line.rfind(' ') + 1);
    }

    const Lines results = programResults();
    if (results.size() != program.size()) {
        std::printf("FAIL the reference holds %zu program records, this build makes %zu\n", program.size(), results.size());
        return 1;
    }
    for (size_t i = 0; i < results.size(); ++i) {
        const std::string name = results[i].substr(0, results[i].find(' '));
        Tally& t = parts[name];
        ++t.records;
        if (results[i] == program[i]) continue;
        ++t.differing;
        // The largest difference among the record's tokens: doubles in ulps,
        // integers (pixels, samples) in units.
        std::istringstream a(results[i]), b(program[i]);
        std::string x, y;
        bool unitsDiffer = false;
        while (a >> x && b >> y) {
            if (x == y) continue;
            if (x.size() == 16 && y.size() == 16)
                t.worstUlps = std::max(t.worstUlps, ulps(fromHex(x), fromHex(y)));
            else if (name != "title" && name != "number")
                t.worstUnits = std::max(t.worstUnits, std::llabs(std::stoll(x) - std::stoll(y))), unitsDiffer = true;
        }
        if (unitsDiffer) ++t.unitRecords;
        if (t.first.empty()) t.first = "record " + std::to_string(t.records);
    }

    bool functionsAgree = true;
    for (const auto& [name, t] : functions) {
        std::printf("%-14s %6d arguments, %5d results differ from glibc's", name.c_str(), t.records, t.differing);
        if (t.differing) std::printf(", by at most %" PRIu64 " ulp (first: %s)", t.worstUlps, t.first.c_str());
        std::printf("\n");
        functionsAgree = functionsAgree && t.differing == 0;
    }
    int failures = 0;
    for (const auto& [name, t] : parts) {
        std::printf("%-14s %6d records, %5d differ", name.c_str(), t.records, t.differing);
        if (t.differing)
            std::printf(" (doubles by at most %" PRIu64 " ulp; in %d, pixels or samples by at most %lld; first: %s)",
                        t.worstUlps, t.unitRecords, t.worstUnits, t.first.c_str());
        std::printf("\n");
        // The number text calls none of the functions; the title shows what the
        // blocks computed; the pad and the blocks call them.
        const bool mayDiffer = name == "number" ? false : name == "title" ? parts["block"].differing > 0 : !functionsAgree;
        if (t.differing && !mayDiffer) {
            std::printf("FAIL %s differs where no function it depends on does\n", name.c_str());
            ++failures;
        }
        // A function's last bit moves a truncated pixel or sample across one
        // integer at most; more would be the program's own arithmetic.
        if (t.worstUnits > 1) {
            std::printf("FAIL %s: a pixel or sample differs by %lld\n", name.c_str(), t.worstUnits);
            ++failures;
        }
    }
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "--write") {
        std::ofstream out(argv[2]);
        for (const Lines& part : {withResults(mathArguments()), programResults()})
            for (const std::string& line : part) out << line << '\n';
        return out ? 0 : 1;
    }
    if (mode == "--compare") {
        std::ifstream in(argv[2]);
        Lines reference;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            reference.push_back(line);
        }
        if (reference.empty()) {
            std::printf("FAIL cannot read %s\n", argv[2]);
            return 1;
        }
        return compare(reference);
    }
    std::fprintf(stderr, "usage: exactness_trace --write FILE | --compare FILE\n");
    return 2;
}
