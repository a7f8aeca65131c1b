// Where the rows go: a file or standard output, written with one system call
// per batch of rows and never buffered in the process, so a crash loses at
// most what had not arrived yet. Bytes are written as they are, on Windows
// too: a row ends with LF on every system. One file per system
// (output_posix.cpp, output_win.cpp).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tools/log/options.h"

namespace quellix::logtool {

// Whether the options allow writing where they point. An existing regular
// file is only written with --append or --force, so a recording is never
// lost to a repeated command. Checked before the port opens, and again
// (atomically) when the file is created.
bool outputAllowed(const Options& options, std::string& error);

class Output {
public:
    Output();
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Opens the output the options name; false with a message. With neither
    // --append nor --force a file that appeared since outputAllowed() is
    // refused, not replaced.
    bool open(const Options& options, std::string& error);
    // Writes all of text; false with a message when it cannot.
    bool write(std::string_view text, std::string& error);
    // Asks the system to put what was written on the disk (a no-op for a
    // pipe or a terminal).
    void sync();

    // A new file, an empty one or standard output: the CSV header goes first.
    bool wantsHeader() const { return wantsHeader_; }
    bool isTerminal() const { return terminal_; }
    // The file's name, or "standard output".
    const std::string& name() const { return name_; }

private:
    struct File;  // the system's handle on the output
    std::unique_ptr<File> file_;
    bool wantsHeader_ = true;
    bool terminal_ = false;
    std::string name_;
};

}  // namespace quellix::logtool
