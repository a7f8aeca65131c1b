// quellix-decode: runs a captured byte stream through the reading decoder and
// prints one tab-separated row for every completed line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decoder.h"
#include "core/heldline.h"
#include "core/linetexts.h"
#include "core/memorysource.h"
#include "core/numfmt.h"
#include "output/rows.h"
#include "platform/binarystdio.h"
#include "quellix_version.h"

namespace {

constexpr const char* kUsage =
    "Usage: quellix-decode [FILE]...\n"
    "Decodes raw bytes captured from the measuring device, read from the FILEs\n"
    "in turn or from standard input when there are none (\"-\" also names\n"
    "standard input). The whole input counts as one receive notification.\n"
    "\n"
    "For every line ended by CR (0x0D) one row is written, its fields\n"
    "separated by tabs:\n"
    "  line     the line's bytes: \\ as \\\\, and every byte outside 0x20..0x7E\n"
    "           as \\xNN in upper-case hex (LF is part of a line: \\x0A); of a\n"
    "           line longer than 4096 bytes, its first 4096, as the window keeps\n"
    "  length   the line's length in bytes, however long\n"
    "  hex      the reading field (bytes 16 to 19 of the last 20-byte line)\n"
    "  reading  the reading in decimal\n"
    "  volts    the reading in volts (1023 is 5 V)\n"
    "  level    the level in dBm (volts / 0.0259 - 82.48)\n"
    "The figures use the decimal separator of the current locale. Bytes after\n"
    "the last CR make no row.\n"
    "\n"
    "  -h, --help  this text\n"
    "  --version   the program's name and version\n"
    "\n"
    "Exit status: 0 on success, 2 when an input cannot be read, output cannot\n"
    "be written or the arguments are not understood.\n";

constexpr const char* kReadErrorMessage = "データ読込みエラー";

// Collects the rows in a buffer and hands them to stdout in large blocks.
class RowBuffer {
public:
    // The escaping keeps every row on one line and the tabs the only
    // separators.
    void row(const quellix::DecodedLine& line) {
        using quellix::appendEscaped;
        using quellix::Field;
        const quellix::LineTexts texts(line, quellix::decimalSeparator());
        appendEscaped(buffer_, texts[Field::LastLine]);
        buffer_ += '\t';
        buffer_ += texts[Field::Length];
        buffer_ += '\t';
        appendEscaped(buffer_, texts[Field::Hex]);
        for (Field f : {Field::Reading, Field::Volts, Field::Level}) {
            buffer_ += '\t';
            buffer_ += texts[f];
        }
        buffer_ += '\n';
        if (buffer_.size() >= kBlock) {
            flush();
        }
    }

    // False once anything could not be written.
    bool flush() {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size()) {
            failed_ = true;
        }
        buffer_.clear();
        return !failed_ && std::fflush(stdout) == 0;
    }

private:
    static constexpr std::size_t kBlock = 1 << 16;
    std::string buffer_;
    bool failed_ = false;
};

// Holds the line in memory; each completed line is a row.
class RowDisplay final : public quellix::HeldLineDisplay {
public:
    explicit RowDisplay(RowBuffer& writer) : writer_(writer) {}

    void lineCompleted(const quellix::DecodedLine& line) override { writer_.row(line); }
    // No terminal box to name the active control.
    void passEnded() override {}
    // Nobody is there to dismiss a message: report it and go on.
    void readError() override { std::fprintf(stderr, "quellix-decode: %s\n", kReadErrorMessage); }

private:
    RowBuffer& writer_;
};

bool readAll(std::FILE* file, std::string& out) {
    char block[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        out.append(block, n);
    }
    return std::ferror(file) == 0;
}

// Appends one input to out; prints why and returns false when it cannot.
bool readInput(const std::string& name, std::string& out) {
    if (name == "-") {
        if (readAll(stdin, out)) {
            return true;
        }
        std::fprintf(stderr, "quellix-decode: cannot read standard input: %s\n", std::strerror(errno));
        return false;
    }
    std::FILE* file = std::fopen(name.c_str(), "rb");
    const bool ok = file != nullptr && readAll(file, out);
    const int error = errno;
    if (file != nullptr) {
        std::fclose(file);
    }
    if (!ok) {
        std::fprintf(stderr, "quellix-decode: cannot read '%s': %s\n", name.c_str(), std::strerror(error));
    }
    return ok;
}

// Fills names with the inputs; returns an exit status when the program
// should end at once instead.
int parseArguments(int argc, char** argv, std::vector<std::string>& names) {
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && (arg == "--help" || arg == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options && arg == "--version") {
            std::printf("quellix-decode %s\n", quellix::kVersion);
            return 0;
        }
        if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "quellix-decode: unknown option '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            names.push_back(arg);
        }
    }
    if (names.empty()) {
        names.push_back("-");
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    quellix::tools::useBinaryStdio();
    std::vector<std::string> names;
    if (const int status = parseArguments(argc, argv, names); status >= 0) {
        return status;
    }
    std::string input;
    for (const std::string& name : names) {
        if (!readInput(name, input)) {
            return 2;
        }
    }
    quellix::reloadDecimalSeparator();
    RowBuffer writer;
    RowDisplay display(writer);
    quellix::MemorySource source(std::move(input));
    // A fresh decoder: the whole input is one notification with nothing
    // carried over, as quellix::receive does, in the typed form.
    quellix::LineDecoder decoder;
    decoder.receiveTyped(source, display);
    if (!writer.flush()) {
        std::fprintf(stderr, "quellix-decode: cannot write the output: %s\n", std::strerror(errno));
        return 2;
    }
    return 0;
}
