// The fault cycle both soaks run the simulated device through, phase by
// phase: the same faults for the window's measurement and for the recorder.
#pragma once

#include <vector>

#include "device/simulator.h"

namespace quellix::test {

struct Phase {
    const char* name;
    device::Faults faults;
    device::Delivery delivery = device::Delivery::Adapter;
    // The fault puts bytes in front of replies (a CR LF's LF, junk), so
    // those replies come as longer lines without a reading, by design.
    bool damages = false;
};

inline std::vector<Phase> phases() {
    device::Faults split, crlf, junk, drops, badhex, hangup;
    split.splitAt = 10;
    crlf.crlf = true;
    junk.garbage = 5;
    drops.dropEvery = 7;
    badhex.badHex = true;
    badhex.lowercase = true;
    hangup.hangupAfter = 40;
    hangup.hangupPauseMs = 1000;
    using device::Delivery;
    return {{"clean", {}},
            {"split", split},
            {"crlf", crlf, Delivery::Adapter, true},
            {"junk", junk, Delivery::Adapter, true},
            {"drops", drops},
            {"badhex", badhex},
            {"trickle", {}, Delivery::Trickle},
            {"hangup", hangup}};
}

}  // namespace quellix::test
