// The decimal separator on Windows: the one the user chose in the regional
// settings, read again when asked, and a full stop when the choice is not
// one byte. The test sets the user's choice for a moment (in the test
// prefix's registry under Wine) and puts the old one back.
#include "core/numfmt.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/decoder.h"
#include "core/memorysource.h"
#include "tests/support/memorydisplay.h"
#include "tests/support/readings_table.h"

namespace quellix::test {
namespace {

class UsersSeparator : public testing::Test {
protected:
    void SetUp() override {
        const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved_, 8);
        ASSERT_GT(length, 0) << "cannot read the user's decimal separator: " << GetLastError();
    }
    void TearDown() override {
        SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved_);
        reloadDecimalSeparator();
    }
    static bool choose(const wchar_t* separator) {
        return SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator) != FALSE;
    }

    wchar_t saved_[8] = {};
};

// The reply of a worked reading through the decoder: its volts and level
// with the separator the user chose.
TEST_F(UsersSeparator, TheDecoderWritesTheUsersChoice) {
    const WorkedReading& worked = *workedReading("0200");
    for (const auto& [chosen, expected] : {std::pair{L",", ','}, std::pair{L".", '.'}, std::pair{L"::", '.'}}) {
        ASSERT_TRUE(choose(chosen)) << GetLastError();
        reloadDecimalSeparator();
        EXPECT_EQ(decimalSeparator(), expected);
        MemoryDisplay shown;
        MemorySource reply(std::string("000001,12:00:00") + std::string(worked.hex) + "V\r");
        receive(reply, shown);
        EXPECT_EQ(shown.field(Field::Volts), withSeparator(worked.volts, expected));
        EXPECT_EQ(shown.field(Field::Level), withSeparator(worked.level, expected));
    }
}

// The choice is read when asked again, not on every figure.
TEST_F(UsersSeparator, AChangeCountsFromTheNextReading) {
    ASSERT_TRUE(choose(L","));
    reloadDecimalSeparator();
    ASSERT_TRUE(choose(L"."));
    EXPECT_EQ(decimalSeparator(), ',');
    reloadDecimalSeparator();
    EXPECT_EQ(decimalSeparator(), '.');
}

}  // namespace
}  // namespace quellix::test
