// What the recorder's tests, and its soak, share: the simulated device with
// its log kept, and a recorded CSV read back.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "device/simulator.h"

namespace quellix::test {

// One CSV row by column name.
using CsvRow = std::map<std::string, std::string>;

// Splits one CSV line (without its newline) into fields, undoing the quoting.
std::vector<std::string> csvFields(std::string_view line);

// The rows of a recorded CSV; the header must be the recorder's. Throws
// std::runtime_error when the text is not such a CSV.
std::vector<CsvRow> readCsv(std::string_view text);

std::string readFile(const std::string& path);

// A reply the device sent, as found in its log.
struct SentReply {
    std::uint32_t number;  // the poll it answers, as the device counted
    std::string line;      // its 20 bytes
    // The device had already read the next poll when it wrote the reply's
    // end (its thread was kept waiting on a busy machine): to the recorder
    // the reply may look like the next poll's, and where the next reply was
    // dropped nothing tells the two apart.
    bool afterNextPoll = false;
};

// The simulator's log, kept line by line from its serving thread.
class DeviceLog {
public:
    device::LogSink sink();
    std::vector<std::string> lines() const;

    std::vector<SentReply> replies() const;
    std::uint64_t count(std::string_view event) const;  // "ev EVENT" lines
    std::uint64_t pollsReceived() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The number in the first six bytes of a reply line (an escaped one too,
// when it begins with the reply).
std::uint32_t replyNumber(std::string_view line);

}  // namespace quellix::test
