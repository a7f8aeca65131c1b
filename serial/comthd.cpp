#include "serial/comthd.h"

#include <cstdint>

#include "serial/rs232c.h"

namespace {

// Raises a notification if it is set at this moment. The slot is copied
// first, so a handler that replaces its own slot does not destroy itself
// while it runs.
void raise(const TNotifyEvent& slot, TObject* sender) {
    if (TNotifyEvent handler = slot) handler(sender);
}

}  // namespace

tcommthread::~tcommthread() {
    Terminate();
    WaitFor();
}

void tcommthread::Execute() {
    while (!Terminated()) {
        DWORD events = 0;
        if (!WaitCommEvent(comhandle, &events, nullptr)) {
            failedwaits_.fetch_add(1, std::memory_order_relaxed);
            WaitTerminated(retrypause);
            continue;
        }
        dispatch(events);
    }
}

void tcommthread::dispatch(DWORD events) {
    Trs232c& owner = *portowner;
    if (events & EV_BREAK) raise(owner.OnBREAK, this);
    if (events & EV_CTS) raise(owner.OnCTS, this);
    if (events & EV_DSR) raise(owner.OnDSR, this);
    if (events & EV_ERR) raise(owner.OnERR, this);
    if (events & EV_RING) raise(owner.OnRING, this);
    if (events & EV_RLSD) raise(owner.OnRLSD, this);
    if (events & EV_RXCHAR) received();
    if (events & EV_RXFLAG) raise(owner.OnRXFLAG, this);
    if (events & EV_TXEMPTY) raise(owner.OnTXEMPTY, this);
}

void tcommthread::received() {
    Trs232c& owner = *portowner;
    // Counts the bytes the component has read ahead as well as the port's.
    rxcount = owner.queuecount();
    const std::int32_t packetsize = owner.packetsize;
    if (owner.OnPACKET && packetsize != 0 && packetsize <= rxcount) raise(owner.OnPACKET, this);
    raise(owner.OnRXCHAR, this);
}
