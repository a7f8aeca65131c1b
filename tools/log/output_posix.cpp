/*
 * Writes rows to a POSIX descriptor, either standard output or the file the options name. A
 * successful open() has to come before write() and sync(), because the descriptor is -1 until
 * then. open() also settles the name used in messages, whether a terminal is behind it and whether
 * a header is due.
 */
#include "tools/log/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace quellix::logtool {

struct Output::File {
    int fd = -1;
    // Stays false for standard output, which the destructor must leave open.
    bool owned = false;
    ~File() {
        if (owned && fd >= 0) ::close(fd);
    }
};

namespace {

std::string reason(int error) { return std::strerror(error); }

// A regular file that exists (through a symbolic link too).
bool existingFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// How the file is opened: an existing device or FIFO is written as it is;
// a regular file is created afresh, replaced or added to as asked.
int openFlags(const Options& options, const std::string& path) {
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    struct stat st {};
    // Returning here keeps O_EXCL off an existing device or FIFO, which would otherwise be refused
    // without either flag.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return flags;
    flags |= O_CREAT;
    if (options.append) return flags | O_APPEND;
    if (options.force) return flags | O_TRUNC;
    // O_EXCL tests and creates in one step, so a file that appeared after outputAllowed() gives
    // EEXIST.
    return flags | O_EXCL;
}

}  // namespace

bool outputAllowed(const Options& options, std::string& error) {
    if (options.out.empty() || options.append || options.force || !existingFile(options.out)) return true;
    error = options.out + " exists: add --append to add to it or --force to replace it";
    return false;
}

Output::Output() : file_(std::make_unique<File>()) {}

Output::~Output() = default;

bool Output::open(const Options& options, std::string& error) {
    if (options.out.empty()) {
        file_->fd = STDOUT_FILENO;
        name_ = "standard output";
        terminal_ = ::isatty(file_->fd) == 1;
        return true;
    }
    name_ = options.out;
    int fd = -1;
    // A signal can interrupt an open that blocks, as on a FIFO with no reader yet.
    do {
        fd = ::open(options.out.c_str(), openFlags(options, options.out), 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno == EEXIST ? options.out + " exists: add --append to add to it or --force to replace it"
                                : "cannot write " + options.out + ": " + reason(errno);
        return false;
    }
    file_->fd = fd;
    file_->owned = true;
    terminal_ = ::isatty(fd) == 1;
    struct stat st {};
    // Appending to a file of 0 bytes still asks for a header; one with 500 bytes already has rows
    // and does not.
    wantsHeader_ = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0;
    return true;
}

bool Output::write(std::string_view text, std::string& error) {
    while (!text.empty()) {
        const ssize_t n = ::write(file_->fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so EIO stands in for it.
        if (n <= 0) {
            error = "cannot write " + name_ + ": " + reason(n < 0 ? errno : EIO);
            return false;
        }
        // A short write goes round again: 60 of 100 bytes taken leaves 40.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Output::sync() {
    // Pipes and terminals refuse; nothing is lost by that.
    ::fdatasync(file_->fd);
}

}  // namespace quellix::logtool
