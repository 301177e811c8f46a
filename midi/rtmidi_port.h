#pragma once
// A MIDI output port named "Ulvo" through RtMidi, on the ALSA sequencer or a
// JACK server. Opened, used and closed on the window thread; RtMidi's JACK side
// hands each message to JACK's process thread through its own ring buffer.
//
// Neither RtMidi, libjack nor libasound says anything on the terminal: their
// reports come to us and become one line of ours, or none.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class RtMidiOut;

namespace midi {

inline constexpr char kPortName[] = "Ulvo";

// The values --midi-api takes; empty is the first of RtMidi's that opens.
inline constexpr std::string_view kAlsaApi = "alsa";
inline constexpr std::string_view kJackApi = "jack";

class RtMidiPort {
public:
    // Null when no port could be opened; `error` then says why in one line
    // (e.g. "no JACK server is running"), without the program's name.
    static std::unique_ptr<RtMidiPort> open(std::string_view api, std::string& error);
    ~RtMidiPort();

    void send(std::span<const uint8_t> message);
    // The API the port was opened on: kAlsaApi or kJackApi.
    std::string_view api() const { return api_; }

    // What RtMidi reported, kept for the one line said about it.
    struct Trouble;

private:
    RtMidiPort(std::unique_ptr<RtMidiOut> out, std::string_view api);

    std::unique_ptr<RtMidiOut> out_;
    std::string_view api_;
    // Set by RtMidi's error callback; once set, said once and nothing more is sent.
    std::unique_ptr<Trouble> trouble_;
};

// Prints, per API, the ports an output can be connected to ("jack: synth:in"),
// or why there are none ("alsa: no ALSA sequencer (/dev/snd/seq)"). False when no
// MIDI system answered at all.
bool printMidiPorts(std::string_view api, std::FILE* out);

}  // namespace midi
