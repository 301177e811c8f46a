// The WAV recorder: a single-producer/single-consumer ring between the audio
// thread and a writer thread, and libsndfile over a file descriptor of ours.
// libsndfile writes through our own I/O functions so that a failing write keeps
// its errno, and the one line the user is told names the system's reason and
// not libsndfile's wording of it. Depends on libsndfile and POSIX.

#include "platform/record/wav_recorder.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/core/user_message.h"

namespace platform {

namespace {

// The producer's and the consumer's positions on separate cache lines, so that
// each side writes only its own line.
constexpr size_t kCacheLine = 64;

static_assert(std::atomic<uint64_t>::is_always_lock_free, "push must not take a lock");

// The file under libsndfile. Each call keeps the errno of its last failure.
struct FileIo {
    int fd = -1;
    int lastError = 0;
};

sf_count_t ioLength(void* user)
{
    auto* io = static_cast<FileIo*>(user);
    struct stat st {};
    if (fstat(io->fd, &st) != 0) {
        io->lastError = errno;
        return -1;
    }
    return st.st_size;
}

sf_count_t ioSeek(sf_count_t offset, int whence, void* user)
{
    auto* io = static_cast<FileIo*>(user);
    const off_t at = lseek(io->fd, offset, whence);
    if (at < 0) io->lastError = errno;
    return at;
}

sf_count_t ioTell(void* user) { return ioSeek(0, SEEK_CUR, user); }

sf_count_t ioRead(void* ptr, sf_count_t count, void* user)
{
    auto* io = static_cast<FileIo*>(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t n = read(io->fd, static_cast<char*>(ptr) + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += n;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            io->lastError = errno;
            break;
        }
    }
    return done;
}

// Writes all or stops at the first error: a short count is how libsndfile and
// the writer learn that the disk is full.
sf_count_t ioWrite(const void* ptr, sf_count_t count, void* user)
{
    auto* io = static_cast<FileIo*>(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t n = write(io->fd, static_cast<const char*>(ptr) + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            io->lastError = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    return done;
}

SF_VIRTUAL_IO fileIoFunctions() { return SF_VIRTUAL_IO{ioLength, ioSeek, ioRead, ioWrite, ioTell}; }

// What open writes where the header will go: the size of a PCM WAV header, so
// that a disk that is already full refuses the recording before anything plays.
constexpr size_t kHeaderRoom = 44;

// Why a path that is there cannot take a recording, or null for a regular
// file. Asked before the path is opened: opening a pipe for writing can wait
// for a reader, and anything written into it is gone.
const char* notARegularFile(mode_t mode)
{
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "a pipe, not a file";
    if (S_ISSOCK(mode)) return "a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
    return "not a regular file";
}

// The hidden file a replacing take is written to, beside `target` (same
// directory, so that the rename at close is atomic): ".NAME.XXXXXX".
int createBeside(const std::string& target, mode_t mode, std::string& tempPath)
{
    const size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    tempPath = directory + "." + name + ".XXXXXX";
    const int fd = mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd >= 0) fchmod(fd, mode & 07777);
    return fd;
}

}  // namespace

struct WavRecorder::State {
    explicit State(Options o)
        : capacity(std::bit_ceil(std::max<size_t>(o.ringSamples, 2))), mask(capacity - 1),
          ring(new int16_t[capacity]()),  // zeroed: its pages are touched here, not on the audio thread
          drainPeriod(o.drainPeriod),
          report(o.report ? std::move(o.report) : Report([](const std::string& line) { tellUser(line); }))
    {
    }

    const size_t capacity;
    const size_t mask;
    const std::unique_ptr<int16_t[]> ring;
    const std::chrono::milliseconds drainPeriod;
    const Report report;

    // Written by the producer only.
    alignas(kCacheLine) std::atomic<uint64_t> head{0};
    std::atomic<uint64_t> dropped{0};
    // Written by the writer only (writeFailed also by begin, before the writer
    // writes anything).
    alignas(kCacheLine) std::atomic<uint64_t> tail{0};
    std::atomic<uint64_t> written{0};
    std::atomic<bool> writeFailed{false};
    std::atomic<int64_t> writerCpuNs{0};
    // Read by the producer; set by open, cleared by close and by a write error.
    alignas(kCacheLine) std::atomic<bool> accepting{false};

    // The owner's side: open/close, and the writer's wake-up for close.
    std::mutex lifeMutex;  // serialises open, begin and close
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool stopping = false;  // under wakeMutex
    bool opened = false;    // under lifeMutex
    bool closed = false;    // under lifeMutex
    std::thread writer;

    // Set by begin once the header is written, and the file's from then on the
    // writer's alone: it writes nothing before.
    std::atomic<bool> begun{false};
    int samplesPerSecond = 0;  // of the file: its rate times its channels

    // From open to close: set by open and begin, then the writer thread's own.
    std::string path;
    std::string replacedPath;  // the file the take goes over at close (empty: none)
    std::string tempPath;      // where it is written until then
    FileIo io;
    SNDFILE* file = nullptr;
    bool dropReported = false;

    void writerMain();
    void drain();
    void failWrite();
    std::string seconds(uint64_t samples) const;
};

std::string WavRecorder::State::seconds(uint64_t samples) const
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(samples) / samplesPerSecond);
    return text;
}

void WavRecorder::State::writerMain()
{
    for (;;) {
        bool stop;
        {
            std::unique_lock lock(wakeMutex);
            stop = wake.wait_for(lock, drainPeriod, [this] { return stopping; });
        }
        const bool writing = begun.load(std::memory_order_acquire);
        if (writing) drain();
        const uint64_t lost = dropped.load(std::memory_order_relaxed);
        if (writing && lost > 0 && !dropReported && !writeFailed.load(std::memory_order_relaxed)) {
            dropReported = true;
            report("recording to " + path + " lost " + std::to_string(lost) +
                   " samples: the disk did not keep up");
        }
        if (stop) break;
    }
    const bool began = file != nullptr;
    if (file)
        sf_close(file);  // the header's sizes were kept current; this only closes
    else
        [[maybe_unused]] const int ignored = ftruncate(io.fd, 0);  // nothing was played: an empty file
    file = nullptr;
    ::close(io.fd);
    if (!replacedPath.empty()) {
        if (!began)
            unlink(tempPath.c_str());  // nothing played: the earlier take stays
        else if (rename(tempPath.c_str(), replacedPath.c_str()) != 0)
            report("cannot replace " + replacedPath + ": " + std::strerror(errno) + "; the take is in " + tempPath);
    }
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    writerCpuNs.store(int64_t{cpu.tv_sec} * 1'000'000'000 + cpu.tv_nsec, std::memory_order_relaxed);
}

// Writes everything the producer has published, straight from the ring, in at
// most two pieces when it wraps.
void WavRecorder::State::drain()
{
    const uint64_t end = head.load(std::memory_order_acquire);
    uint64_t from = tail.load(std::memory_order_relaxed);
    while (from != end) {
        const size_t at = static_cast<size_t>(from & mask);
        const size_t count = static_cast<size_t>(std::min<uint64_t>(end - from, capacity - at));
        if (!writeFailed.load(std::memory_order_relaxed)) {
            const sf_count_t done = sf_write_short(file, ring.get() + at, static_cast<sf_count_t>(count));
            written.fetch_add(static_cast<uint64_t>(std::max<sf_count_t>(done, 0)), std::memory_order_relaxed);
            if (done != static_cast<sf_count_t>(count)) failWrite();
        }
        from += count;
        tail.store(from, std::memory_order_release);
    }
}

void WavRecorder::State::failWrite()
{
    accepting.store(false, std::memory_order_relaxed);
    writeFailed.store(true, std::memory_order_relaxed);
    const std::string reason = io.lastError ? std::strerror(io.lastError) : sf_strerror(file);
    report("recording to " + path + " stopped: " + reason + "; the first " +
           seconds(written.load(std::memory_order_relaxed)) + " are kept, playing goes on");
}

WavRecorder::WavRecorder() : WavRecorder(Options{}) {}

WavRecorder::WavRecorder(Options options) : state_(std::make_unique<State>(std::move(options))) {}

WavRecorder::~WavRecorder() { close(); }

bool WavRecorder::open(const std::string& path, std::string& error, Existing existing)
{
    State& s = *state_;
    std::lock_guard life(s.lifeMutex);
    const std::string failure = "cannot record to " + path + ": ";
    if (s.opened) {
        error = failure + "a recording was already started";
        return false;
    }
    std::string replaced, temp;
    int fd = -1;
    struct stat there {};
    if (stat(path.c_str(), &there) == 0) {
        if (const char* why = notARegularFile(there.st_mode)) {
            error = failure + why;
            return false;
        }
        if (existing == Existing::Refuse) {
            error = failure + "the file exists (--overwrite replaces it)";
            return false;
        }
        // Through a symbolic link, the file it names is replaced, not the link.
        char* resolved = realpath(path.c_str(), nullptr);
        replaced = resolved ? resolved : path;
        std::free(resolved);
        fd = createBeside(replaced, there.st_mode, temp);
    } else {
        // Exclusive: a file that appears meanwhile is not truncated either.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            error = failure + "the file exists (--overwrite replaces it)";
            return false;
        }
    }
    if (fd < 0) {
        error = failure + std::strerror(errno);
        return false;
    }
    s.io = FileIo{fd, 0};
    const char room[kHeaderRoom] = {};
    if (ioWrite(room, sizeof room, &s.io) != sizeof room) {
        error = failure + std::strerror(s.io.lastError);
        ::close(fd);
        unlink(replaced.empty() ? path.c_str() : temp.c_str());  // ours alone: nothing of it is worth keeping
        return false;
    }

    s.path = path;
    s.replacedPath = replaced;
    s.tempPath = temp;
    s.opened = true;
    s.accepting.store(true, std::memory_order_relaxed);
    s.writer = std::thread([&s] { s.writerMain(); });
    return true;
}

void WavRecorder::begin(int sampleRate, int channels)
{
    State& s = *state_;
    std::lock_guard life(s.lifeMutex);
    if (!s.opened || s.closed || s.begun.load(std::memory_order_relaxed) || sampleRate <= 0 || channels <= 0) return;
    s.samplesPerSecond = sampleRate * channels;
    lseek(s.io.fd, 0, SEEK_SET);
    [[maybe_unused]] const int ignored = ftruncate(s.io.fd, 0);
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SF_VIRTUAL_IO functions = fileIoFunctions();
    SNDFILE* file = sf_open_virtual(&functions, SFM_WRITE, &info, &s.io);
    if (file) {
        // The header libsndfile starts with leaves the RIFF size open; make it a
        // valid empty WAV now, and rewrite the sizes after every write, so that a
        // process that ends without closing leaves a WAV of what it holds.
        sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    }
    // libsndfile does not fail the open when writing the header fails (a disk
    // full since open); the error kept by our write function tells.
    if (!file || s.io.lastError) {
        if (file) sf_close(file);
        s.failWrite();
        return;
    }
    s.file = file;
    s.begun.store(true, std::memory_order_release);
}

void WavRecorder::push(const int16_t* samples, int count) noexcept
{
    State& s = *state_;
    if (count <= 0 || !s.accepting.load(std::memory_order_relaxed)) return;
    const uint64_t at = s.head.load(std::memory_order_relaxed);
    const uint64_t room = s.capacity - (at - s.tail.load(std::memory_order_acquire));
    const size_t take = static_cast<size_t>(std::min<uint64_t>(room, static_cast<uint64_t>(count)));
    const size_t index = static_cast<size_t>(at & s.mask);
    const size_t first = std::min(take, s.capacity - index);
    std::memcpy(s.ring.get() + index, samples, first * sizeof(int16_t));
    std::memcpy(s.ring.get(), samples + first, (take - first) * sizeof(int16_t));
    s.head.store(at + take, std::memory_order_release);
    if (take < static_cast<size_t>(count))
        s.dropped.store(s.dropped.load(std::memory_order_relaxed) + (count - take), std::memory_order_relaxed);
}

void WavRecorder::close()
{
    State& s = *state_;
    std::lock_guard life(s.lifeMutex);
    if (!s.opened || s.closed) return;
    s.closed = true;
    s.accepting.store(false, std::memory_order_relaxed);
    {
        std::lock_guard lock(s.wakeMutex);
        s.stopping = true;
    }
    s.wake.notify_one();
    s.writer.join();
}

bool WavRecorder::recording() const { return state_->accepting.load(std::memory_order_relaxed); }
bool WavRecorder::failed() const { return state_->writeFailed.load(std::memory_order_relaxed); }
uint64_t WavRecorder::droppedSamples() const { return state_->dropped.load(std::memory_order_relaxed); }
uint64_t WavRecorder::writtenSamples() const { return state_->written.load(std::memory_order_relaxed); }
size_t WavRecorder::capacity() const { return state_->capacity; }

size_t WavRecorder::backlog() const
{
    const uint64_t tail = state_->tail.load(std::memory_order_acquire);
    return static_cast<size_t>(state_->head.load(std::memory_order_acquire) - tail);
}

std::chrono::nanoseconds WavRecorder::writerCpuTime() const
{
    return std::chrono::nanoseconds(state_->writerCpuNs.load(std::memory_order_relaxed));
}

// Signals. The handler's whole work is one write() of the signal's number into
// a non-blocking pipe, which is async-signal-safe; the flush thread reads it,
// closes the recorder, and re-raises the signal with its default action, so the
// process ends as the signal would have ended it.
namespace {

constexpr int kFlushSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr unsigned char kQuitByte = 0;  // not a signal: the guard is going away

struct SignalState {
    std::atomic<int> writeEnd{-1};
    int readEnd = -1;
    struct sigaction previous[std::size(kFlushSignals)] {};
    std::thread flusher;
};

// Never destroyed: a process that ends by exit() while a guard lives (a
// library that gives up, such as Qt's X platform when the display goes away)
// must not destroy a joinable thread on its way out, which would abort it.
// The flusher is then left blocked in its read, and ends with the process.
SignalState& signalState = *new SignalState;

void onFlushSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = signalState.writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void flushThreadMain(WavRecorder* recorder)
{
    for (;;) {
        unsigned char byte = kQuitByte;
        const ssize_t n = read(signalState.readEnd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == kQuitByte) return;
        const int signal = byte;
        recorder->close();
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        raise(signal);
        _exit(128 + signal);  // not reached: the default action ends the process
    }
}

}  // namespace

FlushOnSignals::FlushOnSignals(WavRecorder& recorder)
{
    SignalState& s = signalState;
    int ends[2];
    if (s.readEnd >= 0 || pipe2(ends, O_CLOEXEC) != 0) return;
    fcntl(ends[1], F_SETFL, O_NONBLOCK);  // a burst of signals never blocks the handler
    s.readEnd = ends[0];
    s.writeEnd.store(ends[1], std::memory_order_relaxed);
    s.flusher = std::thread(flushThreadMain, &recorder);

    struct sigaction action {};
    action.sa_handler = onFlushSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kFlushSignals); ++i) sigaction(kFlushSignals[i], &action, &s.previous[i]);
    installed_ = true;
}

FlushOnSignals::~FlushOnSignals()
{
    SignalState& s = signalState;
    if (!installed_) return;
    for (size_t i = 0; i < std::size(kFlushSignals); ++i) sigaction(kFlushSignals[i], &s.previous[i], nullptr);
    const int writeEnd = s.writeEnd.exchange(-1, std::memory_order_relaxed);
    const unsigned char quit = kQuitByte;
    while (write(writeEnd, &quit, 1) < 0 && errno == EINTR) {
    }
    s.flusher.join();
    ::close(writeEnd);
    ::close(s.readEnd);
    s.readEnd = -1;
}

}  // namespace platform
