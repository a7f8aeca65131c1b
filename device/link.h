// A symbolic link at a path the user chose, kept pointing at the simulator's
// current pseudo-terminal so clients can use one stable name.
#pragma once

#include <string>

namespace quellix::device {

class Link {
public:
    explicit Link(std::string path) : path_(std::move(path)) {}
    ~Link() { remove(); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Points the link at target, replacing an existing symbolic link in one
    // step. Anything else at the path is never touched: throws
    // std::system_error saying what is in the way.
    void point(const std::string& target);

    // Removes the link, but only while it still points where we left it, so a
    // link someone else has repointed in the meantime survives.
    void remove();

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string target_;
};

}  // namespace quellix::device
