// Where a recorder's rows go: one interface for the file (CSV or JSON lines),
// the broker and a test alike. A sink is handed each row with its
// instrument's name and the row's texts, made once for every sink, and each
// change of the instrument's state.
//
// The rule for every sink: take() and state() are called on the thread that
// made the row (a port's monitor, or the thread that polls), under that
// instrument's lock, so each instrument's rows come in order. They must
// return at once: a sink hands the row over to a thread of its own through a
// bounded queue and counts what it has to drop; it never writes to the disk
// or the network here.
#pragma once

#include <string_view>

#include "output/rows.h"

namespace quellix {

// What becomes of an instrument: its port opened (or opened again), its
// device lost, the recording over.
enum class InstrumentState { Online, Lost, Offline };

// "online", "lost", "offline".
std::string_view stateName(InstrumentState state);

// A row of the instrument called name; texts are the row's, made once.
struct InstrumentRow {
    std::string_view name;
    const Row& row;
    const RowTexts& texts;
};

class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void take(const InstrumentRow& row) = 0;
    virtual void state(std::string_view name, InstrumentState state) = 0;
};

}  // namespace quellix
