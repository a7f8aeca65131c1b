#include "core/measurement.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quellix {

namespace {

// The component belongs to the measurement's component owner, which
// destroys it (closing the port) with the measurement.
Trs232c& made(TComponent& owner, std::string name) {
    auto* port = new Trs232c(&owner);
    port->Name = std::move(name);
    return *port;
}

}  // namespace

Measurement::Measurement(std::string_view settings, std::string name) : port_(made(components_, std::move(name))) {
    std::string error;
    if (!port_.loadsettings(settings, error)) throw std::invalid_argument("the stored port settings: " + error);
}

// The monitor calls into the decoder and its display: it ends first.
Measurement::~Measurement() { close(); }

void Measurement::linkHandlers() {
    port_.OnRXCHAR = [this](TObject*) { received(); };
    port_.OnOpen = [this](TObject*) { opened(); };
    port_.OnClose = [this](TObject*) { closed(); };
}

bool Measurement::open(const std::string& name, std::int32_t speed) {
    if (reset_) reset_();
    port_.bps = speed;
    port_.portname = name;
    return port_.open();
}

bool Measurement::close() { return port_.isopened() && port_.close(); }

void Measurement::received() {
    if (receive_) receive_();
}

void Measurement::opened() {
    port_.setdtr(true);
    port_.setrts(true);
}

void Measurement::closed() {
    port_.setdtr(false);
    port_.setrts(false);
}

// A reply normally follows its poll within the period, so one period without
// a line proves nothing: a dropped poll, a poll write held up to the write
// time-out, or a slow line rate can cost one. Two whole periods and half of a
// third without any line can only mean the device is not answering. Below a
// second the figures would flicker grey on the window's own hiccups, and a
// second is still soon enough for a person to notice.
int Measurement::staleAfter(int samplingMs) { return std::max(1000, samplingMs * 5 / 2); }

}  // namespace quellix
