// The component's headers bring no system names to the program that includes
// them: not the Windows header's macros, and not the platform layer's
// stand-ins for the Windows types on the other systems. A program with its
// own DWORD, BOOL, TRUE and a CreateFileA of its own, with the parameter
// types the system gives it, compiles and links beside the component, and
// the component still opens its port through the layer, never through the
// program's function.
#include <cstdint>

#include <gtest/gtest.h>

#include "serial/comthd.h"
#include "serial/rs232c.h"

using DWORD = std::uint32_t;
using BOOL = int;
constexpr BOOL TRUE = 1;
struct SECURITY_ATTRIBUTES;

namespace {

int ownOpens = 0;

}  // namespace

// Were the layer's stand-in still in the global namespace, this would define
// it a second time; were the Windows header's macro still reaching here, it
// would define the layer's open instead.
void* CreateFileA(const char* name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD creation,
                  DWORD flags, void* templateFile) {
    (void)name, (void)access, (void)share, (void)security, (void)creation, (void)flags, (void)templateFile;
    ++ownOpens;
    return nullptr;
}

namespace {

TEST(OwnNames, TheProgramsWin32NamesAreItsOwnAndTheComponentOpensThroughTheLayer) {
    EXPECT_EQ(CreateFileA("mine", 0, 0, nullptr, 0, 0, nullptr), nullptr);
    EXPECT_EQ(ownOpens, TRUE);

    Trs232c port(nullptr);
    port.portname = "/nonexistent/quellix-no-such-port";
    EXPECT_FALSE(port.open());
    EXPECT_NE(port.lasterror().kind, Trs232cerrorkind::none);
    EXPECT_EQ(ownOpens, 1) << "the component's open called the program's CreateFileA";
}

}  // namespace
