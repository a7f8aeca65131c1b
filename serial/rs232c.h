// Trs232c: a non-visual component that owns one serial port. It keeps the
// port's settings, opens and closes it, moves bytes with time-outs, drives DTR
// and RTS, and raises notifications for line events from its monitor thread.
//
// This header is the component's public face; its owner (the window, a tool,
// a test) needs nothing else, and it speaks serial-port terms only: what the
// component holds of the system (handles, line records, its monitor) stays in
// rs232c.cpp. Failures are reported by results only.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "serial/rs232csettings.h"

// A notification: a callable taking the sending object, or unset.
using TNotifyEvent = std::function<void(TObject* sender)>;

// The notifications the monitor raises (serial/comthd.h).
enum class tcommnotice;

// What kind of failure the last failed operation met, in terms a caller can
// act on.
enum class Trs232cerrorkind {
    none,        // nothing failed
    missing,     // no such device: the path or the adapter is not there (any more)
    permission,  // the user may not open the device
    busy,        // another program (or another opener in this one) holds it
    notserial,   // the name leads to something that is no serial device
    settings,    // the device refused the line settings
    timeout,     // a transfer ran out of time
    other,
};

// Why the component's last failed operation failed: its kind, and beside it
// what the platform said.
struct Trs232cerror {
    std::uint32_t code = 0;  // the platform's last-error value (GetLastError), 0 for none
    int cause = 0;           // the system's error number behind it (errno), 0 when none
    std::string text;        // the system's short text for it
    std::string path;        // the device the port name led to at the last open
    Trs232cerrorkind kind = Trs232cerrorkind::none;
};

// The published properties (Trs232cSettings) are the component's own fields,
// set before open: rs232c->bps = 19200.
class Trs232c : public TComponent, public Trs232cSettings {
public:
    explicit Trs232c(TComponent* owner);
    ~Trs232c() override;
    Trs232c(const Trs232c&) = delete;
    Trs232c& operator=(const Trs232c&) = delete;

    // Notification slots.
    TNotifyEvent OnBREAK, OnCTS, OnDSR, OnERR, OnRING, OnRLSD, OnRXCHAR, OnRXFLAG, OnTXEMPTY, OnCreate, OnOpen, OnClose,
        OnPACKET;

    // Applies a stored settings list (its form is described in
    // serial/settingslist.cpp) by property name, in the published order.
    // False, with a message for whoever wrote the list in error, on an
    // unknown name or a bad value; nothing is applied then.
    bool loadsettings(std::string_view text, std::string& error);

    bool open();
    bool close();
    bool isopened() const;

    // Why the last failed operation failed: each open starts afresh (so after
    // a good open the code is ERROR_SUCCESS); a failed open, transfer or line
    // change records its reason. An open refused because the port is already
    // open changes nothing, this included. The component only keeps it;
    // showing it is for its owner. Any thread may ask.
    Trs232cerror lasterror() const;
    // The device the port name led to at the last open (a path, or the
    // system's device name); empty before the first. Any thread may ask.
    std::string devicepath() const;
    // How many of the monitor's waits for line events have failed since the
    // port was opened: a port whose device went away (an unplugged adapter)
    // fails every wait. Any thread may ask.
    unsigned failedwaits() const { return waitfailures.load(std::memory_order_relaxed); }

    bool readdata(void* buffer, std::int32_t capacity, std::int32_t count);
    bool writedata(const void* bytes, std::int32_t capacity, std::int32_t count);
    // A byte already read ahead is handed out, and counted, inline: a
    // decoder draining the queue calls both once a byte.
    bool readchar(std::uint8_t& b) {
        const std::int32_t left = rxleft.load(std::memory_order_relaxed);
        if (left <= 0 || !isopen.load(std::memory_order_acquire)) return readcharfromport(b);
        b = rxbuf[rxnext++];
        rxleft.store(left - 1, std::memory_order_relaxed);
        return true;
    }
    bool writechar(std::uint8_t b);
    std::int32_t inqueuecount() {
        const std::int32_t left = rxleft.load(std::memory_order_relaxed);
        if (left <= 0 || closing.load(std::memory_order_acquire) || !isopen.load(std::memory_order_acquire))
            return countwithport();
        const std::int64_t queued = rxqueued.load(std::memory_order_relaxed);
        return static_cast<std::int32_t>(std::min<std::int64_t>(left + queued, INT32_MAX));
    }
    bool setrts(bool on);
    bool setdtr(bool on);

    // Not published: how long the monitor pauses after a failed wait for
    // line events (a port that has gone away) before it tries again. close()
    // cuts the pause short. Read at open.
    std::chrono::milliseconds waitretrypause{100};

private:
    // What the component holds of the system while open, and the side of it
    // its monitor sees: both in rs232c.cpp.
    struct Direction;
    struct System;

    bool configure();
    bool failopen();
    bool keeperror();
    bool keeperror(std::uint32_t code, int cause);
    void preparetransfers();
    void releasetransfers();
    bool startmonitor();
    static bool validtransfer(const void* buffer, std::int32_t capacity, std::int32_t count);
    bool transferall(Direction& d, void* buffer, std::int32_t count, std::int32_t timeout);
    std::int32_t transfer(Direction& d, void* buffer, std::int32_t count, std::int32_t timeout);
    std::int32_t failed();
    bool cancel(Direction& d);
    bool readcharfromport(std::uint8_t& b);
    std::int32_t countwithport();
    bool readahead();
    std::int32_t takeahead(std::uint8_t* out, std::int32_t count);
    // Asks the port for its count (the monitor asks too, on its thread).
    std::int32_t queuecount();
    void notify(tcommnotice which, TObject* sender);
    const TNotifyEvent& slotfor(tcommnotice which) const;

    std::unique_ptr<System> sys;
    std::atomic<unsigned> waitfailures{0};
    // Read by the monitor and by transfers on any thread; written by open and close.
    std::atomic<bool> isopen{false};
    // Set while close() stops the monitor. Written only by the thread calling
    // close; inqueuecount reads it on the monitor thread.
    std::atomic<bool> closing{false};

    // One-byte buffers of readchar (monitor thread) and writechar (window
    // thread): one each, so a byte of one never reaches the other.
    std::uint8_t rxchar = 0;
    std::uint8_t txchar = 0;
    // Bytes taken from the port's queue in one read, ahead of readchar and
    // readdata, which hand them out in order: a reader that drains the queue
    // a byte at a time then makes one call into the port per block, not three
    // per byte. Only the reading thread touches rxbuf and rxnext; rxleft (the
    // bytes still ahead), rxqueued (the port's own count at the last look)
    // and rxemptied (that look found nothing beyond the bytes read ahead, and
    // no count has used it up yet) are also used by inqueuecount on any thread.
    std::array<std::uint8_t, 4096> rxbuf{};
    std::size_t rxnext = 0;
    std::atomic<std::int32_t> rxleft{0};
    std::atomic<std::int32_t> rxqueued{0};
    std::atomic<bool> rxemptied{false};
    // writedata sends from this private copy, so the caller may reuse its
    // buffer at once and a cancelled write never reads freed memory.
    std::vector<std::uint8_t> txcopy;
    // Failures are recorded on the thread that meets them (the window's, the
    // monitor's), so the record has a lock of its own. openpath is what the
    // port name led to at the last open; only open writes it.
    mutable std::mutex errormutex;
    Trs232cerror failure;
    std::string openpath;
};
