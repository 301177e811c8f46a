#pragma once
// Inside the platform layer and for tests: what the software mixer of dsound.h
// plays through. A new output starts from platform/template/template_output.
//
// Threads: the mixer calls open, close and alive from its own keeper thread
// only, never from the window thread, so an output may block in them for as long
// as its device or server takes. `render` runs on the output's own thread.
//
// Most outputs pull: their device asks for frames and they render that many. An
// output that pushes (pushes() true) writes instead whatever the program has
// committed, as soon as it is committed: the mixer hands it a Push with each
// open, which says how much may be rendered now and hears how far its server
// has got, and it calls wake() on the program's side each time more is
// committed.

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// An output device for 16-bit PCM. It calls `render` on its own thread for every
// piece of interleaved frames it needs, from open until close.
class AudioOutput {
public:
    using Render = std::function<void(int16_t* frames, int frameCount)>;
    virtual ~AudioOutput() = default;
    // False, with `error` one line saying why, when the device cannot be had now;
    // the mixer keeps time on its own clock meanwhile and tries again later.
    virtual bool open(int sampleRate, int channels, Render render, std::string& error) = 0;
    virtual void close() = 0;  // no render call is running or follows once this returns
    // The rate the last open runs at, when the device would rather run another
    // than the one asked for (0: as asked); the mixer converts to it exactly.
    virtual int openedRate() const { return 0; }
    // False once an open device has stopped taking frames (its server went away or
    // no longer answers). Must not block.
    virtual bool alive() { return true; }
    // One line saying why, once alive() has said false.
    virtual std::string lossCause() { return "the audio device stopped"; }

    // The push side. What the mixer lends a pushing output for one open; both
    // run on the output's own thread, between open and close, like render.
    struct Push {
        // How many frames render may be asked for now, at most `most`: only
        // what the program has committed, so that render never reads what its
        // buffers have not yet been refilled with.
        std::function<int(int most)> ready;
        // The output frame (counted from the open's first render) that the
        // server will need next, its margin counted in: the buffers' play
        // cursors stand there, and their position notifications fire as they
        // pass them.
        std::function<void(int64_t frame)> needs;
    };
    // True for an output that pushes; the mixer then calls setPush before each
    // open, on the keeper thread.
    virtual bool pushes() const { return false; }
    virtual void setPush(Push) {}
    // Any thread, with or without the mixer's locks held; must not block: more
    // frames are committed, write them now.
    virtual void wake() {}
};

}  // namespace platform
