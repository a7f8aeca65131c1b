// The window session's timers as Qt timers of the window's thread.
#pragma once

#include <QTimer>

#include <array>
#include <chrono>
#include <functional>

#include "core/windowsession.h"

namespace quellix {

class QtSessionTimers final : public SessionTimers {
public:
    // fired: called on the window's thread when an armed timer runs out.
    explicit QtSessionTimers(std::function<void(SessionTimer)> fired);

    void start(SessionTimer timer, std::chrono::milliseconds after) override;
    void stop(SessionTimer timer) override;

private:
    std::function<void(SessionTimer)> fired_;
    std::array<QTimer, 3> timers_;
};

}  // namespace quellix
