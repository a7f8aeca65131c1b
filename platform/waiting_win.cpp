#include "platform/waiting.h"

#include <io.h>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <stdexcept>

#include <windows.h>
#include <winsock2.h>

namespace quellix::logtool {

namespace {

struct Event {
    HANDLE handle;
    explicit Event(bool manualReset) : handle(CreateEventA(nullptr, manualReset, FALSE, nullptr)) {
        if (handle == nullptr) throw std::runtime_error("cannot create an event");
    }
    ~Event() { CloseHandle(handle); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
};

std::atomic<HANDLE> interruptEvent{nullptr};
std::atomic<bool> interrupted{false};

// Runs on a thread of its own that the system starts for each request. The
// first Ctrl-C, Ctrl-Break or closing of the console asks for the stop; for a
// second one the system's own handler ends the program. A console that is
// closed ends the program once this returns, whatever it answers.
BOOL WINAPI onControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (interrupted.exchange(true)) return FALSE;
        SetEvent(interruptEvent.load());
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

// Manual reset: once asked, the stop stays asked.
struct StopRequest::Native {
    Event event{true};
};

StopRequest::StopRequest() : native_(std::make_unique<Native>()) {}

StopRequest::~StopRequest() = default;

void StopRequest::request() noexcept { SetEvent(native_->event.handle); }

bool StopRequest::catchInterrupts() {
    interruptEvent.store(native_->event.handle);
    return SetConsoleCtrlHandler(onControl, TRUE) != FALSE;
}

// Auto reset: a wake-up ends one sleep.
struct Sleeper::Native {
    Event event{false};
};

Sleeper::Sleeper() : native_(std::make_unique<Native>()) {}

Sleeper::~Sleeper() = default;

void Sleeper::wake() noexcept { SetEvent(native_->event.handle); }

bool Sleeper::sleep(const StopRequest* stop, std::optional<std::chrono::milliseconds> limit) {
    const DWORD timeoutMs = limit ? static_cast<DWORD>(std::clamp<long long>(limit->count(), 0, 60'000)) : INFINITE;
    const HANDLE handles[2] = {native_->event.handle, stop ? stop->native_->event.handle : nullptr};
    const DWORD count = stop ? 2 : 1;
    return WaitForMultipleObjects(count, handles, FALSE, timeoutMs) == WAIT_OBJECT_0 + 1;
}

namespace {

// What the socket's state is now, as poll() tells it: WSAPoll, without
// waiting. (It does not tell a failed connection on older systems; the
// event below does.)
SocketReady pollNow(SOCKET s, bool wantWrite) {
    WSAPOLLFD watched{s, static_cast<SHORT>(POLLRDNORM | (wantWrite ? POLLWRNORM : 0)), 0};
    if (WSAPoll(&watched, 1, 0) <= 0) return {};
    return {(watched.revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0, (watched.revents & POLLWRNORM) != 0};
}

// What the system noted on the socket since it was selected. A connection
// still being made tells its end by FD_CONNECT alone when it fails: that
// counts as writable, as poll() has it, and readable, so the caller's read
// or write finds out why.
SocketReady noted(SOCKET s, WSAEVENT ready) {
    WSANETWORKEVENTS events{};
    if (WSAEnumNetworkEvents(s, ready, &events) != 0) return {};
    const bool failed = (events.lNetworkEvents & FD_CONNECT) != 0 && events.iErrorCode[FD_CONNECT_BIT] != 0;
    return {(events.lNetworkEvents & (FD_READ | FD_CLOSE)) != 0 || failed,
            (events.lNetworkEvents & (FD_WRITE | FD_CONNECT)) != 0};
}

}  // namespace

// The socket's changes set an event of its own (WSAEventSelect), waited
// for beside the wake-up's; selecting puts the socket in non-blocking mode,
// which a client that waits before it reads or writes expects anyway. The
// system notes a change once, when it happens (data that was already there,
// or room to write that has been there since, sets nothing), so the state
// that holds already is asked for after selecting and before waiting:
// anything that changes after that sets the event.
SocketReady Sleeper::watch(std::intptr_t socket, bool wantWrite, std::chrono::milliseconds limit) {
    const auto s = static_cast<SOCKET>(socket);
    const WSAEVENT ready = WSACreateEvent();
    if (ready == WSA_INVALID_EVENT) return {};
    const long wanted = FD_READ | FD_CLOSE | (wantWrite ? FD_WRITE | FD_CONNECT : 0);
    SocketReady seen;
    if (WSAEventSelect(s, ready, wanted) == 0) {
        seen = pollNow(s, wantWrite);
        if (!seen.readable && !seen.writable) {
            const DWORD timeoutMs = static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, 60'000));
            const HANDLE handles[2] = {native_->event.handle, ready};
            WaitForMultipleObjects(2, handles, FALSE, timeoutMs);
            const SocketReady changed = noted(s, ready);
            const SocketReady now = pollNow(s, wantWrite);
            seen = {changed.readable || now.readable, changed.writable || now.writable};
        }
        WSAEventSelect(s, nullptr, 0);
    }
    WSACloseEvent(ready);
    return seen;
}

// The console draws the control sequences only when asked to (Windows 10 and
// later); where it cannot, there is no status line.
bool statusTerminal() {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode)) return false;
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}

// Past the C runtime, whose text mode would add to what is written.
void writeTerminal(int fd, std::string_view text) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void loadTimeZone() { _tzset(); }

}  // namespace quellix::logtool
