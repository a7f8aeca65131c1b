#include "platform/thread.h"

#include <deque>
#include <stdexcept>

namespace {

// One call handed to the main thread; lives on the stack of the thread that
// waits for it, which does not return before the call has run.
struct Call {
    std::function<void()> fn;
    std::exception_ptr error;
    bool done = false;
};

struct MainState {
    std::mutex mutex;
    std::condition_variable work;  // a call was queued, or a thread ended
    std::condition_variable done;  // a queued call has run
    std::deque<Call*> queue;
    std::thread::id main;
    bool adopted = false;
    std::function<void()> hook;
};

// Never destroyed: threads still running while statics are torn down at exit
// may still reach it.
MainState& state() {
    static MainState* s = new MainState;
    return *s;
}

// Runs the front call with the lock released, then reports it done.
void runFront(std::unique_lock<std::mutex>& lock) {
    MainState& s = state();
    Call* call = s.queue.front();
    s.queue.pop_front();
    lock.unlock();
    try {
        call->fn();
    } catch (...) {
        call->error = std::current_exception();
    }
    lock.lock();
    call->done = true;
    s.done.notify_all();
}

// Main thread: serves queued calls until finished is true or the deadline
// passes; returns finished.
bool serveUntil(const std::atomic<bool>& finished, std::chrono::steady_clock::time_point deadline) {
    MainState& s = state();
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (!s.queue.empty()) {
            runFront(lock);
        } else if (finished.load(std::memory_order_acquire)) {
            return true;
        } else if (s.work.wait_until(lock, deadline) == std::cv_status::timeout) {
            return finished.load(std::memory_order_acquire);
        }
    }
}

// Wakes a main thread in serveUntil() after a finished flag was set. Taking
// the lock orders the flag before the main thread's next look at it.
void wakeServer() {
    MainState& s = state();
    { std::lock_guard lock(s.mutex); }
    s.work.notify_all();
}

thread_local const TThread* currentThread = nullptr;

// A limit as a point in time; a limit too far to add means no limit at all.
std::chrono::steady_clock::time_point deadline(std::chrono::milliseconds limit) {
    const auto now = std::chrono::steady_clock::now();
    if (limit >=
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now))
        return std::chrono::steady_clock::time_point::max();
    return now + limit;
}

}  // namespace

namespace quellix::mainthread {

void adopt() {
    MainState& s = state();
    std::lock_guard lock(s.mutex);
    s.main = std::this_thread::get_id();
    s.adopted = true;
}

bool isMain() {
    MainState& s = state();
    std::lock_guard lock(s.mutex);
    return s.adopted && s.main == std::this_thread::get_id();
}

void synchronize(std::function<void()> fn) {
    MainState& s = state();
    std::unique_lock lock(s.mutex);
    if (!s.adopted || s.main == std::this_thread::get_id()) {
        lock.unlock();
        fn();
        return;
    }
    Call call{std::move(fn), nullptr, false};
    s.queue.push_back(&call);
    std::function<void()> hook = s.hook;
    s.work.notify_all();
    lock.unlock();
    if (hook) hook();
    lock.lock();
    s.done.wait(lock, [&] { return call.done; });
    if (call.error) std::rethrow_exception(call.error);
}

void setWakeHook(std::function<void()> hook) {
    MainState& s = state();
    std::lock_guard lock(s.mutex);
    s.hook = std::move(hook);
}

void drain() {
    MainState& s = state();
    std::unique_lock lock(s.mutex);
    if (!s.adopted || s.main != std::this_thread::get_id()) return;
    // Only what is queued now: a call that queues another one must not keep
    // this loop going for ever.
    for (std::size_t n = s.queue.size(); n > 0 && !s.queue.empty(); --n) runFront(lock);
}

}  // namespace quellix::mainthread

TThread::TThread(bool createSuspended) {
    if (!createSuspended) throw std::invalid_argument("TThread must be created suspended and started with Start()");
}

TThread::~TThread() {
    Terminate();
    WaitFor();
}

void TThread::Start() {
    std::unique_lock lock(mutex_);
    if (started_.load()) return;
    // Marked started first, so a body that at once waits for itself (or
    // anyone else) is not taken for a thread that never ran.
    started_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread(&TThread::run, this);
    } catch (...) {
        // A thread that could not start counts as ended, so nobody waits for it.
        finished_.store(true, std::memory_order_release);
        lock.unlock();
        changed_.notify_all();
        wakeServer();
        throw;
    }
}

void TThread::Terminate() {
    {
        std::lock_guard lock(mutex_);
        terminated_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
}

int TThread::WaitFor() {
    TryWaitFor(std::chrono::milliseconds::max());
    return ReturnValue;
}

bool TThread::TryWaitFor(std::chrono::milliseconds limit) {
    if (!started_.load(std::memory_order_acquire)) return true;
    if (currentThread == this) throw std::logic_error("a thread cannot wait for itself");
    if (!waitFinished(deadline(limit))) return false;
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) thread_.join();
    return true;
}

void TThread::SetFreeOnTerminate(bool value) {
    if (value) throw std::logic_error("TThread does not free itself: it is always joined");
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard lock(mutex_);
    return fatal_;
}

bool TThread::WaitTerminated(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return Terminated(); });
    return Terminated();
}

void TThread::run() {
    currentThread = this;
    try {
        Execute();
    } catch (...) {
        std::lock_guard lock(mutex_);
        fatal_ = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        finished_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
    wakeServer();
}

bool TThread::waitFinished(std::chrono::steady_clock::time_point until) {
    if (quellix::mainthread::isMain()) return serveUntil(finished_, until);
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, until, [this] { return Finished(); });
}
