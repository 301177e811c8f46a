// The WAV recorder: what reaches the file, what a stalled or full disk does to
// the producer, the one-line errors, and a recording ended by a signal (in a
// process of its own, tests/wav_record_child.cpp).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/record/wav_recorder.h"
#include "synth/block_renderer.h"
#include "tests/recorded_sequence.h"

namespace {

namespace fs = std::filesystem;
using platform::WavRecorder;
using namespace std::chrono_literals;

constexpr auto kProcessDeadline = 20s;

std::vector<int16_t> sequence(uint64_t first, size_t count)
{
    std::vector<int16_t> out(count);
    fillRecordedSequence(out.data(), first, static_cast<int>(count));
    return out;
}

// The file as libsndfile reads it back.
struct WavFile {
    bool opened = false;
    SF_INFO info{};
    std::vector<int16_t> samples;
};

WavFile readWav(const fs::path& path)
{
    WavFile wav;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
    if (!file) return wav;
    wav.opened = true;
    wav.samples.resize(static_cast<size_t>(wav.info.frames) * wav.info.channels);
    wav.samples.resize(static_cast<size_t>(sf_read_short(file, wav.samples.data(), sf_count_t(wav.samples.size()))));
    sf_close(file);
    return wav;
}

// The RIFF structure read by hand: the sizes its header claims against the
// bytes that are there.
struct RiffSizes {
    uintmax_t fileSize = 0;
    bool riffWave = false;
    uint32_t riffSize = 0;
    bool hasData = false;
    uint32_t dataSize = 0;
    uintmax_t dataOffset = 0;
};

uint32_t littleEndian32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

RiffSizes readRiffSizes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    RiffSizes r;
    r.fileSize = bytes.size();
    if (bytes.size() < 12) return r;
    r.riffWave = std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
    r.riffSize = littleEndian32(bytes.data() + 4);
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = littleEndian32(bytes.data() + at + 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            r.hasData = true;
            r.dataSize = size;
            r.dataOffset = at + 8;
            break;
        }
        at += 8 + size + (size & 1);
    }
    return r;
}

// A complete WAV of `expected`: the sizes in its header match its bytes and
// libsndfile reads back the program's stream format (begun in each test), mono
// 16-bit PCM at kSampleRate, bit for bit.
void expectCompleteWav(const fs::path& path, const std::vector<int16_t>& expected)
{
    const RiffSizes sizes = readRiffSizes(path);
    ASSERT_TRUE(sizes.riffWave) << path;
    ASSERT_TRUE(sizes.hasData) << path;
    EXPECT_EQ(sizes.riffSize, sizes.fileSize - 8);
    EXPECT_EQ(sizes.dataSize, sizes.fileSize - sizes.dataOffset);
    EXPECT_EQ(sizes.dataSize, expected.size() * sizeof(int16_t));

    const WavFile wav = readWav(path);
    ASSERT_TRUE(wav.opened) << sf_strerror(nullptr);
    EXPECT_EQ(wav.info.samplerate, kSampleRate);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(wav.samples.size(), expected.size());
    EXPECT_TRUE(wav.samples == expected) << "the samples differ from what was pushed";
}

// Collects the recorder's report lines, and lets a test wait for one.
struct Reports {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> lines;

    WavRecorder::Report sink()
    {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
            arrived.notify_all();
        };
    }
    bool waitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, kProcessDeadline, [&] { return lines.size() >= count; });
    }
    std::vector<std::string> all()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

class WavRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "ulvo-rec-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, ignored);
        for (const fs::directory_entry& e : fs::directory_iterator(dir, ignored))
            fs::permissions(e.path(), fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }

    // Opens `recorder` on `path` and begins its stream as the program's begins.
    static void startRecording(WavRecorder& recorder, const fs::path& path)
    {
        std::string error;
        ASSERT_TRUE(recorder.open(path, error)) << error;
        recorder.begin(kSampleRate, 1);
    }

    fs::path dir;
};

TEST_F(WavRecorderTest, WritesExactlyWhatAnotherThreadPushes)
{
    // A small ring and a quick writer, so that the ring wraps hundreds of times
    // and pushes meet the writer at every offset.
    Reports reports;
    WavRecorder recorder({.ringSamples = 4096, .drainPeriod = 1ms, .report = reports.sink()});
    const fs::path path = dir / "take.wav";
    ASSERT_NO_FATAL_FAILURE(startRecording(recorder, path));
    ASSERT_EQ(recorder.capacity(), 4096u);

    constexpr size_t kTotal = 400'000;
    const std::vector<int16_t> expected = sequence(0, kTotal);
    std::thread producer([&] {
        // Sizes that straddle the ring's end in every way, including a whole ring.
        constexpr int kSizes[] = {1, 1600, 7, 4096, 333, 0, 2048, 4095, 2, 1599, 3000};
        size_t pushed = 0;
        for (size_t i = 0; pushed < kTotal; ++i) {
            const int size = static_cast<int>(std::min<size_t>(kSizes[i % std::size(kSizes)], kTotal - pushed));
            while (recorder.backlog() + size > recorder.capacity()) std::this_thread::yield();
            recorder.push(expected.data() + pushed, size);
            pushed += size;
        }
    });
    producer.join();
    recorder.close();

    EXPECT_EQ(recorder.droppedSamples(), 0u);
    EXPECT_EQ(recorder.writtenSamples(), kTotal);
    EXPECT_TRUE(reports.all().empty());
    expectCompleteWav(path, expected);
}

TEST_F(WavRecorderTest, ProducerDoesNotWaitForAStalledWriter)
{
    // The writer sleeps through the whole test, as if the disk hung: pushes
    // fill the ring, the rest is counted and dropped, and nothing blocks (a
    // blocking push would hang this test).
    Reports reports;
    WavRecorder recorder({.ringSamples = 4096, .drainPeriod = std::chrono::hours(1), .report = reports.sink()});
    const fs::path path = dir / "take.wav";
    ASSERT_NO_FATAL_FAILURE(startRecording(recorder, path));

    constexpr int kBlock = 1600, kBlocks = 10;
    const std::vector<int16_t> pushed = sequence(0, kBlock * kBlocks);
    for (int b = 0; b < kBlocks; ++b) recorder.push(pushed.data() + b * kBlock, kBlock);
    EXPECT_EQ(recorder.backlog(), 4096u);
    EXPECT_EQ(recorder.droppedSamples(), uint64_t{kBlock * kBlocks - 4096});
    EXPECT_TRUE(recorder.recording());

    recorder.close();
    expectCompleteWav(path, std::vector<int16_t>(pushed.begin(), pushed.begin() + 4096));
    EXPECT_EQ(reports.all(),
              std::vector<std::string>{"recording to " + path.string() + " lost 11904 samples: the disk did not keep up"});
}

TEST_F(WavRecorderTest, ReportsLostSamplesOnce)
{
    // Two bursts larger than the ring, each in one push: the ring takes its
    // capacity of each, the writer drains between them, one line in all.
    Reports reports;
    WavRecorder recorder({.ringSamples = 4096, .drainPeriod = 1ms, .report = reports.sink()});
    const fs::path path = dir / "take.wav";
    ASSERT_NO_FATAL_FAILURE(startRecording(recorder, path));

    const std::vector<int16_t> first = sequence(0, 20'000), second = sequence(20'000, 20'000);
    recorder.push(first.data(), int(first.size()));
    ASSERT_TRUE(reports.waitFor(1));
    while (recorder.backlog() > 0) std::this_thread::yield();
    recorder.push(second.data(), int(second.size()));
    recorder.close();

    EXPECT_EQ(recorder.droppedSamples(), 2u * (20'000 - 4096));
    EXPECT_EQ(reports.all().size(), 1u);
    std::vector<int16_t> kept(first.begin(), first.begin() + 4096);
    kept.insert(kept.end(), second.begin(), second.begin() + 4096);
    expectCompleteWav(path, kept);
}

TEST_F(WavRecorderTest, LifeCycle)
{
    const fs::path path = dir / "take.wav";
    WavRecorder recorder;
    const std::vector<int16_t> block = sequence(0, 1600);
    recorder.push(block.data(), 1600);  // before open: nowhere to go
    EXPECT_FALSE(recorder.recording());

    std::string error;
    ASSERT_TRUE(recorder.open(path, error)) << error;
    EXPECT_TRUE(recorder.recording());
    // What comes before the stream's format is kept until the format comes.
    recorder.push(block.data(), 800);
    recorder.begin(kSampleRate, 1);
    recorder.begin(kSampleRate * 2, 2);  // the first format is the file's
    EXPECT_FALSE(recorder.open(dir / "other.wav", error));
    EXPECT_EQ(error, "cannot record to " + (dir / "other.wav").string() + ": a recording was already started");
    EXPECT_FALSE(fs::exists(dir / "other.wav"));

    recorder.push(block.data() + 800, 800);
    recorder.push(block.data(), 0);
    recorder.push(block.data(), -5);
    recorder.close();
    recorder.close();
    EXPECT_FALSE(recorder.recording());
    recorder.push(block.data(), 1600);  // after close: ignored
    EXPECT_EQ(recorder.writtenSamples(), 1600u);
    EXPECT_EQ(recorder.backlog(), 0u);
    EXPECT_GT(recorder.writerCpuTime().count(), 0);
    expectCompleteWav(path, block);
}

TEST_F(WavRecorderTest, TheHeaderComesWithTheStreamsFormat)
{
    // Once begun, the file is a valid, empty WAV of that format at once.
    const fs::path begun = dir / "begun.wav";
    WavRecorder recorder;
    ASSERT_NO_FATAL_FAILURE(startRecording(recorder, begun));
    expectCompleteWav(begun, {});
    recorder.close();

    // A stream that never began leaves an empty file, whatever was pushed.
    const fs::path unbegun = dir / "unbegun.wav";
    WavRecorder idle;
    std::string error;
    ASSERT_TRUE(idle.open(unbegun, error)) << error;
    const std::vector<int16_t> block = sequence(0, 1600);
    idle.push(block.data(), 1600);
    idle.close();
    EXPECT_EQ(fs::file_size(unbegun), 0u);
    EXPECT_EQ(idle.writtenSamples(), 0u);
}

TEST_F(WavRecorderTest, ClosesOnceWhenTwoThreadsCloseAtOnce)
{
    // The signal flush thread and the entry point may both close.
    const fs::path path = dir / "take.wav";
    WavRecorder recorder;
    ASSERT_NO_FATAL_FAILURE(startRecording(recorder, path));
    const std::vector<int16_t> samples = sequence(0, 32000);
    recorder.push(samples.data(), int(samples.size()));
    std::thread other([&] { recorder.close(); });
    recorder.close();
    other.join();
    expectCompleteWav(path, samples);
}

TEST_F(WavRecorderTest, SignalGuardIsOneAtATimeAndGivesBackThePreviousHandling)
{
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    WavRecorder recorder;
    {
        platform::FlushOnSignals guard(recorder);
        EXPECT_TRUE(guard.installed());
        struct sigaction during {};
        sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
        platform::FlushOnSignals second(recorder);
        EXPECT_FALSE(second.installed());
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // A new guard once the first is gone.
    platform::FlushOnSignals again(recorder);
    EXPECT_TRUE(again.installed());
}

// Runs `body` with the effective user nobody when running as root, so that
// file permissions apply.
template <typename Body>
void withoutRoot(Body body)
{
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(seteuid(65534), 0);
    }
    body();
    if (root) {
        ASSERT_EQ(seteuid(0), 0);
    }
}

TEST_F(WavRecorderTest, UnwritablePathFailsAtOpenWithOneLine)
{
    fs::create_directory(dir / "read-only");
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(dir / "read-only", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                           fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
    struct Case {
        const char* what;
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {"a missing directory", dir / "no" / "such" / "take.wav", "No such file or directory"},
        {"a directory", dir, "Is a directory"},
        {"a read-only directory", dir / "read-only" / "take.wav", "Permission denied"},
        {"a device", "/dev/full", "a device, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavRecorder recorder;
        std::string error;
        bool opened = true;
        withoutRoot([&] { opened = recorder.open(c.path, error); });
        EXPECT_FALSE(opened);
        EXPECT_EQ(error, "cannot record to " + c.path.string() + ": " + c.reason);
        EXPECT_FALSE(recorder.recording());
    }
    EXPECT_FALSE(fs::exists(dir / "read-only" / "take.wav"));
}

// A path that is not a regular file is refused before it is opened: nothing
// goes down a pipe (/dev/stdout in a pipeline), nothing is written to a device.
TEST_F(WavRecorderTest, WhatIsNotARegularFileIsRefusedBeforeAnythingIsWritten)
{
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader on the pipe, as a pipeline has: whatever is written reaches it.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // And a writer of the test's own, so that an empty pipe reads as empty
    // (EAGAIN) rather than as ended.
    const int keptOpen = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(keptOpen, 0);
    const fs::path socketPath = dir / "socket";
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink(fifo, dir / "link-to-pipe");
    struct Case {
        fs::path path;
        const char* reason;
    };
    const Case cases[] = {
        {fifo, "a pipe, not a file"},
        {dir / "link-to-pipe", "a pipe, not a file"},
        {"/dev/null", "a device, not a file"},
        {socketPath, "a socket, not a file"},
        {dir, "Is a directory"},
    };
    for (const Case& c : cases) {
        for (const WavRecorder::Existing existing : {WavRecorder::Existing::Refuse, WavRecorder::Existing::Replace}) {
            SCOPED_TRACE(c.path.string() + (existing == WavRecorder::Existing::Replace ? " (replace)" : ""));
            WavRecorder recorder;
            std::string error;
            EXPECT_FALSE(recorder.open(c.path, error, existing));
            EXPECT_EQ(error, "cannot record to " + c.path.string() + ": " + c.reason);
            EXPECT_FALSE(recorder.recording());
        }
    }
    char byte = 0;
    EXPECT_EQ(read(reader, &byte, 1), -1) << "something was written into the pipe";
    EXPECT_EQ(errno, EAGAIN);
    ::close(keptOpen);
    ::close(reader);
    ::close(listening);
    // Nothing was left beside them either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The files in `dir` other than `except`.
std::vector<fs::path> othersIn(const fs::path& dir, const fs::path& except)
{
    std::vector<fs::path> others;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.path() != except) others.push_back(e.path());
    return others;
}

TEST_F(WavRecorderTest, AFileThatExistsIsKeptUnlessReplacingIsAsked)
{
    const fs::path path = dir / "take.wav";
    writeText(path, "an earlier take");
    WavRecorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.open(path, error));
    EXPECT_EQ(error, "cannot record to " + path.string() + ": the file exists (--overwrite replaces it)");
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(readText(path), "an earlier take");
    EXPECT_TRUE(othersIn(dir, path).empty());
}

// The new take is written beside the earlier one, which stays whole until the
// new one is closed, and then gives way to it with its permissions.
TEST_F(WavRecorderTest, AReplacingTakeTakesTheFilesPlaceOnlyWhenClosed)
{
    const fs::path path = dir / "take.wav";
    writeText(path, "an earlier take");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WavRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(path, error, WavRecorder::Existing::Replace)) << error;
    recorder.begin(kSampleRate, 1);
    const std::vector<int16_t> samples = sequence(0, 16000);
    recorder.push(samples.data(), int(samples.size()));
    EXPECT_EQ(readText(path), "an earlier take");
    const std::vector<fs::path> beside = othersIn(dir, path);
    ASSERT_EQ(beside.size(), 1u);
    EXPECT_EQ(beside[0].filename().string().rfind(".take.wav.", 0), 0u) << beside[0];

    recorder.close();
    expectCompleteWav(path, samples);
    EXPECT_TRUE(othersIn(dir, path).empty()) << "the hidden file is left";
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(WavRecorderTest, ReplacingCases)
{
    {
        SCOPED_TRACE("a take that never began leaves the earlier one");
        const fs::path path = dir / "unbegun.wav";
        writeText(path, "an earlier take");
        WavRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.open(path, error, WavRecorder::Existing::Replace)) << error;
        recorder.close();
        EXPECT_EQ(readText(path), "an earlier take");
        EXPECT_TRUE(othersIn(dir, path).empty());
    }
    {
        SCOPED_TRACE("through a symbolic link the file it names is replaced; the link stays");
        fs::create_directory(dir / "takes");
        const fs::path target = dir / "takes" / "real.wav";
        writeText(target, "an earlier take");
        const fs::path link = dir / "link.wav";
        fs::create_symlink(target, link);
        WavRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.open(link, error, WavRecorder::Existing::Replace)) << error;
        recorder.begin(kSampleRate, 1);
        const std::vector<int16_t> samples = sequence(0, 3200);
        recorder.push(samples.data(), int(samples.size()));
        recorder.close();
        EXPECT_TRUE(fs::is_symlink(link));
        expectCompleteWav(target, samples);
        EXPECT_TRUE(othersIn(dir / "takes", target).empty());
        fs::remove_all(dir / "takes");
        fs::remove(link);
    }
    {
        SCOPED_TRACE("replacing a file that is not there creates it");
        const fs::path path = dir / "new.wav";
        WavRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.open(path, error, WavRecorder::Existing::Replace)) << error;
        recorder.begin(kSampleRate, 1);
        const std::vector<int16_t> samples = sequence(0, 1600);
        recorder.push(samples.data(), int(samples.size()));
        recorder.close();
        expectCompleteWav(path, samples);
    }
}

// A take that cannot be put in the earlier one's place (its directory made
// read-only meanwhile) is not lost: one line names where it is.
TEST_F(WavRecorderTest, ATakeThatCannotReplaceTheFileIsKeptAndNamed)
{
    fs::create_directory(dir / "takes");
    const fs::path path = dir / "takes" / "take.wav";
    writeText(path, "an earlier take");
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "takes", fs::perms::all);
    fs::permissions(path, fs::perms::all);
    Reports reports;
    const std::vector<int16_t> samples = sequence(0, 3200);
    WavRecorder recorder({.report = reports.sink()});
    withoutRoot([&] {
        std::string error;
        ASSERT_TRUE(recorder.open(path, error, WavRecorder::Existing::Replace)) << error;
        recorder.begin(kSampleRate, 1);
        recorder.push(samples.data(), int(samples.size()));
    });
    fs::permissions(dir / "takes", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    withoutRoot([&] { recorder.close(); });
    EXPECT_EQ(readText(path), "an earlier take");
    const std::vector<fs::path> beside = othersIn(dir / "takes", path);
    ASSERT_EQ(beside.size(), 1u);
    expectCompleteWav(beside[0], samples);
    const std::vector<std::string> lines = reports.all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "cannot replace " + path.string() + ": Permission denied; the take is in " + beside[0].string());
}

// A child process running tests/wav_record_child.cpp, its stdout and stderr
// on pipes.
class Child {
public:
    explicit Child(std::vector<std::string> args)
    {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            std::vector<char*> argv;
            std::string program = WAV_RECORD_CHILD;
            argv.push_back(program.data());
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line of the child's stdout, or "" when none comes in time.
    std::string readLine()
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + kProcessDeadline;
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            if (read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return "";
    }

    // Waits for the child's end; false if it does not come in time.
    bool wait(int& status)
    {
        const auto deadline = std::chrono::steady_clock::now() + kProcessDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                return true;
            }
            pollfd p{err_, 0, 0};
            poll(&p, 1, 20);  // the child's own exit has no descriptor to wait on
        }
        return false;
    }

    std::string drain(bool fromStdout)
    {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fromStdout ? out_ : err_, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
        return text;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool reaped_ = false;
};

struct SignalCase {
    const char* name;
    int signal;
    const char* drainMs;  // "3600000": the writer sleeps until the flush wakes it
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class RecordingEndedBySignal : public WavRecorderTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(RecordingEndedBySignal, LeavesACompleteFileWithEverySamplePushedBefore)
{
    const SignalCase& c = GetParam();
    const fs::path path = dir / "take.wav";
    Child child({"signal", path.string(), c.drainMs});
    ASSERT_TRUE(child.started());
    const std::string ready = child.readLine();
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << "the child said: " << ready << child.drain(false);
    const uint64_t pushedBefore = std::stoull(ready.substr(6));

    ASSERT_EQ(kill(child.pid(), c.signal), 0);
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(child.drain(false), "") << "nothing on stderr";

    // Everything pushed up to the signal, as a prefix of the sequence.
    const WavFile wav = readWav(path);
    ASSERT_TRUE(wav.opened);
    ASSERT_GE(wav.samples.size(), pushedBefore);
    expectCompleteWav(path, sequence(0, wav.samples.size()));
}

// A library that gives up calls exit() (Qt's X platform does when the display
// goes away) while the guard's thread waits for signals: the process ends with
// that status, as it would without the guard, and not by an abort.
TEST_F(WavRecorderTest, ExitWhileTheSignalGuardLivesEndsAsExitDoes)
{
    const fs::path path = dir / "take.wav";
    Child child({"exit", path.string()});
    ASSERT_TRUE(child.started());
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << child.drain(false);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(child.drain(false), "");
    expectCompleteWav(path, sequence(0, 1600));
}

// With a stalled writer nothing reaches the file unless the signal's flush
// writes it; with the usual writer the signal comes while it is writing.
INSTANTIATE_TEST_SUITE_P(Signals, RecordingEndedBySignal,
                         ::testing::Values(SignalCase{"TermWhileWriting", SIGTERM, "20"},
                                           SignalCase{"TermStalledWriter", SIGTERM, "3600000"},
                                           SignalCase{"IntStalledWriter", SIGINT, "3600000"},
                                           SignalCase{"HupStalledWriter", SIGHUP, "3600000"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// A small tmpfs, mounted for the test where the system allows it (root), and
// unmounted whatever happens.
class TinyFileSystem {
public:
    TinyFileSystem(const fs::path& at, size_t bytes) : at_(at)
    {
        fs::create_directory(at);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = mount("ulvo-full", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TinyFileSystem()
    {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

struct FullDiskCase {
    const char* name;
    bool tmpfs;         // a real full file system; otherwise a file size limit
    const char* reason;
};
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDisk : public WavRecorderTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, StopsRecordingWithOneLineAndKeepsWhatWasWritten)
{
    constexpr size_t kBytes = 64 * 1024;
    const FullDiskCase& c = GetParam();
    std::optional<TinyFileSystem> tiny;
    fs::path path = dir / "take.wav";
    std::vector<std::string> args{"full", path.string(), std::to_string(kBytes)};
    if (c.tmpfs) {
        tiny.emplace(dir / "tiny", kBytes);
        if (!tiny->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
        path = dir / "tiny" / "take.wav";
        args = {"full", path.string()};
    }
    Child child(args);
    ASSERT_TRUE(child.started());
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << child.drain(false);

    const std::string err = child.drain(false);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("wav_record_child: recording to " + path.string() + " stopped: " + c.reason, 0), 0u)
        << err;
    EXPECT_NE(err.find("playing goes on"), std::string::npos) << err;

    // The producer went on pushing after the failure: nothing queued, nothing lost.
    unsigned recording = 1;
    unsigned long long dropped = 1, written = 0;
    const std::string out = child.drain(true);
    ASSERT_EQ(std::sscanf(out.c_str(), "recording=%u dropped=%llu written=%llu", &recording, &dropped, &written), 3)
        << out;
    EXPECT_EQ(recording, 0u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_GT(written, kBytes / 4);  // it did record until the disk was full
    expectCompleteWav(path, sequence(0, written));
    EXPECT_LE(fs::file_size(path), kBytes);
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDisk,
                         ::testing::Values(FullDiskCase{"FullTmpfs", true, "No space left on device"},
                                           FullDiskCase{"FileSizeLimit", false, "File too large"}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) { return info.param.name; });

}  // namespace
