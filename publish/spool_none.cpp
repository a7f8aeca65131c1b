// The spool where the system has none yet (the Windows builds): --spool is
// refused at the start with the reason, and rows wait in memory as they do
// without it. Nothing below open() is ever reached.
#include "publish/spool.h"

namespace quellix::publish {

std::unique_ptr<Spool> Spool::open(SpoolConfig, std::string& error) {
    error = "--spool: this build keeps no spool on disk; without --spool the rows wait in memory";
    return nullptr;
}

Spool::~Spool() = default;
std::optional<std::uint64_t> Spool::append(const Message&) { return std::nullopt; }
bool Spool::read(Message&) { return false; }
void Spool::markRead() {}
void Spool::acknowledge(std::uint64_t) {}
std::optional<std::uint64_t> Spool::dropBeyondLimit() { return std::nullopt; }

}  // namespace quellix::publish
