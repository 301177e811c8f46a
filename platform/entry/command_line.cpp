// The command line: GNU-style long options (--name, --name=VALUE, --name VALUE),
// a few short ones (-h), "--" ending the options. The program takes no file
// arguments, so anything else is refused rather than silently ignored.
// Standard library only (and the form of a line to the user); ULVO_VERSION
// comes from the build.

#include "platform/entry/command_line.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/core/user_message.h"

#ifndef ULVO_VERSION
#error "ULVO_VERSION must name the project's version"
#endif

namespace platform {
namespace {

// One row of the option table; `apply` writes the option's value, or its mere presence, into the
// CommandLine being built. A non-null `argumentName` means a value is expected, and the same text
// names that value in --help and in the "needs a value" refusal.
struct Option {
    const char* longName;
    char shortName;            // 0: none
    const char* argumentName;  // null: takes no value
    const char* help;
    void (*apply)(CommandLine& into, const char* value);
    // Only has an effect together with `argumentName`. The parser then never takes the next
    // argument as the value, so in "--midi-out --record a.wav" the word --record stays an option
    // of its own.
    bool valueOptional = false;  // given only as --name=VALUE; a bare --name passes null
};

// An option whose value must be one of a few words.
void chooseWord(CommandLine& into, std::string& field, const char* option, const char* value,
                std::initializer_list<std::string_view> words)
{
    // `value` is never null here: the parser refuses a missing value for --midi-api, and
    // --midi-out passes "mpe" in place of null. The comparison is exact and case-sensitive.
    for (std::string_view word : words)
        if (value == word) {
            field = value;
            return;
        }
    // Setting Refuse here makes parseCommandLine return right after this option's `apply`, so
    // later arguments are never read.
    into.action = CommandLineAction::Refuse;
    into.error = std::string("option '--") + option + "' takes ";
    std::string alternatives;
    // Joins the words with " or ". For {"alsa", "jack"} and "--midi-api=pulse" the error reads
    // "option '--midi-api' takes alsa or jack, not 'pulse'".
    for (std::string_view word : words) alternatives += (alternatives.empty() ? "" : " or ") + std::string(word);
    into.error += alternatives + ", not '" + value + "'";
}

// One row per option; --help lists them in this order.
constexpr Option kOptions[] = {
    {"help", 'h', nullptr, "show this help and exit",
     [](CommandLine& c, const char*) { c.action = CommandLineAction::ShowHelp; }},
    {"version", 'V', nullptr, "show the version and exit",
     [](CommandLine& c, const char*) { c.action = CommandLineAction::ShowVersion; }},
    {"record", 0, "FILE.wav", "also write what is played to a WAV file",
     [](CommandLine& c, const char* value) { c.recordPath = value; }},
    {"overwrite", 0, nullptr, "let --record replace a file that exists",
     [](CommandLine& c, const char*) { c.overwrite = true; }},
    {"device", 0, "NAME", "play on this output device (see --list-devices)",
     [](CommandLine& c, const char* value) { c.deviceName = value; }},
    {"list-devices", 0, nullptr, "list the output devices, one a line, and exit",
     [](CommandLine& c, const char*) { c.listDevices = true; }},
    {"low-latency", 0, nullptr, "sound a press within milliseconds (a 4 ms buffer)",
     [](CommandLine& c, const char*) { c.lowLatency = true; }},
    {"midi-out", 0, "MODE", "also play on MIDI port \"Ulvo\" (mpe or single)",
     [](CommandLine& c, const char* value) { chooseWord(c, c.midiOut, "midi-out", value ? value : "mpe", {"mpe", "single"}); },
     true},
    {"midi-api", 0, "API", "the MIDI system for --midi-out: alsa or jack",
     [](CommandLine& c, const char* value) { chooseWord(c, c.midiApi, "midi-api", value, {"alsa", "jack"}); }},
    {"list-midi-ports", 0, nullptr, "list the MIDI ports to connect to, and exit",
     [](CommandLine& c, const char*) { c.listMidiPorts = true; }},
};

// A linear search for an exact match, with no abbreviations: "--hel" finds nothing and is refused
// as an unknown option.
const Option* findLong(std::string_view name)
{
    for (const Option& o : kOptions)
        if (name == o.longName) return &o;
    return nullptr;
}

// Rows whose shortName is 0 are skipped so they can never match. In the table only help ('h') and
// version ('V') have a short form.
const Option* findShort(char name)
{
    for (const Option& o : kOptions)
        if (o.shortName && o.shortName == name) return &o;
    return nullptr;
}

// Starts from a fresh CommandLine, so fields set by options read earlier are not carried into a
// refusal.
CommandLine refuse(std::string error)
{
    CommandLine refused;
    refused.action = CommandLineAction::Refuse;
    refused.error = std::move(error);
    return refused;
}

}  // namespace

CommandLine parseCommandLine(std::span<const char* const> arguments)
{
    CommandLine result;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // A null entry is read as "", which the next check refuses as the argument ''.
        const std::string_view argument = arguments[i] ? arguments[i] : "";
        // This refuses a lone "-", any word that does not start with '-', and everything after
        // "--", since the program takes no other arguments. A trailing "--" on its own is
        // accepted.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-')
            return refuse("unexpected argument '" + std::string(argument) + "'");
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }

        const Option* option = nullptr;
        const char* value = nullptr;
        bool hasInlineValue = false;
        if (argument[1] == '-') {
            std::string_view name = argument.substr(2);
            if (const size_t equals = name.find('='); equals != std::string_view::npos) {
                // The value points into the caller's own argument string, just past the '='. For
                // "--record=a.wav", `equals` is 6 within "record=a.wav", so `value` is
                // arguments[i] + 9, which is "a.wav".
                value = arguments[i] + 2 + equals + 1;
                hasInlineValue = true;
                name = name.substr(0, equals);
            }
            option = findLong(name);
        } else if (argument.size() == 2) {
            option = findShort(argument[1]);
        }
        if (!option) return refuse("unknown option '" + std::string(argument) + "'");

        const bool valueLeftOut = option->valueOptional && !hasInlineValue;
        // The next argument is taken whatever it looks like: in "--record --help" the value is the
        // file name "--help". At the end of the list this is a refusal instead.
        if (option->argumentName && !hasInlineValue && !valueLeftOut) {
            if (i + 1 >= arguments.size())
                return refuse("option '" + std::string(argument) + "' needs a value (" + option->argumentName + ")");
            value = arguments[++i];
        } else if (!option->argumentName && hasInlineValue) {
            return refuse("option '--" + std::string(option->longName) + "' takes no value");
        }
        // This refuses an empty value, both "--record=" and "--record ''", before `apply` can
        // store it. An empty string would otherwise mean "not given" in CommandLine.
        if (option->argumentName && !valueLeftOut && (!value || !*value))
            return refuse("option '--" + std::string(option->longName) + "' needs a value (" + option->argumentName + ")");
        option->apply(result, value);
        // The first question asked, or the first value refused, is the one
        // answered; the rest is not looked at.
        if (result.action != CommandLineAction::Run) return result;
    }
    // Alone it would do nothing, which is not what the person asked for.
    if (result.overwrite && result.recordPath.empty()) return refuse("option '--overwrite' goes with --record FILE.wav");
    return result;
}

std::string usageText(const char* programName)
{
    std::string text = std::string("Usage: ") + programName +
                       " [OPTION]\n"
                       "A small sine-wave synthesizer: three sine voices played from a pitch pad.\n"
                       "\n"
                       "Playing:\n"
                       "  left button on the pad  sound the voices; release it and they fade out\n"
                       "  pointer on the pad      its distance from the centre is the pitch (440 Hz at\n"
                       "                          the centre, an octave higher every 144 pixels); its\n"
                       "                          direction bends voices 2 and 3\n"
                       "  Shift                   keep the pitch while the pointer steers the bend\n"
                       "  on, fd, vr              per voice: switch it on or off, its bend and its\n"
                       "                          volume; type a number or use the - and + buttons\n"
                       "  Close...                quit (as does closing the window)\n"
                       "\n"
                       "Options:\n";
    for (const Option& o : kOptions) {
        // Options without a short form get six spaces, so all the long names start in the same
        // column.
        std::string names = o.shortName ? std::string("  -") + o.shortName + ", " : std::string("      ");
        names += std::string("--") + o.longName;
        // An optional value is shown as "--midi-out[=MODE]", a required one as
        // "--record=FILE.wav".
        if (o.argumentName) names += std::string(o.valueOptional ? "[=" : "=") + o.argumentName + (o.valueOptional ? "]" : "");
        // This pads to column 26, with at least two spaces before the help text. "  -h, --help"
        // has 12 characters and is padded to 26; a name of 25 characters would become 27.
        names.resize(std::max<size_t>(names.size() + 2, 26), ' ');
        text += names + o.help + "\n";
    }
    text +=
        "\n"
        "Environment:\n"
        "  ULVO_AUDIO_OUTPUT the sound output: pipewire, pulse or sdl; unset, PipeWire\n"
        "                    or PulseAudio where the desktop runs one, else SDL\n"
        "  SDL_AUDIODRIVER   SDL's sound driver (set: SDL is the output): pipewire,\n"
        "                    pulseaudio, alsa, jack; disk writes to SDL_DISKAUDIOFILE\n"
        "  DISPLAY           the X display to open, e.g. :0\n"
        "  WAYLAND_DISPLAY   the Wayland display to open, e.g. wayland-0\n"
        "  QT_QPA_PLATFORM   the window system to use: xcb (X) or wayland\n"
        "  ULVO_AUDIO_DEVICE the output device to play on, when --device is not given\n";
    return text;
}

// ULVO_VERSION is pasted into the literal by string concatenation, so it has to expand to a string
// literal.
std::string versionText() { return "ulvo " ULVO_VERSION "\n"; }

int answerCommandLine(const CommandLine& commandLine, const char* programName, std::FILE* out, std::FILE* err)
{
    switch (commandLine.action) {
    case CommandLineAction::Run:
        return -1;
    case CommandLineAction::ShowHelp:
        std::fputs(usageText(programName).c_str(), out);
        // Returns 1 if the text cannot be flushed to `out`, for example a pipe whose reader has
        // gone.
        return std::fflush(out) == 0 ? 0 : 1;
    case CommandLineAction::ShowVersion:
        std::fputs(versionText().c_str(), out);
        return std::fflush(out) == 0 ? 0 : 1;
    case CommandLineAction::Refuse:
        // The refusal gets the "<program>: " prefix. The usage hint after it does not.
        std::fputs(userLine(programName, commandLine.error).c_str(), err);
        std::fprintf(err, "Try '%s --help' for more information.\n", programName);
        // Exit status 2 for every refusal.
        return kExitUsage;
    }
    // Reached only for a value outside the enumerators.
    return -1;
}

}  // namespace platform
