#include "output/output.h"

namespace quellix {

// The size is taken at the first write, not at opening: a file added to
// ends wherever it ended then. Counting from there saves asking the system
// for the size at every row.
bool Output::write(std::string_view text, std::string& error) {
    if (whole_ == -2) whole_ = size();
    if (!writeAll(text, error)) {
        if (whole_ >= 0) truncate(whole_);
        return false;
    }
    if (whole_ >= 0) whole_ += static_cast<long long>(text.size());
    return true;
}

}  // namespace quellix
