// The component's header speaks serial-port terms only: a program that has
// records and constants of its own under the names the system's
// communications services use compiles against it, and sees the component's
// failures as kinds, with the system's code beside them.
#include <cstdint>

struct DCB {
    int ours = 0;
};
struct COMSTAT {
    int ours = 0;
};
struct COMMTIMEOUTS {
    int ours = 0;
};
constexpr int EV_RXCHAR = 7;
constexpr int PURGE_RXCLEAR = 9;

#include <gtest/gtest.h>

#include "serial/rs232c.h"

namespace {

TEST(PortableFace, OwnRecordsNamedAsTheSystemsLiveBesideTheComponent) {
    Trs232c port(nullptr);
    DCB dcb{3};
    COMSTAT stat{4};
    COMMTIMEOUTS timeouts{5};
    EXPECT_EQ(dcb.ours + stat.ours + timeouts.ours + EV_RXCHAR + PURGE_RXCLEAR, 28);
    EXPECT_FALSE(port.isopened());
    EXPECT_EQ(port.lasterror().kind, Trs232cerrorkind::none);
    EXPECT_EQ(port.devicepath(), "");
    EXPECT_EQ(port.failedwaits(), 0u);
}

TEST(PortableFace, AFailedOpenSaysItsKindAndKeepsTheSystemsCode) {
    Trs232c port(nullptr);
    port.portname = "/nonexistent/quellix-no-such-port";
    ASSERT_FALSE(port.open());
    const Trs232cerror e = port.lasterror();
    EXPECT_NE(e.kind, Trs232cerrorkind::none);
    EXPECT_NE(e.code, 0u);
    EXPECT_FALSE(e.path.empty());
    EXPECT_EQ(port.devicepath(), e.path);
}

}  // namespace
