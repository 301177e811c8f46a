// SDL's PulseAudio driver started as the program starts it (quietSdl, then
// SDL_InitSubSystem) while the server goes away in the middle of SDL's start:
// a real PulseAudio server of the test's own (headless, a null sink, a private
// runtime directory, stopped by its process id), reached through a relay of
// the test's that cuts the connection as SDL asks for one of the things it
// lists at start, which is where a server killed at that moment leaves SDL.
// SDL's start runs in a child process, so that an abort there is seen as the
// child's end rather than taking the test with it.

#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sound_probe.h"
#include "tests/pulse_test_server.h"

// libpulse, which SDL loads for the server, keeps one allocation of its own
// past SDL_QuitSubSystem; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The native protocol's command numbers, as libpulse sends them: the
// connection's own two, and the three requests SDL's driver makes as it lists
// the server's devices.
constexpr uint32_t kAuth = 8;
constexpr uint32_t kSetClientName = 9;
constexpr uint32_t kGetServerInfo = 20;
constexpr uint32_t kGetSinkInfoList = 22;
constexpr uint32_t kGetSourceInfoList = 24;
// A packet's descriptor: length, channel, two offset words and flags, each a
// 32-bit big-endian word; a command's channel is all ones, and its tagstruct
// opens with a u32 tag ('L') holding the command.
constexpr size_t kDescriptorBytes = 20;
constexpr uint32_t kCommandChannel = 0xffffffffu;

uint32_t bigEndian(const unsigned char* bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

bool writeAll(int fd, const unsigned char* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, bytes, length);
        if (written <= 0) return false;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

int unixSocket(const fs::path& path, bool listening)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const auto* at = reinterpret_cast<const sockaddr*>(&address);
    const bool ok = listening ? bind(fd, at, sizeof address) == 0 && listen(fd, 4) == 0
                              : connect(fd, at, sizeof address) == 0;
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ServerGoneDuringSdlStart : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override
    {
        // No shared memory: its file descriptors travel beside the bytes, which
        // the relay does not carry.
        ASSERT_NO_FATAL_FAILURE(
            server.start("load-module module-null-sink sink_name=null\n", "null", "enable-shm = no\n"));
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        unsetenv("DISPLAY");
    }

    void TearDown() override
    {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        server.stop();
    }

    // Carries one client's connection to the server, packet by packet from
    // the client, until the client sends `cutAt`: then both ends are closed,
    // as a server killed then closes them. Returns the commands the client
    // sent, the one cut at last.
    std::vector<uint32_t> relayUntil(int listening, uint32_t cutAt, Clock::time_point deadline)
    {
        std::vector<uint32_t> commands;
        pollfd waiting{listening, POLLIN, 0};
        if (poll(&waiting, 1, 10000) != 1) return commands;
        const int client = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        const int upstream = unixSocket(server.socket(), false);
        if (client < 0 || upstream < 0) return commands;
        std::vector<unsigned char> pending;
        unsigned char buffer[65536];
        bool cut = false;
        while (!cut && Clock::now() < deadline) {
            pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
            if (poll(ends, 2, 100) <= 0) continue;
            if (ends[1].revents) {
                const ssize_t got = read(upstream, buffer, sizeof buffer);
                if (got <= 0 || !writeAll(client, buffer, static_cast<size_t>(got))) break;
            }
            if (ends[0].revents) {
                const ssize_t got = read(client, buffer, sizeof buffer);
                if (got <= 0) break;
                pending.insert(pending.end(), buffer, buffer + got);
                while (!cut && pending.size() >= kDescriptorBytes) {
                    const size_t length = bigEndian(pending.data());
                    if (pending.size() < kDescriptorBytes + length) break;
                    const unsigned char* payload = pending.data() + kDescriptorBytes;
                    if (bigEndian(pending.data() + 4) == kCommandChannel && length >= 5 && payload[0] == 'L') {
                        commands.push_back(bigEndian(payload + 1));
                        cut = commands.back() == cutAt;
                    }
                    if (!cut && !writeAll(upstream, pending.data(), kDescriptorBytes + length)) break;
                    pending.erase(pending.begin(), pending.begin() + static_cast<long>(kDescriptorBytes + length));
                }
            }
        }
        close(client);
        close(upstream);
        return commands;
    }

    pulse_test::Server server;
    pid_t child = -1;
};

// SDL's start ends (its driver may start or not: the open that follows
// finds the server gone either way) rather than aborting the process.
TEST_P(ServerGoneDuringSdlStart, SdlsStartEndsWithoutTakingTheProcess)
{
    const uint32_t cutAt = GetParam();
    const fs::path relay = server.runtime() / "relay";
    const int listening = unixSocket(relay, true);
    ASSERT_GE(listening, 0);
    const fs::path childErrors = server.runtime() / "child.err";
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int errors = open(childErrors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (errors >= 0) dup2(errors, STDERR_FILENO);
        setenv("PULSE_SERVER", ("unix:" + relay.string()).c_str(), 1);
        platform::quietSdl();
        const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        // SDL's quit waits for its hotplug thread, which has met the failed
        // connection by then.
        if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        _exit(0);
    }
    const auto deadline = Clock::now() + 20s;
    const std::vector<uint32_t> commands = relayUntil(listening, cutAt, deadline);
    close(listening);
    // The connection was made, and cut where asked, not before.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], kAuth);
    EXPECT_EQ(commands[1], kSetClientName);
    EXPECT_EQ(commands.back(), cutAt);

    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        ASSERT_LT(Clock::now(), deadline) << "SDL's start did not end";
        std::this_thread::sleep_for(10ms);
    }
    child = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)))
        << "; it said: " << fileText(childErrors);
}

INSTANTIATE_TEST_SUITE_P(EachRequestOfSdlsDeviceList, ServerGoneDuringSdlStart,
                         ::testing::Values(kGetServerInfo, kGetSinkInfoList, kGetSourceInfoList));

}  // namespace
