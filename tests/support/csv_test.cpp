// The tests' CSV reader against RFC 4180, so that a fault of the reader
// cannot hide, or pass for, a fault in the rows the product writes.
#include "tests/support/csv.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quellix::test {
namespace {

// A text and the exact records csvRecords must give for it. The name becomes the test's suffix, so
// it may hold only letters, digits and underscores.
struct Split {
    const char* name;
    std::string text;
    std::vector<CsvRecord> records;
};
// GoogleTest finds this by argument-dependent lookup and prints the case by its name instead of
// dumping its bytes.
void PrintTo(const Split& s, std::ostream* os) { *os << s.name; }

class Splits : public testing::TestWithParam<Split> {};

TEST_P(Splits, GiveTheRecordsAndFieldsAsWritten) { EXPECT_EQ(csvRecords(GetParam().text), GetParam().records); }

// The lone CR between e and f is accepted because it lies inside quotes; unquoted, it would throw.
// The field of four quotes is an opening quote, a doubled quote that gives one, and a closing
// quote.
INSTANTIATE_TEST_SUITE_P(
    Rfc4180, Splits,
    testing::Values(
        Split{"Empty", "", {}}, Split{"PlainFields", "a,b,c\n", {{"a", "b", "c"}}},
        Split{"LastLineWithoutItsEnd", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        Split{"CrLfEndsARecord", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        Split{"EmptyFields", ",,\n", {{"", "", ""}}}, Split{"EmptyLine", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
        Split{"QuotedComma", "\"1,5\",x\n", {{"1,5", "x"}}},
        Split{"DoubledQuotes", "\"say \"\"hi\"\"\",\"\"\"\"\n", {{"say \"hi\"", "\""}}},
        Split{"EmptyQuotedField", "\"\",a\n", {{"", "a"}}},
        Split{"LineEndsInsideQuotes", "\"a\r\nb\",\"c\nd\",\"e\rf\"\ng\n", {{"a\r\nb", "c\nd", "e\rf"}, {"g"}}},
        Split{"QuotedLastFieldWithoutLineEnd", "a,\"b,c\"", {{"a", "b,c"}}},
        Split{"SpacesAreTheFieldsOwn", " a , b \n", {{" a ", " b "}}}),
    [](const testing::TestParamInfo<Split>& p) { return std::string(p.param.name); });

struct Broken {
    const char* name;
    std::string text;
};
void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

class Refusals : public testing::TestWithParam<Broken> {};

TEST_P(Refusals, AreThrownNotGuessedAt) { EXPECT_THROW(csvRecords(GetParam().text), std::runtime_error); }

// Each text breaks one rule. In "a"b,c the closing quote is byte 2, so the b at byte 3 is refused;
// in the last text the CR at byte 1 has no LF after it.
INSTANTIATE_TEST_SUITE_P(Rfc4180, Refusals,
                         testing::Values(Broken{"QuoteNeverClosed", "a,\"b\n"},
                                         Broken{"QuoteInsideAPlainField", "a\"b\n"},
                                         Broken{"TextAfterAClosingQuote", "\"a\"b,c\n"},
                                         Broken{"BareCrOutsideQuotes", "a\rb\n"}),
                         [](const testing::TestParamInfo<Broken>& p) { return std::string(p.param.name); });

TEST(CsvFields, TakeOneRecordWithOrWithoutItsLineEnd) {
    // The LF inside the quotes belongs to the field, so this is one record although it spans two
    // lines.
    EXPECT_EQ(csvFields("a,\"b\nc\"\r\n"), (CsvRecord{"a", "b\nc"}));
    EXPECT_EQ(csvFields("a,b"), (CsvRecord{"a", "b"}));
    // Empty text gives no records and the next text gives two; csvFields rejects both counts.
    EXPECT_THROW(csvFields(""), std::runtime_error);
    EXPECT_THROW(csvFields("a\nb\n"), std::runtime_error);
}

}  // namespace
}  // namespace quellix::test
