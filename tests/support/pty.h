// A pseudo-terminal pair for tests: the test plays the device on the master
// side, and the code under test opens slavePath() as it would open a serial
// port (directly, or as com1 through QUELLIX_PORTS=com1=<slavePath()>).
//
//   quellix::test::PtyPair pty;
//   HANDLE port = CreateFileA(pty.slavePath().c_str(), ...);
//   pty.write("s\r");                         // the device sends
//   std::string got = pty.read(21, 2000);     // what the port wrote, up to 2 s
//   pty.hangup();                             // the device side goes away
//
// Both sides start in raw mode. The fixture keeps a descriptor of its own on
// the slave side (slave()), so the pair stays usable when the code under
// test closes and reopens the port, and the settings in force can be read
// with tcgetattr(pty.slave(), ...). Nothing here blocks longer than the time
// limit given; failures to set the pair up throw std::runtime_error.
#pragma once

#include <string>
#include <string_view>

#include <termios.h>

namespace quellix::test {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string& slavePath() const { return path_; }

    // Writes all of `bytes` to the master side; false if that took longer
    // than `timeoutMs` or the pair is hung up.
    bool write(std::string_view bytes, int timeoutMs = 2000);
    // Reads from the master side until `count` bytes have come or `timeoutMs`
    // has passed; returns what came.
    std::string read(std::size_t count, int timeoutMs = 2000);
    // Whatever arrives within `waitMs` (0: only what is there now).
    std::string readAvailable(int waitMs = 0);

    // The settings in force on the slave side.
    termios slaveSettings() const;

    // Closes the master side, as a device that goes away: the slave side
    // sees a hang-up. write() and read() fail afterwards.
    void hangup();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace quellix::test
