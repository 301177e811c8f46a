// A PulseAudio server of a test's own: headless, the sinks its script loads, a
// private runtime directory (removed after), stopped by its process id. While
// it runs, libpulse clients of the test's process (SDL's driver among them) and
// pactl reach this server and no other.

#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace pulse_test {

// What a shell command printed.
inline std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

class Server {
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { stop(); }

    // Starts the server on `script` (its lines after the native socket's) and
    // returns once it answers with `defaultSink`. The server keeps no shared
    // memory, so that everything it says travels through its socket.
    void start(const std::string& script, const std::string& defaultSink, const std::string& clientConfig = "")
    {
        using namespace std::chrono_literals;
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "ulvo-pulse-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        runtime_ = pattern;
        const fs::path config = runtime_ / "server.pa";
        std::ofstream(config) << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                              << socket().string() << "\n"
                              << script << "set-default-sink " << defaultSink << "\n";
        std::ofstream(runtime_ / "client.conf") << "autospawn = no\n" << clientConfig;
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("HOME", runtime_.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", runtime_.c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", (runtime_ / "client.conf").c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + socket().string()).c_str(), 1);

        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            const std::string log = (runtime_ / "server.log").string();
            freopen(log.c_str(), "w", stdout);
            freopen(log.c_str(), "a", stderr);
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--disable-shm=yes", "-F", config.c_str(), "--log-target=stderr",
                   "--log-level=error", static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (run("pactl info 2>/dev/null").find("Default Sink: " + defaultSink) == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pulse server did not come up";
            std::this_thread::sleep_for(50ms);
        }
    }

    // Asked to end, then killed if it has not within 2 s; its folder removed.
    void stop()
    {
        using namespace std::chrono_literals;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            while (waitpid(pid_, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
            pid_ = -1;
        }
        if (!runtime_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(runtime_, ignored);
            runtime_.clear();
        }
    }

    const std::filesystem::path& runtime() const { return runtime_; }
    std::filesystem::path socket() const { return runtime_ / "native"; }

private:
    std::filesystem::path runtime_;
    pid_t pid_ = -1;
};

}  // namespace pulse_test
