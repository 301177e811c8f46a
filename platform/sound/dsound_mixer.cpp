// The software mixer behind dsound.h. Secondary buffers are read at their play
// cursor on the output device's thread, converted to the device's rate and
// channels, summed and handed to the device. Position notifications fire as the
// play cursor takes in their byte, that is when that byte starts on its way to
// the device.
//
// The conversion is our own RateConverter rather than SDL's audio stream: SDL
// 2.26's stream loses a fraction of a frame at every put (0.085 % of the frames
// from 32 000 to 44 100 Hz, for puts of 100 to 512 frames), which plays every
// note about 1.5 cents sharp.
//
// A sound server can stall, go away and come back, so nothing here lets the
// caller's thread (the window thread) wait on it for long: each device has a
// keeper thread that alone opens, closes and reopens the output, and a clock
// thread that moves the play cursors on the system clock whenever no output is
// playing, so notifications and the program's rendering go on through a loss.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/audio_output.h"
#include "platform/api/kernel.h"
#include "platform/sound/rate_converter.h"
#include "platform/sound/virtual_clock_output.h"
#include "platform/api/user.h"
#include "platform/core/backends.h"
#include "platform/core/user_message.h"

namespace {

using platform::AudioOutput;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kDefaultOutputRate = 44100;  // until the primary buffer's SetFormat
constexpr int kDefaultOutputChannels = 2;

// How long the window thread waits for the output to open (at creation) or to
// reopen in a new format, before it goes on with the device on the system clock.
constexpr milliseconds kOpenWait{2000};
// How often the keeper looks whether the output still plays, and how often it
// tries to reopen one that was lost.
constexpr milliseconds kAlivePoll{100};
constexpr milliseconds kReopenInterval{1000};
// A gap between outputs shorter than this (a format change) is left alone; past
// it the clock takes over, from the start of the gap.
constexpr milliseconds kClockTakeover{50};
constexpr milliseconds kClockStep{5};

bool validPcm(const WAVEFORMATEX* f)
{
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels < 1 || f->nChannels > 2) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    if (f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX) return false;
    if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return false;
    return f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

platform::RateConverter newConverter(const WAVEFORMATEX& from, int rate, int channels)
{
    return platform::RateConverter(static_cast<int>(from.nSamplesPerSec), from.nChannels, rate, channels);
}

class SoftwareDevice;

bool isStreamFormat(const WAVEFORMATEX& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == 1 && f.nSamplesPerSec == 32000 &&
           f.wBitsPerSample == 16;
}

HRESULT noSuchInterface(void** object)
{
    if (object) *object = nullptr;
    return E_NOINTERFACE;
}

// Reference counting shared by every object here.
class RefCounted {
protected:
    ULONG addRef() { return ++refs_; }
    ULONG release() { return --refs_; }  // the caller frees the object at 0

private:
    std::atomic<ULONG> refs_{1};
};

class SecondaryBuffer;

class BufferNotify final : public IDirectSoundNotify {
public:
    explicit BufferNotify(SecondaryBuffer& owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override;

private:
    SecondaryBuffer& owner_;
};

class SoftwareDevice final : public IDirectSound8, RefCounted {
public:
    explicit SoftwareDevice(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {}

    // Window thread: starts the keeper and the clock and waits (boundedly) for the
    // first open. DS_OK when the output plays or has not answered in time.
    HRESULT start(std::string& error);

    HRESULT QueryInterface(REFIID, void** object) override { return noSuchInterface(object); }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override
    {
        const ULONG left = release();
        if (left == 0) {
            stop();
            delete this;
        }
        return left;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD level) override
    {
        if (!IsWindow(window) || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        level_ = level;
        return DS_OK;
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                              IUnknown* outer) override;

    // Called by the primary buffer's SetFormat.
    HRESULT setOutputFormat(const WAVEFORMATEX* format);

    // Called by the buffers, under mixMutex.
    void attach(SecondaryBuffer* buffer) { buffers_.push_back(buffer); }
    void detach(SecondaryBuffer* buffer) { std::erase(buffers_, buffer); }
    int outputRate() const { return outputRate_.load(std::memory_order_relaxed); }
    int outputChannels() const { return outputChannels_.load(std::memory_order_relaxed); }

    // Held by the mixer while it renders and by every buffer call that touches
    // what the mixer reads.
    std::mutex mixMutex;

private:
    // What the keeper is asked to do and what it has done; under keepMutex_.
    enum class Link { Opening, Playing, Lost, Failed };

    ~SoftwareDevice() override = default;
    void stop();
    void keep();
    void runClock();
    bool reopen(int rate, int channels, std::string& error);
    AudioOutput::Render renderFunction(unsigned generation, int channels)
    {
        return [this, generation, channels](int16_t* frames, int count) {
            render(generation, channels, frames, count);
        };
    }
    void render(unsigned generation, int channels, int16_t* frames, int frameCount);
    void mix(int16_t* frames, int frameCount);  // under mixMutex

    std::unique_ptr<AudioOutput> output_;
    std::vector<SecondaryBuffer*> buffers_;
    std::vector<int16_t> mixScratch_;
    IDirectSoundBuffer* primary_ = nullptr;
    DWORD level_ = 0;

    // Under mixMutex: the format the converters are built for, which output
    // generation may mix (0: none, the clock's turn), and since when none has.
    // (Atomic as well, because a new buffer reads them for its converter before it
    // takes the lock to attach itself.)
    std::atomic<int> outputRate_{kDefaultOutputRate};
    std::atomic<int> outputChannels_{kDefaultOutputChannels};
    unsigned activeGeneration_ = 0;
    Clock::time_point idleSince_ = Clock::now();

    std::mutex keepMutex_;
    std::condition_variable keepChanged_;
    Link link_ = Link::Opening;
    bool stopping_ = false;
    bool lostReported_ = false;  // a line said the sound is gone; the next open says it is back
    int wantedRate_ = kDefaultOutputRate, wantedChannels_ = kDefaultOutputChannels;
    unsigned formatRequests_ = 0, formatsDone_ = 0;
    unsigned nextGeneration_ = 1;
    std::string openError_;
    std::thread keeper_, clock_;
};

class PrimaryBuffer final : public IDirectSoundBuffer, RefCounted {
public:
    PrimaryBuffer(SoftwareDevice& device, IDirectSoundBuffer** slot) : device_(device), slot_(slot)
    {
        device_.AddRef();
    }
    HRESULT QueryInterface(REFIID, void** object) override { return noSuchInterface(object); }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override
    {
        const ULONG left = release();
        if (left == 0) {
            *slot_ = nullptr;
            SoftwareDevice& device = device_;
            delete this;
            device.Release();
        }
        return left;
    }
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override
    {
        if (play) *play = 0;
        if (write) *write = 0;
        return DS_OK;
    }
    HRESULT Lock(DWORD, DWORD, LPVOID*, DWORD*, LPVOID*, DWORD*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }  // the device always runs
    HRESULT Stop() override { return DS_OK; }
    HRESULT SetFormat(const WAVEFORMATEX* format) override { return device_.setOutputFormat(format); }

private:
    ~PrimaryBuffer() override = default;
    SoftwareDevice& device_;
    IDirectSoundBuffer** slot_;
};

class SecondaryBuffer final : public IDirectSoundBuffer, RefCounted {
public:
    SecondaryBuffer(SoftwareDevice& device, const DSBUFFERDESC& d)
        : device_(device), format_(*d.lpwfxFormat), flags_(d.dwFlags), data_(d.dwBufferBytes),
          converter_(newConverter(format_, device.outputRate(), device.outputChannels())), notify_(*this),
          tap_(isStreamFormat(format_) ? platform::installedBackends()->streamTap.written : Tap())
    {
        // Silence: 16-bit PCM is signed, 8-bit is centred on 128.
        std::fill(data_.begin(), data_.end(), format_.wBitsPerSample == 8 ? 0x80 : 0);
        device_.AddRef();
        std::lock_guard lock(device_.mixMutex);
        device_.attach(this);
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        if (iid == IID_IDirectSoundNotify && (flags_ & DSBCAPS_CTRLPOSITIONNOTIFY)) {
            AddRef();
            *object = static_cast<IDirectSoundNotify*>(&notify_);
            return S_OK;
        }
        return noSuchInterface(object);
    }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override
    {
        const ULONG left = release();
        if (left == 0) {
            {
                std::lock_guard lock(device_.mixMutex);
                device_.detach(this);
            }
            SoftwareDevice& device = device_;
            delete this;
            device.Release();
        }
        return left;
    }

    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override
    {
        std::lock_guard lock(device_.mixMutex);
        if (play) *play = cursor_;
        if (write) *write = cursor_;
        return DS_OK;
    }

    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audio1, DWORD* bytes1, LPVOID* audio2,
                 DWORD* bytes2, DWORD flags) override
    {
        if (!audio1 || !bytes1) return DSERR_INVALIDPARAM;
        const DWORD size = static_cast<DWORD>(data_.size());
        std::lock_guard lock(device_.mixMutex);
        if (locked_) return DSERR_INVALIDCALL;
        if (flags & DSBLOCK_FROMWRITECURSOR) offset = cursor_;
        if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        lockedEntire_ = (flags & DSBLOCK_ENTIREBUFFER) != 0;

        // The caller writes into copies, which Unlock puts back under the mixer's
        // lock: the mixer never reads bytes that are being written.
        lockOffset_ = offset;
        const DWORD first = std::min(bytes, size - offset);
        const DWORD second = audio2 ? bytes - first : 0;
        region1_.assign(data_.begin() + offset, data_.begin() + offset + first);
        region2_.assign(data_.begin(), data_.begin() + second);
        *audio1 = region1_.data();
        *bytes1 = first;
        if (audio2) *audio2 = second ? region2_.data() : nullptr;
        if (bytes2) *bytes2 = second;
        locked_ = true;
        return DS_OK;
    }

    HRESULT Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) override
    {
        bool tapped = false;
        {
            std::lock_guard lock(device_.mixMutex);
            if (!locked_ || audio1 != region1_.data() || bytes1 > region1_.size()) return DSERR_INVALIDPARAM;
            if (audio2 && (audio2 != region2_.data() || bytes2 > region2_.size())) return DSERR_INVALIDPARAM;
            std::memcpy(data_.data() + lockOffset_, region1_.data(), bytes1);
            if (audio2) std::memcpy(data_.data(), region2_.data(), bytes2);
            locked_ = false;
            tapped = tap_ && !lockedEntire_;
        }
        // Outside the lock, so the mixer never waits on the tap. The regions stay
        // as written until the next Lock, which only this same caller makes.
        if (tapped) {
            tap_(static_cast<const int16_t*>(audio1), static_cast<int>(bytes1 / sizeof(int16_t)));
            if (audio2 && bytes2) tap_(static_cast<const int16_t*>(audio2), static_cast<int>(bytes2 / sizeof(int16_t)));
        }
        return DS_OK;
    }

    HRESULT Play(DWORD reserved, DWORD, DWORD flags) override
    {
        if (reserved != 0) return DSERR_INVALIDPARAM;
        std::lock_guard lock(device_.mixMutex);
        if (!playing_) converter_.reset();
        playing_ = true;
        looping_ = (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }

    HRESULT Stop() override
    {
        std::lock_guard lock(device_.mixMutex);
        stopPlaying();
        return DS_OK;
    }

    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }

    HRESULT setNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions)
    {
        if (count > 0 && !positions) return DSERR_INVALIDPARAM;
        for (DWORD i = 0; i < count; ++i) {
            const DWORD offset = positions[i].dwOffset;
            if (!positions[i].hEventNotify) return DSERR_INVALIDPARAM;
            if (offset != DSBPN_OFFSETSTOP && offset >= data_.size()) return DSERR_INVALIDPARAM;
        }
        std::lock_guard lock(device_.mixMutex);
        if (playing_) return DSERR_INVALIDCALL;
        notifications_.assign(positions, positions + count);
        return DS_OK;
    }

    ULONG addRefFromNotify() { return AddRef(); }
    ULONG releaseFromNotify() { return Release(); }

    // Mixer thread, under mixMutex: adds `frameCount` frames of this buffer, in
    // the device's format, to `out`.
    void mixInto(int16_t* out, int frameCount, std::vector<int16_t>& scratch)
    {
        if (!playing_) return;
        const int channels = device_.outputChannels();
        scratch.resize(static_cast<size_t>(frameCount) * channels);
        converter_.render(scratch.data(), frameCount, [this](int16_t* frames, int count) { take(frames, count); });
        for (size_t i = 0; i < scratch.size(); ++i) {
            const int sum = out[i] + scratch[i];
            out[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
        }
    }

    // Under mixMutex, when the device's format changes: the history of the old
    // rate means nothing at the new one.
    void rebuildConverter() { converter_ = newConverter(format_, device_.outputRate(), device_.outputChannels()); }

private:
    ~SecondaryBuffer() override = default;

    // Moves the play cursor over the next `count` frames, handing them out as
    // 16-bit samples and setting the notifications it passes; after the end of
    // a buffer that does not loop, silence.
    void take(int16_t* frames, int count)
    {
        const DWORD block = format_.nBlockAlign;
        const int samplesPerFrame = format_.nChannels;
        for (int f = 0; f < count; ++f) {
            int16_t* frame = frames + static_cast<size_t>(f) * samplesPerFrame;
            if (!playing_) {
                std::fill(frame, frame + samplesPerFrame, int16_t{0});
                continue;
            }
            for (const DSBPOSITIONNOTIFY& n : notifications_)
                if (n.dwOffset >= cursor_ && n.dwOffset < cursor_ + block) SetEvent(n.hEventNotify);
            const uint8_t* bytes = data_.data() + cursor_;
            for (int c = 0; c < samplesPerFrame; ++c) {
                frame[c] = format_.wBitsPerSample == 8
                               ? static_cast<int16_t>((bytes[c] - 128) * 256)
                               : static_cast<int16_t>(bytes[2 * c] | bytes[2 * c + 1] << 8);
            }
            cursor_ += block;
            if (cursor_ == data_.size()) {
                cursor_ = 0;
                if (!looping_) stopPlaying();
            }
        }
    }

    void stopPlaying()
    {
        if (!playing_) return;
        playing_ = false;
        for (const DSBPOSITIONNOTIFY& n : notifications_)
            if (n.dwOffset == DSBPN_OFFSETSTOP) SetEvent(n.hEventNotify);
    }

    SoftwareDevice& device_;
    const WAVEFORMATEX format_;
    const DWORD flags_;
    std::vector<uint8_t> data_;
    platform::RateConverter converter_;
    BufferNotify notify_;
    using Tap = std::function<void(const int16_t* samples, int count)>;
    const Tap tap_;  // empty: not the stream, or nothing taps it
    std::vector<DSBPOSITIONNOTIFY> notifications_;
    DWORD cursor_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    bool locked_ = false;
    bool lockedEntire_ = false;  // the clearing before playback: not tapped
    DWORD lockOffset_ = 0;
    std::vector<uint8_t> region1_, region2_;
};

HRESULT BufferNotify::QueryInterface(REFIID iid, void** object) { return owner_.QueryInterface(iid, object); }
ULONG BufferNotify::AddRef() { return owner_.addRefFromNotify(); }
ULONG BufferNotify::Release() { return owner_.releaseFromNotify(); }
HRESULT BufferNotify::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions)
{
    return owner_.setNotificationPositions(count, positions);
}

HRESULT SoftwareDevice::CreateSoundBuffer(const DSBUFFERDESC* d, IDirectSoundBuffer** buffer, IUnknown* outer)
{
    if (buffer) *buffer = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (!d || !buffer || d->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;

    if (d->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        constexpr DWORD kPrimaryFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_LOCSOFTWARE;
        if ((d->dwFlags & ~kPrimaryFlags) || d->dwBufferBytes != 0 || d->lpwfxFormat) return DSERR_INVALIDPARAM;
        if (primary_)
            primary_->AddRef();
        else
            primary_ = new PrimaryBuffer(*this, &primary_);
        *buffer = primary_;
        return DS_OK;
    }

    constexpr DWORD kSecondaryFlags = DSBCAPS_STATIC | DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLPOSITIONNOTIFY |
                                      DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS |
                                      DSBCAPS_GETCURRENTPOSITION2;
    if (d->dwFlags & ~kSecondaryFlags) return DSERR_CONTROLUNAVAIL;
    if (!validPcm(d->lpwfxFormat)) return DSERR_BADFORMAT;
    if (d->dwBufferBytes < DSBSIZE_MIN || d->dwBufferBytes > DSBSIZE_MAX ||
        d->dwBufferBytes % d->lpwfxFormat->nBlockAlign != 0)
        return DSERR_INVALIDPARAM;
    *buffer = new SecondaryBuffer(*this, *d);
    return DS_OK;
}

HRESULT SoftwareDevice::setOutputFormat(const WAVEFORMATEX* format)
{
    if (level_ < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    if (!validPcm(format)) return DSERR_BADFORMAT;
    std::unique_lock lock(keepMutex_);
    const int rate = static_cast<int>(format->nSamplesPerSec);
    const int channels = format->nChannels;
    if (rate == wantedRate_ && channels == wantedChannels_) return DS_OK;
    wantedRate_ = rate;
    wantedChannels_ = channels;
    const unsigned request = ++formatRequests_;
    keepChanged_.notify_all();
    // The keeper reopens; a server that does not answer leaves the device on the
    // system clock in the new format, and the keeper opens it when it can.
    keepChanged_.wait_for(lock, kOpenWait, [&] { return formatsDone_ >= request || stopping_; });
    return link_ == Link::Failed ? DSERR_GENERIC : DS_OK;
}

HRESULT SoftwareDevice::start(std::string& error)
{
    keeper_ = std::thread(&SoftwareDevice::keep, this);
    clock_ = std::thread(&SoftwareDevice::runClock, this);
    std::unique_lock lock(keepMutex_);
    if (!keepChanged_.wait_for(lock, kOpenWait, [this] { return link_ != Link::Opening; })) {
        error = "the sound server does not answer; playing on silently until it does";
        lostReported_ = true;
        return DS_OK;
    }
    if (link_ == Link::Failed) {
        error = openError_;
        return DSERR_NODRIVER;
    }
    return DS_OK;
}

void SoftwareDevice::stop()
{
    {
        std::lock_guard lock(keepMutex_);
        stopping_ = true;
    }
    keepChanged_.notify_all();
    if (keeper_.joinable()) keeper_.join();
    if (clock_.joinable()) clock_.join();
}

// Keeper thread: every call on the output happens here. The order of a reopen is
// close, open (its renders give silence until it is made active), rebuild the
// converters for the rate it opened at, then activate: no render ever mixes
// with converters built for another format.
bool SoftwareDevice::reopen(int rate, int channels, std::string& error)
{
    {
        std::lock_guard lock(mixMutex);
        if (activeGeneration_) idleSince_ = Clock::now();
        activeGeneration_ = 0;
    }
    output_->close();
    unsigned generation;
    {
        std::lock_guard lock(keepMutex_);
        generation = nextGeneration_++;
    }
    if (!output_->open(rate, channels, renderFunction(generation, channels), error)) return false;
    const int openedRate = output_->openedRate();
    std::lock_guard lock(mixMutex);
    outputRate_ = openedRate > 0 ? openedRate : rate;
    outputChannels_ = channels;
    for (SecondaryBuffer* b : buffers_) b->rebuildConverter();
    activeGeneration_ = generation;
    return true;
}

void SoftwareDevice::keep()
{
    std::unique_lock lock(keepMutex_);
    bool first = true;
    Clock::time_point nextTry = Clock::now();
    while (!stopping_) {
        const bool formatChange = formatsDone_ != formatRequests_;
        const bool retry = link_ == Link::Lost && Clock::now() >= nextTry;
        if (first || formatChange || retry) {
            const int rate = wantedRate_, channels = wantedChannels_;
            const unsigned request = formatRequests_;
            lock.unlock();
            std::string error;
            const bool opened = reopen(rate, channels, error);
            lock.lock();
            if (opened) {
                if (lostReported_ && !first)
                    platform::tellUser("sound is back");
                else if (lostReported_)
                    platform::tellUser("sound is back: the sound server answered");
                lostReported_ = false;
                link_ = Link::Playing;
            } else if (first) {
                // Plainly absent at start: DirectSoundCreate8 fails and nothing retries,
                // unless the window thread already gave up waiting and runs on.
                openError_ = error;
                link_ = lostReported_ ? Link::Lost : Link::Failed;
            } else {
                link_ = Link::Lost;
            }
            formatsDone_ = request;
            first = false;
            nextTry = Clock::now() + kReopenInterval;
            keepChanged_.notify_all();
            if (link_ == Link::Failed) break;
            continue;
        }
        if (link_ == Link::Playing) {
            lock.unlock();
            const bool alive = output_->alive();
            lock.lock();
            if (!alive && !stopping_) {
                {
                    std::lock_guard mix(mixMutex);
                    activeGeneration_ = 0;
                    idleSince_ = Clock::now();
                }
                link_ = Link::Lost;
                lostReported_ = true;
                nextTry = Clock::now() + kReopenInterval;
                platform::tellUser("sound lost: the audio device stopped; playing on silently until it is back");
                continue;
            }
        }
        keepChanged_.wait_for(lock, link_ == Link::Lost ? std::min<Clock::duration>(nextTry - Clock::now(), kAlivePoll)
                                                        : Clock::duration(kAlivePoll));
    }
    lock.unlock();
    output_->close();
}

// Clock thread: while no output mixes, renders what a device would have taken
// since it stopped, in small steps, and throws it away; the play cursors,
// notifications and everything paced by them keep real time.
void SoftwareDevice::runClock()
{
    std::vector<int16_t> discard;
    int64_t taken = 0;  // frames rendered for the current idle stretch
    Clock::time_point stretch{};
    // While an output mixes, the clock only looks in once per takeover delay: an
    // idle stretch is caught up from its start whenever it is noticed, so the
    // cursors lose no time, and a playing program is not woken 200 times a second.
    bool outputMixes = false;
    for (;;) {
        {
            std::unique_lock lock(keepMutex_);
            keepChanged_.wait_for(lock, outputMixes ? kClockTakeover : kClockStep, [this] { return stopping_; });
            if (stopping_) return;
        }
        std::lock_guard lock(mixMutex);
        const Clock::time_point now = Clock::now();
        outputMixes = activeGeneration_ != 0;
        if (outputMixes || now - idleSince_ < kClockTakeover) {
            taken = 0;
            continue;
        }
        if (stretch != idleSince_) {
            stretch = idleSince_;
            taken = 0;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - idleSince_).count();
        const int64_t due = elapsed * outputRate_ / 1000000;
        const int frames = static_cast<int>(std::min<int64_t>(due - taken, outputRate_));
        if (frames <= 0) continue;
        discard.resize(static_cast<size_t>(frames) * outputChannels_);
        mix(discard.data(), frames);
        taken += frames;
    }
}

void SoftwareDevice::render(unsigned generation, int channels, int16_t* frames, int frameCount)
{
    std::lock_guard lock(mixMutex);
    if (generation != activeGeneration_) {
        // An output not (or no longer) in charge: it plays silence and moves nothing.
        std::fill(frames, frames + static_cast<size_t>(frameCount) * channels, int16_t{0});
        return;
    }
    mix(frames, frameCount);
}

void SoftwareDevice::mix(int16_t* frames, int frameCount)
{
    std::fill(frames, frames + static_cast<size_t>(frameCount) * outputChannels_, int16_t{0});
    for (SecondaryBuffer* b : buffers_) b->mixInto(frames, frameCount, mixScratch_);
}

}  // namespace

namespace platform {

HRESULT createSoftwareDevice(std::unique_ptr<AudioOutput> output, IDirectSound8** directSound)
{
    if (!directSound) return DSERR_INVALIDPARAM;
    *directSound = nullptr;
    auto* device = new SoftwareDevice(std::move(output));
    std::string error;
    const HRESULT hr = device->start(error);
    if (FAILED(hr) || !error.empty())
        platform::tellUser("no sound: " + (error.empty() ? std::string("the audio device cannot be opened") : error));
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    *directSound = device;
    return DS_OK;
}

}  // namespace platform

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** directSound, IUnknown* outer)
{
    if (!directSound) return DSERR_INVALIDPARAM;
    *directSound = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (device) return DSERR_NODRIVER;  // only the default device is known
    const auto backends = platform::installedBackends();
    if (backends->directSound) return backends->directSound(directSound);
    return platform::createSoftwareDevice(
        backends->output ? backends->output() : std::make_unique<platform::VirtualClockOutput>(), directSound);
}
