// quellix-log under the Windows service manager. The program's arguments
// and paths are the system's code page, as everywhere else in quellix-log,
// so the service manager is spoken to in the same (its "A" calls).
//
// A service has no console: its messages go to a file beside its rows
// (serviceLogFile()), where whoever reads the rows finds them, rather than
// to the event log, whose viewer shows a source's text only through a
// message table compiled into a resource, and which Wine keeps nowhere a
// test could read it.
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/lasterror.h"
#include "quellix_version.h"
#include "tools/log/service.h"

namespace quellix::logtool {

namespace {

// What the service manager may wait after a stop before it calls the
// service hung: the publishing's end (700 ms) and the writer's last rows,
// with room for a busy machine.
constexpr DWORD kStopWaitHintMs = 5000;
constexpr DWORD kStartWaitHintMs = 3000;

void say(const std::string& text) { std::fprintf(messageStream(), "quellix-log: %s\n", text.c_str()); }

std::string systemError(DWORD code) { return lasterror::text(code, 0); }

class Handle {
public:
    explicit Handle(SC_HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr) CloseServiceHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    SC_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    SC_HANDLE handle_;
};

// The configuration file read as a run from a prompt reads it; status 2
// with the reason when it is not one a service can run.
int readServiceOptions(const std::string& config, Options& options, std::string& error) {
    const std::string_view args[] = {"--config", config};
    if (!parseOptions(args, options, error)) return 2;
    error = checkServiceOptions(options);
    return error.empty() ? 0 : 2;
}

std::string fullPath(const std::string& path) {
    char buffer[MAX_PATH];
    const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
    return n == 0 || n >= MAX_PATH ? path : std::string(buffer, n);
}

std::string programPath() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

SC_HANDLE openManager(DWORD access) {
    const SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, access);
    if (manager == nullptr)
        say("cannot reach the service manager: " + systemError(GetLastError()) +
            " (an administrator's prompt installs and removes services)");
    return manager;
}

void describe(SC_HANDLE service, const std::string& config) {
    std::string text = "Records the level-measuring instruments that " + config + " names.";
    SERVICE_DESCRIPTIONA description{text.data()};
    ChangeServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, &description);
}

// Started with Windows (automatic), in a process of its own, as the local
// system account, which may open the serial ports and the folder of --out.
int install(const ServiceCommand& command) {
    const std::string config = fullPath(command.config);
    Options options;
    std::string error;
    if (const int status = readServiceOptions(config, options, error); status != 0) {
        say(error);
        return status;
    }
    const std::string line = "\"" + programPath() + "\" --service " + command.name + " --config \"" + config + "\"";
    const Handle manager(openManager(SC_MANAGER_CREATE_SERVICE));
    if (!manager) return 1;
    const std::string display = "Quellix recorder (" + command.name + ")";
    const Handle service(CreateServiceA(manager.get(), command.name.c_str(), display.c_str(), SERVICE_CHANGE_CONFIG,
                                        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                        line.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service) {
        const DWORD code = GetLastError();
        say(code == ERROR_SERVICE_EXISTS
                ? "a service " + command.name + " exists already: quellix-log --service-remove " + command.name +
                      " removes it"
                : "cannot install the service " + command.name + ": " + systemError(code));
        return 1;
    }
    describe(service.get(), config);
    say("service " + command.name + " installed: it starts with Windows, or now with: sc start " + command.name +
        "; its messages go to " + serviceLogFile(options, command.name));
    return 0;
}

int remove(const ServiceCommand& command) {
    const Handle manager(openManager(SC_MANAGER_CONNECT));
    if (!manager) return 1;
    const Handle service(OpenServiceA(manager.get(), command.name.c_str(), DELETE | SERVICE_QUERY_STATUS));
    if (!service || !DeleteService(service.get())) {
        const DWORD code = GetLastError();
        say(code == ERROR_SERVICE_DOES_NOT_EXIST
                ? "there is no service " + command.name
                : "cannot remove the service " + command.name + ": " + systemError(code));
        return 1;
    }
    SERVICE_STATUS status{};
    const bool running = QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED;
    say("service " + command.name + " removed" +
        (running ? ", once it stops (sc stop " + command.name + ")" : std::string()));
    return 0;
}

// The one service of the process, between the dispatcher, its entry and
// the control handler, which the system calls on threads of its own.
struct Running {
    const ServiceCommand* command = nullptr;
    const Recorder* record = nullptr;
    StopRequest stop;
    SERVICE_STATUS_HANDLE handle = nullptr;
    std::mutex lock;  // the status, told by the entry's thread and the handler's
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, NO_ERROR, 0, 0, 0};
    int exitStatus = 0;  // the recording's, the process's too
};

Running* running = nullptr;

// Tells the service manager the state; a pending one with a step and the
// time the next may take, a stopped one with the program's exit status
// (non-zero as the service's own error, which sc query shows).
void report(DWORD state, DWORD waitHintMs, int exitStatus = 0) {
    const std::lock_guard guard(running->lock);
    SERVICE_STATUS& s = running->status;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    if (s.dwCurrentState == SERVICE_STOP_PENDING && state == SERVICE_RUNNING) return;
    s.dwCheckPoint = pending ? s.dwCheckPoint + 1 : 0;
    s.dwCurrentState = state;
    s.dwWaitHint = waitHintMs;
    s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    s.dwWin32ExitCode = exitStatus == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    s.dwServiceSpecificExitCode = static_cast<DWORD>(exitStatus);
    SetServiceStatus(running->handle, &s);
}

// A stop, or the system shutting down, is the same request Ctrl-C makes at
// a prompt: the rows end cleanly and the run's summary is written.
DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        report(SERVICE_STOP_PENDING, kStopWaitHintMs);
        running->stop.request();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// Every message of the recording into the service's file, each line
// written as it comes. (A service's process has no standard handles, and
// the C runtime's stderr then writes nowhere, whatever it is reopened to.)
bool messagesTo(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) return false;
    std::setvbuf(file, nullptr, _IONBF, 0);
    sendMessagesTo(file);
    return true;
}

// The recording, from reading its configuration to its end; the exit
// status. A configuration that went bad since the installation, or a file
// for the messages that cannot be opened, leave no message but the status
// (2 or 1) that sc query shows; quellix-log --check-config --config FILE
// then says what is wrong.
int recordAsService() {
    Options options;
    std::string error;
    if (const int status = readServiceOptions(running->command->config, options, error); status != 0) return status;
    if (!messagesTo(serviceLogFile(options, running->command->name))) return 1;
    say(std::string("service ") + running->command->name + " started (version " + kVersion + ")");
    report(SERVICE_RUNNING, 0);
    const int status = (*running->record)(options, running->stop);
    say("service " + running->command->name + " stopped, exit status " + std::to_string(status));
    return status;
}

void WINAPI serviceEntry(DWORD, LPSTR*) {
    running->handle = RegisterServiceCtrlHandlerExA(running->command->name.c_str(), onControl, nullptr);
    if (running->handle == nullptr) return;
    report(SERVICE_START_PENDING, kStartWaitHintMs);
    // The system's thread, not main's: what main would catch is caught here.
    try {
        running->exitStatus = recordAsService();
    } catch (const std::exception& e) {
        say(e.what());
        running->exitStatus = 1;
    }
    report(SERVICE_STOPPED, 0, running->exitStatus);
}

// Hands the process's main thread to the service manager until the
// service has stopped.
int run(const ServiceCommand& command, const Recorder& record) {
    static Running state;
    state.command = &command;
    state.record = &record;
    running = &state;
    std::string name = command.name;
    const SERVICE_TABLE_ENTRYA table[] = {{name.data(), serviceEntry}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherA(table)) return state.exitStatus;
    const DWORD code = GetLastError();
    say(code == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
            ? "--service is the service manager's: start the service with sc start " + command.name
            : "cannot run as a service: " + systemError(code));
    return 2;
}

}  // namespace

int serviceMain(const ServiceCommand& command, const Recorder& record) {
    switch (command.kind) {
    case ServiceCommand::Kind::Install: return install(command);
    case ServiceCommand::Kind::Remove: return remove(command);
    case ServiceCommand::Kind::Run: return run(command, record);
    case ServiceCommand::Kind::None: break;
    }
    return 2;
}

}  // namespace quellix::logtool
