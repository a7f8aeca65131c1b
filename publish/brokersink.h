// The broker as a sink of rows (output/sink.h): each row goes to the
// publisher as its JSON payload, made from the texts the file took, and each
// state as the instrument's retained status. The publisher only takes them
// into its inbox, so a row's thread never waits for the network.
#pragma once

#include "output/sink.h"
#include "publish/publisher.h"

namespace quellix::publish {

class BrokerSink final : public RowSink {
public:
    // publisher outlives the sink.
    explicit BrokerSink(Publisher& publisher) : publisher_(publisher) {}
    void take(const InstrumentRow& row) override { publisher_.reading(row.name, row.texts); }
    void state(std::string_view name, InstrumentState state) override { publisher_.status(name, stateName(state)); }

private:
    Publisher& publisher_;
};

}  // namespace quellix::publish
