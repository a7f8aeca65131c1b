// The window's display fields as a thread-safe model.
//
// The reading decoder runs on the serial component's monitor thread and
// writes here; the window's thread takes what changed and mirrors it into
// its widgets. Writers only take a short lock, never wait for the window,
// except for the read-error message, which by design holds the monitor until
// the user has answered it. Plain C++, kept out of the Qt window so that the
// thread-sanitizer build, which leaves Qt out, runs its tests; the window
// plugs in through two hooks.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/decoder.h"

namespace quellix {

class FieldModel final : public Display {
public:
    static constexpr std::size_t kFieldCount = 6;

    // What changed since the last take(); unchanged fields are left empty so
    // the window does not disturb a widget the user may be working in.
    struct Changes {
        std::optional<std::string> line;
        std::array<std::optional<std::string>, kFieldCount> fields;
        bool activateTerminal = false;

        bool any() const;
    };

    // Called on the writing thread, outside the lock, for the first change
    // after a take(): the window schedules one refresh from it. Set both hooks
    // before any writer runs; they must only post work, never wait.
    void setChangeHook(std::function<void()> hook);
    // Called on the decoder's thread when a read error waits for the user.
    void setReadErrorHook(std::function<void()> hook);

    // Display, for the decoder.
    void clearLine() override;
    void appendLine(std::uint8_t b) override;
    void line(std::string& out) const override;
    // The line's six texts, figures with the user's decimal separator, all
    // changed at once.
    void lineCompleted(const DecodedLine& line) override;
    // Names the terminal box the window's active control.
    void passEnded() override { activateTerminal(); }
    // Waits until dismissReadError() or release() answers it; returns at once
    // while released.
    void readError() override;

    // One field's text, and the terminal's request, on their own: for a
    // window shown without a decoder (a test, a demonstration).
    void setField(Field f, std::string_view text);
    void activateTerminal();

    // The text a field holds now, whether or not it has been taken.
    std::string field(Field f) const;

    // The window's side.
    Changes take();
    // Like take(), for a window that refreshes periodically while changes
    // keep coming: when something changed, it promises to take again within
    // its refresh period, so the writers do not call the change hook until a
    // take finds nothing new. A device streaming lines then costs the window
    // one wake-up per refresh instead of two.
    Changes takeAndWatch();
    // Text the user typed into the line field: it becomes the line being
    // assembled. The widget shows it already, so no refresh is scheduled.
    void setLineFromUser(std::string text);
    bool readErrorWaiting() const;
    void dismissReadError();
    // While released, read errors are not waited for, and one waiting now is
    // let go: the port is being closed, and nobody may wait for the user then.
    void release();
    void unrelease();

private:
    void markChanged(std::unique_lock<std::mutex>& lock);
    // Collects and clears the changes; the caller holds the lock.
    Changes collect();

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::function<void()> changeHook_;
    std::function<void()> readErrorHook_;

    std::string line_;
    bool lineChanged_ = false;
    std::array<std::string, kFieldCount> fields_;
    std::array<bool, kFieldCount> fieldChanged_{};
    bool terminalRequested_ = false;
    bool refreshPending_ = false;

    bool errorWaiting_ = false;
    bool released_ = false;
};

}  // namespace quellix
