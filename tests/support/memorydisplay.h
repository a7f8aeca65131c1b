// A display that lives in memory, for tests, benchmarks and fuzzers: every
// field kept as a string, as the window shows it (the user's decimal
// separator), and the read-error messages and the ends of notifications
// counted instead of shown, so it never blocks.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "core/decoder.h"
#include "core/heldline.h"
#include "core/linetexts.h"
#include "core/numfmt.h"

namespace quellix {

class MemoryDisplay : public HeldLineDisplay {
public:
    using HeldLineDisplay::HeldLineDisplay;

    void lineCompleted(const DecodedLine& line) override {
        const LineTexts texts(line, decimalSeparator());
        for (Field f : {Field::LastLine, Field::Length, Field::Hex, Field::Reading, Field::Volts, Field::Level}) {
            fields_[index(f)].assign(texts[f]);
        }
    }
    void passEnded() override { ++activations_; }
    void readError() override { ++readErrors_; }

    const std::string& field(Field f) const noexcept { return fields_[index(f)]; }
    int activations() const noexcept { return activations_; }
    int readErrors() const noexcept { return readErrors_; }

private:
    static std::size_t index(Field f) noexcept { return static_cast<std::size_t>(f); }

    std::array<std::string, 6> fields_;
    int activations_ = 0;
    int readErrors_ = 0;
};

}  // namespace quellix
