#pragma once
// Whether SDL's audio can start here without taking the process with it: SDL
// 2.26's PulseAudio driver crashes on a server without a default sink, and a
// stalled server hangs it. The test runs in a child process, the small
// ulvo-sound-probe beside the program (or, where it is missing, the program
// itself), which starts SDL's audio and says by its end whether it got
// through. Keeper thread (the asking side); the child's side runs before
// anything else in the child.

namespace platform {

enum class SoundProbe {
    Usable,      // SDL's audio started in the child
    Crashes,     // the child died by a signal
    Silent,      // the child did not answer within kSoundProbeWait
    NotStarted,  // no child could be started: nothing learnt
};

// A child started and not yet asked for its answer.
struct PendingSoundProbe {
    int child = -1;            // its process id
    long long deadlineNs = 0;  // the steady clock's time by which it answers
};

// Starts the child, which has two seconds to answer from now; false when
// none could be started.
bool startSoundProbe(PendingSoundProbe& probe);
// Waits for its answer, until its deadline at most (then ends it).
SoundProbe finishSoundProbe(const PendingSoundProbe& probe);
// Both, one after the other.
SoundProbe probeSdlAudio();

// SDL's and ALSA's own printing off, SDL kept from taking the process's
// signals, and SDL's PulseAudio driver kept from aborting on a server that
// goes away while it starts (pulse_guard.h): what the program and the probe
// both start SDL with.
void quietSdl();

// In a process started as the probe (the variable set), runs the probe and
// ends the process; otherwise returns at once. The probe ends with the process
// that started it, which may end while a stalled server holds the probe.
void runSoundProbeIfAsked();

}  // namespace platform
