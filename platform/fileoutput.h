// A file or standard output as the system keeps it: opened under the rules
// for existing files, always added to at its end, written with one system
// call per batch and never buffered in the process, cut back and synced. One
// file per system (fileoutput_posix.cpp, fileoutput_win.cpp); what is
// written into it, and when another file takes over, is output/'s.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quellix {

// What happens to a regular file that exists already. A device or a FIFO
// is always written as it is. Every write goes to the end of the file as
// it is at that moment, in each mode: a file that someone else cut back
// meanwhile (a rotation that copies and truncates) goes on from its new end
// instead of leaving a hole of zero bytes where the old end was.
enum class OutputMode {
    New,      // refused: a recording is never lost to a repeated command
    Append,   // kept and added to
    Replace,  // emptied first (the user has agreed to lose it)
};

// A regular file that exists (through a symbolic link too).
bool existingFile(const std::string& path);

// Makes a write to a pipe whose reader has gone fail in the calling thread
// with an error, instead of ending the program (nothing to do where the
// system reports it as an error anyway). For a thread that writes outputs.
void holdBrokenPipeSignal();

// Routes the request to reopen the output files (SIGHUP, which a rotation
// by logrotate sends after moving a file away) to reopenRequests(), instead
// of ending the program. False where the system has no such request
// (Windows) or it cannot be caught.
bool catchReopenRequests();
// How many such requests came since the program started; any thread.
const std::atomic<unsigned>& reopenRequests();

class FileOutput {
public:
    FileOutput();
    ~FileOutput();
    FileOutput(FileOutput&&) noexcept;
    FileOutput& operator=(FileOutput&&) noexcept;

    // Opens path; false with a message ("cannot write PATH: reason"). In the
    // mode New an existing regular file is refused (refusedExisting() then
    // says so), atomically, even one that appeared a moment ago.
    bool open(const std::string& path, OutputMode mode, std::string& error);
    void openStandardOutput();
    // The system's write of all of text; false with a message when it
    // cannot, and in written how much of text the file took before that.
    bool write(std::string_view text, std::size_t& written, std::string& error);
    // Asks the system to put what was written on the disk (a no-op for a
    // pipe or a terminal).
    void sync();
    // Cuts a regular file back to size bytes, e.g. to drop a row written
    // only in part; false when the file cannot be cut (a pipe, a device).
    bool truncate(long long size);
    // The size of a regular file now, or -1.
    long long size() const;

    // Nothing was written here before: a new file, an empty one, or a stream
    // (standard output, a pipe, a device), where each reader starts afresh.
    bool startsEmpty() const { return startsEmpty_; }
    bool isTerminal() const { return terminal_; }
    bool refusedExisting() const { return refusedExisting_; }
    // The file's name, or "standard output".
    const std::string& name() const { return name_; }

private:
    struct File;
    std::unique_ptr<File> file_;
    bool startsEmpty_ = true;
    bool terminal_ = false;
    bool refusedExisting_ = false;
    std::string name_;
};

}  // namespace quellix
