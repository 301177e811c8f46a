// The lines the user is told: their form, a standing cause told once until it
// ends, and whole lines from threads that tell at once.

#include "platform/core/user_message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Captures everything written to stderr while `tell` runs and returns it, so a test can compare
// the exact lines one call produced.
std::string told(const std::function<void()>& tell)
{
    ::testing::internal::CaptureStderr();
    tell();
    return ::testing::internal::GetCapturedStderr();
}

TEST(UserMessage, EveryLineNamesTheProgram)
{
    EXPECT_EQ(platform::userLine("ulvo", "no display"), "ulvo: no display\n");
    EXPECT_EQ(told([] { platform::tellUser("sound is back"); }), "user_message_test: sound is back\n");
}

TEST(UserMessage, AStandingCauseIsToldOnceUntilItEnds)
{
    const auto silence = [] { platform::tellUserOnce("test-silence", "no sound: the server is gone"); };
    // A cause that was never told has nothing standing, so ending it reports false.
    EXPECT_FALSE(platform::endCause("test-silence"));  // never told: nothing to end
    // Repeats of "test-silence" print nothing while it stands; a different key is a cause of its
    // own and prints once.
    EXPECT_EQ(told([&] {
                  silence();
                  silence();
                  platform::tellUserOnce("test-other", "another cause");
                  silence();
              }),
              "user_message_test: no sound: the server is gone\nuser_message_test: another cause\n");
    // Ending reports true only while the cause stands: the second call finds it already ended.
    EXPECT_TRUE(platform::endCause("test-silence"));
    EXPECT_FALSE(platform::endCause("test-silence"));
    EXPECT_EQ(told(silence), "user_message_test: no sound: the server is gone\n");
    // Ends both causes so that neither stays standing after the test.
    EXPECT_TRUE(platform::endCause("test-other"));
    EXPECT_TRUE(platform::endCause("test-silence"));
}

TEST(UserMessage, LinesFromManyThreadsStayWhole)
{
    constexpr int kThreads = 8, kLines = 200;
    // Eight threads of 200 lines each give 1600 lines; a line broken by another thread's text
    // fails the sscanf or the equality below.
    const std::string text = told([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) platform::tellUser("thread " + std::to_string(t) + " says its line");
            });
        for (std::thread& t : threads) t.join();
    });
    std::vector<int> perThread(kThreads);
    size_t start = 0;
    // Splits the text at each newline; `start` moves past every newline found.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        int t = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "user_message_test: thread %d says its line", &t), 1) << line;
        ASSERT_EQ(line, "user_message_test: thread " + std::to_string(t) + " says its line");
        // at() throws if the parsed thread number is outside 0..7.
        ++perThread.at(t);
    }
    // Start reaching the end proves the text ends in a newline, with no partial last line.
    EXPECT_EQ(start, text.size());
    EXPECT_EQ(perThread, std::vector<int>(kThreads, kLines));
}

}  // namespace

namespace {

// Once the program has said its last line, nothing follows it (in a process
// of its own: the end is for good).
TEST(UserMessageDeathTest, NothingIsToldAfterTheLastLine)
{
    // EXPECT_EXIT runs the body in a child process; the regex's anchors require stderr to hold
    // only the first line, so neither call after endUserLines may print.
    EXPECT_EXIT(
        {
            platform::tellUser("the display went away");
            platform::endUserLines();
            platform::tellUser("sound lost: the audio device stopped");
            platform::tellUserOnce("test-after", "sound is back");
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "^user_message_test: the display went away\n$");
}

}  // namespace
