// The software mixer's device. Its secondary buffers are converted to the
// output's rate and channels, summed, and handed to whichever plays: the output
// or the device's clock. An output that pushes (our PulseAudio output) is
// handed what the program has committed as soon as it is (pushFunctions).
// Each open of either gets a generation of its own, and only the active
// generation's renders mix and move the play cursors; the others play silence.
//
// The conversion is our own RateConverter rather than SDL's audio stream: SDL
// 2.26's stream loses a fraction of a frame at every put (0.085 % of the frames
// from 32 000 to 44 100 Hz, for puts of 100 to 512 frames), which plays every
// note about 1.5 cents sharp.
//
// A sound server can stall, go away and come back, so nothing here lets the
// caller's thread (the window thread) wait on it for long: a keeper thread alone
// opens, closes and reopens the output, as the device's state says. A failed
// open, at the start as later, is a loss like any other: time is kept (see
// keepOnTime), the person is told once, and the keeper tries again, less and
// less often while it keeps failing (retryWait); sound that comes back is told
// too.
//
// Limits: one output; PCM of 8 or 16 bits, one or two channels. Dependencies:
// the standard library, the kernel (through the buffers, with its events set
// on time), the user's lines.

#include "platform/sound/software_device.h"

#include <algorithm>
#include <string>

#include "platform/api/user.h"
#include "platform/core/backends.h"
#include "platform/core/user_message.h"
#include "platform/sound/sound_buffers.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often the keeper looks whether the output still plays: each look wakes
// it while nothing else does, and an output reports a stall half a second
// after it began, so a loss is told within three quarters of a second.
constexpr std::chrono::milliseconds kAlivePoll{250};

// The one line said while the device plays on its clock, whatever fails
// meanwhile; the next output that plays ends it.
constexpr std::string_view kSilence = "sound";

bool validPcm(const WAVEFORMATEX* f)
{
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels < 1 || f->nChannels > 2) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    if (f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX) return false;
    if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return false;
    return f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

}  // namespace

std::chrono::milliseconds retryWait(int failures)
{
    std::chrono::milliseconds wait{1000};
    for (int i = 1; i < failures && wait < kLongestRetryWait; ++i) wait = wait * 3 / 2;
    return std::min(wait, kLongestRetryWait);
}

ULONG SoftwareDevice::Release()
{
    const ULONG left = release();
    if (left == 0) {
        stop();
        delete this;
    }
    return left;
}

HRESULT SoftwareDevice::SetCooperativeLevel(HWND window, DWORD level)
{
    if (!IsWindow(window) || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    level_ = level;
    return DS_OK;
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
                                      DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    if (d->dwFlags & ~kSecondaryFlags) return DSERR_CONTROLUNAVAIL;
    if (!validPcm(d->lpwfxFormat)) return DSERR_BADFORMAT;
    if (d->dwBufferBytes < DSBSIZE_MIN || d->dwBufferBytes > DSBSIZE_MAX ||
        d->dwBufferBytes % d->lpwfxFormat->nBlockAlign != 0)
        return DSERR_INVALIDPARAM;
    // The stream is what the program streams: a 16-bit buffer it asks position
    // notifications of. Its tap hears the format the program chose.
    const bool stream = (d->dwFlags & DSBCAPS_CTRLPOSITIONNOTIFY) && d->lpwfxFormat->wBitsPerSample == 16;
    StreamTap tap = stream ? installedBackends()->streamTap : StreamTap{};
    *buffer = new SecondaryBuffer(*this, *d, std::move(tap.written));
    if (tap.starts) tap.starts(*d->lpwfxFormat);
    return DS_OK;
}

HRESULT SoftwareDevice::setOutputFormat(const WAVEFORMATEX* format)
{
    if (level_ < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    if (!validPcm(format)) return DSERR_BADFORMAT;
    const Format asked{static_cast<int>(format->nSamplesPerSec), format->nChannels};
    std::unique_lock lock(keepMutex_);
    if (asked == wanted_) return DS_OK;
    wanted_ = asked;
    const unsigned request = ++formatRequests_;
    keepChanged_.notify_all();
    // The keeper reopens the output; one that does not answer in time leaves the
    // device on its clock until it does.
    keepChanged_.wait_for(lock, kOpenWait, [&] { return formatsDone_ >= request || state_ == State::Stopping; });
    return DS_OK;
}

void SoftwareDevice::start()
{
    keeper_ = std::thread(&SoftwareDevice::keep, this);
    std::unique_lock lock(keepMutex_);
    if (!keepChanged_.wait_for(lock, kOpenWait, [this] { return state_ != State::Opening; }))
        tellUserOnce(kSilence, "no sound: the sound server does not answer; playing on silently until it does");
}

void SoftwareDevice::stop()
{
    {
        std::lock_guard lock(keepMutex_);
        moveTo(State::Stopping);
    }
    keeper_.join();
}

// Under keepMutex_: the one place the state changes; what the person is told
// and when the output is tried next follow from the change alone.
void SoftwareDevice::moveTo(State next, std::string_view why)
{
    state_ = next;
    switch (next) {
    case State::Opening:
        break;
    case State::Playing:
        everPlayed_ = true;
        failedTries_ = 0;
        if (endCause(kSilence)) tellUser("sound is back");
        break;
    case State::OnClock:
        tellUserOnce(kSilence, everPlayed_ ? "sound lost: " + std::string(why) + "; playing on silently until it is back"
                                           : "no sound: " + std::string(why));
        nextTry_ = Clock::now() + retryWait(++failedTries_);
        break;
    case State::Stopping:
        endCause(kSilence);  // the device's silence goes with it
        break;
    }
    keepChanged_.notify_all();
}

// Keeper thread: every call on the output and the clock happens here, with no
// device lock held.
void SoftwareDevice::keep()
{
    std::unique_lock lock(keepMutex_);
    while (state_ != State::Stopping) {
        if (state_ == State::Opening) {
            const Format format = wanted_;
            const unsigned request = formatRequests_;
            lock.unlock();
            std::string error;
            const bool opened = openOutput(format, error);
            lock.lock();
            formatsDone_ = request;
            if (state_ == State::Opening) moveTo(opened ? State::Playing : State::OnClock, error);
            if (state_ == State::OnClock) {
                lock.unlock();
                keepOnTime();
                lock.lock();
            }
            continue;
        }
        // Playing: a look at the output every kAlivePoll; on the clock: the next
        // try. A new format asked for, or the end, comes first either way.
        const Clock::time_point until = state_ == State::Playing ? Clock::now() + kAlivePoll : nextTry_;
        const bool asked = keepChanged_.wait_until(
            lock, until, [this] { return state_ == State::Stopping || formatsDone_ != formatRequests_; });
        if (state_ == State::Stopping) break;
        if (asked || state_ == State::OnClock) {
            moveTo(State::Opening);
            continue;
        }
        lock.unlock();
        const bool alive = output_->alive();
        std::string cause;
        if (!alive) {
            playOnClock(mixFormat());
            cause = output_->lossCause();
        }
        lock.lock();
        if (!alive && state_ == State::Playing) moveTo(State::OnClock, cause);
        if (state_ == State::OnClock) {
            lock.unlock();
            keepOnTime();
            lock.lock();
        }
    }
    lock.unlock();
    output_->close();
    clock_.close();
    endOnTime();
}

// Keeper thread: the output, opened in `format`, takes over from the clock, which
// keeps time while it opens. False, with the clock playing in `format` and `error`
// saying why, when the output cannot be had. The order is what keeps every
// render in the format it was opened for: the new open's renders play silence
// until it is activated, and the converters are rebuilt as it is.
bool SoftwareDevice::openOutput(Format format, std::string& error)
{
    playOnClock(mixFormat());
    output_->close();
    const unsigned generation = nextGeneration_++;
    const bool pushes = output_->pushes();
    if (pushes) output_->setPush(pushFunctions(generation));
    if (!output_->open(format.rate, format.channels, renderFunction(generation, format.channels), error)) {
        playOnClock(format);
        return false;
    }
    const int openedRate = output_->openedRate();
    activate(generation, {openedRate > 0 ? openedRate : format.rate, format.channels}, pushes);
    // What a pushing output was asked for before now met an open not yet in
    // charge, which wrote nothing; its server, with nothing queued, asks for
    // nothing more until it is written to.
    if (pushes) output_->wake();
    clock_.close();
    clockPlays_ = false;
    return true;
}

// Keeper thread: the clock takes over the mixing, in `format`.
void SoftwareDevice::playOnClock(Format format)
{
    endOnTime();
    if (clockPlays_ && clockFormat_ == format) return;
    clock_.close();
    const unsigned generation = nextGeneration_++;
    std::string error;
    clock_.open(format.rate, format.channels, renderFunction(generation, format.channels), error);
    activate(generation, format, false);
    clockPlays_ = true;
    clockFormat_ = format;
}

// Keeper thread, while no output plays until the next try: nobody hears the
// mix, so nothing renders it. Where the clock's thread woke for every piece
// (and the program's worker for each notification it set), the buffers' cursors
// follow the system clock when asked and the kernel sets their notifications
// on time, which wakes the worker alone. The clock takes over again before
// each try, from the cursors where time took them.
void SoftwareDevice::keepOnTime()
{
    if (keptOnTime_) return;
    clock_.close();
    const Clock::time_point reached = clockPlays_ ? clock_.reached() : Clock::now();
    clockPlays_ = false;
    std::lock_guard lock(mixMutex);
    activeGeneration_ = 0;
    if (pushing_) {
        for (SecondaryBuffer* b : buffers_) b->endPush();
        pushing_ = false;
        pushingNow_ = false;
    }
    onTime_ = true;
    for (SecondaryBuffer* b : buffers_) b->keepOnTime(reached);
    keptOnTime_ = true;
}

// Keeper thread: before anything renders again.
void SoftwareDevice::endOnTime()
{
    if (!keptOnTime_) return;
    std::lock_guard lock(mixMutex);
    for (SecondaryBuffer* b : buffers_) b->endOnTime();
    onTime_ = false;
    keptOnTime_ = false;
}

void SoftwareDevice::attach(SecondaryBuffer* buffer)
{
    buffers_.push_back(buffer);
    if (onTime_) buffer->keepOnTime(Clock::now());
    if (pushing_) buffer->beginPush(pushRendered_, false);
}

// A pushing output's generation starts its count of frames anew; the buffers
// read ahead from where the last render left their cursors. One that stops
// pushing leaves them there, its notifications up to them set.
void SoftwareDevice::activate(unsigned generation, Format format, bool pushes)
{
    std::lock_guard lock(mixMutex);
    if (pushing_)
        for (SecondaryBuffer* b : buffers_) b->endPush();
    if (format != mixFormat()) {
        outputRate_ = format.rate;
        outputChannels_ = format.channels;
        for (SecondaryBuffer* b : buffers_) b->rebuildConverter();
    }
    activeGeneration_ = generation;
    pushing_ = pushes;
    pushingNow_ = pushes;
    pushRendered_ = 0;
    pushNeeds_ = 0;
    if (pushes)
        for (SecondaryBuffer* b : buffers_) b->beginPush(0, true);
}

AudioOutput::Render SoftwareDevice::renderFunction(unsigned generation, int channels)
{
    return [this, generation, channels](int16_t* frames, int frameCount) {
        std::lock_guard lock(mixMutex);
        if (generation == activeGeneration_) {
            mix(frames, frameCount);
            if (pushing_) pushRendered_ += frameCount;
        } else {  // an open not (or no longer) in charge plays silence and moves nothing
            std::fill(frames, frames + static_cast<size_t>(frameCount) * channels, int16_t{0});
        }
    };
}

// A pushing output renders what every buffer that asks for position
// notifications has committed (their worker refills them on those); the least
// of them, so that none is read past it. With none such playing, the frames
// the server needs, so that it keeps just its margin queued.
AudioOutput::Push SoftwareDevice::pushFunctions(unsigned generation)
{
    AudioOutput::Push push;
    push.ready = [this, generation](int most) {
        std::lock_guard lock(mixMutex);
        if (generation != activeGeneration_ || !pushing_ || most <= 0) return 0;
        long long frames = -1;
        for (const SecondaryBuffer* b : buffers_)
            if (b->pacesPush()) {
                const long long ready = b->pushReady();
                frames = frames < 0 ? ready : std::min(frames, ready);
            }
        if (frames < 0) frames = std::max<int64_t>(0, pushNeeds_ - pushRendered_);
        return static_cast<int>(std::min<long long>(frames, most));
    };
    push.needs = [this, generation](int64_t frame) {
        std::lock_guard lock(mixMutex);
        if (generation != activeGeneration_ || !pushing_) return;
        pushNeeds_ = std::max(pushNeeds_, frame);
        for (SecondaryBuffer* b : buffers_) b->pushNeeds(pushNeeds_);
    };
    return push;
}

void SoftwareDevice::mix(int16_t* frames, int frameCount)
{
    std::fill(frames, frames + static_cast<size_t>(frameCount) * outputChannels(), int16_t{0});
    for (SecondaryBuffer* b : buffers_) b->mixInto(frames, frameCount, mixScratch_);
}

HRESULT createSoftwareDevice(std::unique_ptr<AudioOutput> output, IDirectSound8** directSound)
{
    if (!directSound) return DSERR_INVALIDPARAM;
    auto* device = new SoftwareDevice(std::move(output));
    device->start();
    *directSound = device;
    return DS_OK;
}

}  // namespace platform
