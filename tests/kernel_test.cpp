#include "platform/api/kernel.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(Events, AutoResetAndLowestIndexFirst)
{
    HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    ASSERT_TRUE(events[0] && events[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);

    SetEvent(events[1]);
    SetEvent(events[0]);
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);

    HANDLE initiallySet = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(1, &initiallySet, FALSE, 0), WAIT_OBJECT_0);
    for (HANDLE h : {events[0], events[1], initiallySet}) EXPECT_TRUE(CloseHandle(h));
}

TEST(Events, WhatCannotBeWaitedOnFails)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE bogus[2] = {event, reinterpret_cast<HANDLE>(0x1234)};
    EXPECT_EQ(WaitForMultipleObjects(2, bogus, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, &event, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(1, &event, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, &event, FALSE, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(bogus[1]));
    // Only unnamed auto-reset events are kept.
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr);
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "named"), nullptr);
    CloseHandle(event);
    EXPECT_EQ(WaitForMultipleObjects(1, &event, FALSE, 0), WAIT_FAILED);  // closed
}

TEST(Threads, AnotherThreadsSetEventWakesTheWait)
{
    static HANDLE ready;
    ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return SetEvent(ready) ? 1 : 0; }, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(1, &ready, FALSE, INFINITE), WAIT_OBJECT_0);
    // An ended thread's handle stays set.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(ready);
}

// The process stopped (SIGSTOP, as a shell's Ctrl-Z or a debugger does) and
// continued while a thread waits with a time-out: the time nothing ran is not
// waited time, so an event set soon after the continue still ends the wait,
// where a time-out would be the stop's doing, not the event's.
TEST(Waits, TimeTheProcessWasStoppedIsNotWaitedTime)
{
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    static HANDLE event;
    event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> waiting{false};
    std::atomic<DWORD> result{0};
    std::thread waiter([&] {
        waiting = true;
        result = WaitForSingleObject(event, 1000);
    });
    while (!waiting) std::this_thread::yield();
    // A child stops this process for longer than the wait's time, then continues it.
    const pid_t parent = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        usleep(50'000);
        kill(parent, SIGSTOP);
        usleep(1'500'000);
        kill(parent, SIGCONT);
        _exit(0);
    }
    // This thread sees the stop as its clock jumping; the event follows 200 ms
    // later, well within the wait's time that the program ran.
    for (Clock::time_point last = Clock::now();;) {
        std::this_thread::sleep_for(5ms);
        const Clock::time_point now = Clock::now();
        if (now - last > 1000ms) break;
        last = now;
    }
    std::this_thread::sleep_for(200ms);
    SetEvent(event);
    waiter.join();
    waitpid(child, nullptr, 0);
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    CloseHandle(event);
}

}  // namespace
