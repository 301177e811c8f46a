#pragma once
// The program's MIDI output, as the entry point sees it: opened once at start on
// the window thread, told after every handled window message to send what the
// voices' controls changed, closed at the end. Nothing of the program's insides
// shows here.

#include <cstdio>
#include <memory>
#include <string_view>

namespace midi {

// The values --midi-out takes; a bare --midi-out is MPE.
inline constexpr std::string_view kMpeMode = "mpe";
inline constexpr std::string_view kSingleMode = "single";

class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    // Window thread, after the dialog procedure has handled a message: sends
    // what the voices' controls changed since the last call.
    virtual void sendChanges() = 0;
};

// Opens the port on `api` (empty: the first MIDI system that opens) and sends
// the set-up. Without a MIDI system it says so in one line on stderr and
// returns null: the program plays on without MIDI. Closing (the destructor)
// ends the notes still sounding. Window thread.
std::unique_ptr<MidiOutput> startMidiOutput(std::string_view mode, std::string_view api);

// --list-midi-ports: the ports an output can be connected to, per MIDI system,
// on `out`; the exit status.
int listMidiPorts(std::string_view api, std::FILE* out);

}  // namespace midi
