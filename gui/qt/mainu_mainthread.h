// Joins the main-thread call facility to Qt's event loop: calls that other
// threads hand to the main thread run from the event loop, soon after they are
// queued, instead of only while the main thread waits for a thread to end.
#pragma once

namespace quellix {

// Adopts the calling thread (the one running the QApplication) as the main
// thread and installs the wake hook for as long as it lives. Create it right
// after the QApplication and let it go before the application does.
class MainThreadBridge {
public:
    MainThreadBridge();
    ~MainThreadBridge();
    MainThreadBridge(const MainThreadBridge&) = delete;
    MainThreadBridge& operator=(const MainThreadBridge&) = delete;
};

}  // namespace quellix
