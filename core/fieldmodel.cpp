#include "core/fieldmodel.h"

#include <algorithm>
#include <utility>

#include "core/linetexts.h"
#include "core/numfmt.h"

namespace quellix {

void FieldModel::setChangeHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    changeHook_ = std::move(hook);
}

void FieldModel::setReadErrorHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    readErrorHook_ = std::move(hook);
}

// Only the first change while no refresh is pending calls the hook, so a
// burst of bytes costs one posted refresh, not one per byte; a refresh is
// pending from that change until a take(), or while the window keeps the
// promise of takeAndWatch(). Every byte of a line passes here, so the later
// changes of a burst return without copying the hook. Releases the lock.
void FieldModel::markChanged(std::unique_lock<std::mutex>& lock) {
    if (refreshPending_) {
        lock.unlock();
        return;
    }
    refreshPending_ = true;
    const std::function<void()> hook = changeHook_;
    lock.unlock();
    if (hook) {
        hook();
    }
}

void FieldModel::clearLine() {
    std::unique_lock lock(mutex_);
    line_.clear();
    lineChanged_ = true;
    markChanged(lock);
}

void FieldModel::appendLine(std::uint8_t b) {
    // The line field is a zero-terminated text: a zero byte adds nothing.
    if (b == 0) {
        return;
    }
    std::unique_lock lock(mutex_);
    line_.push_back(static_cast<char>(b));
    lineChanged_ = true;
    markChanged(lock);
}

void FieldModel::line(std::string& out) const {
    std::lock_guard lock(mutex_);
    out.assign(line_);
}

void FieldModel::setField(Field f, std::string_view text) {
    const auto index = static_cast<std::size_t>(f);
    std::unique_lock lock(mutex_);
    fields_.at(index).assign(text);
    fieldChanged_.at(index) = true;
    markChanged(lock);
}

void FieldModel::lineCompleted(const DecodedLine& line) {
    const LineTexts texts(line, decimalSeparator());
    std::unique_lock lock(mutex_);
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        fields_[i].assign(texts[static_cast<Field>(i)]);
    }
    fieldChanged_.fill(true);
    markChanged(lock);
}

std::string FieldModel::field(Field f) const {
    std::lock_guard lock(mutex_);
    return fields_.at(static_cast<std::size_t>(f));
}

void FieldModel::activateTerminal() {
    std::unique_lock lock(mutex_);
    terminalRequested_ = true;
    markChanged(lock);
}

void FieldModel::readError() {
    std::unique_lock lock(mutex_);
    if (released_) {
        return;
    }
    errorWaiting_ = true;
    const std::function<void()> hook = readErrorHook_;
    lock.unlock();
    if (hook) {
        hook();
    }
    lock.lock();
    answered_.wait(lock, [this] { return !errorWaiting_ || released_; });
    errorWaiting_ = false;
}

bool FieldModel::Changes::any() const {
    return line || activateTerminal ||
           std::any_of(fields.begin(), fields.end(), [](const auto& field) { return field.has_value(); });
}

FieldModel::Changes FieldModel::collect() {
    Changes changes;
    if (lineChanged_) {
        changes.line = line_;
    }
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (fieldChanged_[i]) {
            changes.fields[i] = fields_[i];
        }
    }
    changes.activateTerminal = terminalRequested_;
    lineChanged_ = false;
    fieldChanged_.fill(false);
    terminalRequested_ = false;
    return changes;
}

FieldModel::Changes FieldModel::take() {
    std::lock_guard lock(mutex_);
    Changes changes = collect();
    refreshPending_ = false;
    return changes;
}

FieldModel::Changes FieldModel::takeAndWatch() {
    std::lock_guard lock(mutex_);
    Changes changes = collect();
    refreshPending_ = changes.any();
    return changes;
}

void FieldModel::setLineFromUser(std::string text) {
    std::lock_guard lock(mutex_);
    line_ = std::move(text);
}

bool FieldModel::readErrorWaiting() const {
    std::lock_guard lock(mutex_);
    return errorWaiting_;
}

void FieldModel::dismissReadError() {
    {
        std::lock_guard lock(mutex_);
        errorWaiting_ = false;
    }
    answered_.notify_all();
}

void FieldModel::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        errorWaiting_ = false;
    }
    answered_.notify_all();
}

void FieldModel::unrelease() {
    std::lock_guard lock(mutex_);
    released_ = false;
}

}  // namespace quellix
