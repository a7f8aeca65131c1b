// The broker URL and the queue of rows not yet acknowledged, in-process.
#include <gtest/gtest.h>

#include "publish/brokerurl.h"
#include "publish/pendingqueue.h"

namespace quellix::publish {
namespace {

TEST(BrokerUrl, ReadsEachPartWithItsDefault) {
    struct Case {
        const char* url;
        bool tls;
        const char* user;
        const char* host;
        int port;
        const char* prefix;
    };
    for (const Case& c : {
             Case{"mqtt://broker", false, "", "broker", 1883, ""},
             Case{"mqtts://broker", true, "", "broker", 8883, ""},
             Case{"mqtt://lab@broker.example:11883/site/hall-2", false, "lab", "broker.example", 11883, "site/hall-2"},
             Case{"mqtts://u@10.0.0.5:8884/", true, "u", "10.0.0.5", 8884, ""},
             Case{"mqtt://[::1]:1884/q", false, "", "::1", 1884, "q"},
             Case{"mqtt://[fe80::1]/q/", false, "", "fe80::1", 1883, "q"},
         }) {
        Broker b;
        std::string error;
        ASSERT_TRUE(parseBrokerUrl(c.url, b, error)) << c.url << ": " << error;
        EXPECT_EQ(b.tls, c.tls) << c.url;
        EXPECT_EQ(b.user, c.user) << c.url;
        EXPECT_EQ(b.host, c.host) << c.url;
        EXPECT_EQ(b.port, c.port) << c.url;
        EXPECT_EQ(b.prefix, c.prefix) << c.url;
    }
}

TEST(BrokerUrl, RefusesWhatCannotBeABroker) {
    struct Case {
        const char* url;
        const char* says;
    };
    for (const Case& c : {
             Case{"http://broker", "is not mqtt://"},
             Case{"broker:1883", "is not mqtt://"},
             Case{"mqtt://", "names no host"},
             Case{"mqtt://:1883", "names no host"},
             Case{"mqtt://u:secret@broker", "has a password"},
             Case{"mqtt://@broker", "empty user name"},
             Case{"mqtt://broker:0", "port other than"},
             Case{"mqtt://broker:65536", "port other than"},
             Case{"mqtt://broker:12ab", "port other than"},
             Case{"mqtt://broker:", "port other than"},
             Case{"mqtt://[::1", "closing ]"},
             Case{"mqtt://[::1]x", "other than :PORT"},
             Case{"mqtt://broker/a/+/b", "no plain topic"},
             Case{"mqtt://broker/#", "no plain topic"},
             Case{"mqtt://broker/a//b", "no plain topic"},
             Case{"mqtt://broker/x?qos=2", "has a query"},
             Case{"mqtt://broker?qos=2", "has a query"},
             Case{"mqtt://u@broker:1884/x?retain=0", "has a query"},
         }) {
        Broker b;
        std::string error;
        EXPECT_FALSE(parseBrokerUrl(c.url, b, error)) << c.url;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.url << ": " << error;
    }
    EXPECT_EQ(defaultPrefix("bench-7.lab"), "quellix/bench-7.lab");
    EXPECT_EQ(defaultPrefix("odd/host#"), "quellix/odd_host_");
}

Message message(int n) { return Message{"t", std::to_string(n), false, 0}; }

std::vector<std::string> payloads(PendingQueue& q) {
    std::vector<std::string> out;
    // Hands out everything (a wide window) and reads it back in order.
    int mid = 1000;
    while (Message* m = q.next(1000)) {
        out.push_back(m->payload);
        q.handed(++mid);
    }
    return out;
}

// Handed out in order within the window; acknowledgements free the window
// in any order; past the bound the oldest waiting row goes, never one the
// library already has.
TEST(PendingQueue, InOrderWithinTheWindowAndTheBound) {
    PendingQueue q(5);
    for (int n = 1; n <= 3; ++n) q.push(message(n));
    ASSERT_NE(q.next(2), nullptr);
    EXPECT_EQ(q.next(2)->payload, "1");
    q.handed(11);
    EXPECT_EQ(q.next(2)->payload, "2");
    q.handed(12);
    EXPECT_EQ(q.next(2), nullptr);  // the window is full
    EXPECT_FALSE(q.acknowledged(99));
    EXPECT_TRUE(q.acknowledged(12));
    EXPECT_EQ(q.next(2)->payload, "3");
    // 1 is out; 3, 4, 5, 6 wait: the bound of five is reached...
    for (int n = 4; n <= 6; ++n) q.push(message(n));
    EXPECT_EQ(q.size(), 5u);
    EXPECT_EQ(q.dropped(), 0u);
    // ...and passed twice: 3 and 4 go, 1 stays with the library.
    q.push(message(7));
    q.push(message(8));
    EXPECT_EQ(q.dropped(), 2u);
    EXPECT_EQ(q.size(), 5u);
    EXPECT_EQ(payloads(q), (std::vector<std::string>{"5", "6", "7", "8"}));
    EXPECT_TRUE(q.acknowledged(11));
    EXPECT_EQ(q.acknowledgedCount(), 2u);
    EXPECT_EQ(q.out(), 4u);
}

}  // namespace
}  // namespace quellix::publish
