// The reply ledger shared by the thread that polls and a port's monitor
// thread, behind one lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/recordingdisplay.h"
#include "core/replyledger.h"
#include "output/rows.h"

namespace quellix {

// The ledger shared by the thread that polls and the port's monitor
// thread, which runs the decoder. Each event is stamped under the lock, so
// stamps rise in the order of the events, and each row goes to the sink as
// soon as it is settled, on the thread of the event that settled it (the
// monitor, for a reply), still under the lock, so rows reach the sink in
// order. Handing each reply to another thread instead would wake that
// thread once more per reading.
class SharedReplyLedger final : public LineEvents {
public:
    using RowSink = std::function<void(const Row&)>;

    explicit SharedReplyLedger(const Stamp& start, ReplyLedger::Duration lagAllowance = ReplyLedger::kLagAllowance,
                               ReplyLedger::Duration byteTime = {});

    // From now on rows go to sink; rows made before it was set go first.
    // The sink must not call back into the ledger.
    void setSink(RowSink sink);

    void pollSent();
    // Announces a poll unless the lines completed (those answering a poll
    // and those still waiting for theirs) already number count; whether it
    // did. Both happen under the lock, so a line completing at that moment
    // is either counted before the poll or completed after it (late).
    bool pollSentBelow(std::uint64_t count);
    void pollFailed();
    void tick();
    void lost();
    void back();
    void finish();

    void lineCompleted(const CompletedLine& line) override;
    std::uint64_t latestPoll() override;

    Tally tally() const;
    std::vector<Gap> firstGaps() const;

private:
    void take(Row&& row);
    template <class F>
    void locked(F f);

    mutable std::mutex mutex_;
    RowSink sink_;
    std::vector<Row> held_;  // rows made before there was a sink
    ReplyLedger ledger_;
};

}  // namespace quellix
