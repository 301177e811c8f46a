#pragma once
// Records the stream the program plays to a 16-bit WAV file in the stream's own
// format, which the stream's tap reports (begin), without ever making the audio
// thread wait on the disk.
//
// Threads:
// - open(), begin(), close() and the destructor: the owning thread (the entry
//   point's; begin on the thread that creates the stream's buffer, the window
//   thread). close() may also be called from the flush thread of
//   FlushOnSignals; it is safe to call from two threads at once and more than
//   once.
// - push(): one producer at a time, in practice the audio worker. It is
//   wait-free: a copy into a preallocated single-producer/single-consumer ring
//   and one atomic store, no lock, no allocation, no system call. When the ring
//   is full the samples that do not fit are counted and dropped.
// - A writer thread of the recorder's own drains the ring every drain period
//   and writes it through libsndfile; it also tells the recorder's reports
//   (one line each: samples lost, recording stopped by a write error; the
//   latter may also come from begin).
// - The counters (droppedSamples, writtenSamples, ...) may be read anywhere.
//
// The WAV header's sizes are rewritten after every write, so a process that
// ends without close(), even by SIGKILL, leaves a readable WAV of what had been
// written (a kill in the middle of one write can leave that write's samples
// past the sizes the header gives). FlushOnSignals makes SIGTERM, SIGINT and
// SIGHUP close the recording first, so that they lose nothing pushed before.
// A process that ends by exit() while FlushOnSignals lives (a library giving
// up) ends as exit() ends it: the guard's thread is left to the process's end.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class WavRecorder {
public:
    // 8.2 s of the program's 32 000 Hz stream: what the disk may fall behind
    // before samples are lost.
    static constexpr size_t kDefaultRingSamples = size_t{1} << 18;
    // The program's blocks arrive every 50 ms; draining at 20 ms keeps the
    // backlog under two blocks without waking the writer more than it needs.
    static constexpr std::chrono::milliseconds kDefaultDrainPeriod{20};

    // Receives each report as one line without its end; called on the writer
    // thread (or begin's).
    using Report = std::function<void(const std::string& line)>;

    struct Options {
        size_t ringSamples = kDefaultRingSamples;  // rounded up to a power of two
        std::chrono::milliseconds drainPeriod = kDefaultDrainPeriod;
        Report report;  // empty: told the user (core/user_message.h)
    };

    WavRecorder();
    explicit WavRecorder(Options options);
    ~WavRecorder();  // closes
    WavRecorder(const WavRecorder&) = delete;
    WavRecorder& operator=(const WavRecorder&) = delete;

    // What open does with a file that is already there.
    enum class Existing {
        Refuse,   // keep it: the open fails
        Replace,  // record beside it and put the new take in its place at close
    };

    // Creates `path`, writes the header's room (so that a full disk refuses
    // here, before anything plays) and starts the writer. Decided before
    // anything is written: a path that is not a regular file (a pipe such as
    // /dev/stdout, a device, a directory) is refused, and so is a file that
    // exists unless `existing` is Replace. A replaced file stays as it was
    // until close: the take is written to a hidden file beside it (".NAME.XXXXXX",
    // the existing file's permissions) that close renames over it, so an
    // earlier take is lost only once the new one is complete (a take that
    // never began leaves it untouched; a process killed outright leaves the
    // new take in the hidden file). On failure `error` holds one line such as
    // "cannot record to /x/y.wav: Permission denied". A recorder records
    // once: a second open fails.
    bool open(const std::string& path, std::string& error, Existing existing = Existing::Refuse);

    // The stream's format, once it is known: writes the header, a valid empty
    // WAV of that format, and from then on the writer writes what is queued
    // (what came before too). The first call sets the format; later ones are
    // ignored. A file whose stream never began is left empty at close.
    void begin(int sampleRate, int channels);

    // Producer thread: queues `count` samples (interleaved when the stream has
    // two channels). Ignored before open, after close and after a write error
    // stopped the recording.
    void push(const int16_t* samples, int count) noexcept;

    // Writes what is queued, finalises the header, closes the file (renaming it
    // over the file it replaces) and stops the writer. Pushes that race with it
    // may or may not be in the file.
    void close();

    bool recording() const;  // opened, not closed, not stopped by a write error
    bool failed() const;     // a write error stopped the recording
    uint64_t droppedSamples() const;  // lost because the ring was full
    uint64_t writtenSamples() const;  // in the file
    size_t capacity() const;          // of the ring, in samples
    size_t backlog() const;           // queued and not yet written
    // CPU time the writer thread has used, known once close() has returned.
    std::chrono::nanoseconds writerCpuTime() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// While it lives, SIGTERM, SIGINT and SIGHUP close `recorder` and then end the
// process by the same signal, as if it had not been caught (a shell sees status
// 128 + signal). The handler only writes the signal's number into a pipe; a
// thread of its own does the closing, so nothing unsafe runs in signal context
// and it works whichever thread the signal lands on. Create it after the
// recorder and destroy it before, after the recorder's own close(). One at a
// time per process. Owning thread: the entry point's.
class FlushOnSignals {
public:
    explicit FlushOnSignals(WavRecorder& recorder);
    ~FlushOnSignals();  // the signals' previous handling again
    FlushOnSignals(const FlushOnSignals&) = delete;
    FlushOnSignals& operator=(const FlushOnSignals&) = delete;

    // False when another guard is alive or no pipe could be made: the signals
    // then keep their previous handling.
    bool installed() const { return installed_; }

private:
    bool installed_ = false;
};

}  // namespace platform
