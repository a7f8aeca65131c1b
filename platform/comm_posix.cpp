// The communications and kernel-object services of comm.h on POSIX
// terminals. Each call finds its object in the handle table and hands over to
// it; the work is in commport (buffering, events), transfer (reads, writes,
// waits) and ttydevice (termios), or in a device the program's own opener
// brings (see commdevice.h).
#include "platform/comm.h"

#include <atomic>
#include <cerrno>
#include <optional>
#include <string>

#include "platform/commdevice.h"
#include "platform/commport.h"
#include "platform/lasterror.h"
#include "platform/portmap.h"
#include "platform/sysio.h"
#include "platform/ttydevice.h"

using namespace quellix::comm;

namespace {

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

std::atomic<quellix::comm::DeviceOpener> deviceOpener{nullptr};

// A path opens a terminal. Any other name is the installed opener's to know;
// without one, or when it fails without saying why, it names nothing that
// exists.
std::unique_ptr<quellix::comm::Device> openDevice(const std::string& target) {
    if (!target.empty() && target.front() == '/') return quellix::comm::openTerminal(target);
    if (auto opener = deviceOpener.load(std::memory_order_acquire)) {
        SetLastError(ERROR_SUCCESS);
        if (auto device = opener(target)) return device;
        if (GetLastError() != ERROR_SUCCESS) return nullptr;
    }
    quellix::sysio::failFromErrno(ENOENT);
    return nullptr;
}

// The calls that change or ask a port's line fail once it has gone away.
Port* livePort(HANDLE handle) {
    Port* port = quellix::comm::findPort(handle);
    if (port && port->gone()) {
        SetLastError(ERROR_DEVICE_REMOVED);
        return nullptr;
    }
    return port;
}

DWORD waitPlain(Event& event, DWORD ms) {
    if (event.isSet()) return WAIT_OBJECT_0;
    int wake = threadWakeFd();
    if (wake < 0) return WAIT_FAILED;
    Registration registration(event.waiters(), wake);
    const auto start = Clock::now();
    for (;;) {
        if (event.isSet()) return WAIT_OBJECT_0;
        if (event.closed()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        int left = -1;
        if (ms != INFINITE) {
            auto rest =
                std::chrono::ceil<std::chrono::milliseconds>(start + std::chrono::milliseconds(ms) - Clock::now());
            if (rest.count() <= 0) return WAIT_TIMEOUT;
            left = static_cast<int>(std::min<std::int64_t>(rest.count(), 1 << 30));
        }
        pollfd fd{wake, POLLIN, 0};
        if (quellix::sysio::pollFds(&fd, 1, left) < 0) {
            quellix::sysio::failFromErrno();
            return WAIT_FAILED;
        }
        if (fd.revents) drainWake(wake);
    }
}

}  // namespace

namespace quellix::comm {

DeviceOpener setDeviceOpener(DeviceOpener opener) { return deviceOpener.exchange(opener, std::memory_order_acq_rel); }

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                   HANDLE templateFile) {
    (void)access, (void)share, (void)security, (void)flags, (void)templateFile;
    // Ports are always opened for exclusive use, and never created.
    if (creation != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!name || !*name) {
        quellix::lasterror::setOpenTarget({});
        quellix::sysio::failFromErrno(ENOENT);
        return INVALID_HANDLE_VALUE;
    }
    // The name is looked up at each open, so a port mapped or plugged in
    // since the last one is found.
    std::string target = quellix::portmap::resolve(name);
    quellix::lasterror::setOpenTarget(target);
    auto device = openDevice(target);
    if (!device) return INVALID_HANDLE_VALUE;
    auto port = std::make_shared<Port>(std::move(device));
    port->device().attach(port);
    return quellix::comm::addHandle(port);
}

BOOL CloseHandle(HANDLE h) {
    auto object = quellix::comm::takeHandle(h);
    if (!object) return fail(ERROR_INVALID_HANDLE);
    object->close();
    return TRUE;
}

BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue) {
    Port* p = livePort(port);
    return p ? p->setup(inQueue, outQueue) : FALSE;
}

BOOL GetCommState(HANDLE port, LPDCB dcb) {
    Port* p = livePort(port);
    if (!p) return FALSE;
    if (!dcb) return fail(ERROR_INVALID_PARAMETER);
    return p->device().getState(*dcb);
}

BOOL SetCommState(HANDLE port, LPDCB dcb) {
    Port* p = livePort(port);
    if (!p) return FALSE;
    if (!dcb) return fail(ERROR_INVALID_PARAMETER);
    if (!p->device().setState(*dcb)) return FALSE;
    p->setEventChar(dcb->EvtChar);
    p->setDropZeros(dcb->fNull != 0);
    return TRUE;
}

BOOL GetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts) {
    Port* p = quellix::comm::findPort(port);
    if (!p) return FALSE;
    if (!timeouts) return fail(ERROR_INVALID_PARAMETER);
    p->timeouts(*timeouts);
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts) {
    Port* p = quellix::comm::findPort(port);
    if (!p) return FALSE;
    if (!timeouts) return fail(ERROR_INVALID_PARAMETER);
    p->setTimeouts(*timeouts);
    return TRUE;
}

BOOL SetCommMask(HANDLE port, DWORD mask) {
    Port* p = quellix::comm::findPort(port);
    return p ? p->setMask(mask) : FALSE;
}

BOOL GetCommMask(HANDLE port, DWORD* mask) {
    Port* p = quellix::comm::findPort(port);
    if (!p) return FALSE;
    if (!mask) return fail(ERROR_INVALID_PARAMETER);
    *mask = p->mask();
    return TRUE;
}

BOOL WaitCommEvent(HANDLE port, DWORD* events, LPOVERLAPPED overlapped) {
    if (!events) return fail(ERROR_INVALID_PARAMETER);
    Port* p = quellix::comm::findPort(port);
    if (!p) return FALSE;
    auto keep = p->shared_from_this();
    if (!overlapped) return p->waitEvent(*events);
    // The overlapped form is accepted for callers written for overlapped
    // ports, but the wait always finishes on the calling thread before the
    // call returns: the record then reads as a wait that finished at once,
    // so GetOverlappedResult reports it, and its event is set as Windows does.
    const BOOL waited = p->waitEvent(*events);
    overlapped->Internal = waited ? ERROR_SUCCESS : GetLastError();
    overlapped->InternalHigh = 0;
    if (overlapped->hEvent) {
        if (Event* e = quellix::comm::findEvent(overlapped->hEvent)) e->set();
    }
    if (!waited) SetLastError(static_cast<DWORD>(overlapped->Internal));
    return waited;
}

BOOL ClearCommError(HANDLE port, DWORD* errors, LPCOMSTAT stat) {
    Port* p = quellix::comm::findPort(port);
    return p ? p->clearError(errors, stat) : FALSE;
}

BOOL PurgeComm(HANDLE port, DWORD flags) {
    Port* p = quellix::comm::findPort(port);
    return p ? p->purge(flags) : FALSE;
}

BOOL EscapeCommFunction(HANDLE port, DWORD function) {
    Port* p = livePort(port);
    return p ? p->device().escape(function) : FALSE;
}

BOOL GetCommModemStatus(HANDLE port, DWORD* status) {
    Port* p = quellix::comm::findPort(port);
    if (!p) return FALSE;
    if (!status) return fail(ERROR_INVALID_PARAMETER);
    return p->modemStatus(*status);
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD count, DWORD* done, LPOVERLAPPED overlapped) {
    Port* p = quellix::comm::findPort(h);
    return p ? p->read(buffer, count, done, overlapped) : FALSE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD count, DWORD* done, LPOVERLAPPED overlapped) {
    Port* p = quellix::comm::findPort(h);
    return p ? p->write(buffer, count, done, overlapped) : FALSE;
}

BOOL GetOverlappedResult(HANDLE h, LPOVERLAPPED overlapped, DWORD* transferred, BOOL wait) {
    if (!overlapped) return fail(ERROR_INVALID_PARAMETER);
    Port* p = quellix::comm::findPort(h);
    if (!p) return FALSE;
    auto keep = p->shared_from_this();
    return p->result(overlapped, transferred, wait);
}

BOOL CancelIo(HANDLE h) {
    Port* p = quellix::comm::findPort(h);
    return p ? p->cancel() : FALSE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name) {
    (void)security;
    // Only what the component needs: unnamed manual-reset events.
    if (!manualReset || name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto event = std::make_shared<Event>();
    if (initialState) event->set();
    return quellix::comm::addHandle(event);
}

BOOL SetEvent(HANDLE event) {
    Event* e = quellix::comm::findEvent(event);
    if (!e) return FALSE;
    e->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    Event* e = quellix::comm::findEvent(event);
    if (!e) return FALSE;
    e->reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) {
    Event* found = quellix::comm::findEvent(h);
    if (!found) return WAIT_FAILED;
    auto event = std::static_pointer_cast<Event>(found->shared_from_this());
    if (auto transfer = event->boundTransfer()) {
        if (auto port = transfer->port.lock()) return port->drive(transfer, event.get(), milliseconds);
    }
    return waitPlain(*event, milliseconds);
}

}  // namespace quellix::comm
