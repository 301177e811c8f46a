// The software device's buffers. A secondary buffer is read at its play cursor
// on the thread that renders, through its own RateConverter to the device's
// rate and channels; its position notifications fire as the play cursor takes
// in their byte, that is when that byte starts on its way to the output. What
// the program writes goes into copies that Unlock puts back under the mix lock,
// so the mixer never reads bytes that are being written. While a pushing
// output mixes (AudioOutput::Push), the mixer reads ahead of the play cursor,
// only what the program has committed, and the play cursor follows what the
// output's server needs; the notifications fire as it passes them. While the
// device keeps time without rendering, the cursor follows the system clock
// instead, and the kernel sets the notifications as it reaches them.
//
// A pushing output's limit: a buffer with notifications whose program never
// writes past the next one is read no further; its play cursor waits there,
// and it sounds no more, where a pulled render would replay it.
//
// Limits: PCM of 8 or 16 bits, one or two channels; no volume, pan or
// frequency control. Dependencies: the standard library, the kernel's SetEvent
// and its events set on time.

#include "platform/sound/sound_buffers.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/api/kernel.h"
#include "platform/core/timed_event.h"
#include "platform/sound/software_device.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

RateConverter newConverter(const WAVEFORMATEX& from, int rate, int channels)
{
    return RateConverter(static_cast<int>(from.nSamplesPerSec), from.nChannels, rate, channels);
}

// How long `frames` frames at `rate` play: rounded up, so that when it has
// passed the cursor has reached the frame.
Clock::duration playTime(uint64_t frames, uint64_t rate)
{
    return std::chrono::nanoseconds((frames * 1'000'000'000ULL + rate - 1) / rate);
}

// How many whole frames at `rate` `elapsed` holds.
uint64_t framesIn(Clock::duration elapsed, uint64_t rate)
{
    const auto ns = static_cast<uint64_t>(std::max<int64_t>(0, std::chrono::nanoseconds(elapsed).count()));
    return ns / 1'000'000'000ULL * rate + ns % 1'000'000'000ULL * rate / 1'000'000'000ULL;
}

}  // namespace

PrimaryBuffer::PrimaryBuffer(SoftwareDevice& device, IDirectSoundBuffer** slot) : device_(device), slot_(slot)
{
    device_.AddRef();
}

ULONG PrimaryBuffer::Release()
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

HRESULT PrimaryBuffer::GetCurrentPosition(DWORD* play, DWORD* write)
{
    if (play) *play = 0;
    if (write) *write = 0;
    return DS_OK;
}

HRESULT PrimaryBuffer::SetFormat(const WAVEFORMATEX* format) { return device_.setOutputFormat(format); }

HRESULT BufferNotify::QueryInterface(REFIID iid, void** object) { return owner_.QueryInterface(iid, object); }
ULONG BufferNotify::AddRef() { return owner_.AddRef(); }
ULONG BufferNotify::Release() { return owner_.Release(); }
HRESULT BufferNotify::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions)
{
    return owner_.setNotificationPositions(count, positions);
}

SecondaryBuffer::SecondaryBuffer(SoftwareDevice& device, const DSBUFFERDESC& d, Tap tap)
    : device_(device), format_(*d.lpwfxFormat), flags_(d.dwFlags), data_(d.dwBufferBytes),
      converter_(newConverter(format_, device.outputRate(), device.outputChannels())), notify_(*this),
      tap_(std::move(tap))
{
    // Silence: 16-bit PCM is signed, 8-bit is centred on 128.
    std::fill(data_.begin(), data_.end(), format_.wBitsPerSample == 8 ? 0x80 : 0);
    device_.AddRef();
    std::lock_guard lock(device_.mixMutex);
    device_.attach(this);
}

HRESULT SecondaryBuffer::QueryInterface(REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    if (iid == IID_IDirectSoundNotify && (flags_ & DSBCAPS_CTRLPOSITIONNOTIFY)) {
        AddRef();
        *object = static_cast<IDirectSoundNotify*>(&notify_);
        return S_OK;
    }
    return noSuchInterface(object);
}

ULONG SecondaryBuffer::Release()
{
    const ULONG left = release();
    if (left == 0) {
        {
            std::lock_guard lock(device_.mixMutex);
            if (onTime_) endNotificationsOnTime();
            device_.detach(this);
        }
        SoftwareDevice& device = device_;
        delete this;
        device.Release();
    }
    return left;
}

HRESULT SecondaryBuffer::GetCurrentPosition(DWORD* play, DWORD* write)
{
    std::lock_guard lock(device_.mixMutex);
    catchUp();
    // While the output pushes, the mixer has read up to cursor_, where the
    // program may write next; what it has read plays until the play cursor.
    if (play) *play = pushing_ && playing_ ? static_cast<DWORD>(played_ % frames() * format_.nBlockAlign) : cursor_;
    if (write) *write = cursor_;
    return DS_OK;
}

HRESULT SecondaryBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* audio1, DWORD* bytes1, LPVOID* audio2,
                              DWORD* bytes2, DWORD flags)
{
    if (!audio1 || !bytes1) return DSERR_INVALIDPARAM;
    const DWORD size = static_cast<DWORD>(data_.size());
    std::lock_guard lock(device_.mixMutex);
    if (locked_) return DSERR_INVALIDCALL;
    catchUp();
    if (flags & DSBLOCK_FROMWRITECURSOR) offset = cursor_;
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    lockedEntire_ = (flags & DSBLOCK_ENTIREBUFFER) != 0;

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

HRESULT SecondaryBuffer::Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2)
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
        committed(lockOffset_, bytes1 + (audio2 ? bytes2 : 0));
    }
    device_.committed();
    // Outside the lock, so the mixer never waits on the tap. The regions stay
    // as written until the next Lock, which only this same caller makes.
    if (tapped) {
        tap_(static_cast<const int16_t*>(audio1), static_cast<int>(bytes1 / sizeof(int16_t)));
        if (audio2 && bytes2) tap_(static_cast<const int16_t*>(audio2), static_cast<int>(bytes2 / sizeof(int16_t)));
    }
    return DS_OK;
}

HRESULT SecondaryBuffer::Play(DWORD reserved, DWORD, DWORD flags)
{
    if (reserved != 0) return DSERR_INVALIDPARAM;
    {
        std::lock_guard lock(device_.mixMutex);
        play(flags);
    }
    // What the buffer holds up to its next notification is committed: a
    // pushing output whose server has run out asks for nothing until then.
    device_.committed();
    return DS_OK;
}

// Under the mix lock.
void SecondaryBuffer::play(DWORD flags)
{
    catchUp();
    if (!playing_) converter_.reset();
    playedAt_ = Clock::now();
    const bool started = !playing_;
    playing_ = true;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    if (started && device_.pushing()) beginPush(device_.pushRendered(), false);
    if (onTime_) {
        endNotificationsOnTime();
        onTimeFrom_ = playedAt_;
        onTimeCursor_ = cursor_;
        setNotificationsOnTime();
    }
}

HRESULT SecondaryBuffer::Stop()
{
    std::lock_guard lock(device_.mixMutex);
    catchUp();
    if (onTime_ && playing_) endNotificationsOnTime();
    stopPlaying();
    return DS_OK;
}

HRESULT SecondaryBuffer::setNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions)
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

void SecondaryBuffer::mixInto(int16_t* out, int frameCount, std::vector<int16_t>& scratch)
{
    if (!playing_) return;
    const int channels = device_.outputChannels();
    scratch.resize(static_cast<size_t>(frameCount) * channels);
    converter_.render(scratch.data(), frameCount, [this](int16_t* frames, int count) { take(frames, count); });
    if (pushing_) {
        marks_.push_back({device_.pushRendered() + frameCount, read_});
        if (marks_.size() > kMostMarks) marks_.pop_front();
    }
    for (size_t i = 0; i < scratch.size(); ++i) {
        const int sum = out[i] + scratch[i];
        out[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
    }
}

void SecondaryBuffer::rebuildConverter()
{
    converter_ = newConverter(format_, device_.outputRate(), device_.outputChannels());
}

void SecondaryBuffer::keepOnTime(Clock::time_point reached)
{
    onTime_ = true;
    // The cursor is where the render left it, ahead of what it played by the
    // frames the converter looks ahead: it moves on once time has caught up, so
    // that no time is lost or gained from one render to the next however often
    // the device goes from one to the other.
    onTimeFrom_ = std::max(reached, playedAt_) + playTime(static_cast<uint64_t>(converter_.pulledAhead()),
                                                          format_.nSamplesPerSec);
    onTimeCursor_ = cursor_;
    if (playing_) setNotificationsOnTime();
}

void SecondaryBuffer::endOnTime()
{
    if (!onTime_) return;
    catchUp();
    if (playing_) endNotificationsOnTime();
    onTime_ = false;
    converter_.reset();
}

// Moves the play cursor to where the time since onTimeFrom_ has taken it; past
// the end of a buffer that does not loop, it stops there (its notifications,
// that at the stop too, were set on time).
void SecondaryBuffer::catchUp()
{
    if (!onTime_ || !playing_) return;
    const uint64_t block = format_.nBlockAlign;
    const uint64_t frames = data_.size() / block;
    const uint64_t at = onTimeCursor_ / block + framesIn(Clock::now() - onTimeFrom_, format_.nSamplesPerSec);
    if (looping_) {
        cursor_ = static_cast<DWORD>(at % frames * block);
    } else if (at >= frames) {
        cursor_ = 0;
        playing_ = false;
    } else {
        cursor_ = static_cast<DWORD>(at * block);
    }
}

// Has the kernel set each notification as the cursor, moving on time from
// onTimeCursor_, reaches its frame: every pass over the buffer while it loops,
// else once, and the stop's at its end.
void SecondaryBuffer::setNotificationsOnTime()
{
    const uint64_t block = format_.nBlockAlign;
    const uint64_t frames = data_.size() / block;
    const uint64_t rate = format_.nSamplesPerSec;
    const uint64_t from = onTimeCursor_ / block;
    for (const DSBPOSITIONNOTIFY& n : notifications_) {
        if (n.dwOffset == DSBPN_OFFSETSTOP) {
            if (!looping_) setEventAt(n.hEventNotify, this, onTimeFrom_ + playTime(frames - from, rate));
            continue;
        }
        const uint64_t frame = n.dwOffset / block;
        if (looping_)
            setEventAt(n.hEventNotify, this, onTimeFrom_ + playTime((frame + frames - from) % frames, rate),
                       playTime(frames, rate));
        else if (frame >= from)
            setEventAt(n.hEventNotify, this, onTimeFrom_ + playTime(frame - from, rate));
    }
}

void SecondaryBuffer::endNotificationsOnTime()
{
    for (const DSBPOSITIONNOTIFY& n : notifications_) endEventTimes(n.hEventNotify, this);
}

// Moves the play cursor over the next `count` frames, handing them out as
// 16-bit samples and setting the notifications it passes (under the mix lock:
// see CONVENTIONS.md's lock order); after the end of a buffer that does not
// loop, silence.
void SecondaryBuffer::take(int16_t* frames, int count)
{
    const DWORD block = format_.nBlockAlign;
    const int samplesPerFrame = format_.nChannels;
    for (int f = 0; f < count; ++f) {
        int16_t* frame = frames + static_cast<size_t>(f) * samplesPerFrame;
        if (!playing_) {
            std::fill(frame, frame + samplesPerFrame, int16_t{0});
            continue;
        }
        if (!pushing_) {
            for (const DSBPOSITIONNOTIFY& n : notifications_)
                if (n.dwOffset >= cursor_ && n.dwOffset < cursor_ + block) SetEvent(n.hEventNotify);
        }
        ++read_;
        const uint8_t* bytes = data_.data() + cursor_;
        for (int c = 0; c < samplesPerFrame; ++c) {
            frame[c] = format_.wBitsPerSample == 8 ? static_cast<int16_t>((bytes[c] - 128) * 256)
                                                   : static_cast<int16_t>(bytes[2 * c] | bytes[2 * c + 1] << 8);
        }
        cursor_ += block;
        if (cursor_ == data_.size()) {
            cursor_ = 0;
            if (!looping_) stopPlaying();
        }
    }
}

void SecondaryBuffer::beginPush(int64_t outputFrame, bool resumed)
{
    pushing_ = true;
    read_ = cursor_ / format_.nBlockAlign;
    played_ = read_;
    // What the program wrote before the mixer reads on is committed, up to
    // the notification after the frame at the cursor (that frame's own, if it
    // has one, fires as the play cursor passes it). A buffer that played on
    // before (`resumed`: the output came back while it played) has had the notification
    // before its cursor set already, and its worker has refilled what that
    // asked for, which a pulled render would read next: up to the notification
    // after that. Read no further, the mixer would wait on an Unlock that its
    // worker, asked for nothing new, never makes.
    readable_ = nextNotification(read_ + 1);
    if (resumed && playing_ && readable_ != kNoNotification) readable_ = nextNotification(readable_ + 1);
    marks_.assign(1, {outputFrame, read_});
}

void SecondaryBuffer::endPush()
{
    if (!pushing_) return;
    // The mixer's cursor leads again: the notifications it read past fire now,
    // as a pulled render would have set them.
    if (playing_) setNotificationsPassed(played_, read_);
    pushing_ = false;
    marks_.clear();
}

bool SecondaryBuffer::pacesPush() const
{
    return pushing_ && playing_ && readable_ != kNoNotification;
}

long long SecondaryBuffer::pushReady() const
{
    return readable_ > read_ ? converter_.framesFor(static_cast<long long>(readable_ - read_)) : 0;
}

// The play cursor is where the mixer's cursor was as it rendered that frame,
// between the marks of the renders around it; never past what the mixer read.
void SecondaryBuffer::pushNeeds(int64_t outputFrame)
{
    if (!pushing_ || !playing_) return;
    while (marks_.size() >= 2 && marks_[1].outputFrame <= outputFrame) marks_.pop_front();
    uint64_t at = played_;
    if (!marks_.empty() && marks_[0].outputFrame <= outputFrame) {
        const Mark& a = marks_[0];
        if (marks_.size() == 1) {
            at = a.read;
        } else {
            const Mark& b = marks_[1];
            at = a.read + static_cast<uint64_t>((outputFrame - a.outputFrame) * static_cast<int64_t>(b.read - a.read) /
                                                (b.outputFrame - a.outputFrame));
        }
    }
    at = std::min(at, read_);
    if (at <= played_) return;
    const uint64_t from = played_;
    played_ = at;
    if (setNotificationsPassed(from, at)) readable_ = std::max(read_, nextNotification(played_));
}

// Under the mix lock, as Unlock puts back what the program wrote at `offset`:
// when it reaches from where the mixer must stop, the mixer may read on over
// it, up to a whole buffer past the play cursor.
void SecondaryBuffer::committed(DWORD offset, DWORD bytes)
{
    if (!pushing_ || !playing_ || readable_ == kNoNotification) return;
    const uint64_t n = frames();
    const uint64_t from = offset / format_.nBlockAlign;
    const uint64_t count = bytes / format_.nBlockAlign;
    const uint64_t into = (readable_ % n + n - from) % n;  // how far into the region the mixer stops
    if (into < count) readable_ = std::max(readable_, std::min(readable_ + (count - into), played_ + n));
}

// The first frame counted from `from` on that holds a notification's byte
// (kNoNotification when it has none but the stop's).
uint64_t SecondaryBuffer::nextNotification(uint64_t from) const
{
    const uint64_t n = frames();
    uint64_t next = kNoNotification;
    for (const DSBPOSITIONNOTIFY& p : notifications_) {
        if (p.dwOffset == DSBPN_OFFSETSTOP) continue;
        const uint64_t frame = p.dwOffset / format_.nBlockAlign;
        next = std::min(next, from + (frame + n - from % n) % n);
    }
    return next;
}

// Sets the notifications whose frames lie in [from, to), counted frames; true
// when there were any.
bool SecondaryBuffer::setNotificationsPassed(uint64_t from, uint64_t to)
{
    const uint64_t n = frames();
    bool passed = false;
    for (const DSBPOSITIONNOTIFY& p : notifications_) {
        if (p.dwOffset == DSBPN_OFFSETSTOP) continue;
        const uint64_t frame = p.dwOffset / format_.nBlockAlign;
        if (from + (frame + n - from % n) % n < to) {
            SetEvent(p.hEventNotify);
            passed = true;
        }
    }
    return passed;
}

void SecondaryBuffer::stopPlaying()
{
    if (!playing_) return;
    playing_ = false;
    for (const DSBPOSITIONNOTIFY& n : notifications_)
        if (n.dwOffset == DSBPN_OFFSETSTOP) SetEvent(n.hEventNotify);
}

}  // namespace platform
