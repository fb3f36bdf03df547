#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <thread>

struct _XDisplay;

// The thread a Wayland session's keyboard hold runs on, which the GUI thread never delays, with
// the X connection of its own and the invisible window on it that takes the keys. The hold guards
// the display with its own lock; this only starts, wakes and stops the thread, and owns the
// connection and the window until closeWindow().
class KeyboardHoldThread
{
public:
    KeyboardHoldThread() = default;
    KeyboardHoldThread(const KeyboardHoldThread &) = delete;
    KeyboardHoldThread &operator=(const KeyboardHoldThread &) = delete;
    // Stops the thread and closes what is still open.
    ~KeyboardHoldThread();

    void start(std::function<void()> run);
    // Asks the thread to stop and waits for it to end.
    void stop();
    // Whether the thread is asked to stop, or its X connection broke.
    bool isStopping() const { return m_stop; }
    // Ends the thread's wait on wakeFd().
    void wake();
    int wakeFd() const { return m_wakeFd; }
    // Clears the wakes, once wakeFd() is readable.
    void takeWakes();

    // A new X connection with a window on it, not mapped yet, that a desktop knows as Parlune's
    // stand-in for the keys: it selects `eventMask` and is mapped minimized when `minimized`.
    // Null, with `whyNot` said, when there is no display; the window and the connection are the
    // caller's until it hands them over with keep().
    _XDisplay *createWindow(long eventMask, bool minimized, quint64 *window, QString *whyNot);
    // Holds the connection and its window from now on; the caller holds the lock of the display.
    void keep(_XDisplay *display, quint64 window);
    _XDisplay *display() const { return m_display; }
    // The window; 0 until it is kept.
    quint64 window() const { return m_window; }
    // Destroys the window and closes the connection.
    void closeWindow();

    // Sets `property` of `window` to the atoms `names`.
    static void setAtoms(_XDisplay *display, quint64 window, const char *property, std::initializer_list<const char *> names);
    // The milliseconds from now until `at`, none once it has passed: a wait's time limit.
    static int msUntil(std::chrono::steady_clock::time_point at);

private:
    std::thread m_thread;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop = false;
    _XDisplay *m_display = nullptr;
    std::atomic<quint64> m_window = 0;
};
