#include <gtest/gtest.h>

#include <vector>

#include "midi/mpe_sender.h"

namespace {

using namespace midi;
using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;

// The set-up as the standard writes it, for the members' volumes given.
Messages mpeSetUp(int v1, int v2, int v3)
{
    Messages m = {{0xB0, 101, 0}, {0xB0, 100, 6}, {0xB0, 6, 3}};
    const int volumes[] = {v1, v2, v3};
    for (uint8_t c = 1; c <= 3; ++c) {
        m.insert(m.end(), {{uint8_t(0xB0 | c), 101, 0}, {uint8_t(0xB0 | c), 100, 0}, {uint8_t(0xB0 | c), 6, 48},
                           {uint8_t(0xB0 | c), 38, 0}, {uint8_t(0xB0 | c), 7, uint8_t(volumes[c - 1])}});
    }
    return m;
}
Bytes bend(uint8_t channel, int value) { return {uint8_t(0xE0 | channel), uint8_t(value & 0x7F), uint8_t(value >> 7)}; }

class MpeSenderTest : public ::testing::Test {
protected:
    MpeSender make(MidiMode mode)
    {
        return MpeSender(mode, [this](std::span<const uint8_t> m) { sent.emplace_back(m.begin(), m.end()); });
    }
    // What was sent since the last look.
    Messages take() { return std::exchange(sent, {}); }

    static VoiceControlsSnapshot voices(double radius, bool gate, double volume = 1.0)
    {
        VoiceControlsSnapshot s;
        for (VoiceControls& v : s) v = {radius, gate, true, volume};
        return s;
    }

    Messages sent;
};

TEST_F(MpeSenderTest, StartSendsTheSetUpAndNothingMoreUntilSomethingChanges)
{
    MpeSender sender = make(MidiMode::Mpe);
    VoiceControlsSnapshot now = voices(100.0, false);
    now[1].volume = now[2].volume = 1.0 / 3.0;
    sender.start(now);
    EXPECT_EQ(take(), mpeSetUp(127, 42, 42));
    sender.update(now);
    sender.update(now);
    EXPECT_EQ(take(), Messages{});
    // Pointer moves with the gates closed sound nothing.
    now[0].radius = now[1].radius = now[2].radius = 144.0;
    sender.update(now);
    EXPECT_EQ(take(), Messages{});
}

TEST_F(MpeSenderTest, APhraseBendsBeforeEachNoteAndSendsEachChangeOnce)
{
    MpeSender sender = make(MidiMode::Mpe);
    VoiceControlsSnapshot now = voices(100.0, false);
    sender.start(now);
    take();

    now = voices(100.0, true);
    now[2].enabled = false;  // an unticked voice stays silent
    sender.update(now);
    Messages expected = mpeSetUp(127, 127, 127);
    expected.insert(expected.end(), {bend(1, 8249), {0x91, 77, 127}, bend(2, 8249), {0x92, 77, 127}});
    EXPECT_EQ(take(), expected);

    // Only the voice whose pitch moved, once.
    now[1].radius = 194.25;
    sender.update(now);
    sender.update(now);
    EXPECT_EQ(take(), (Messages{bend(2, 9589)}));
    // A move smaller than half a step changes no bend.
    now[1].radius = 194.25 + 0.01;
    sender.update(now);
    EXPECT_EQ(take(), Messages{});

    // The volume, on its channel, once; the note goes on.
    now[0].volume = 0.5;
    sender.update(now);
    sender.update(now);
    EXPECT_EQ(take(), (Messages{{0xB1, 7, 64}}));

    // The box of a sounding voice: off is its note-off; on again, it starts
    // afresh on the note nearest its pitch (85.19).
    now[1].enabled = false;
    sender.update(now);
    EXPECT_EQ(take(), (Messages{{0x82, 77, 64}}));
    now[1].enabled = true;
    sender.update(now);
    EXPECT_EQ(take(), (Messages{bend(2, 8224), {0x92, 85, 127}}));

    // Gates closed: note-offs, and nothing for the voice that was not sounding.
    now[0].gate = now[1].gate = now[2].gate = false;
    sender.update(now);
    sender.update(now);
    EXPECT_EQ(take(), (Messages{{0x81, 77, 64}, {0x82, 85, 64}}));
    sender.stop();
    EXPECT_EQ(take(), Messages{});
}

// A pitch beyond the note's reach ends the note and starts the nearest one,
// bend first; further moves bend the new note.
TEST_F(MpeSenderTest, APitchOutOfTheBendsReachRetriggers)
{
    MpeSender sender = make(MidiMode::Mpe);
    VoiceControlsSnapshot now = voices(0.0, true);
    now[1].enabled = now[2].enabled = false;
    sender.start(now);
    sender.update(now);
    take();

    now[0].radius = 12.0 * 47.9;  // 47.9 semitones up: still a bend of note 69
    sender.update(now);
    EXPECT_EQ(take(), (Messages{bend(1, 8192 + 8175)}));
    now[0].radius = 12.0 * 48.5;  // past the reach: note 118 (117.5 away from zero)
    sender.update(now);
    EXPECT_EQ(take(), (Messages{{0x81, 69, 64}, bend(1, 8192 - 85), {0x91, 118, 127}}));
    now[0].radius = 12.0 * 10;  // 39 semitones down from 118: a bend
    sender.update(now);
    EXPECT_EQ(take(), (Messages{bend(1, 8192 - 6656)}));

    // Off the top of the note range: the top note is held and bent as far as it goes.
    now[0].radius = 12.0 * 200;
    sender.update(now);
    EXPECT_EQ(take(), (Messages{{0x81, 118, 64}, bend(1, 16383), {0x91, 127, 127}}));
    now[0].radius = 12.0 * 300;
    sender.update(now);
    EXPECT_EQ(take(), Messages{});
}

// A phrase that starts while nothing sounds is set up again, for a receiver
// connected since; it hears each channel's bend again before its note.
TEST_F(MpeSenderTest, EachPhraseIsSetUpAgain)
{
    MpeSender sender = make(MidiMode::Mpe);
    VoiceControlsSnapshot now = voices(0.0, true, 0.0);
    sender.start(now);
    sender.update(now);
    now = voices(0.0, false, 0.0);
    sender.update(now);
    take();

    now = voices(0.0, true, 0.0);
    sender.update(now);
    Messages expected = mpeSetUp(0, 0, 0);
    for (uint8_t c = 1; c <= 3; ++c) expected.insert(expected.end(), {bend(c, 8192), {uint8_t(0x90 | c), 69, 1}});
    EXPECT_EQ(take(), expected);  // volume 0 still sounds a note-on, velocity 1
}

TEST_F(MpeSenderTest, TheEndSendsNoteOffsForWhatStillSounds)
{
    MpeSender sender = make(MidiMode::Mpe);
    VoiceControlsSnapshot now = voices(0.0, true);
    now[1].enabled = false;
    sender.start(now);
    sender.update(now);
    take();
    sender.stop();
    EXPECT_EQ(take(), (Messages{{0x81, 69, 64}, {0x83, 69, 64}}));
    sender.stop();
    EXPECT_EQ(take(), Messages{});
}

// Single: voice 1 alone on channel 1, with the bend range and no MPE message.
TEST_F(MpeSenderTest, SingleModePlaysVoiceOneOnChannelOne)
{
    MpeSender sender = make(MidiMode::Single);
    VoiceControlsSnapshot now = voices(0.0, false, 0.5);
    sender.start(now);
    const Messages setUp = {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 48}, {0xB0, 38, 0}, {0xB0, 7, 64}};
    EXPECT_EQ(take(), setUp);

    now = voices(100.0, true, 0.5);
    sender.update(now);
    Messages expected = setUp;
    expected.insert(expected.end(), {bend(0, 8249), {0x90, 77, 64}});
    EXPECT_EQ(take(), expected);
    now[1].radius = now[2].radius = 300.0;  // the other voices play no part
    now[1].volume = 0.1;
    now[2].enabled = false;
    sender.update(now);
    EXPECT_EQ(take(), Messages{});
    now[0].radius = 144.0;
    sender.update(now);
    now[0].gate = false;
    sender.update(now);
    EXPECT_EQ(take(), (Messages{bend(0, 8875), {0x80, 77, 64}}));
}

}  // namespace
