// One instrument on one port: the serial component with its stored settings,
// the decoder that turns the replies into lines for a display, DTR and RTS
// raised once the port is open, the poll byte and typed bytes, and whether
// the device has gone away. The window and quellix-log each run one; several
// can run side by side in one process, each with its own component and
// monitor.
//
// What the component notifies is handed to received(), opened() and
// closed(): linkHandlers() links them directly, and a window whose handlers
// carry names of their own (rs232cRXCHAR, ...) calls them from there.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/decoder.h"
#include "core/portsource.h"
#include "platform/component.h"
#include "serial/rs232c.h"

namespace quellix {

class Measurement {
public:
    // settings: a stored settings list for the component (see
    // serial/settingslist.cpp); std::invalid_argument when it is wrong.
    // name: the component's name, as its owner calls it.
    explicit Measurement(std::string_view settings, std::string name = "rs232c");
    ~Measurement();
    Measurement(const Measurement&) = delete;
    Measurement& operator=(const Measurement&) = delete;

    // Each receive notification decodes into display, by the decoder's typed
    // pass: a final display type is called directly, byte by byte. Set it
    // before the first open; display must outlive the port's monitor.
    template <std::derived_from<Display> Sink>
    void decodeInto(Sink& display) {
        reset_ = [this, &display] { decoder_.reset(display); };
        receive_ = [this, &display] {
            PortSource source(port_);
            decoder_.receiveTyped(source, display);
        };
    }
    // Links the component's receive, open and close notifications to the
    // three handlers below.
    void linkHandlers();

    Trs232c& port() { return port_; }
    const Trs232c& port() const { return port_; }

    // Opens the port by name at speed; nothing of an earlier measurement
    // joins the first reply of this one. False, with port().lasterror().
    bool open(const std::string& name, std::int32_t speed);
    // Closes the port if open (waiting for its monitor); false when it was not.
    bool close();
    bool isopen() const { return port_.isopened(); }

    // The poll byte, and a byte the user typed; false when the write failed,
    // which is how a device that went away usually shows first.
    bool poll() { return send(protocol::kPollByte); }
    bool send(std::uint8_t b) { return port_.writechar(b); }
    // The monitor's waits for line events fail: the device has gone away
    // (an unplugged adapter) even if no write has said so yet.
    bool failing() const { return port_.isopened() && port_.failedwaits() > 0; }

    // The notification handlers: decode what has arrived (monitor thread);
    // raise DTR and RTS, which some devices take their power or their cue to
    // talk from; drop them (raised after the component marked itself
    // closed, so the calls change nothing, and releasing the port drops the
    // lines with it).
    void received();
    void opened();
    void closed();

    // How long a measurement may go without a completed line before its
    // figures count as stale, for a sampling interval (both in ms).
    static int staleAfter(int samplingMs);

private:
    TComponent components_{nullptr};
    Trs232c& port_;
    LineDecoder decoder_;
    std::function<void()> reset_;
    std::function<void()> receive_;
};

}  // namespace quellix
