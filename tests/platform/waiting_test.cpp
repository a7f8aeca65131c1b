// The publisher's wait beside a socket (Sleeper::watch), on loopback TCP:
// what it reports must hold each time it is asked, as poll() reports it,
// whatever the system's own notification is made of (on Windows an event
// the socket sets once per change); a wake-up from another thread ends it.
#include "platform/waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;
using quellix::logtool::Sleeper;
using quellix::logtool::SocketReady;

// The few socket calls the test makes itself, on either system.
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNone = INVALID_SOCKET;
void closeSocket(Socket s) { ::closesocket(s); }
void nonBlocking(Socket s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}
struct Sockets {
    Sockets() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Sockets() { ::WSACleanup(); }
};
#else
using Socket = int;
constexpr Socket kNone = -1;
void closeSocket(Socket s) { ::close(s); }
void nonBlocking(Socket s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }
struct Sockets {};
#endif

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

std::intptr_t handle(Socket s) { return static_cast<std::intptr_t>(s); }

// A connected pair on loopback: near (watched) and far (the peer).
class Watch : public testing::Test {
protected:
    void SetUp() override {
        const Socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(listener, kNone);
        sockaddr_in a = loopback(0);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t size = sizeof a;
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        near_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(near_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        far_ = ::accept(listener, nullptr, nullptr);
        closeSocket(listener);
        ASSERT_NE(far_, kNone);
        nonBlocking(near_);
    }
    void TearDown() override {
        if (near_ != kNone) closeSocket(near_);
        if (far_ != kNone) closeSocket(far_);
    }
    // Reads what has arrived; how many bytes.
    int drain() {
        char bytes[256];
        int total = 0;
        for (int n; (n = static_cast<int>(::recv(near_, bytes, sizeof bytes, 0))) > 0;) total += n;
        return total;
    }

    Sockets sockets_;
    Sleeper sleeper_;
    Socket near_ = kNone, far_ = kNone;
};

TEST_F(Watch, WritableEachTimeItIsAskedAndReadableOnlyWithData) {
    // Asked again and again, an idle connected socket takes more each time,
    // and has nothing to read.
    for (int round = 0; round < 3; ++round) {
        const SocketReady seen = sleeper_.watch(handle(near_), true, 5000ms);
        EXPECT_TRUE(seen.writable) << "round " << round;
        EXPECT_FALSE(seen.readable) << "round " << round;
    }
    EXPECT_FALSE(sleeper_.watch(handle(near_), false, 50ms).readable);

    ASSERT_EQ(::send(far_, "abc", 3, 0), 3);
    // Still readable when looked at twice before reading.
    EXPECT_TRUE(sleeper_.watch(handle(near_), false, 5000ms).readable);
    EXPECT_TRUE(sleeper_.watch(handle(near_), false, 0ms).readable);
    EXPECT_EQ(drain(), 3);
    EXPECT_FALSE(sleeper_.watch(handle(near_), false, 0ms).readable);

    // The peer gone: readable, and the read says so.
    closeSocket(far_);
    far_ = kNone;
    EXPECT_TRUE(sleeper_.watch(handle(near_), false, 5000ms).readable);
    char byte;
    EXPECT_EQ(::recv(near_, &byte, 1, 0), 0);
}

TEST_F(Watch, WakeEndsTheWaitAndIsUsedUp) {
    std::thread waker([this] { sleeper_.wake(); });
    const auto start = std::chrono::steady_clock::now();
    const SocketReady seen = sleeper_.watch(handle(near_), false, 30000ms);
    waker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_FALSE(seen.readable);
    // Used up: the next wait runs its course (a short one).
    EXPECT_FALSE(sleeper_.sleep(nullptr, 0ms));
    EXPECT_FALSE(sleeper_.watch(handle(near_), false, 0ms).readable);
}

// A connection being made without blocking, to a port nothing listens on:
// the wait for it to take data ends with its failure, not at the limit.
TEST(WatchConnecting, RefusedConnectionEndsTheWait) {
    [[maybe_unused]] Sockets sockets;
    Sleeper sleeper;
    // A port that was free a moment ago.
    const Socket probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &size), 0);
    closeSocket(probe);

    const Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    nonBlocking(s);
    ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const auto start = std::chrono::steady_clock::now();
    const SocketReady seen = sleeper.watch(handle(s), true, 30000ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_TRUE(seen.readable || seen.writable);
    closeSocket(s);
}

}  // namespace
