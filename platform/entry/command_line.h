#pragma once
// The program's command line, read by the entry point on the main thread before
// anything else starts (no display, no sound). The options are one table in
// command_line.cpp: an option added there is parsed, and listed by --help,
// without further code here.

#include <cstdio>
#include <span>
#include <string>

namespace platform {

enum class CommandLineAction {
    Run,          // start the program
    ShowHelp,     // print the usage to stdout, exit 0
    ShowVersion,  // print "ulvo VERSION" to stdout, exit 0
    Refuse,       // print the error and the usage hint to stderr, exit 2
};

struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    std::string error;  // Refuse: what was wrong, one line without the program's name
    std::string recordPath;  // --record: the WAV file to write (empty: none)
    bool overwrite = false;  // --overwrite: --record may replace a file that exists
    std::string deviceName;  // --device: the output device to play on (empty: the default)
    bool listDevices = false;  // --list-devices: print the output devices and exit
    bool lowLatency = false;   // --low-latency: a short sound buffer, for playing with little delay
    std::string midiOut;       // --midi-out: "mpe" or "single" (empty: no MIDI output)
    std::string midiApi;       // --midi-api: "alsa" or "jack" (empty: the first that opens)
    bool listMidiPorts = false;  // --list-midi-ports: print the MIDI ports and exit
};

inline constexpr int kExitUsage = 2;

// `arguments` excludes the program's name.
CommandLine parseCommandLine(std::span<const char* const> arguments);

std::string usageText(const char* programName);
// "ulvo VERSION", the product and its CMake project version.
std::string versionText();

// Prints what a non-Run action asks for and returns the exit code; returns -1
// for Run, which prints nothing.
int answerCommandLine(const CommandLine& commandLine, const char* programName, std::FILE* out, std::FILE* err);

}  // namespace platform
