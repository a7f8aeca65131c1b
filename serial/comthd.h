// tcommthread: the monitor of an open Trs232c. It waits for the port's line
// events and raises the owner's notifications for them, in a fixed order, on
// its own thread, with itself as the sender.
//
// The monitor knows its port only through tcommport, given at construction:
// the wait for events, the queue count, the packet threshold and the raising
// of notifications. The component implements it privately and owns the
// monitor from open to close.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/thread.h"

// The notifications the monitor raises, named after the component's slots.
enum class tcommnotice { BREAK, CTS, DSR, ERR, RING, RLSD, RXCHAR, PACKET, RXFLAG, TXEMPTY };

// The port as its monitor sees it. Every call comes from the monitor thread.
class tcommport {
public:
    // Blocks until one or more events of the port's mask occur (the
    // system's EV_ bits); false when the wait failed (events then mean
    // nothing). A plain 32-bit word, so this header brings no system names
    // to whoever includes it.
    virtual bool waitevents(std::uint32_t& events) = 0;
    // The bytes waiting to be read, counted afresh.
    virtual std::int32_t queuecount() = 0;
    // The packet threshold now (0: no packet notification).
    virtual std::int32_t packetthreshold() const = 0;
    // Raises the notification if it is set at this moment, with sender.
    virtual void notify(tcommnotice which, TObject* sender) = 0;

protected:
    // Not deleted through this interface: its implementer owns itself.
    ~tcommport() = default;
};

class tcommthread : public TThread {
public:
    // Created suspended; Start() runs it. retrypause is the pause after a
    // failed wait: a port that has gone away fails every wait at once, and
    // retrying without a pause would spin a core.
    tcommthread(tcommport& port, std::chrono::milliseconds retrypause)
        : TThread(true), port_(port), retrypause_(retrypause) {}
    // Ends the body before the members it uses go.
    ~tcommthread() override;

    // The receive-queue count measured at the last receive event. Written and
    // read on the monitor thread (the handlers); others read it after WaitFor().
    std::int32_t rxcount = 0;

    // How many waits for line events have failed so far; for diagnostics
    // and tests, readable on any thread.
    unsigned failedwaits() const { return failedwaits_.load(std::memory_order_relaxed); }

protected:
    void Execute() override;

private:
    void dispatch(std::uint32_t events);
    void received();

    tcommport& port_;
    const std::chrono::milliseconds retrypause_;
    std::atomic<unsigned> failedwaits_{0};
};
