#include "platform/fileoutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace quellix {

struct FileOutput::File {
    int fd = -1;
    bool owned = false;
    ~File() {
        if (owned && fd >= 0) ::close(fd);
    }
};

namespace {

std::string reason(int error) { return std::strerror(error); }

// How the file is opened: an existing device or FIFO is written as it is;
// a regular file is created afresh, replaced or kept as asked, and in every
// mode added to at its end (O_APPEND), wherever that is at each write.
int openFlags(OutputMode mode, const std::string& path) {
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return flags;
    flags |= O_CREAT | O_APPEND;
    switch (mode) {
    case OutputMode::Append: return flags;
    case OutputMode::Replace: return flags | O_TRUNC;
    case OutputMode::New: break;
    }
    return flags | O_EXCL;
}

// Counted here, read by the writer between rows; a lock-free counter is all
// a signal handler may touch.
std::atomic<unsigned> reopens{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void countReopen(int) { reopens.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

bool existingFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void holdBrokenPipeSignal() {
    // The signal a write to such a pipe raises is sent to the writing thread;
    // held there, it leaves only the error (EPIPE).
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
}

bool catchReopenRequests() {
    struct sigaction action {};
    action.sa_handler = countReopen;
    sigemptyset(&action.sa_mask);
    // The writes and waits it lands in go on as if it had not come.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGHUP, &action, nullptr) == 0;
}

const std::atomic<unsigned>& reopenRequests() { return reopens; }

FileOutput::FileOutput() : file_(std::make_unique<File>()) {}

FileOutput::~FileOutput() = default;

FileOutput::FileOutput(FileOutput&&) noexcept = default;

FileOutput& FileOutput::operator=(FileOutput&&) noexcept = default;

void FileOutput::openStandardOutput() {
    file_->fd = STDOUT_FILENO;
    name_ = "standard output";
    terminal_ = ::isatty(file_->fd) == 1;
}

bool FileOutput::open(const std::string& path, OutputMode mode, std::string& error) {
    name_ = path;
    refusedExisting_ = false;
    do {
        file_->fd = ::open(path.c_str(), openFlags(mode, path), 0666);
    } while (file_->fd < 0 && errno == EINTR);
    if (file_->fd < 0) {
        refusedExisting_ = errno == EEXIST;
        error = refusedExisting_ ? path + " exists" : "cannot write " + path + ": " + reason(errno);
        return false;
    }
    file_->owned = true;
    terminal_ = ::isatty(file_->fd) == 1;
    struct stat st {};
    startsEmpty_ = ::fstat(file_->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0;
    return true;
}

bool FileOutput::write(std::string_view text, std::size_t& written, std::string& error) {
    written = 0;
    while (!text.empty()) {
        const ssize_t n = ::write(file_->fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write " + name_ + ": " + reason(n < 0 ? errno : EIO);
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void FileOutput::sync() {
    // Pipes and terminals refuse; nothing is lost by that.
    ::fdatasync(file_->fd);
}

bool FileOutput::truncate(long long size) {
    int result = 0;
    do {
        result = ::ftruncate(file_->fd, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

long long FileOutput::size() const {
    struct stat st {};
    if (::fstat(file_->fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

}  // namespace quellix
