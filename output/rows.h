// The rows of a recording and how they are written: one row per completed
// reply line, per poll that went unanswered and per time the device was
// away, as CSV with a header line or as one JSON object a line.
//
// Plain C++ without the serial component, so the command-line recorder and
// the window write the very same file. Figures are always written with a
// full stop, whatever the user's locale: a file that scripts and
// spreadsheets read must not change with the machine that wrote it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellix {

// When something happened: the wall clock for people, the steady clock for
// durations, which must not jump when the wall clock is set.
struct Stamp {
    std::chrono::system_clock::time_point wall{};
    std::chrono::steady_clock::time_point mono{};

    static Stamp now();
};

// What a row stands for.
//  Ok        a reply with a reading that came before the next poll went out
//  Late      a reply with a reading that came after the next poll went out
//  NoReading a completed line that carries no reading (not 20 bytes long)
//  Extra     a line with a reading that answers no poll
//  Missing   a poll that got no reply (the device dropped it, or was lost)
//  Gap       a time the device was away; its length is in away_s
enum class Status { Ok, Late, NoReading, Extra, Missing, Gap };

std::string_view statusName(Status status);

struct Row {
    Status status = Status::Ok;
    std::chrono::system_clock::time_point wall{};
    std::chrono::steady_clock::duration elapsed{};  // since the recording began
    std::uint64_t poll = 0;                         // 0: the row answers no poll
    // The line and its decoded fields; only rows of a completed line have them.
    std::optional<std::string> line;  // the bytes as received
    std::optional<std::size_t> length;
    std::string hex;
    std::optional<std::int32_t> reading;
    std::string volts;
    std::string level;
    // The level as decoded, single precision, for rows with a reading: the
    // text above is the display's, rounded to at most 4 significant digits.
    std::optional<float> levelValue;
    std::optional<std::chrono::steady_clock::duration> away;  // gap rows only
    // Which row it is: the start of its recording on the wall clock, and its
    // number there, from 1 in the order the rows are written. Together they
    // tell a row delivered twice from the next one, whatever its kind; seq 0
    // is a row made outside a recording, which has neither.
    std::chrono::system_clock::time_point run{};
    std::uint64_t seq = 0;
};

// A row as the texts every format writes, made once per row and shared by
// the file's line and the broker's payload, so the two can never tell a
// reading differently. An empty text stands for a field the row does not
// have; the line is present exactly when hasLine is. The texts after away
// are the JSON line's alone: the CSV keeps its columns.
struct RowTexts {
    Status status = Status::Ok;
    bool hasLine = false;
    std::string time, elapsed, poll, line, length, hex, reading, volts, level, away;
    std::string epochMs, run, seq, levelValue;

    static RowTexts of(const Row& row);
};

enum class Format { Csv, Jsonl };

// "csv" or "jsonl"; false for anything else.
bool parseFormat(std::string_view text, Format& format);

// The CSV header line, with its newline.
std::string_view csvHeader();

// Appends one row with its newline. A JSON line begins with the member
// "name" when name is not empty: rows of several instruments share a stream.
void appendRow(std::string& out, const Row& row, Format format, std::string_view name = {});
void appendRow(std::string& out, const RowTexts& texts, Format format, std::string_view name = {});

// Appends one row as a JSON object without a newline, as in a JSON line and
// the broker's payload: the CSV's columns (an empty field as null; hex null
// wherever reading is), then the members for machines:
//   epoch_ms     time as milliseconds since 1970-01-01 00:00 UTC
//   run          the recording's start, the same way; seq the row's number in it
//   level_value  the level at full precision: parsed as a double it is
//                exactly the single-precision level the display rounds
//   level_unit   "dBm", volts_unit "V", on every row
void appendJsonObject(std::string& out, const Row& row, std::string_view name = {});
void appendJsonObject(std::string& out, const RowTexts& texts, std::string_view name = {});

// Appends text as a JSON string: the quote and the backslash escaped, a
// control byte as \u00XX; other bytes as they are.
void appendJsonString(std::string& out, std::string_view text);

// Appends bytes so that they stay on one line and readable: a backslash as
// two, every byte outside 0x20..0x7E as \xNN in upper-case hexadecimal.
// (LF inside a line shows as \x0A.)
void appendEscaped(std::string& out, std::string_view bytes);

// Appends the local time in ISO 8601 with milliseconds and the UTC offset:
// 2025-03-14T03:12:04.512+01:00.
void appendLocalTime(std::string& out, std::chrono::system_clock::time_point wall);

// Appends a wall-clock time as whole milliseconds since 1970-01-01 00:00 UTC,
// rounded down as the ISO text is.
void appendEpochMilliseconds(std::string& out, std::chrono::system_clock::time_point wall);

// Appends a single-precision figure as the shortest decimal that a reader of
// double precision takes back as exactly that figure.
void appendExactFloat(std::string& out, float value);

// Appends a duration as seconds with three decimals: 12.345.
void appendSeconds(std::string& out, std::chrono::steady_clock::duration d);

}  // namespace quellix
