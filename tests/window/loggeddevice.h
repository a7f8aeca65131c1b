// The simulated device on a pseudo-terminal, keeping its log so that a test
// can count what it received.
#pragma once

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "device/simulator.h"

namespace quellix::test {

class LoggedDevice {
public:
    // Starts the simulator as config says; its log comes here.
    explicit LoggedDevice(quellix::device::Config config) {
        config.log = [this](const std::string& line) {
            const std::lock_guard lock(mutex_);
            log_.push_back(line);
        };
        simulator_ = std::make_unique<quellix::device::Simulator>(config);
        path_ = simulator_->start();
    }

    const std::string& path() const { return path_; }

    // How many times the device received byte b. Log lines of received bytes
    // read "<seconds> rx <count> <hex bytes...> |text|".
    int received(unsigned b) const {
        const std::lock_guard lock(mutex_);
        int count = 0;
        for (const std::string& line : log_) {
            std::istringstream fields(line);
            std::string stamp, direction, token;
            fields >> stamp >> direction;
            if (direction != "rx") continue;
            fields >> token;  // the count
            while (fields >> token && token.front() != '|') count += std::stoul(token, nullptr, 16) == b ? 1 : 0;
        }
        return count;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
    std::unique_ptr<quellix::device::Simulator> simulator_;  // stopped first: its log writes into log_
    std::string path_;
};

}  // namespace quellix::test
