#pragma once
// The software device's buffers: the primary buffer, which only sets the
// device's format, and the secondary buffers the program writes and the mixer
// reads at their play cursors, with their position notifications.
//
// Threads: the IDirectSoundBuffer and IDirectSoundNotify calls on any thread,
// one call on a buffer at a time; mixInto and rebuildConverter on the device's
// side (the thread that renders, or the keeper) under the device's mix lock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/api/dsound.h"
#include "platform/sound/com_object.h"
#include "platform/sound/rate_converter.h"

namespace platform {

class SoftwareDevice;
class SecondaryBuffer;

class PrimaryBuffer final : public IDirectSoundBuffer, RefCounted {
public:
    // The device keeps the one primary buffer in `*slot`, which its last Release clears.
    PrimaryBuffer(SoftwareDevice& device, IDirectSoundBuffer** slot);

    HRESULT QueryInterface(REFIID, void** object) override { return noSuchInterface(object); }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override;
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override;
    HRESULT Lock(DWORD, DWORD, LPVOID*, DWORD*, LPVOID*, DWORD*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }  // the device always runs
    HRESULT Stop() override { return DS_OK; }
    HRESULT SetFormat(const WAVEFORMATEX* format) override;

private:
    ~PrimaryBuffer() override = default;
    SoftwareDevice& device_;
    IDirectSoundBuffer** slot_;
};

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

class SecondaryBuffer final : public IDirectSoundBuffer, RefCounted {
public:
    // Receives what each Unlock makes playable (core/backends.h's StreamTap).
    using Tap = std::function<void(const int16_t* samples, int count)>;

    // `description` has been checked by the device; `tap` may be empty.
    SecondaryBuffer(SoftwareDevice& device, const DSBUFFERDESC& description, Tap tap);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override;
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audio1, DWORD* bytes1, LPVOID* audio2, DWORD* bytes2,
                 DWORD flags) override;
    HRESULT Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT Stop() override;
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }

    // Its IDirectSoundNotify's calls.
    HRESULT setNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions);

    // Under the mix lock: adds `frameCount` frames of this buffer, in the
    // device's format, to `out`.
    void mixInto(int16_t* out, int frameCount, std::vector<int16_t>& scratch);
    // Under the mix lock, when the device's format changes: the history of the
    // old rate means nothing at the new one.
    void rebuildConverter();

    // Under the mix lock, while nothing renders (the device keeps time without
    // a thread): the play cursor follows the system clock at the buffer's rate
    // from where the last render left it at `reached` (the time its frames
    // reach), computed when asked, and the kernel sets the notifications as the
    // cursor reaches them.
    void keepOnTime(std::chrono::steady_clock::time_point reached);
    // Under the mix lock, before a render takes over again: the cursor where
    // time took it, and the converter starting anew from it.
    void endOnTime();

    // Under the mix lock, while the device's output pushes: the cursor the
    // mixer reads at runs ahead of the play cursor, which follows the frames
    // the server needs (pushNeeds); its notifications fire as the play cursor
    // passes them. The mixer reads only what the program has committed: up to
    // the next notification past the play cursor, and on beyond it only what
    // was unlocked since the play cursor last passed one.
    // `outputFrame`: the device's frame count at its next render; `resumed`:
    // the buffer played on while another render mixed.
    void beginPush(int64_t outputFrame, bool resumed);
    void endPush();
    // Whether the mixer's pace waits on this buffer: it plays and asks for
    // position notifications (its worker refills it on them).
    bool pacesPush() const;
    // How many device frames the mixer may render of it now.
    long long pushReady() const;
    // The server needs the device's frame `outputFrame` next.
    void pushNeeds(int64_t outputFrame);

private:
    ~SecondaryBuffer() override = default;
    void play(DWORD flags);
    void take(int16_t* frames, int count);
    void stopPlaying();
    void catchUp();
    void setNotificationsOnTime();
    void endNotificationsOnTime();
    uint64_t frames() const { return data_.size() / format_.nBlockAlign; }
    uint64_t nextNotification(uint64_t from) const;
    bool setNotificationsPassed(uint64_t from, uint64_t to);
    static constexpr uint64_t kNoNotification = UINT64_MAX;
    static constexpr size_t kMostMarks = 4096;
    void committed(DWORD offset, DWORD bytes);

    SoftwareDevice& device_;
    const WAVEFORMATEX format_;
    const DWORD flags_;
    std::vector<uint8_t> data_;
    RateConverter converter_;
    BufferNotify notify_;
    const Tap tap_;
    std::vector<DSBPOSITIONNOTIFY> notifications_;
    DWORD cursor_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    bool locked_ = false;
    bool lockedEntire_ = false;  // the clearing before playback: not tapped
    DWORD lockOffset_ = 0;
    std::vector<uint8_t> region1_, region2_;
    // While the device keeps time without a thread: when the cursor was at
    // onTimeCursor_ (bytes).
    bool onTime_ = false;
    std::chrono::steady_clock::time_point playedAt_;  // the last Play
    std::chrono::steady_clock::time_point onTimeFrom_;
    DWORD onTimeCursor_ = 0;
    // While the output pushes, in frames counted from where it began (the
    // buffer's position is the count modulo its frames): the mixer's cursor
    // (cursor_ as a count), the play cursor, and how far the mixer may read.
    // Each render leaves a mark: the device's frame count after it, and the
    // mixer's cursor then.
    struct Mark {
        int64_t outputFrame;
        uint64_t read;
    };
    bool pushing_ = false;
    uint64_t read_ = 0;
    uint64_t played_ = 0;
    uint64_t readable_ = 0;
    std::deque<Mark> marks_;
};

}  // namespace platform
