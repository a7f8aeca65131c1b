// Whether a running measurement has gone silent: no completed line for
// longer than its stale period makes its figures stale, and a failed write
// says the device is lost. The watch keeps the rule; the window shows it.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

#include <functional>

namespace quellix {

class SilenceWatch {
public:
    struct Hooks {
        std::function<int()> staleAfter;  // the stale period for the current rate (ms)
        std::function<bool()> measuring;
        // The figures turned stale or fresh; lastLineAt: when the last line
        // came, or the measurement started (ms since the epoch).
        std::function<void(bool stale, qint64 lastLineAt)> showStale;
        std::function<void(bool lost)> showDeviceLost;
    };

    explicit SilenceWatch(Hooks hooks);

    // The port opened: the silence counts from here until the first line.
    void start();
    // The measurement stopped: its figures show as usual, and a device lost
    // during it is forgotten.
    void stop();
    void lineCompleted();
    // The sampling rate changed: the silence is judged by the new period.
    void rateChanged();
    void deviceLost() { setDeviceLost(true); }

private:
    void judge();
    void setStale(bool stale);
    void setDeviceLost(bool lost);

    Hooks hooks_;
    // Judges the silence of a running measurement, once per stale period at
    // most; stopped while the figures are stale or no measurement runs.
    QTimer timer_;
    QElapsedTimer silence_;  // since the last line, start or change of rate
    qint64 lastLineAt_ = 0;
    bool watching_ = false;
    bool stale_ = false;
    bool deviceLost_ = false;
};

}  // namespace quellix
