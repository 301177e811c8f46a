/*
 * Fakes of the DirectSound device, its buffers and their notify interface, all sharing one
 * SoundScript that tests set up and read back. The device owns a primary and a secondary buffer
 * and hands out pointers to them, and each buffer owns its own notify object. Reference counts are
 * constants and nothing is freed through Release, so the device and the script must outlive every
 * pointer the code under test keeps.
 */
#pragma once
// A DirectSound device that does what the test says: any of its calls can be
// made to fail, and every call is written down in order.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/api/dsound.h"
#include "synth/audio_stream.h"

// What the buffer holds where nothing has been written.
inline constexpr uint8_t kUnwrittenByte = 0xAB;

struct SoundScript {
    bool failCreate = false;
    bool failCooperativeLevel = false;
    bool failPrimary = false;
    bool failSecondary = false;
    bool failNotifyInterface = false;
    bool failNotificationPositions = false;
    // Each failing Lock takes one off, so 2 makes the next two locks fail and the third succeed; a
    // failed lock still appears in calls but not in lockOffsets.
    int failLocksLeft = 0;  // how many of the next locks fail
    std::vector<std::string> calls;
    std::vector<DSBUFFERDESC> descriptions;
    std::vector<WAVEFORMATEX> formats;  // each description's format, and SetFormat's
    std::vector<DSBPOSITIONNOTIFY> positions;
    std::vector<DWORD> lockOffsets;  // of the locks that succeeded, in order
    int notifyReleases = 0;
    // Both buffers lock into this one block, so a test can read exactly what was written and find
    // unwritten bytes by their marker value.
    std::vector<uint8_t> memory = std::vector<uint8_t>(kOutputBufferBytes, kUnwrittenByte);
};

class ScriptedNotify final : public IDirectSoundNotify {
public:
    explicit ScriptedNotify(SoundScript& s) : s_(s) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    // Counts every release of the notify interface, so a test can check how many times the code
    // let it go.
    ULONG Release() override
    {
        ++s_.notifyReleases;
        return 0;
    }
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override
    {
        s_.calls.push_back("SetNotificationPositions");
        // Stored before the failure is returned, so a failing call still shows the positions it
        // was given.
        s_.positions.assign(positions, positions + count);
        return s_.failNotificationPositions ? DSERR_INVALIDCALL : DS_OK;
    }

private:
    SoundScript& s_;
};

class ScriptedBuffer final : public IDirectSoundBuffer {
public:
    ScriptedBuffer(SoundScript& s, bool primary) : s_(s), primary_(primary), notify_(s) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        s_.calls.push_back("QueryInterface");
        // Only the notify interface is offered, and the pointer is to this buffer's own member.
        if (s_.failNotifyInterface || !(iid == IID_IDirectSoundNotify)) return E_NOINTERFACE;
        *object = static_cast<IDirectSoundNotify*>(&notify_);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetCurrentPosition(DWORD*, DWORD*) override { return DS_OK; }
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* a1, DWORD* b1, LPVOID* a2, DWORD* b2, DWORD flags) override
    {
        // Logged before the failure check, so failed locks appear here too.
        s_.calls.push_back((flags & DSBLOCK_ENTIREBUFFER) ? "Lock entire" : "Lock " + std::to_string(offset));
        if (s_.failLocksLeft > 0) {
            --s_.failLocksLeft;
            return DSERR_INVALIDCALL;
        }
        // An entire-buffer lock ignores the given offset and size and spans all of memory from
        // offset 0.
        if (flags & DSBLOCK_ENTIREBUFFER) {
            offset = 0;
            bytes = static_cast<DWORD>(s_.memory.size());
        }
        s_.lockOffsets.push_back(offset);
        *a1 = s_.memory.data() + offset;
        *b1 = bytes;
        // The second region is always empty: no lock here ever wraps.
        if (a2) *a2 = nullptr;
        if (b2) *b2 = 0;
        return DS_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        s_.calls.push_back(flags == DSBPLAY_LOOPING ? "Play looping" : "Play");
        return DS_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX* format) override
    {
        s_.calls.push_back("SetFormat");
        s_.formats.push_back(*format);
        // Only the primary buffer accepts a format, though every attempt is recorded.
        return primary_ ? DS_OK : DSERR_INVALIDCALL;
    }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Unlock(LPVOID, DWORD bytes, LPVOID, DWORD) override
    {
        s_.calls.push_back("Unlock " + std::to_string(bytes));
        return DS_OK;
    }

private:
    SoundScript& s_;
    bool primary_;
    ScriptedNotify notify_;
};

class ScriptedDevice final : public IDirectSound8 {
public:
    explicit ScriptedDevice(SoundScript& s) : s_(s), primary_(s, true), secondary_(s, false) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        s_.calls.push_back("SetCooperativeLevel " + std::to_string(level));
        return s_.failCooperativeLevel ? DSERR_INVALIDPARAM : DS_OK;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* d, IDirectSoundBuffer** buffer, IUnknown*) override
    {
        const bool primary = d->dwFlags & DSBCAPS_PRIMARYBUFFER;
        s_.calls.push_back(primary ? "CreateSoundBuffer primary" : "CreateSoundBuffer secondary");
        // Recorded before the failure check, so a failed creation is still described.
        s_.descriptions.push_back(*d);
        // Only descriptions with a format add to formats, so a primary buffer created without one
        // leaves no entry there.
        if (d->lpwfxFormat) s_.formats.push_back(*d->lpwfxFormat);
        if (primary ? s_.failPrimary : s_.failSecondary) return DSERR_INVALIDPARAM;
        *buffer = primary ? &primary_ : &secondary_;
        return DS_OK;
    }

private:
    SoundScript& s_;
    ScriptedBuffer primary_;
    ScriptedBuffer secondary_;
};
