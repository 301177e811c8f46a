// What the outputs say of a sound server's state, against real local sockets
// standing in for a server: listening, gone with its socket left behind,
// missing, and killed while a connection sits in its backlog.

#include "platform/sound/server_reach.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

using platform::ServerReach;
using platform::SoundServer;

class ServerReachTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/server_reach_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        path_ = folder_ + "/native";
        setenv("PULSE_SERVER", ("unix:" + path_).c_str(), 1);
    }

    void TearDown() override
    {
        if (listener_ >= 0) close(listener_);
        unlink(path_.c_str());
        rmdir(folder_.c_str());
        unsetenv("PULSE_SERVER");
    }

    // A server's socket that takes connections into its backlog and never
    // accepts them, as a server does until it gets to them.
    void listen()
    {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        ASSERT_EQ(bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::listen(listener_, 8), 0);
    }

    std::string folder_;
    std::string path_;
    int listener_ = -1;
};

TEST_F(ServerReachTest, TellsAServerThatListensFromOneGoneOrMissing)
{
    EXPECT_EQ(platform::reachServer(SoundServer::Pulse), ServerReach::Missing);
    EXPECT_EQ(platform::openFailureCause(SoundServer::Pulse, "stream failed"), "no sound server running");

    listen();
    EXPECT_EQ(platform::reachServer(SoundServer::Pulse), ServerReach::Answers);
    EXPECT_EQ(platform::openFailureCause(SoundServer::Pulse, "stream failed"), "stream failed");
    EXPECT_EQ(platform::lossCause(SoundServer::Pulse), "the audio device stopped");

    close(listener_);  // a crash: the socket file stays
    listener_ = -1;
    EXPECT_EQ(platform::reachServer(SoundServer::Pulse), ServerReach::Refuses);
    EXPECT_EQ(platform::lossCause(SoundServer::Pulse), "the sound server went away");
}

// A server killed while the output failed: its socket still takes the
// connection, then closes as its process ends. That is a server gone. (The
// watch is unbounded here, so a slow machine cannot decide it.)
TEST_F(ServerReachTest, AServerThatClosesAsItIsReachedHasGone)
{
    listen();
    std::thread dying([listener = listener_] {
        pollfd pending{listener, POLLIN, 0};
        poll(&pending, 1, -1);  // a connection waits in the backlog
        close(listener);
    });
    const ServerReach reach = platform::reachSocket(path_, -1);
    dying.join();
    listener_ = -1;
    EXPECT_EQ(reach, ServerReach::Refuses);
}

}  // namespace
