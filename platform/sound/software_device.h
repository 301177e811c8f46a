#pragma once
// The device behind DirectSoundCreate8: a software mixer of its secondary
// buffers, playing through an AudioOutput and, whenever that does not play,
// keeping time on the system clock: on its clock (SystemClockOutput) while it
// tries the output, and between tries without a thread (the buffers' cursors
// follow the clock when asked; the kernel sets their notifications on time).
//
// Threads: the IDirectSound8 calls on the caller's thread (the window thread in
// the program); the device's keeper thread alone opens, closes and reopens the
// output and the clock; render runs on the thread of whichever of them plays.
// Locks, in this order: the keeper's (keepMutex_), the mix lock, the kernel's;
// the output and the clock are opened and closed with none of them held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/api/dsound.h"
#include "platform/sound/audio_output.h"
#include "platform/sound/com_object.h"
#include "platform/sound/system_clock_output.h"

namespace platform {

class SecondaryBuffer;

class SoftwareDevice final : public IDirectSound8, RefCounted {
public:
    explicit SoftwareDevice(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {}

    // Caller's thread: starts the keeper and waits, at most kOpenWait, for its
    // first try of the output; says so once when it has not answered by then.
    void start();

    HRESULT QueryInterface(REFIID, void** object) override { return noSuchInterface(object); }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override;
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override;
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer, IUnknown* outer) override;

    // The primary buffer's SetFormat.
    HRESULT setOutputFormat(const WAVEFORMATEX* format);

    // The buffers' side, under mixMutex.
    void attach(SecondaryBuffer* buffer);
    // Whether the output that mixes now pushes (AudioOutput::Push), and how
    // many frames it has rendered since it began to.
    bool pushing() const { return pushing_; }
    int64_t pushRendered() const { return pushRendered_; }
    // Any thread, no lock held: a buffer has committed frames a pushing output
    // may write now.
    void committed()
    {
        if (pushingNow_.load(std::memory_order_relaxed)) output_->wake();
    }
    void detach(SecondaryBuffer* buffer) { std::erase(buffers_, buffer); }
    int outputRate() const { return outputRate_.load(std::memory_order_relaxed); }
    int outputChannels() const { return outputChannels_.load(std::memory_order_relaxed); }

    // Held while a render mixes, and by every buffer call that touches what it reads.
    std::mutex mixMutex;

    static constexpr std::chrono::milliseconds kOpenWait{2000};

private:
    // Where the device is. Only moveTo changes it.
    enum class State {
        Opening,   // the keeper tries the output; the clock keeps time meanwhile
        Playing,   // the output takes the frames
        OnClock,   // no output plays: time is kept without a thread until the next try
        Stopping,  // the device is being released
    };
    struct Format {
        int rate;
        int channels;
        bool operator==(const Format&) const = default;
    };
    static constexpr Format kDefaultFormat{44100, 2};  // until the primary buffer's SetFormat

    ~SoftwareDevice() override = default;
    void stop();

    // Keeper thread.
    void keep();
    void moveTo(State next, std::string_view why = {});  // under keepMutex_
    bool openOutput(Format format, std::string& error);
    void playOnClock(Format format);
    void keepOnTime();
    void endOnTime();
    void activate(unsigned generation, Format format, bool pushes);
    Format mixFormat() const { return {outputRate(), outputChannels()}; }

    // Render thread, for the output or clock open under `generation`.
    AudioOutput::Render renderFunction(unsigned generation, int channels);
    AudioOutput::Push pushFunctions(unsigned generation);
    void mix(int16_t* frames, int frameCount);  // under mixMutex

    // Keeper thread only.
    const std::unique_ptr<AudioOutput> output_;
    SystemClockOutput clock_;
    bool clockPlays_ = false;
    bool keptOnTime_ = false;  // no thread renders: the buffers keep time themselves
    Format clockFormat_{0, 0};
    unsigned nextGeneration_ = 1;
    std::thread keeper_;

    // Caller's thread.
    IDirectSoundBuffer* primary_ = nullptr;
    DWORD level_ = 0;

    // Under mixMutex: the buffers, the format the converters are built for (atomic
    // too: a new buffer reads it for its converter before it attaches itself), and
    // which open may mix (0: none), the output's or the clock's.
    std::vector<SecondaryBuffer*> buffers_;
    std::vector<int16_t> mixScratch_;
    std::atomic<int> outputRate_{kDefaultFormat.rate};
    std::atomic<int> outputChannels_{kDefaultFormat.channels};
    unsigned activeGeneration_ = 0;
    bool onTime_ = false;  // keptOnTime_, for the buffers
    bool pushing_ = false;       // the active generation is a pushing output's
    int64_t pushRendered_ = 0;   // frames it has rendered
    int64_t pushNeeds_ = 0;      // the frame its server needs next
    std::atomic<bool> pushingNow_{false};  // pushing_, read without the lock

    // Under keepMutex_.
    std::mutex keepMutex_;
    std::condition_variable keepChanged_;
    State state_ = State::Opening;
    bool everPlayed_ = false;  // no sound from the start, or sound lost
    int failedTries_ = 0;      // in a row
    std::chrono::steady_clock::time_point nextTry_;
    Format wanted_ = kDefaultFormat;
    unsigned formatRequests_ = 0, formatsDone_ = 0;
};

// A software device over `output`, which it owns; started, so the caller has
// waited at most SoftwareDevice::kOpenWait. Fails only for a null destination.
HRESULT createSoftwareDevice(std::unique_ptr<AudioOutput> output, IDirectSound8** directSound);

// How long the keeper waits to try the output again after `failures` tries in
// a row have failed (at least 1): a second at first, half as long again after
// each failure, at most kLongestRetryWait. A server back within two seconds is
// found within a couple more; on a machine without sound, where each of SDL's
// tries starts a probe process (15 ms of CPU), the tries cost about 0.2 % of a
// core, and a server that comes after all is found within kLongestRetryWait.
inline constexpr std::chrono::milliseconds kLongestRetryWait{8000};
std::chrono::milliseconds retryWait(int failures);

}  // namespace platform
