#pragma once
// For tests: what is written to stderr while the guard lives, kept in a file of
// its own, so that a test can wait for a line another thread writes (gtest's
// capture can only be read once, at its end). The thread that runs the test.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

class StderrLines {
public:
    StderrLines() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrLines()
    {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::fclose(file_);
    }
    StderrLines(const StderrLines&) = delete;
    StderrLines& operator=(const StderrLines&) = delete;

    // Everything written so far.
    std::string text() const
    {
        std::string all;
        char piece[4096];
        for (off_t at = 0;; at += static_cast<off_t>(sizeof piece)) {
            const ssize_t n = pread(fileno(file_), piece, sizeof piece, at);
            if (n <= 0) break;
            all.append(piece, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < sizeof piece) break;
        }
        return all;
    }
    // Whether `part` has been written, or is within `limit`.
    bool waitFor(std::string_view part, std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (text().find(part) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    int lineCount() const
    {
        const std::string all = text();
        int lines = 0;
        for (char c : all) lines += c == '\n';
        return lines;
    }

private:
    std::FILE* file_;
    int saved_;
};
