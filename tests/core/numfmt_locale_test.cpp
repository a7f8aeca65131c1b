// The decimal separator, read from the user's numeric locale: locales
// compiled for the test (POSIX only: localedef and LOCPATH). Skipped where
// the locale compiler or its sources are missing.
#include "core/numfmt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QUELLIX_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QUELLIX_LEAK_CHECKER 1
#endif
#endif

namespace quellix::test {
namespace {

class DecimalSeparator : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::filesystem::temp_directory_path() / ("quellix-locales-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        compiled_ = compile("de_DE") && compile("ps_AF");
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(dir_);
        ::unsetenv("LOCPATH");
        ::unsetenv("LC_ALL");
        reloadDecimalSeparator();
    }

    static bool compile(const std::string& name) {
        const std::string command =
            "localedef -i " + name + " -f UTF-8 '" + (dir_ / (name + ".UTF-8")).string() + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // The separator the user would get with LC_ALL set to this locale.
    static char separatorIn(const char* locale) {
        ::setenv("LOCPATH", dir_.c_str(), 1);
        ::setenv("LC_ALL", locale, 1);
        {
            // With LOCPATH set, the C library's newlocale keeps a copy of the
            // path that it never frees; only this test sets LOCPATH.
#ifdef QUELLIX_LEAK_CHECKER
            __lsan::ScopedDisabler ignoreLibraryLeak;
#endif
            reloadDecimalSeparator();
        }
        return decimalSeparator();
    }

    void SetUp() override {
        if (!compiled_) {
            GTEST_SKIP() << "localedef or the locale sources are not available";
        }
    }

    static inline std::filesystem::path dir_;
    static inline bool compiled_ = false;
};

TEST_F(DecimalSeparator, FollowsTheUsersNumericLocale) {
    EXPECT_EQ(separatorIn("de_DE.UTF-8"), ',');
    EXPECT_EQ(formatFixed(-82.48f).view(), "-82,5");
    EXPECT_EQ(separatorIn("C"), '.');
    EXPECT_EQ(formatGeneral(2.5f).view(), "2.5");
}

TEST_F(DecimalSeparator, FallsBackToAFullStop) {
    // This locale's separator is one character but two bytes in UTF-8.
    EXPECT_EQ(separatorIn("ps_AF.UTF-8"), '.');
    EXPECT_EQ(separatorIn("de_DE.UTF-8"), ',');
    EXPECT_EQ(separatorIn("no_such_locale"), '.');
}

}  // namespace
}  // namespace quellix::test
