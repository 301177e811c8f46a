#pragma once
// SDL's audio subsystem as the software mixer's default output device. Called by
// the entry point on the main thread before anything else touches sound.

#include <memory>

#include "platform/sound/audio_output.h"

namespace platform {

// Prepares SDL's audio (which the output starts on the mixer's own thread when
// DirectSoundCreate8 opens it) without letting SDL take over the process's
// signals, with the ALSA library's own error printing silenced, so that a machine
// without sound says so in one line of ours; ignores SIGPIPE, so that a closed
// stderr does not end the program; and has the threads CreateThread starts, like
// SDL's own audio thread, run at real-time priority where the system allows.
void startSdlAudio();
// Closes the device and SDL's audio in an orderly way when the server answers
// within a few hundred milliseconds, and otherwise leaves them to the process's
// end: it never waits on a stalled server.
void stopSdlAudio();

// SDL's default audio device as the software mixer's output.
std::unique_ptr<AudioOutput> makeSdlOutput();

}  // namespace platform
