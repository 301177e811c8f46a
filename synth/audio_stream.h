#pragma once
// The audio output: a looping buffer of two blocks of 16-bit mono samples at
// kSampleRate, refilled half by half by a worker thread that sleeps on the
// buffer's position notifications at its start and its middle.
//
// startAudio runs on the window thread; everything after it on the worker,
// which is then the only user of the objects below.

#include <cstdint>

#include "platform/api/dsound.h"
#include "platform/api/kernel.h"
#include "platform/api/user.h"
#include "synth/block_renderer.h"

inline constexpr DWORD kOutputBufferBytes = 6400;
inline constexpr DWORD kHalfBufferBytes = kOutputBufferBytes / 2;
// Each notification asks for exactly one rendered block in the half that has
// just finished playing.
static_assert(kHalfBufferBytes == kBlockSamples * sizeof(int16_t));

// What the buffer is made of. The renderer glides by the same fraction per
// sample whatever it is asked for, so short halves change only how soon a
// press is heard: each half is rendered as it frees, kShortHalfBytes at a time.
enum class BufferHalves {
    Blocks,  // two halves of one block each: what the program has always played
    Short,   // two halves of kShortHalfSamples, for playing with little delay
};
inline constexpr DWORD kShortHalfSamples = 128;
inline constexpr DWORD kShortHalfBytes = kShortHalfSamples * sizeof(int16_t);
// The word in WinMain's command line that asks for short halves.
inline constexpr const char* kLowLatencyArgument = "--low-latency";

// The device's own mixing format, which the primary buffer asks for.
inline constexpr DWORD kDeviceSampleRate = 44100;
inline constexpr WORD kDeviceChannels = 2;
inline constexpr WORD kStreamChannels = 1;

inline constexpr DWORD kNotificationWaitMs = 1500;
inline constexpr DWORD kStalledDeviceSleepMs = 100;

struct AudioStream {
    IDirectSound8* device = nullptr;
    IDirectSoundBuffer* primaryBuffer = nullptr;  // kept only to set the device's format
    IDirectSoundBuffer* secondaryBuffer = nullptr;
    IDirectSoundNotify* notify = nullptr;
    HANDLE events[2] = {};  // set as playback reaches the buffer's start and its middle
    DSBPOSITIONNOTIFY positions[2] = {};
    HANDLE workerThread = nullptr;
    HWND window = nullptr;  // receives the worker's close request
    DWORD halfBytes = kHalfBufferBytes;  // set by startAudio before the worker starts
};

// Lives for the whole run; nothing in it is released before the process ends,
// unless endAudio does it as the process ends.
extern AudioStream audioStream;

// Opens the default device, sets its mixing format to kDeviceSampleRate and
// kDeviceChannels at 16 bits, creates and clears the streaming buffer of two
// `halves` and starts the worker. False when the device, its cooperative level
// or a buffer cannot be had: the program then runs silent.
bool startAudio(HWND window, BufferHalves halves = BufferHalves::Blocks);

// The halves WinMain's command line asks for: Short when one of its
// space-separated words is kLowLatencyArgument.
BufferHalves halvesFromCommandLine(const char* commandLine);

// Ends the worker (within kNotificationWaitMs), stops the buffer and releases
// the device and its buffers; once the window thread's loop has ended, before
// the process ends. Where the worker does not end in time nothing is released.
void endAudio();

// The worker: gives 0 when its set-up fails or endAudio ends it, 1 when an unexpected wait result
// ends it (after asking the window to close).
DWORD WINAPI audioThreadMain(LPVOID unused);
