// The command line of quellix-sim.
#pragma once

#include <string>

#include "device/simulator.h"

namespace quellix::device {

struct Options {
    Config config;  // its log sink is left empty: the program sets it
    bool help = false;
    bool version = false;
    bool printPorts = false;
    std::string com = "com1";  // the port name --print-ports maps to the line
    std::string logFile;       // empty: standard error
    bool quiet = false;        // no log at all
};

// Parses argv; on a bad option or value returns false with a one-line message
// in error (without the program name).
bool parseOptions(int argc, char* argv[], Options& options, std::string& error);

// The text --help prints.
std::string usage();

}  // namespace quellix::device
