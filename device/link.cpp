#include "device/link.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace quellix::device {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string readLink(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

void refuseNonLink(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) fail(EEXIST, path + " exists and is not a symbolic link; not replacing it");
    } else if (errno != ENOENT) {
        fail(errno, "cannot check " + path);
    }
}

}  // namespace

void Link::point(const std::string& target) {
    refuseNonLink(path_);
    // A new link under a private name, then renamed over the old one: rename
    // replaces a symbolic link itself and never follows it, and clients never
    // see the path missing.
    const std::string temporary = path_ + ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) fail(errno, "cannot create the link " + temporary);
    // Checked again right before the rename, which narrows the window in
    // which something else could appear at the path.
    try {
        refuseNonLink(path_);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        fail(e, "cannot put the link at " + path_);
    }
    target_ = target;
}

void Link::remove() {
    if (target_.empty()) return;
    if (readLink(path_) == target_) ::unlink(path_.c_str());
    target_.clear();
}

}  // namespace quellix::device
