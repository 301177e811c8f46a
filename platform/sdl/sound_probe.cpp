// The SDL audio probe, both sides. Depends on SDL2, the C library's process
// calls, and (at run time, if it is there) libasound.

#include "platform/sdl/sound_probe.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/pulse_guard.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kProbeWait{2000};
constexpr const char* kProbeVariable = "ULVO_SOUND_PROBE";
// Installed in the library-executables folder beside the binaries' own, or
// beside the program itself in a build tree.
constexpr const char* kProbeName = "ulvo-sound-probe";

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its own errors on stderr (a missing card, an unreachable server)
// unless told otherwise; SDL loads it at run time, so do we, if it is there.
void silenceAlsa()
{
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    auto setHandler = reinterpret_cast<int (*)(ErrorHandler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(&ignoreAlsaError);
}

// The small probe executable where there is one, else this program: loading
// the whole program (Qt and all) again took the probe most of its time.
std::string probeExecutable()
{
    std::vector<char> self(4096);
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) return "/proc/self/exe";
    std::string folder(self.data(), static_cast<size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    for (const std::string& candidate : {folder + kProbeName, folder + ULVO_PROBE_FROM_BINARIES + "/" + kProbeName})
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    return "/proc/self/exe";
}

enum class Wait { Ended, TimedOut, Lost };

// Waits for `child` until `deadline` (then ends it): on its process descriptor
// where the kernel has them (one wake, when it ends), else looking every 5 ms.
Wait waitForChild(pid_t child, Clock::time_point deadline, int& status)
{
    const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) break;
        if (ended < 0) {
            if (descriptor >= 0) close(descriptor);
            return Wait::Lost;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            if (descriptor >= 0) close(descriptor);
            return Wait::TimedOut;
        }
        if (descriptor >= 0) {
            pollfd ends{descriptor, POLLIN, 0};
            poll(&ends, 1, static_cast<int>(left) + 1);
        } else {
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    if (descriptor >= 0) close(descriptor);
    return Wait::Ended;
}

}  // namespace

void quietSdl()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL logs to stderr (the disk driver even warns that it is in use); the one
    // line the program owes for a missing device comes from DirectSoundCreate8.
    SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    silenceAlsa();
    guardSdlPulse();
}

// The variable holds the parent's process id: a probe whose parent has ended
// already (before PR_SET_PDEATHSIG took hold) has nobody to answer.
void runSoundProbeIfAsked()
{
    const char* parent = std::getenv(kProbeVariable);
    if (!parent) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (std::to_string(getppid()) != parent) _exit(1);
    // SDL's start connects to the session bus; with none configured, D-Bus's
    // library would launch one for the display (dbus-launch), which the probe,
    // started before the program has looked at its desktop, must not leave
    // behind (the program itself decides so in qt/accessibility_bus.h).
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if ((!address || !*address) && !(runtime && *runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0))
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    quietSdl();
    _exit(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 ? 0 : 1);
}

bool startSoundProbe(PendingSoundProbe& probe)
{
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) variables.emplace_back(*e);
    variables.push_back(std::string(kProbeVariable) + "=" + std::to_string(getpid()));
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    char name[] = "ulvo-sound-probe";
    char* argv[] = {name, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const std::string executable = probeExecutable();
    const int spawned = posix_spawn(&child, executable.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return false;
    probe.child = child;
    probe.deadlineNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           (Clock::now() + kProbeWait).time_since_epoch())
                           .count();
    return true;
}

SoundProbe finishSoundProbe(const PendingSoundProbe& probe)
{
    const Clock::time_point deadline{std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(probe.deadlineNs))};
    int status = 0;
    switch (waitForChild(probe.child, deadline, status)) {
    case Wait::Lost:
        return SoundProbe::NotStarted;
    case Wait::TimedOut:
        return SoundProbe::Silent;
    case Wait::Ended:
        break;
    }
    return WIFSIGNALED(status) ? SoundProbe::Crashes : SoundProbe::Usable;
}

SoundProbe probeSdlAudio()
{
    PendingSoundProbe probe;
    return startSoundProbe(probe) ? finishSoundProbe(probe) : SoundProbe::NotStarted;
}

}  // namespace platform
