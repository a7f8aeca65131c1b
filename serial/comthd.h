// tcommthread: the monitor of an open Trs232c. It waits for the port's line
// events and raises the owner's notifications for them, in a fixed order, on
// its own thread, with itself as the sender.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/comm.h"
#include "platform/thread.h"

class Trs232c;

class tcommthread : public TThread {
public:
    explicit tcommthread(bool createSuspended) : TThread(createSuspended) {}
    // Ends the body before the members it uses go.
    ~tcommthread() override;

    HANDLE comhandle = INVALID_HANDLE_VALUE;
    Trs232c* portowner = nullptr;
    // The receive-queue count measured at the last receive event. Written and
    // read on the monitor thread (the handlers); others read it after WaitFor().
    std::int32_t rxcount = 0;
    // The pause after a failed wait: a port that has gone away fails every
    // wait at once, and retrying without a pause would spin a core.
    std::chrono::milliseconds retrypause{100};

    // How many waits for line events have failed so far; for diagnostics
    // and tests, readable on any thread.
    unsigned failedwaits() const { return failedwaits_.load(std::memory_order_relaxed); }

protected:
    void Execute() override;

private:
    void dispatch(DWORD events);
    void received();

    std::atomic<unsigned> failedwaits_{0};
};
