#include "platform/fileoutput.h"

#include <algorithm>

#include <windows.h>

#include "platform/lasterror.h"

namespace quellix {

struct FileOutput::File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool owned = false;
    // A disk file: each write goes to the end of the file as it is then.
    bool appending = false;
    ~File() {
        if (owned) CloseHandle(handle);
    }
};

namespace {

std::string reason(DWORD error) { return lasterror::text(error, 0); }

// A device (NUL, a console, a port): what the system opens under the name is
// no disk file. Its attributes alone do not say so: NUL may read as a plain
// file there.
bool isDevice(const std::string& path) {
    HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD attributes = GetFileAttributesA(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0;
    }
    const bool device = GetFileType(handle) != FILE_TYPE_DISK;
    CloseHandle(handle);
    return device;
}

// A regular file is created afresh, replaced or kept as asked; a device
// (NUL, a console) is written as it is, whatever the flags.
DWORD disposition(OutputMode mode) {
    switch (mode) {
    case OutputMode::Append: return OPEN_ALWAYS;
    case OutputMode::Replace: return CREATE_ALWAYS;
    case OutputMode::New: break;
    }
    return CREATE_NEW;
}

// A console takes the rows as they come; what else is a character device
// (NUL, a printer port) is not one to draw a status line beside.
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != FALSE;
}

bool isDisk(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }

}  // namespace

bool existingFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 && !isDevice(path);
}

// A write to a pipe whose reader has gone fails with ERROR_NO_DATA; no
// signal is raised.
void holdBrokenPipeSignal() {}

// Windows sends no request to reopen a file: a recording there is rotated by
// quellix-log itself.
bool catchReopenRequests() { return false; }

const std::atomic<unsigned>& reopenRequests() {
    static const std::atomic<unsigned> none{0};
    return none;
}

FileOutput::FileOutput() : file_(std::make_unique<File>()) {}

FileOutput::~FileOutput() = default;

FileOutput::FileOutput(FileOutput&&) noexcept = default;

FileOutput& FileOutput::operator=(FileOutput&&) noexcept = default;

void FileOutput::openStandardOutput() {
    file_->handle = GetStdHandle(STD_OUTPUT_HANDLE);
    name_ = "standard output";
    terminal_ = isConsole(file_->handle);
}

bool FileOutput::open(const std::string& path, OutputMode mode, std::string& error) {
    name_ = path;
    refusedExisting_ = false;
    // Full write access, so a row written only in part can be cut off again;
    // write() then puts each batch at the end of the file as it is at that
    // moment, which FILE_APPEND_DATA alone would do without the right to cut.
    // Others may read the recording while it grows.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                isDevice(path) ? OPEN_EXISTING : disposition(mode), FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        refusedExisting_ = why == ERROR_FILE_EXISTS;
        error = refusedExisting_ ? path + " exists" : "cannot write " + path + ": " + reason(why);
        return false;
    }
    file_->handle = handle;
    file_->owned = true;
    file_->appending = isDisk(handle);
    terminal_ = isConsole(handle);
    LARGE_INTEGER size{};
    startsEmpty_ = !isDisk(handle) || !GetFileSizeEx(handle, &size) || size.QuadPart == 0;
    return true;
}

bool FileOutput::write(std::string_view text, std::size_t& done, std::string& error) {
    done = 0;
    while (!text.empty()) {
        // A console or a pipe may take less than asked for at once.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
        DWORD written = 0;
        // Both offsets all ones: the end of the file at the moment of the
        // write, as FILE_APPEND_DATA alone would give.
        OVERLAPPED atEnd{};
        atEnd.Offset = 0xFFFFFFFF;
        atEnd.OffsetHigh = 0xFFFFFFFF;
        if (!WriteFile(file_->handle, text.data(), chunk, &written, file_->appending ? &atEnd : nullptr) ||
            written == 0) {
            error = "cannot write " + name_ + ": " + reason(GetLastError());
            return false;
        }
        text.remove_prefix(written);
        done += written;
    }
    return true;
}

void FileOutput::sync() {
    // Pipes and consoles refuse; nothing is lost by that.
    FlushFileBuffers(file_->handle);
}

bool FileOutput::truncate(long long size) {
    if (!isDisk(file_->handle)) return false;
    LARGE_INTEGER to{};
    to.QuadPart = size;
    return SetFilePointerEx(file_->handle, to, nullptr, FILE_BEGIN) && SetEndOfFile(file_->handle);
}

long long FileOutput::size() const {
    LARGE_INTEGER size{};
    if (!isDisk(file_->handle) || !GetFileSizeEx(file_->handle, &size)) return -1;
    return static_cast<long long>(size.QuadPart);
}

}  // namespace quellix
