/*
 * Checks a thread class that starts suspended, stops on request and is joined by waiting, and the
 * functions that let other threads run calls on the main thread. Worker runs a callable, and the
 * number it returns is what WaitFor hands back. Several bodies pause for an hour in
 * WaitTerminated, so they end in time only if Terminate wakes them. The MainThread tests call
 * adopt first, which makes the test's own thread the main one. Calls from other threads then run
 * there while it waits for a worker or drains the queue.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

using namespace std::chrono_literals;
namespace mainthread = quellix::mainthread;

namespace {

// A thread whose body is a callable; it ends itself in its own destructor,
// as a derived class must.
class Worker : public TThread {
public:
    // The base is built before body_, so it has to be created suspended. A thread that started at
    // once could reach Execute before body_ exists.
    explicit Worker(std::function<int(Worker&)> body) : TThread(true), body_(std::move(body)) {}
    ~Worker() override {
        // The request comes first, or WaitFor could sit out a pause of an hour. Both run while
        // body_ still exists, as the running thread is using it.
        Terminate();
        WaitFor();
    }
    using TThread::WaitTerminated;

protected:
    void Execute() override { ReturnValue = body_(*this); }

private:
    std::function<int(Worker&)> body_;
};

TEST(Thread, CreatedSuspendedRunsOnlyAfterStart) {
    std::atomic<bool> ran{false};
    Worker w([&](Worker&) {
        ran = true;
        return 7;
    });
    EXPECT_FALSE(ran);
    // The result is 0 and not 7, as the body has not set ReturnValue yet.
    EXPECT_EQ(w.WaitFor(), 0);  // never started: returns at once
    w.Start();
    w.Start();  // a second start changes nothing
    EXPECT_EQ(w.WaitFor(), 7);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(w.Finished());
    EXPECT_EQ(w.WaitFor(), 7);  // waiting again returns at once
}

TEST(Thread, UnsupportedModesAreRefused) {
    struct Eager : TThread {
        Eager() : TThread(false) {}
        void Execute() override {}
    };
    EXPECT_THROW(Eager{}, std::invalid_argument);
    Worker w([](Worker&) { return 0; });
    EXPECT_NO_THROW(w.SetFreeOnTerminate(false));
    EXPECT_THROW(w.SetFreeOnTerminate(true), std::logic_error);
    EXPECT_FALSE(w.FreeOnTerminate());
}

TEST(Thread, TerminateCutsAPauseShort) {
    // The body pauses for far longer than the test may take; only the
    // terminate request can end it.
    Worker w([](Worker& self) { return self.WaitTerminated(1h) ? 1 : 0; });
    w.Start();
    const auto start = std::chrono::steady_clock::now();
    w.Terminate();
    EXPECT_EQ(w.WaitFor(), 1);
    // The limit is wide enough for a slow machine and still far below the hour the pause would
    // last.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(Thread, PauseEndsByItselfWithoutTerminate) {
    Worker w([](Worker& self) { return self.WaitTerminated(5ms) ? 1 : 2; });
    w.Start();
    EXPECT_EQ(w.WaitFor(), 2);
}

TEST(Thread, WaitingWithALimit) {
    Worker w([](Worker& self) { return self.WaitTerminated(1h) ? 4 : 0; });
    EXPECT_TRUE(w.TryWaitFor(1ms));  // never started: nothing to wait for
    w.Start();
    EXPECT_FALSE(w.TryWaitFor(10ms));
    EXPECT_FALSE(w.Finished());
    w.Terminate();
    // Adding the largest millisecond count to the present time would overflow, so this value has
    // to work as a wait without limit.
    EXPECT_TRUE(w.TryWaitFor(std::chrono::milliseconds::max()));
    EXPECT_EQ(w.WaitFor(), 4);
}

TEST(Thread, DestroyingARunningThreadStopsAndJoinsIt) {
    // Declared outside the block because the body writes it while the Worker is being destroyed at
    // the block's end.
    std::atomic<bool> ended{false};
    {
        Worker w([&](Worker& self) {
            while (!self.WaitTerminated(1h)) {}
            ended = true;
            return 0;
        });
        w.Start();
    }
    EXPECT_TRUE(ended);
}

TEST(Thread, AnExceptionInTheBodyIsKept) {
    Worker w([](Worker&) -> int { throw std::runtime_error("body failed"); });
    w.Start();
    // WaitFor returns normally after a failed body. The exception is only stored, and the caller
    // has to ask for it.
    w.WaitFor();
    ASSERT_TRUE(w.FatalException());
    EXPECT_THROW(std::rethrow_exception(w.FatalException()), std::runtime_error);
}

TEST(Thread, WaitingForItselfIsRefused) {
    std::atomic<bool> refused{false};
    Worker w([&](Worker& self) {
        try {
            // A thread that waited for its own end would never reach it, so the call must throw
            // instead of blocking.
            self.WaitFor();
        } catch (const std::logic_error&) {
            refused = true;
        }
        return 0;
    });
    w.Start();
    w.WaitFor();
    EXPECT_TRUE(refused);
}

TEST(Thread, TwoThreadsMayWaitAtOnce) {
    Worker w([](Worker& self) { return self.WaitTerminated(1h) ? 3 : 0; });
    w.Start();
    auto other = std::async(std::launch::async, [&] { return w.WaitFor(); });
    w.Terminate();
    EXPECT_EQ(w.WaitFor(), 3);
    EXPECT_EQ(other.get(), 3);
}

TEST(MainThread, WaitForOnTheMainThreadServesSynchronizedCalls) {
    mainthread::adopt();
    std::atomic<bool> ranOnMain{false};
    Worker w([&](Worker&) {
        // Without serving, this would wait for ever on the main thread that
        // is itself waiting for this thread.
        mainthread::synchronize([&] { ranOnMain = mainthread::isMain(); });
        return 1;
    });
    w.Start();
    EXPECT_EQ(w.WaitFor(), 1);
    EXPECT_TRUE(ranOnMain);
}

TEST(MainThread, WaitingWithALimitServesCallsToo) {
    mainthread::adopt();
    std::atomic<int> calls{0};
    Worker w([&](Worker& self) {
        mainthread::synchronize([&] { ++calls; });
        self.WaitTerminated(1h);
        mainthread::synchronize([&] { ++calls; });
        return 0;
    });
    w.Start();
    while (calls.load() == 0) ASSERT_FALSE(w.TryWaitFor(5ms));
    w.Terminate();
    // The body makes its second synchronized call only after Terminate, so this wait has to serve
    // it before the thread can end.
    EXPECT_TRUE(w.TryWaitFor(std::chrono::milliseconds::max()));
    EXPECT_EQ(calls.load(), 2);
}

TEST(MainThread, OnTheMainThreadACallRunsAtOnce) {
    mainthread::adopt();
    bool ran = false;
    // No one drains the queue here, so a call that was queued would never return.
    mainthread::synchronize([&] { ran = mainthread::isMain(); });
    EXPECT_TRUE(ran);
}

TEST(MainThread, WakeHookLetsAnEventLoopDrain) {
    mainthread::adopt();
    std::mutex m;
    std::condition_variable cv;
    int wakes = 0;
    mainthread::setWakeHook([&] {
        std::lock_guard lock(m);
        ++wakes;
        cv.notify_all();
    });
    auto caller = std::async(std::launch::async, [] {
        bool onMain = false;
        mainthread::synchronize([&] { onMain = mainthread::isMain(); });
        return onMain;
    });
    {
        // The main thread's "event loop": sleeps until woken, then drains.
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return wakes > 0; }));
    }
    // The block above has released m by now, so a wake hook called during the drain could take it
    // without deadlock.
    mainthread::drain();
    EXPECT_TRUE(caller.get());
    EXPECT_EQ(wakes, 1);
    // The hook refers to m, cv and wakes on this stack, so it must be removed before they go.
    mainthread::setWakeHook({});
}

TEST(MainThread, AnExceptionReachesTheCaller) {
    mainthread::adopt();
    std::atomic<bool> caught{false};
    Worker w([&](Worker&) {
        try {
            // Thrown on the main thread while WaitFor serves the call, then carried back to the
            // worker that asked for it.
            mainthread::synchronize([] { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
        return 0;
    });
    w.Start();
    w.WaitFor();
    EXPECT_TRUE(caught);
}

TEST(MainThread, OtherThreadsAreNotMain) {
    mainthread::adopt();
    EXPECT_TRUE(mainthread::isMain());
    // The async policy forces a new thread. A deferred call would run inside get on the main
    // thread and return true.
    EXPECT_FALSE(std::async(std::launch::async, [] { return mainthread::isMain(); }).get());
}

}  // namespace
