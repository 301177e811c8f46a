// The command line's parser and its answers, without starting anything.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/entry/command_line.h"

using platform::CommandLineAction;

namespace {

// Takes only the arguments after the program's own name: an empty list is a plain start, and
// "--help" alone is read as an option. Taking the vector by value lets each test pass a brace list
// straight in.
platform::CommandLine parse(std::vector<const char*> arguments) { return platform::parseCommandLine(arguments); }

// What answerCommandLine returned, plus the full text it wrote to each stream. An exit code of -1
// means "go on and run", as RunPrintsNothing checks.
struct Answer {
    int exitCode;
    std::string out, err;
};

// Runs answerCommandLine into two temporary files and reads them back.
Answer answer(std::vector<const char*> arguments)
{
    // answerCommandLine writes through FILE pointers, so each call gets two real temporary
    // streams; tmpfile removes them when they are closed.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // "ulvo" is the name the answer prints: error lines start with "ulvo: " and the hint repeats
    // it.
    Answer a{platform::answerCommandLine(parse(arguments), "ulvo", out, err), {}, {}};
    // Each pair holds a pointer, so the loop fills a.out and a.err themselves. Each file is
    // rewound first, because writing left its position at the end and reading from there would
    // give nothing.
    for (auto [file, text] : {std::pair{out, &a.out}, std::pair{err, &a.err}}) {
        std::rewind(file);
        // c is an int so EOF stays distinct from a real 0xFF byte.
        for (int c; (c = std::fgetc(file)) != EOF;) text->push_back(static_cast<char>(c));
        std::fclose(file);
    }
    return a;
}

struct ParseCase {
    std::vector<const char*> arguments;
    CommandLineAction action;
    // An empty string stands for "no error".
    const char* error;  // expected error line, Refuse only
};

// Only the action and the error line are checked here. The first question asked (help or version)
// wins over anything after it. An unknown option met first still wins over a later question. After
// "--", even "--help" is a positional argument, and every positional argument is refused.
TEST(CommandLine, ParsesEachCase)
{
    const ParseCase cases[] = {
        {{}, CommandLineAction::Run, ""},
        {{"--help"}, CommandLineAction::ShowHelp, ""},
        {{"-h"}, CommandLineAction::ShowHelp, ""},
        {{"--version"}, CommandLineAction::ShowVersion, ""},
        {{"-V"}, CommandLineAction::ShowVersion, ""},
        {{"--"}, CommandLineAction::Run, ""},
        // The first question is answered, whatever follows it.
        {{"--version", "--bogus"}, CommandLineAction::ShowVersion, ""},
        {{"--help", "--version"}, CommandLineAction::ShowHelp, ""},
        {{"--bogus"}, CommandLineAction::Refuse, "unknown option '--bogus'"},
        {{"--bogus", "--help"}, CommandLineAction::Refuse, "unknown option '--bogus'"},
        {{"-x"}, CommandLineAction::Refuse, "unknown option '-x'"},
        {{"-hV"}, CommandLineAction::Refuse, "unknown option '-hV'"},
        {{"--hel"}, CommandLineAction::Refuse, "unknown option '--hel'"},
        {{"--help=yes"}, CommandLineAction::Refuse, "option '--help' takes no value"},
        {{"-"}, CommandLineAction::Refuse, "unexpected argument '-'"},
        {{"song.wav"}, CommandLineAction::Refuse, "unexpected argument 'song.wav'"},
        {{""}, CommandLineAction::Refuse, "unexpected argument ''"},
        {{"--", "--help"}, CommandLineAction::Refuse, "unexpected argument '--help'"},
    };
    for (const ParseCase& c : cases) {
        std::string shown;
        // Each argument is shown in brackets, so an empty one reads as " []" in the failure trace.
        for (const char* a : c.arguments) shown += std::string(" [") + a + "]";
        // SCOPED_TRACE attaches this text to every failure raised in this iteration, naming the
        // failing case.
        SCOPED_TRACE(shown);
        const platform::CommandLine parsed = parse(c.arguments);
        EXPECT_EQ(parsed.action, c.action);
        EXPECT_EQ(parsed.error, c.error);
    }
}

struct ValueCase {
    std::vector<const char*> arguments;
    const char* error;  // empty: parsed, with the fields below
    const char* recordPath;
    const char* deviceName;
    bool listDevices;
};

// A value may follow as the next word or after "=". Only the first "=" splits, so
// "--record=a=b.wav" gives "a=b.wav". A next word starting with "-" is still taken as the value
// ("-.wav"). An empty value is refused in either form.
TEST(CommandLine, ReadsTheSoundOptions)
{
    const ValueCase cases[] = {
        {{"--record", "take.wav"}, "", "take.wav", "", false},
        {{"--record=take.wav"}, "", "take.wav", "", false},
        {{"--record=a=b.wav"}, "", "a=b.wav", "", false},
        {{"--device", "Null Output"}, "", "", "Null Output", false},
        {{"--device=Null Output", "--record", "-.wav"}, "", "-.wav", "Null Output", false},
        {{"--list-devices"}, "", "", "", true},
        // The last of a repeated option counts, as with most programs.
        {{"--record", "a.wav", "--record", "b.wav"}, "", "b.wav", "", false},
        {{"--record"}, "option '--record' needs a value (FILE.wav)", "", "", false},
        {{"--device"}, "option '--device' needs a value (NAME)", "", "", false},
        {{"--record="}, "option '--record' needs a value (FILE.wav)", "", "", false},
        {{"--device", ""}, "option '--device' needs a value (NAME)", "", "", false},
        {{"--list-devices=all"}, "option '--list-devices' takes no value", "", "", false},
        {{"--record", "a.wav", "extra"}, "unexpected argument 'extra'", "", "", false},
    };
    for (const ValueCase& c : cases) {
        std::string shown;
        for (const char* a : c.arguments) shown += std::string(" [") + a + "]";
        SCOPED_TRACE(shown);
        const platform::CommandLine parsed = parse(c.arguments);
        EXPECT_EQ(parsed.error, c.error);
        // A non-empty expected error means the only checks are the refusal and its message; the
        // value fields are not compared in that case.
        if (*c.error) {
            EXPECT_EQ(parsed.action, CommandLineAction::Refuse);
            continue;
        }
        EXPECT_EQ(parsed.action, CommandLineAction::Run);
        EXPECT_EQ(parsed.recordPath, c.recordPath);
        EXPECT_EQ(parsed.deviceName, c.deviceName);
        EXPECT_EQ(parsed.listDevices, c.listDevices);
    }
}

// "--midi-out" has an optional value: alone it means mpe, and a mode is read only after "=". Modes
// are limited to mpe or single, and APIs to alsa or jack; anything else is refused with the
// choices named.
TEST(CommandLine, ReadsTheMidiOptions)
{
    const struct {
        std::vector<const char*> arguments;
        const char* error;  // empty: parsed, with the fields below
        const char* midiOut;
        const char* midiApi;
        bool listMidiPorts;
    } cases[] = {
        {{"--midi-out"}, "", "mpe", "", false},
        {{"--midi-out=mpe"}, "", "mpe", "", false},
        {{"--midi-out=single", "--midi-api", "jack"}, "", "single", "jack", false},
        {{"--midi-api=alsa", "--list-midi-ports"}, "", "", "alsa", true},
        // The mode is given only with "=": a word after it is an argument of its own.
        {{"--midi-out", "single"}, "unexpected argument 'single'", "", "", false},
        {{"--midi-out=poly"}, "option '--midi-out' takes mpe or single, not 'poly'", "", "", false},
        {{"--midi-out="}, "option '--midi-out' needs a value (MODE)", "", "", false},
        {{"--midi-api", "coremidi"}, "option '--midi-api' takes alsa or jack, not 'coremidi'", "", "", false},
        {{"--midi-api"}, "option '--midi-api' needs a value (API)", "", "", false},
        // A refused value ends the reading: a later question is not answered.
        {{"--midi-api=x", "--help"}, "option '--midi-api' takes alsa or jack, not 'x'", "", "", false},
        {{"--list-midi-ports=1"}, "option '--list-midi-ports' takes no value", "", "", false},
    };
    // Same pattern as the sound options: an empty error means Run with the listed fields,
    // otherwise a Refuse carrying that message.
    for (const auto& c : cases) {
        std::string shown;
        for (const char* a : c.arguments) shown += std::string(" [") + a + "]";
        SCOPED_TRACE(shown);
        const platform::CommandLine parsed = parse(c.arguments);
        EXPECT_EQ(parsed.error, c.error);
        if (*c.error) {
            EXPECT_EQ(parsed.action, CommandLineAction::Refuse);
            continue;
        }
        EXPECT_EQ(parsed.action, CommandLineAction::Run);
        EXPECT_EQ(parsed.midiOut, c.midiOut);
        EXPECT_EQ(parsed.midiApi, c.midiApi);
        EXPECT_EQ(parsed.listMidiPorts, c.listMidiPorts);
    }
}

// "--overwrite" is accepted before or after "--record", so its pairing is checked only after the
// whole line is read, not when the flag is met.
TEST(CommandLine, OverwriteGoesWithRecord)
{
    EXPECT_FALSE(parse({"--record", "a.wav"}).overwrite);
    for (const std::vector<const char*>& arguments :
         {std::vector<const char*>{"--record", "a.wav", "--overwrite"}, {"--overwrite", "--record=a.wav"}}) {
        const platform::CommandLine parsed = parse(arguments);
        // Streaming parsed.error puts the refusal reason into the failure message if the parse
        // wrongly refused.
        EXPECT_EQ(parsed.action, CommandLineAction::Run) << parsed.error;
        EXPECT_TRUE(parsed.overwrite);
        EXPECT_EQ(parsed.recordPath, "a.wav");
    }
    // Alone it would do nothing: refused, as a mistake is.
    EXPECT_EQ(parse({"--overwrite"}).error, "option '--overwrite' goes with --record FILE.wav");
    // The refusal also sets the action to Refuse, not just the message.
    EXPECT_EQ(parse({"--overwrite"}).action, CommandLineAction::Refuse);
    EXPECT_EQ(parse({"--record", "a.wav", "--overwrite=yes"}).error, "option '--overwrite' takes no value");
}

// The flag is off both with no options and with other options given. Like every flag here, it
// refuses an "=value" form.
TEST(CommandLine, LowLatencyIsAFlagOffByDefault)
{
    EXPECT_FALSE(parse({}).lowLatency);
    EXPECT_FALSE(parse({"--record", "a.wav"}).lowLatency);
    const platform::CommandLine asked = parse({"--low-latency", "--record", "a.wav"});
    EXPECT_EQ(asked.action, CommandLineAction::Run);
    EXPECT_TRUE(asked.lowLatency);
    EXPECT_EQ(asked.recordPath, "a.wav");
    EXPECT_EQ(parse({"--low-latency=1"}).error, "option '--low-latency' takes no value");
}

// A missing value is a usage error: exit code 2, nothing on stdout, and on stderr the error line
// then the help hint, each ending in a newline.
TEST(CommandLine, AMissingValueIsOneLinePlusTheHint)
{
    const Answer a = answer({"--record"});
    EXPECT_EQ(a.exitCode, 2);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "ulvo: option '--record' needs a value (FILE.wav)\nTry 'ulvo --help' for more information.\n");
}

TEST(CommandLine, HelpGoesToStdoutAndSucceeds)
{
    const Answer a = answer({"--help"});
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.err, "");
    // The answer prints exactly usageText("ulvo"), so the checks below hold for both.
    EXPECT_EQ(a.out, platform::usageText("ulvo"));
    // rfind with position 0 is a starts-with test: it returns 0 only if the usage line opens the
    // text.
    EXPECT_EQ(a.out.rfind("Usage: ulvo [OPTION]\n", 0), 0u) << a.out;
    // What the program is, how it is played, its options and the environment
    // that chooses the sound driver and the display.
    for (const char* needed : {"sine-wave synthesizer", "pitch pad", "Shift", "440 Hz", "-h, --help",
                               "-V, --version", "--record=FILE.wav", "--overwrite", "--device=NAME", "--list-devices",
                               "--midi-out[=MODE]", "--midi-api=API", "--list-midi-ports", "--low-latency",
                               "ULVO_AUDIO_OUTPUT", "ULVO_AUDIO_DEVICE", "SDL_AUDIODRIVER", "DISPLAY", "WAYLAND_DISPLAY",
                               "QT_QPA_PLATFORM"})
        EXPECT_NE(a.out.find(needed), std::string::npos) << needed;
    // A short usage: it fits a terminal.
    size_t lines = 0, widest = 0, start = 0;
    // Counts one line per '\n' and measures each line without its newline. For "ab\ncd\n" this
    // gives 2 lines and a widest line of 2; a last line with no newline would not be counted.
    for (size_t end; (end = a.out.find('\n', start)) != std::string::npos; start = end + 1, ++lines)
        widest = std::max(widest, end - start);
    EXPECT_LE(widest, 80u);
    EXPECT_LE(lines, 40u);
}

TEST(CommandLine, VersionIsTheProjectVersion)
{
    const Answer a = answer({"--version"});
    EXPECT_EQ(a.exitCode, 0);
    // ULVO_EXPECTED_VERSION is a string-literal macro, joined at compile time with the surrounding
    // literals.
    EXPECT_EQ(a.out, "ulvo " ULVO_EXPECTED_VERSION "\n");
    EXPECT_EQ(a.err, "");
}

TEST(CommandLine, RefusalIsOneLinePlusTheHintOnStderr)
{
    const Answer a = answer({"--frobnicate"});
    // Both checks together pin kExitUsage to 2, so changing the constant fails this test.
    EXPECT_EQ(a.exitCode, platform::kExitUsage);
    EXPECT_EQ(a.exitCode, 2);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "ulvo: unknown option '--frobnicate'\nTry 'ulvo --help' for more information.\n");
}

TEST(CommandLine, RunPrintsNothing)
{
    const Answer a = answer({});
    // -1 is the run signal: nothing is printed, and the caller goes on to start the program.
    EXPECT_EQ(a.exitCode, -1);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "");
}

}  // namespace
