// Where recorded rows go: a file or standard output, written with one system
// call per batch of rows and never buffered in the process, so a crash loses
// at most what had not arrived yet. Shared by the command-line recorder and
// the window, so both keep the same rules for existing files.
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

// The system's handle on the output lives in one file per system
// (output_posix.cpp, output_win.cpp).
class Output {
public:
    Output();
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Opens path; false with a message ("cannot write PATH: reason"). In the
    // mode New an existing regular file is refused (refusedExisting() then
    // says so), atomically, even one that appeared a moment ago.
    bool open(const std::string& path, OutputMode mode, std::string& error);
    void openStandardOutput();
    // Writes all of text, or leaves nothing of it: when the file takes only
    // part (the disk filled), that part is cut off again, so a regular file
    // always ends where the last whole write ended and a reader never finds
    // half a row. A pipe or a device cannot be cut: there the part stays.
    // False with a message when it cannot.
    bool write(std::string_view text, std::string& error);
    // Asks the system to put what was written on the disk (a no-op for a
    // pipe or a terminal).
    void sync();
    // Cuts a regular file back to size bytes, e.g. to drop a row written
    // only in part; false when the file cannot be cut (a pipe, a device).
    bool truncate(long long size);
    // The size of a regular file now, or -1.
    long long size() const;

    // A new file, an empty one or standard output: the CSV header goes first.
    bool wantsHeader() const { return wantsHeader_; }
    bool isTerminal() const { return terminal_; }
    bool refusedExisting() const { return refusedExisting_; }
    // The file's name, or "standard output".
    const std::string& name() const { return name_; }

private:
    // The system's write of all of text (output_posix.cpp, output_win.cpp).
    bool writeAll(std::string_view text, std::string& error);

    struct File;
    std::unique_ptr<File> file_;
    bool wantsHeader_ = true;
    bool terminal_ = false;
    bool refusedExisting_ = false;
    std::string name_;
    // The file's size after the last whole write; -1 where it has none (a
    // pipe, a device), -2 until the first write.
    long long whole_ = -2;
};

}  // namespace quellix
