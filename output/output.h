// Where recorded rows go: a file or standard output, written with one system
// call per batch of rows and never buffered in the process, so a crash loses
// at most what had not arrived yet. Shared by the command-line recorder and
// the window, so both keep the same rules for existing files. The system's
// side of the file is the platform's FileOutput.
#pragma once

#include <string>
#include <string_view>

#include "platform/fileoutput.h"

namespace quellix {

class Output : public FileOutput {
public:
    // Writes all of text, or leaves nothing of it: when the file takes only
    // part (the disk filled), that part is cut off again, so a regular file
    // always ends where the last whole write ended and a reader never finds
    // half a row. A pipe or a device cannot be cut: there the part stays.
    // False with a message when it cannot.
    bool write(std::string_view text, std::string& error);
    // Whether a CSV begins here with its header: the row format's rule on
    // the platform's word that nothing was written before.
    bool wantsHeader() const { return startsEmpty(); }

private:
    // The file's size after the last whole write; -1 where it has none (a
    // pipe, a device), -2 until the first write.
    long long whole_ = -2;
};

}  // namespace quellix
