// Checks the MIDI that tests/e2e/midi_out.sh captured from the real program
// while it played its scripted gesture, against a plain reading of the pad's
// formulas: press at radius 100 (325, 225), move to radius 144 (225, 81), the
// same move back with Shift held (325, 225), voice 3's box switched off with the
// gates left open, back to (225, 81), a press and release on the pad.
//
// Expected, exactly and in this order: the set-up (the MPE configuration on
// channel 1, then per member channel 2-4 its bend range, 48 semitones, and its
// volume); per voice its bend, then its note-on; a bend per voice whose pitch
// moved; note-offs; nothing after. A note is the nearest to 440 x 2^(r/144) and
// note plus bend lie within one bend step (96/16384 semitone) of it.
// Before the set-up only what the program sent when it started may show (the
// capture connects while that goes out, so any tail of it).
//
// usage: mpe_take_check CAPTURE (lines "MICROSECONDS B1 B2 B3", hex bytes)

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Message {
    unsigned long long time = 0;
    std::vector<int> bytes;
};

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "FAIL %s\n", why.c_str());
    std::exit(1);
}

std::string hex(const std::vector<int>& bytes)
{
    std::string text;
    char b[4];
    for (int v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        text += (text.empty() ? "" : " ") + std::string(b);
    }
    return text;
}

// The panel's values after the first paint.
constexpr double kDepth2 = 0.67, kDepth3 = 0.40;
constexpr double kVolumes[3] = {1.0, 0.33, 0.33};
constexpr double kStepSemitones = 96.0 / 16384.0;

struct Radii {
    double r[3];
};
double heldRadius = 0.0;
Radii radiiAt(int x, int y, bool shift)
{
    const int dx = x - 225, dy = 225 - y;
    const double theta = std::atan2(dy, dx);
    double r1 = std::hypot(dx, dy);
    if (shift)
        r1 = heldRadius;
    else
        heldRadius = r1;
    return {{r1, std::sin(theta) * kDepth2 * 75.0 + r1, std::sin(2.0 * theta) * kDepth3 * 75.0 + r1}};
}

std::vector<std::vector<int>> setUp(const double volumes[3])
{
    std::vector<std::vector<int>> m = {{0xB0, 101, 0}, {0xB0, 100, 6}, {0xB0, 6, 3}};
    for (int c = 1; c <= 3; ++c) {
        for (const std::vector<int>& rpn : std::vector<std::vector<int>>{{101, 0}, {100, 0}, {6, 48}, {38, 0}})
            m.push_back({0xB0 | c, rpn[0], rpn[1]});
        m.push_back({0xB0 | c, 7, static_cast<int>(std::lround(volumes[c - 1] * 127))});
    }
    return m;
}

class Reader {
public:
    Reader(const std::vector<Message>& m, size_t from) : messages_(m), at_(from) {}

    const Message& take(const std::string& what)
    {
        if (at_ >= messages_.size()) fail("ended before " + what);
        return messages_[at_++];
    }
    void expect(const std::vector<int>& bytes, const std::string& what)
    {
        const Message& m = take(what);
        if (m.bytes != bytes) fail(what + ": " + hex(m.bytes) + ", not " + hex(bytes));
    }
    // A bend on the voice's channel to within one step of the radius's pitch.
    void expectBend(int voice, double radius, const std::string& what)
    {
        const Message& m = take(what);
        if (m.bytes.size() != 3 || m.bytes[0] != (0xE0 | (voice + 1)))
            fail(what + ": " + hex(m.bytes) + ", not a bend on channel " + std::to_string(voice + 2));
        bend_[voice] = m.bytes[1] | (m.bytes[2] << 7);
        target_[voice] = radius;
        if (sounding_[voice]) checkPitch(voice, what);
    }
    void expectNoteOn(int voice, const std::string& what)
    {
        const Message& m = take(what);
        if (m.bytes.size() != 3 || m.bytes[0] != (0x90 | (voice + 1)))
            fail(what + ": " + hex(m.bytes) + ", not a note-on on channel " + std::to_string(voice + 2));
        note_[voice] = m.bytes[1];
        sounding_[voice] = true;
        const double wanted = 69.0 + target_[voice] / 12.0;
        if (std::fabs(note_[voice] - wanted) > 0.5) fail(what + ": note " + std::to_string(note_[voice]) + " is not the nearest");
        const int velocity = static_cast<int>(std::lround(kVolumes[voice] * 127));
        if (m.bytes[2] != velocity) fail(what + ": velocity " + std::to_string(m.bytes[2]) + ", not " + std::to_string(velocity));
        checkPitch(voice, what);
    }
    void expectNoteOff(int voice, const std::string& what)
    {
        expect({0x80 | (voice + 1), note_[voice], 64}, what);
        sounding_[voice] = false;
    }
    bool sounding(int voice) const { return sounding_[voice]; }
    size_t at() const { return at_; }

private:
    void checkPitch(int voice, const std::string& what)
    {
        const double sent = note_[voice] - 69 + (bend_[voice] - 8192) * kStepSemitones;
        const double wanted = target_[voice] / 12.0;
        if (std::fabs(sent - wanted) > kStepSemitones)
            fail(what + ": plays " + std::to_string(440.0 * std::pow(2.0, sent / 12.0)) + " Hz for " +
                 std::to_string(440.0 * std::pow(2.0, target_[voice] / 144.0)) + " Hz");
    }

    const std::vector<Message>& messages_;
    size_t at_;
    int note_[3] = {}, bend_[3] = {};
    double target_[3] = {};
    bool sounding_[3] = {};
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) fail("usage: mpe_take_check CAPTURE");
    std::ifstream file(argv[1]);
    std::vector<Message> messages;
    for (std::string line; std::getline(file, line);) {
        std::istringstream in(line);
        Message m;
        in >> m.time;
        for (std::string byte; in >> byte;) m.bytes.push_back(std::stoi(byte, nullptr, 16));
        messages.push_back(m);
    }

    // Where the phrase's set-up starts: after the tail of what start-up sent.
    const double startVolumes[3] = {1.0, 1.0, 1.0};
    std::vector<std::vector<int>> started = setUp(startVolumes);
    started.push_back({0xB2, 7, 42});  // the panel's volumes, set as the dialog initialises
    started.push_back({0xB3, 7, 42});
    const std::vector<std::vector<int>> phraseSetUp = setUp(kVolumes);
    const auto setUpAt = [&](size_t i) {
        if (messages.size() - i < phraseSetUp.size()) return false;
        for (size_t k = 0; k < phraseSetUp.size(); ++k)
            if (messages[i + k].bytes != phraseSetUp[k]) return false;
        return true;
    };
    size_t first = 0;
    while (first < messages.size() && !setUpAt(first)) ++first;
    if (first > started.size()) fail("no set-up after what start-up sends");
    for (size_t i = 0; i < first; ++i)
        if (messages[i].bytes != started[started.size() - first + i])
            fail("before the set-up: " + hex(messages[i].bytes) + ", not the tail of what start-up sends");

    Reader r(messages, first);
    for (const std::vector<int>& m : phraseSetUp) r.expect(m, "the set-up");

    Radii at = radiiAt(325, 225, false);
    for (int v = 0; v < 3; ++v) {
        r.expectBend(v, at.r[v], "the press: voice " + std::to_string(v + 1) + "'s bend");
        r.expectNoteOn(v, "the press: voice " + std::to_string(v + 1) + "'s note");
    }
    // A bend for each sounding voice whose pitch moved, in voice order.
    const auto moveTo = [&](int x, int y, bool shift, const std::string& what) {
        const Radii next = radiiAt(x, y, shift);
        for (int v = 0; v < 3; ++v) {
            const bool moved = std::fabs(next.r[v] - at.r[v]) / 12.0 > kStepSemitones;
            if (r.sounding(v) && moved) r.expectBend(v, next.r[v], what + ": voice " + std::to_string(v + 1));
        }
        at = next;
    };
    moveTo(225, 81, false, "the move to radius 144");
    moveTo(325, 225, true, "the move with Shift");
    if (at.r[0] != 144.0) fail("the reading of the Shift hold is wrong");
    r.expectNoteOff(2, "voice 3's box switched off");
    moveTo(225, 81, false, "the move back");
    r.expectNoteOff(0, "the release: voice 1");
    r.expectNoteOff(1, "the release: voice 2");
    if (r.at() != messages.size()) fail("after the release: " + hex(messages[r.at()].bytes));

    // The sequence, as a person reads it.
    const unsigned long long t0 = messages[first].time;
    for (size_t i = first; i < messages.size(); ++i)
        std::printf("%+9.3f ms  %s\n", (messages[i].time - t0) / 1000.0, hex(messages[i].bytes).c_str());
    std::printf("ok: %zu messages from the start-up before the set-up, then %zu exactly as expected\n", first,
                messages.size() - first);
    return 0;
}
