// quellix-log as a Windows service: the command line that installs or
// removes one, and the entry the service manager starts. The same
// configuration file as a run from a prompt says what is recorded; the
// service takes nothing else, so that what it does is written in one file.
//
//   quellix-log --service-install NAME --config FILE   (an administrator)
//   quellix-log --service-remove NAME
//   quellix-log --service NAME --config FILE           (the service manager)
//
// Parsing is the same everywhere (servicecommand.cpp); what is done with it
// is the system's: service_win.cpp talks to the service manager,
// service_none.cpp says that services are Windows' (tools/CMakeLists.txt
// chooses the file).
#pragma once

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/waiting.h"
#include "tools/log/options.h"

namespace quellix::logtool {

struct ServiceCommand {
    enum class Kind { None, Install, Remove, Run };
    Kind kind = Kind::None;
    std::string name;    // the service's name, as the service manager knows it
    std::string config;  // the configuration file (Install, Run)
};

// Reads a service command when the first argument is one of the service
// options; kind None, and true, when it is not. False with one line in
// error, naming the option, when the command is malformed: a service name
// other than letters, digits, '.', '_' and '-', a missing or repeated
// --config, or any other option beside it.
bool parseServiceCommand(std::span<const std::string_view> args, ServiceCommand& command, std::string& error);

// Whether the options can run unattended as a service: empty when they can,
// otherwise why not. A service starts in the system's folder with no
// console, and again after every reboot: its rows need a file given by its
// full path, kept and added to (append) or replaced (force).
std::string checkServiceOptions(const Options& options);

// Where a service's messages go: a file beside its first instrument's, named
// after the service (C:\lab\bench2.log for the service bench2 writing
// C:\lab\com5.csv).
std::string serviceLogFile(const Options& options, std::string_view name);

// Where the program's messages go: standard error, or a service's file once
// it runs. Set before any thread of the recording starts.
std::FILE* messageStream();
void sendMessagesTo(std::FILE* stream);

// Records as a run from a prompt does, until stop is asked for; the exit status.
using Recorder = std::function<int(const Options&, StopRequest& stop)>;

// Does what the command says: installs or removes the service, or runs it
// under the service manager with record. The program's exit status.
int serviceMain(const ServiceCommand& command, const Recorder& record);

}  // namespace quellix::logtool
