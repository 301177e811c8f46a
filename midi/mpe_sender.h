#pragma once
// Turns what the voices' controls are now into the MIDI messages that play them
// on another instrument, and remembers what it sent, so that each change is sent
// once and nothing that has not changed is sent again. Window thread only; the
// sink is called on that thread, as the messages are made.
//
// MPE (lower zone): manager channel 1, voice 1, 2, 3 on member channels 2, 3, 4,
// each with its own note and pitch bend. Single: voice 1 alone on channel 1, for
// instruments without MPE. Standard library only.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace midi {

enum class MidiMode { Mpe, Single };

// The controls of one voice as the window thread last wrote them.
struct VoiceControls {
    double radius = 0.0;  // px; the pitch is 440 x 2^(radius/144) Hz
    bool gate = false;
    bool enabled = false;
    double volume = 0.0;  // 0 ... 1
};
inline constexpr int kMidiVoices = 3;
using VoiceControlsSnapshot = std::array<VoiceControls, kMidiVoices>;

// One complete MIDI message (2 or 3 bytes).
using MessageSink = std::function<void(std::span<const uint8_t> message)>;

class MpeSender {
public:
    MpeSender(MidiMode mode, MessageSink sink);

    // The set-up: in MPE the zone's configuration (RPN 6 on the manager
    // channel), then per used channel its bend range (RPN 0, 48 semitones) and
    // its volume (CC 7). Sent when the output opens and again before a note
    // starts while none sounds, so an instrument connected meanwhile, or one
    // that forgot its range on a change of preset, plays the next phrase right.
    void start(const VoiceControlsSnapshot& now);

    // Sends what changed since the last call: note-offs for voices whose gate
    // closed or whose box was switched off; channel volume; for sounding voices
    // the bend to the new pitch, or a new note when the pitch left the bend's
    // reach; for voices that start, their bend and then their note-on.
    void update(const VoiceControlsSnapshot& now);

    // Note-offs for every note still sounding (the program is ending).
    void stop();

private:
    struct Channel {
        uint8_t number = 0;  // 0 ... 15, as in the status byte
        bool sounding = false;
        int note = 0;
        int bend = kUnknown;    // as the receiver last heard it
        int volume = kUnknown;  // CC 7, as the receiver last heard it
    };
    static constexpr int kUnknown = -1;

    int voiceCount() const;
    void sendSetUp(const VoiceControlsSnapshot& now);
    void sendRpn(uint8_t channel, uint8_t parameter, uint8_t msb, int lsb = kUnknown);
    void sendVolume(Channel& c, double volume);
    void sendBend(Channel& c, int bend);
    void noteOn(Channel& c, int note, double volume);
    void noteOff(Channel& c);
    void send(uint8_t kind, uint8_t channel, uint8_t data1, uint8_t data2);

    MidiMode mode_;
    MessageSink sink_;
    std::array<Channel, kMidiVoices> channels_{};
};

}  // namespace midi
