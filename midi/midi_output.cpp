/*
 * Connects the voice table to a MIDI port. startMidiOutput opens an RtMidi port and wraps it in an
 * output whose MpeSender sends the set-up when it is constructed. Each sendChanges call then reads
 * every voice's controls from the table and sends only what changed, and destruction ends the
 * notes still sounding.
 */
#include "midi/midi_output.h"

#include <cerrno>
#include <string>

#include "midi/mpe_sender.h"
#include "midi/rtmidi_port.h"
#include "voice/voice_table.h"

namespace midi {
namespace {

// readVoiceTable fills every element of the snapshot only because the two voice counts are equal.
static_assert(kMidiVoices == kVoiceCount);

// The controls' side of the voice table, which the window thread writes: read on
// that thread, it is exactly what the handlers have just written.
VoiceControlsSnapshot readVoiceTable()
{
    VoiceControlsSnapshot now;
    for (int v = 0; v < kVoiceCount; ++v) {
        const Voice& voice = voiceTable[v];
        now[v] = {.radius = voice.radius.load(kRelaxed),
                  .gate = voice.gate.load(kRelaxed) != 0,
                  .enabled = voice.enabled.load(kRelaxed) != 0,
                  .volume = voice.volume.load(kRelaxed)};
    }
    return now;
}

class VoiceTableOutput final : public MidiOutput {
public:
    // port_ is declared before sender_, so the port exists before the sink can first be called,
    // and sender_ (with its closing note-offs) is destroyed first.
    VoiceTableOutput(MidiMode mode, std::unique_ptr<RtMidiPort> port)
        : port_(std::move(port)), sender_(mode, [this](std::span<const uint8_t> m) { port_->send(m); })
    {
        sender_.start(readVoiceTable());
    }
    ~VoiceTableOutput() override { sender_.stop(); }

    void sendChanges() override { sender_.update(readVoiceTable()); }

private:
    std::unique_ptr<RtMidiPort> port_;
    MpeSender sender_;
};

}  // namespace

std::unique_ptr<MidiOutput> startMidiOutput(std::string_view mode, std::string_view api)
{
    std::string error;
    std::unique_ptr<RtMidiPort> port = RtMidiPort::open(api, error);
    if (!port) {
        std::fprintf(stderr, "%s: no MIDI output: %s\n", program_invocation_short_name, error.c_str());
        return nullptr;
    }
    // Any mode other than kSingleMode, including an empty one, gives MPE.
    return std::make_unique<VoiceTableOutput>(mode == kSingleMode ? MidiMode::Single : MidiMode::Mpe,
                                              std::move(port));
}

int listMidiPorts(std::string_view api, std::FILE* out)
{
    const bool answered = printMidiPorts(api, out);
    // The status is 0 only when the output flushed and at least one MIDI system answered.
    return std::fflush(out) == 0 && answered ? 0 : 1;
}

}  // namespace midi
