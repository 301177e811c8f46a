/*
 * Keeps one Channel record per voice and compares each new snapshot against it, so update sends
 * note, bend and volume messages only where the receiver's last known state differs. Every message
 * passes through send, which hands one three-byte message to the sink.
 */
#include "midi/mpe_sender.h"

#include "midi/midi_mapping.h"

namespace midi {
namespace {

// Status bytes without their channel.
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kPitchBend = 0xE0;

// Controllers.
constexpr uint8_t kDataEntry = 6;
constexpr uint8_t kChannelVolume = 7;
constexpr uint8_t kDataEntryFine = 38;
constexpr uint8_t kRpnFine = 100;
constexpr uint8_t kRpnCoarse = 101;

// Registered parameters.
constexpr uint8_t kBendRangeRpn = 0;
constexpr uint8_t kMpeConfigurationRpn = 6;

constexpr uint8_t kManagerChannel = 0;    // channel 1
constexpr uint8_t kFirstMemberChannel = 1;  // channel 2
constexpr uint8_t kSingleChannel = 0;     // channel 1
constexpr uint8_t kReleaseVelocity = 64;  // what the standard asks of a keyboard that does not sense it

}  // namespace

MpeSender::MpeSender(MidiMode mode, MessageSink sink) : mode_(mode), sink_(std::move(sink))
{
    // In MPE, voice v gets member channel index 1 + v (channels 2, 3, 4). In Single, every record
    // gets channel index 0, but only voice 0 is ever used.
    for (int v = 0; v < kMidiVoices; ++v)
        channels_[v].number = mode_ == MidiMode::Mpe ? static_cast<uint8_t>(kFirstMemberChannel + v) : kSingleChannel;
}

int MpeSender::voiceCount() const { return mode_ == MidiMode::Mpe ? kMidiVoices : 1; }

void MpeSender::start(const VoiceControlsSnapshot& now) { sendSetUp(now); }

void MpeSender::update(const VoiceControlsSnapshot& now)
{
    bool anySounding = false;
    bool anyStarting = false;
    for (int v = 0; v < voiceCount(); ++v) {
        const bool wanted = now[v].gate && now[v].enabled;
        anySounding |= channels_[v].sounding;
        anyStarting |= wanted && !channels_[v].sounding;
    }
    // The set-up is re-sent only at the start of a phrase: some voice is starting and none was
    // sounding before this call.
    if (anyStarting && !anySounding) sendSetUp(now);

    for (int v = 0; v < voiceCount(); ++v) {
        Channel& c = channels_[v];
        const VoiceControls& voice = now[v];
        if (c.sounding && !(voice.gate && voice.enabled)) noteOff(c);
        // A silent voice still has its volume sent, so the remembered volume follows the controls
        // while no note plays.
        sendVolume(c, voice.volume);
        if (!(voice.gate && voice.enabled)) continue;

        if (c.sounding) {
            if (const int bend = bendFrom(c.note, voice.radius); bend != kNoBend) {
                sendBend(c, bend);
                continue;
            }
            // Out of the bend's reach: a new note, unless the end note is
            // already playing and can only be bent as far as it goes.
            const NoteAndBend next = startingNote(voice.radius);
            if (next.note == c.note) {
                sendBend(c, next.bend);
                continue;
            }
            // The old note ends here, and control falls through to start the new one.
            noteOff(c);
        }
        const NoteAndBend first = startingNote(voice.radius);
        // The bend goes out before the note-on, so the note starts at its pitch and not at the
        // channel's previous bend.
        sendBend(c, first.bend);
        noteOn(c, first.note, voice.volume);
    }
}

void MpeSender::stop()
{
    for (int v = 0; v < voiceCount(); ++v)
        if (channels_[v].sounding) noteOff(channels_[v]);
}

void MpeSender::sendSetUp(const VoiceControlsSnapshot& now)
{
    if (mode_ == MidiMode::Mpe) sendRpn(kManagerChannel, kMpeConfigurationRpn, kMidiVoices);
    for (int v = 0; v < voiceCount(); ++v) {
        Channel& c = channels_[v];
        sendRpn(c.number, kBendRangeRpn, kBendRangeSemitones, 0);
        // What a newly connected receiver has not heard must be sent again.
        c.bend = c.volume = kUnknown;
        sendVolume(c, now[v].volume);
    }
}

// Parameter number first, then its value: data entry, and its fine part where
// the parameter has one.
void MpeSender::sendRpn(uint8_t channel, uint8_t parameter, uint8_t msb, int lsb)
{
    send(kControlChange, channel, kRpnCoarse, 0);
    send(kControlChange, channel, kRpnFine, parameter);
    send(kControlChange, channel, kDataEntry, msb);
    // With lsb left at kUnknown, as for the MPE configuration, only the coarse data byte goes out;
    // the bend range sends 0 as its fine part.
    if (lsb != kUnknown) send(kControlChange, channel, kDataEntryFine, static_cast<uint8_t>(lsb));
}

void MpeSender::sendVolume(Channel& c, double volume)
{
    const int value = channelVolumeFrom(volume);
    if (value == c.volume) return;
    c.volume = value;
    send(kControlChange, c.number, kChannelVolume, static_cast<uint8_t>(value));
}

void MpeSender::sendBend(Channel& c, int bend)
{
    if (bend == c.bend) return;
    c.bend = bend;
    // The 14-bit bend goes as its low 7 bits, then its high 7 bits: 8192 gives data bytes 0x00 and
    // 0x40.
    send(kPitchBend, c.number, static_cast<uint8_t>(bend & 0x7F), static_cast<uint8_t>(bend >> 7));
}

void MpeSender::noteOn(Channel& c, int note, double volume)
{
    c.sounding = true;
    // The note is remembered so that noteOff and the next bendFrom work from the note that is
    // sounding.
    c.note = note;
    send(kNoteOn, c.number, static_cast<uint8_t>(note), static_cast<uint8_t>(velocityFrom(volume)));
}

void MpeSender::noteOff(Channel& c)
{
    c.sounding = false;
    send(kNoteOff, c.number, static_cast<uint8_t>(c.note), kReleaseVelocity);
}

void MpeSender::send(uint8_t kind, uint8_t channel, uint8_t data1, uint8_t data2)
{
    // The channel is ORed into the status byte: a note-on for channel index 2 becomes 0x92.
    const uint8_t message[] = {static_cast<uint8_t>(kind | channel), data1, data2};
    sink_(message);
}

}  // namespace midi
