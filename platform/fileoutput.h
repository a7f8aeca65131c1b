// A file or standard output as the system keeps it: opened under the rules
// for existing files, written with one system call per batch and never
// buffered in the process, cut back and synced. One file per system
// (fileoutput_posix.cpp, fileoutput_win.cpp); output/output.h builds the
// recorded rows' output on it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quellix {

// What happens to a regular file that exists already. A device or a FIFO
// is always written as it is.
enum class OutputMode {
    New,      // refused: a recording is never lost to a repeated command
    Append,   // added to
    Replace,  // emptied first (the user has agreed to lose it)
};

// A regular file that exists (through a symbolic link too).
bool existingFile(const std::string& path);

// Makes a write to a pipe whose reader has gone fail in the calling thread
// with an error, instead of ending the program (nothing to do where the
// system reports it as an error anyway). For a thread that writes outputs.
void holdBrokenPipeSignal();

class FileOutput {
public:
    FileOutput();
    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    // Opens path; false with a message ("cannot write PATH: reason"). In the
    // mode New an existing regular file is refused (refusedExisting() then
    // says so), atomically, even one that appeared a moment ago.
    bool open(const std::string& path, OutputMode mode, std::string& error);
    void openStandardOutput();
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

protected:
    // The system's write of all of text; false with a message when it
    // cannot. What a write that failed part-way left is the caller's.
    bool writeAll(std::string_view text, std::string& error);

private:
    struct File;
    std::unique_ptr<File> file_;
    bool startsEmpty_ = true;
    bool terminal_ = false;
    bool refusedExisting_ = false;
    std::string name_;
};

}  // namespace quellix
