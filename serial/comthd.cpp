#include "serial/comthd.h"

#include <cstdint>

#include "platform/comm.h"

using namespace quellix::comm;

tcommthread::~tcommthread() {
    Terminate();
    WaitFor();
}

void tcommthread::Execute() {
    while (!Terminated()) {
        std::uint32_t events = 0;
        if (!port_.waitevents(events)) {
            failedwaits_.fetch_add(1, std::memory_order_relaxed);
            WaitTerminated(retrypause_);
            continue;
        }
        dispatch(events);
    }
}

void tcommthread::dispatch(std::uint32_t events) {
    if (events & EV_BREAK) port_.notify(tcommnotice::BREAK, this);
    if (events & EV_CTS) port_.notify(tcommnotice::CTS, this);
    if (events & EV_DSR) port_.notify(tcommnotice::DSR, this);
    if (events & EV_ERR) port_.notify(tcommnotice::ERR, this);
    if (events & EV_RING) port_.notify(tcommnotice::RING, this);
    if (events & EV_RLSD) port_.notify(tcommnotice::RLSD, this);
    if (events & EV_RXCHAR) received();
    if (events & EV_RXFLAG) port_.notify(tcommnotice::RXFLAG, this);
    if (events & EV_TXEMPTY) port_.notify(tcommnotice::TXEMPTY, this);
}

// The count includes the bytes the component has read ahead as well as the
// port's. The packet threshold is read at every receive event, so it can
// change while the port is open.
void tcommthread::received() {
    rxcount = port_.queuecount();
    const std::int32_t packetsize = port_.packetthreshold();
    if (packetsize != 0 && packetsize <= rxcount) port_.notify(tcommnotice::PACKET, this);
    port_.notify(tcommnotice::RXCHAR, this);
}
