#pragma once
// SDL's audio subsystem as the software mixer's default output device. Called by
// the entry point on the main thread before anything else touches sound.

#include <memory>
#include <string>
#include <vector>

#include "platform/sound/audio_output.h"

namespace platform {

// Prepares SDL's audio (which the output starts on the mixer's own thread when
// DirectSoundCreate8 opens it) without letting SDL take over the process's
// signals, and with the ALSA library's own error printing silenced, so that a
// machine without sound says so in one line of ours.
void startSdlAudio();
// Where SDL's output will play: starts the probe of SDL's audio (sound_probe.h)
// now, so that it runs while the window is made, and the output's first open
// takes its answer instead of starting it then. Main thread, before the
// first open.
void startSdlAudioProbe();
// The calling thread to real-time priority where the system allows, as SDL's
// own audio thread runs: the entry point's prologue for the threads CreateThread
// starts (the program's audio worker).
void raiseAudioThreadPriority();
// Closes the device and SDL's audio in an orderly way when the server answers
// within a few hundred milliseconds, and otherwise leaves them to the process's
// end: it never waits on a stalled server.
void stopSdlAudio();

// SDL's default audio device as the software mixer's output.
std::unique_ptr<AudioOutput> makeSdlOutput();
// SDL's audio device named `deviceName` (as listOutputDevices gives it; empty:
// the default) as the software mixer's output. A name SDL does not list fails
// the open with one line naming those it does.
std::unique_ptr<AudioOutput> makeNamedSdlOutput(std::string deviceName);

// The output devices SDL sees, in its order. Starts SDL's audio for the
// question (behind the same probe as an open, so as boundedly) and stops it
// again; empty with `error` set when the audio system cannot start. After
// startSdlAudio, before any output opens.
std::vector<std::string> listOutputDevices(std::string& error);

}  // namespace platform
