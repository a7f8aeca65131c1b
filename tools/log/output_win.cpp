#include "tools/log/output.h"

#include <algorithm>

#include <windows.h>

#include "platform/lasterror.h"

namespace quellix::logtool {

struct Output::File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool owned = false;
    ~File() {
        if (owned) CloseHandle(handle);
    }
};

namespace {

std::string reason(DWORD error) { return lasterror::text(error, 0); }

// A regular file that exists: not a folder, not a device.
bool existingFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// A regular file is created afresh, replaced or added to as asked; a device
// (NUL, a console) is written as it is, whatever the flags.
DWORD disposition(const Options& options) {
    if (options.append) return OPEN_ALWAYS;
    if (options.force) return CREATE_ALWAYS;
    return CREATE_NEW;
}

// A console takes the rows as they come; what else is a character device
// (NUL, a printer port) is not one to draw a status line beside.
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != FALSE;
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
        file_->handle = GetStdHandle(STD_OUTPUT_HANDLE);
        name_ = "standard output";
        terminal_ = isConsole(file_->handle);
        return true;
    }
    name_ = options.out;
    // Appending takes the end of the file at each write, as O_APPEND does.
    const DWORD access = options.append ? FILE_APPEND_DATA : GENERIC_WRITE;
    // Others may read the recording while it grows.
    HANDLE handle = CreateFileA(options.out.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                disposition(options), FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        error = why == ERROR_FILE_EXISTS ? options.out + " exists: add --append to add to it or --force to replace it"
                                         : "cannot write " + options.out + ": " + reason(why);
        return false;
    }
    file_->handle = handle;
    file_->owned = true;
    terminal_ = isConsole(handle);
    LARGE_INTEGER size{};
    wantsHeader_ = GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) || size.QuadPart == 0;
    return true;
}

bool Output::write(std::string_view text, std::string& error) {
    while (!text.empty()) {
        // A console or a pipe may take less than asked for at once.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file_->handle, text.data(), chunk, &written, nullptr) || written == 0) {
            error = "cannot write " + name_ + ": " + reason(GetLastError());
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

void Output::sync() {
    // Pipes and consoles refuse; nothing is lost by that.
    FlushFileBuffers(file_->handle);
}

}  // namespace quellix::logtool
