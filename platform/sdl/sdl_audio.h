#pragma once
// SDL's audio subsystem as the software mixer's default output device. Called by
// the entry point on the main thread before anything else touches sound.

#include <memory>

#include "platform/sound/audio_output.h"

namespace platform {

// Initialises SDL's audio without letting SDL take over the process's signals
// and with the ALSA library's own error printing silenced, so that a machine
// without sound says so in one line of ours. A failure is kept and reported by
// DirectSoundCreate8.
void startSdlAudio();
void stopSdlAudio();

// SDL's default audio device as the software mixer's output.
std::unique_ptr<AudioOutput> makeSdlOutput();

}  // namespace platform
