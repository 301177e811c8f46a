// The process's entry point: reads the command line, starts Qt and SDL's audio,
// installs the backends the platform layer runs on (the one place they are
// chosen: the sound output by what the desktop runs, output_choice.h), runs the program's WinMain on this (the window) thread and returns
// its result. A recording (--record) is a tap on the stream the program writes
// into its sound buffer, told the stream's format as the buffer is created and
// fed to a recorder whose writer thread does the disk's work. A MIDI output
// (--midi-out) looks at the voices' controls after every message the dialog
// procedure has handled, and sends what changed. A display that goes away
// while the program runs ends it as its own close does (the notes ended, the
// recording closed), with one line and exit status 1.

#include <QApplication>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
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
#include "platform/qt/display_connection.h"
#include "platform/qt/font_configuration.h"
#include "platform/qt/program_icon.h"
#include "platform/record/wav_recorder.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sound/audio_output.h"

namespace {

// Set while QApplication opens the display: a failure there is Qt's fatal
// "no Qt platform plugin could be initialized", which would abort.
bool openingDisplay = false;

// What the program's own close ends after WinMain returns, for an end the
// window system forces on it. Set on the window thread before any display
// connection can be lost.
struct Running {
    std::thread::id windowThread;
    platform::WavRecorder* recorder = nullptr;
    std::unique_ptr<midi::MidiOutput>* midiOutput = nullptr;  // the window thread's
};
Running running;

// Who ends the program for a lost display: nobody yet, the window thread once
// asked by another thread, or the one thread that does it.
enum class LostDisplay { No, Asked, Ending };
std::atomic<LostDisplay> lostDisplay{LostDisplay::No};

// How long Qt's Wayland event thread, having seen the connection go, leaves the
// window thread to end the program before it does what can be done from there.
constexpr std::chrono::milliseconds kWindowThreadWait{300};

// Ends the process once what must be finished is (the recording, the notes,
// the sound's goodbye): Qt's and the libraries' own teardown after main would
// only free memory and close connections that the process's end closes anyway,
// and on a busy machine it took up to a hundred milliseconds or so. A build
// with LeakSanitizer still checks for leaks here, as it would have at exit.
// Nothing is told after the program's own last line.
[[noreturn]] void endProcess(int status)
{
    platform::endUserLines();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

[[noreturn]] void waitForTheEnd()
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// As the program's close after WinMain: the notes still sounding are ended
// (only on the window thread, which owns the MIDI output) and the recording is
// finished and closed, its writer joined. The sound's threads and outputs are
// left to the process's end, which releases their connections as a close
// would; with the window system gone, nothing of Qt's is touched any more.
[[noreturn]] void endForLostDisplay(bool onWindowThread)
{
    if (onWindowThread && running.midiOutput) running.midiOutput->reset();
    if (running.recorder) running.recorder->close();
    platform::tellUser("the display went away");
    endProcess(1);
}

// Qt's X platform calls exit(1) on the window thread after its message that the
// connection broke; its Wayland platform, _exit(1) on its event thread. Either
// way the program ends here first, once, on the window thread where it can.
[[noreturn]] void displayWentAway()
{
    if (std::this_thread::get_id() == running.windowThread) {
        if (lostDisplay.exchange(LostDisplay::Ending) == LostDisplay::Ending) waitForTheEnd();
        endForLostDisplay(true);
    }
    LostDisplay none = LostDisplay::No;
    if (!lostDisplay.compare_exchange_strong(none, LostDisplay::Asked)) waitForTheEnd();
    QMetaObject::invokeMethod(qApp, [] { displayWentAway(); }, Qt::QueuedConnection);
    std::this_thread::sleep_for(kWindowThreadWait);
    LostDisplay asked = LostDisplay::Asked;
    if (!lostDisplay.compare_exchange_strong(asked, LostDisplay::Ending)) waitForTheEnd();
    endForLostDisplay(false);  // the window thread did not come: it may be held in Qt
}

// Qt's own chatter (debug, info, warnings) stays off the terminal; what stops the
// program still says why, in one line of ours.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg && openingDisplay) {
        platform::tellUser(platform::describeDisplayFailure(qgetenv("QT_QPA_PLATFORM").toStdString()));
        std::_Exit(1);  // nothing has started that would need stopping; no abort, no core
    }
    if (openingDisplay) return;  // a platform that failed to start: explained above if none does
    // Qt says that its connection broke, and is about to end the process.
    if (platform::displayConnectionLost()) displayWentAway();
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
            return shortBuffer ? platform::makePulseOutput(platform::kPulseShortLead, platform::kPulseShortTick)
                               : platform::makePulseOutput(platform::kPulseLead);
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
    // SDL, asking RealtimeKit for its audio thread, caps how long a real-time
    // thread may run without blocking (RLIMIT_RTTIME: SIGXCPU at 100 ms, SIGKILL
    // at 200 ms), and the kernel counts a virtual machine's stall, when the host
    // ran another guest, as the running thread's time: a 100 ms stall of the
    // host under a real-time sound thread ended the program with SIGXCPU. The
    // kill at the hard limit still guards the machine from a thread that spins.
    std::signal(SIGXCPU, SIG_IGN);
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
    running.windowThread = std::this_thread::get_id();
    platform::noteDisplayConnection();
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
        if (!recorder->open(commandLine.recordPath, error,
                            commandLine.overwrite ? platform::WavRecorder::Existing::Replace
                                                  : platform::WavRecorder::Existing::Refuse)) {
            platform::tellUser(error);
            delete recorder;  // never opened: nothing can push into it
            return platform::kExitUsage;
        }
        flushOnSignals.emplace(*recorder);
        running.recorder = recorder;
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
    running.midiOutput = &midiOutput;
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

    // The window leaves the screen first: its destruction, which DestroyWindow
    // left to Qt, goes to the window system now, not at the process's end.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    midiOutput.reset();  // ends the notes still sounding
    if (recorder) {
        recorder->close();
        flushOnSignals.reset();
    }
    platform::stopSdlAudio();  // a goodbye to a healthy server, not a wait on a slow one
    endProcess(result);
}
