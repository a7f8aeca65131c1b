// The one CSV reader of the tests: every test that reads a recorded CSV
// splits it here, so the rows a test checks are the rows a spreadsheet
// would read. It follows RFC 4180 strictly and throws where the text breaks
// it, so a fault in how the product writes a row is not smoothed over by a
// lenient reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quellix::test {

using CsvRecord = std::vector<std::string>;

// The records of a CSV text, each as its fields with the quoting undone. A
// record ends at LF or CR LF outside quotes; the last one may end without
// either. Inside quotes a doubled quote is one quote, and commas, CR and LF
// are the field's own. Empty text holds no records; an empty line is a
// record of one empty field. Throws std::runtime_error for a quote that is
// never closed, a quote inside an unquoted field, anything but a comma or a
// line end after a closing quote, and a CR outside quotes that no LF
// follows.
std::vector<CsvRecord> csvRecords(std::string_view text);

// The fields of a text that holds exactly one record (a trailing line end
// allowed); throws std::runtime_error as csvRecords does, and when the text
// holds no record or more than one.
CsvRecord csvFields(std::string_view record);

}  // namespace quellix::test
