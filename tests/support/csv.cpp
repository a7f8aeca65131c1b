/*
 * Splits CSV text in a single forward pass. One byte position, at, is handed by reference from
 * csvRecords through readRecord to the field readers, and each leaves it on the first byte it has
 * not consumed. A breach of the format throws through refuse with a byte offset, so no partial
 * result comes back.
 */
#include "tests/support/csv.h"

#include <stdexcept>
#include <utility>

namespace quellix::test {
namespace {

[[noreturn]] void refuse(const char* what, std::size_t at) {
    throw std::runtime_error(std::string("not CSV: ") + what + " at byte " + std::to_string(at));
}

// A quoted field from its opening quote at `at`, leaving `at` after its
// closing quote.
void readQuoted(std::string_view text, std::size_t& at, std::string& field) {
    // Kept so that an unclosed quote is reported where it opens, not at the end of the text.
    const std::size_t opened = at++;
    for (;;) {
        if (at >= text.size()) refuse("a quote never closed", opened);
        if (text[at] != '"') {
            field += text[at++];
        } else if (at + 1 < text.size() && text[at + 1] == '"') {
            field += '"';
            at += 2;
        } else {
            ++at;
            return;
        }
    }
}

void readPlain(std::string_view text, std::size_t& at, std::string& field) {
    while (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r') {
        if (text[at] == '"') refuse("a quote inside an unquoted field", at);
        field += text[at++];
    }
}

// One record from `at`, leaving `at` after its line end.
CsvRecord readRecord(std::string_view text, std::size_t& at) {
    // Starting with one empty field makes an empty line a record of one field. Each comma adds the
    // next, so "a," gives a and an empty field.
    CsvRecord fields(1);
    for (;;) {
        if (at < text.size() && text[at] == '"') {
            readQuoted(text, at, fields.back());
        } else {
            readPlain(text, at, fields.back());
        }
        if (at >= text.size()) return fields;
        if (text[at] == ',') {
            ++at;
            fields.emplace_back();
        } else if (text[at] == '\n') {
            ++at;
            return fields;
        } else if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            at += 2;
            return fields;
        } else {
            // readPlain stops only at a comma, CR, LF or the end, so any other byte here follows a
            // closing quote.
            refuse(text[at] == '\r' ? "a CR without its LF" : "text after a closing quote", at);
        }
    }
}

}  // namespace

std::vector<CsvRecord> csvRecords(std::string_view text) {
    std::vector<CsvRecord> records;
    // A final line end leaves at equal to the size, so it starts no extra empty record.
    std::size_t at = 0;
    while (at < text.size()) records.push_back(readRecord(text, at));
    return records;
}

CsvRecord csvFields(std::string_view record) {
    std::vector<CsvRecord> records = csvRecords(record);
    if (records.size() != 1) {
        throw std::runtime_error("not one CSV record but " + std::to_string(records.size()) + ": " +
                                 std::string(record));
    }
    return std::move(records.front());
}

}  // namespace quellix::test
