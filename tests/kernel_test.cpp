#include "platform/api/kernel.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/core/timed_event.h"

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

// An event set on time: a wait takes it once its time has come, not before,
// and again each period; the times that passed while no wait came count once;
// a series ended takes nothing more, unless its time had come, and only its
// owner's series end.
TEST(Events, SetOnTime)
{
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const int owner = 0, other = 0;

    Clock::time_point start = Clock::now();
    ASSERT_TRUE(platform::setEventAt(event, &owner, start + 60ms, 60ms));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0) << i;
        EXPECT_GE(Clock::now() - start, i * 60ms) << i;
    }
    EXPECT_TRUE(platform::endEventTimes(event, &owner));
    EXPECT_EQ(WaitForSingleObject(event, 200), WAIT_TIMEOUT);

    // Three periods gone by with no wait: one set, and the next a period on.
    start = Clock::now();
    ASSERT_TRUE(platform::setEventAt(event, &owner, start - 25s, 10s));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // Two series and a SetEvent, all due: one set.
    ASSERT_TRUE(platform::setEventAt(event, &other, start - 1s));
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(platform::endEventTimes(event, &owner));

    // Due but not yet taken as it ends: still set.
    ASSERT_TRUE(platform::setEventAt(event, &owner, Clock::now()));
    EXPECT_TRUE(platform::endEventTimes(event, &owner));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // One owner's end leaves the other's series.
    start = Clock::now();
    ASSERT_TRUE(platform::setEventAt(event, &owner, start + 50ms));
    ASSERT_TRUE(platform::setEventAt(event, &other, start + 50ms));
    EXPECT_TRUE(platform::endEventTimes(event, &owner));
    EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    EXPECT_GE(Clock::now() - start, 50ms);
    EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT);

    HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
    EXPECT_FALSE(platform::setEventAt(thread, &owner, Clock::now()));  // no event
    EXPECT_FALSE(platform::setEventAt(reinterpret_cast<HANDLE>(0x1234), &owner, Clock::now()));
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(event);
    EXPECT_FALSE(platform::setEventAt(event, &owner, Clock::now()));  // closed
}

// A time set while another thread already waits, timed or not, sooner than
// anything else would end its wait, ends it then.
TEST(Waits, ATimeSetDuringAWaitEndsItThen)
{
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    for (DWORD limit : {DWORD{INFINITE}, DWORD{5000}}) {
        static HANDLE event;
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        std::atomic<bool> waiting{false};
        std::atomic<DWORD> result{0};
        std::thread waiter([&] {
            waiting = true;
            result = WaitForSingleObject(event, limit);
        });
        while (!waiting) std::this_thread::yield();
        const Clock::time_point set = Clock::now();
        const int owner = 0;
        ASSERT_TRUE(platform::setEventAt(event, &owner, set + 80ms));
        waiter.join();
        EXPECT_EQ(result.load(), WAIT_OBJECT_0) << limit;
        EXPECT_GE(Clock::now() - set, 80ms) << limit;
        EXPECT_LT(Clock::now() - set, 4s) << limit;
        CloseHandle(event);
    }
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
