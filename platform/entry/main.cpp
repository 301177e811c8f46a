// The process's entry point: reads the command line, starts Qt and SDL's audio,
// installs the backends the platform layer runs on (the one place they are
// chosen: the sound output by what the desktop runs, output_choice.h), runs the program's WinMain on this (the window) thread and returns
// its result. A recording (--record) is a tap on the stream the program writes
// into its sound buffer, told the stream's format as the buffer is created and
// fed to a recorder whose writer thread does the disk's work. A MIDI output
// (--midi-out) looks at the voices' controls after every message the dialog
// procedure has handled, and sends what changed.

#include <QApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_output.h"
#include "platform/api/entry.h"
#include "platform/api/user.h"
#include "platform/core/backends.h"
#include "platform/core/user_message.h"
#include "platform/entry/command_line.h"
#include "platform/entry/display_error.h"
#include "platform/entry/output_choice.h"
#include "platform/pipewire/pipewire_output.h"
#include "platform/pulse/pulse_output.h"
#include "platform/qt/backend.h"
#include "platform/qt/font_configuration.h"
#include "platform/qt/program_icon.h"
#include "platform/record/wav_recorder.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sound/audio_output.h"

namespace {

// Set while QApplication opens the display: a failure there is Qt's fatal
// "no Qt platform plugin could be initialized", which would abort.
bool openingDisplay = false;

// Qt's own chatter (debug, info, warnings) stays off the terminal; what stops the
// program still says why, in one line of ours.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg && openingDisplay) {
        platform::tellUser(platform::describeDisplayFailure(qgetenv("QT_QPA_PLATFORM").toStdString()));
        std::_Exit(1);  // nothing has started that would need stopping; no abort, no core
    }
    if (openingDisplay) return;  // a platform that failed to start: explained above if none does
    // Once each: a message Qt repeats (on every paint, say) is still one line.
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        const std::string line = message.toStdString();
        platform::tellUserOnce(line, line);
    }
}

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// A display the person named, or an explicit platform that needs none
// (offscreen, vnc...); the rest is left to Qt and explained if it fails.
bool displayAvailable()
{
    if (isSet("QT_QPA_PLATFORM")) {
        const std::string platform = std::getenv("QT_QPA_PLATFORM");
        if (platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0) return true;
    }
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

// Without a choice of the person's, a Wayland session is used natively, X (or
// XWayland) is the fallback. Written out, so that a failure can name what was tried.
void choosePlatform()
{
    if (isSet("QT_QPA_PLATFORM")) return;
    std::string platforms;
    if (isSet("WAYLAND_DISPLAY")) platforms = "wayland";
    if (isSet("DISPLAY")) platforms += platforms.empty() ? "xcb" : ";xcb";
    setenv("QT_QPA_PLATFORM", platforms.c_str(), 1);
}

int listDevices()
{
    platform::startSdlAudio();
    std::string error;
    const std::vector<std::string> devices = platform::listOutputDevices(error);
    if (!error.empty()) {
        platform::tellUser("cannot list the output devices: " + error);
        return 1;
    }
    for (const std::string& device : devices) std::printf("%s\n", device.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The output DirectSoundCreate8 mixes onto: PipeWire's or PulseAudio's own
// where the desktop runs that server, else SDL's, on the device named if any.
// With the program's short buffer (`shortBuffer`), our outputs keep their
// short lead: PipeWire's graph is asked for the quantum that fits its halves.
platform::OutputFactory outputFactory(platform::OutputKind kind, std::string deviceName, bool shortBuffer)
{
    return [kind, deviceName, shortBuffer]() -> std::unique_ptr<platform::AudioOutput> {
        switch (kind) {
        case platform::OutputKind::PipeWire:
            return platform::makePipeWireOutput(shortBuffer ? platform::kPipeWireShortQuantum
                                                            : platform::kPipeWireQuantum);
        case platform::OutputKind::Pulse:
            return platform::makePulseOutput(shortBuffer ? platform::kPulseShortLatency : platform::kPulseLatency);
        case platform::OutputKind::Sdl:
            break;
        }
        return platform::makeNamedSdlOutput(deviceName);
    };
}

// Whether --low-latency plays on `kind`; if not, one line says why.
bool lowLatencyPlays(platform::OutputKind kind, bool recording)
{
    const char* why = platform::lowLatencyRefusal(kind, recording);
    if (why) platform::tellUser(std::string("--low-latency ") + why + "; playing with the usual buffer");
    return !why;
}

}  // namespace

int main(int argc, char** argv)
{
    // The one place SIGPIPE is ignored: a closed stdout or stderr (a pipe whose
    // reader is gone) must not end the program when it says something, on any
    // thread; the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    const platform::CommandLine commandLine =
        platform::parseCommandLine({const_cast<const char* const*>(argv) + 1, static_cast<size_t>(argc - 1)});
    if (const int exitCode = platform::answerCommandLine(commandLine, program_invocation_short_name, stdout, stderr);
        exitCode >= 0)
        return exitCode;
    if (commandLine.listDevices) return listDevices();
    if (commandLine.listMidiPorts) return midi::listMidiPorts(commandLine.midiApi, stdout);
    std::string deviceName = commandLine.deviceName;
    if (deviceName.empty() && isSet("ULVO_AUDIO_DEVICE")) deviceName = std::getenv("ULVO_AUDIO_DEVICE");
    const platform::OutputChoice output = platform::chooseOutput(!deviceName.empty());
    if (!output.error.empty()) {
        platform::tellUser(output.error);
        return platform::kExitUsage;
    }
    if (output.kind == platform::OutputKind::Sdl) platform::startSdlAudioProbe();  // runs while Qt starts

    qInstallMessageHandler(quietQtMessages);
    if (!displayAvailable()) {
        platform::tellUser("no display; set DISPLAY (or WAYLAND_DISPLAY), or start it under xvfb-run");
        return 1;
    }
    std::jthread fontConfiguration = platform::startReadingFontConfiguration();
    choosePlatform();
    platform::keepWaylandLog();
    openingDisplay = true;
    QApplication application(argc, argv);
    openingDisplay = false;
    fontConfiguration.join();
    platform::installProgramIcon();
    platform::Backends backends;
    backends.window = platform::startQtWindowBackend();

    // Never deleted: the audio worker may push into it until the process ends.
    platform::WavRecorder* recorder = nullptr;
    std::optional<platform::FlushOnSignals> flushOnSignals;
    if (!commandLine.recordPath.empty()) {
        recorder = new platform::WavRecorder;
        std::string error;
        if (!recorder->open(commandLine.recordPath, error)) {
            platform::tellUser(error);
            delete recorder;  // never opened: nothing can push into it
            return platform::kExitUsage;
        }
        flushOnSignals.emplace(*recorder);
        backends.streamTap = {
            .starts = [recorder](const WAVEFORMATEX& format) {
                recorder->begin(static_cast<int>(format.nSamplesPerSec), format.nChannels);
            },
            .written = [recorder](const int16_t* samples, int count) { recorder->push(samples, count); },
        };
    }

    const bool shortBuffer = commandLine.lowLatency && lowLatencyPlays(output.kind, recorder != nullptr);
    platform::startSdlAudio();
    backends.output = outputFactory(output.kind, deviceName, shortBuffer);
    backends.threadPrologue = platform::raiseAudioThreadPriority;
    // Sends what each handled message changed in the voices' controls.
    std::unique_ptr<midi::MidiOutput> midiOutput;
    if (!commandLine.midiOut.empty()) midiOutput = midi::startMidiOutput(commandLine.midiOut, commandLine.midiApi);
    if (midiOutput)
        backends.afterDialogProcedure = [&midiOutput] {
            if (midiOutput) midiOutput->sendChanges();  // none once it has ended its notes
        };
    // The one place the backends are chosen.
    platform::installBackends(std::move(backends));

    // The program is handed, as Windows would hand it, only the words it reads
    // itself; every other option has been answered above.
    char lowLatency[] = "--low-latency";
    char noArguments[] = "";
    const int result = WinMain(&programResources, nullptr, shortBuffer ? lowLatency : noArguments, SW_SHOW);

    midiOutput.reset();  // ends the notes still sounding
    if (recorder) {
        recorder->close();
        flushOnSignals.reset();
    }
    platform::stopSdlAudio();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
