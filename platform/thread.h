// The thread class and the main-thread facility: plain C++, no toolkit.
//
// TThread is created suspended, started once with Start(), asked to stop with
// Terminate() (a request its body polls through Terminated()), and waited for
// with WaitFor(). A WaitFor() on the program's main thread keeps running the
// calls other threads hand to the main thread with mainthread::synchronize, so
// a thread that is synchronizing onto the main thread can finish while the
// main thread waits for it; on any other thread WaitFor() simply waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/component.h"

namespace quellix::mainthread {

// The calling thread becomes the program's main thread. Call once at start-up,
// before any other thread synchronizes.
void adopt();
// True on the adopted main thread.
bool isMain();
// Runs fn on the main thread and returns when it has run, passing on what it
// threw. Runs fn at once when called on the main thread, or when no main
// thread was adopted (a program without one has nobody else to run it).
void synchronize(std::function<void()> fn);
// Called, on the thread that queued the work, each time a call is queued, so
// an event loop can arrange for drain() to run soon. An empty hook clears it.
void setWakeHook(std::function<void()> hook);
// Main thread only: runs the calls queued so far. Does nothing elsewhere.
void drain();

}  // namespace quellix::mainthread

class TThread : public TObject {
public:
    // Only suspended creation is offered: a thread started by this constructor
    // would run Execute() before the derived object exists. Passing false is a
    // programming error and throws std::invalid_argument.
    explicit TThread(bool createSuspended);
    // Asks the body to stop and waits for it. A derived class whose Execute()
    // uses its own members must end the thread in its own destructor (or
    // before), since those members are gone by the time this one runs.
    ~TThread() override;

    // Starts the body. Later calls do nothing. Passes on std::system_error
    // when no thread can be had; the thread then counts as ended.
    void Start();
    // Sets the terminate request and cuts short a WaitTerminated() in progress.
    void Terminate();
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
    // True once Execute() has returned (or thrown).
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

    // Waits until the body has ended and returns ReturnValue. Returns at once
    // for a thread never started. Throws std::logic_error when called on the
    // thread itself, which would otherwise wait for ever.
    int WaitFor();
    // The same with a limit: true once the body has ended (and the thread
    // was joined), false when limit passed first.
    bool TryWaitFor(std::chrono::milliseconds limit);

    // Freeing itself at its end would leave nobody to join the thread, so it
    // is not offered: FreeOnTerminate is always false, and asking for true
    // throws std::logic_error.
    bool FreeOnTerminate() const { return false; }
    void SetFreeOnTerminate(bool value);

    // What escaped Execute(), if anything; the thread ends normally otherwise.
    std::exception_ptr FatalException() const;

protected:
    virtual void Execute() = 0;

    // For Execute(): waits up to timeout, returning early when Terminate() is
    // called. Returns Terminated(). Lets a body pause without losing its
    // promptness to stop.
    bool WaitTerminated(std::chrono::milliseconds timeout);
    // For Execute(): runs fn on the main thread and waits for it.
    static void Synchronize(std::function<void()> fn) { quellix::mainthread::synchronize(std::move(fn)); }

    int ReturnValue = 0;

private:
    void run();
    bool waitFinished(std::chrono::steady_clock::time_point until);

    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> started_{false};
    std::exception_ptr fatal_;
    mutable std::mutex mutex_;         // guards thread_ joining, fatal_, the pause below
    std::condition_variable changed_;  // Terminate() and the end of the body
};
