#pragma once

#include "platform/AccessibilityReader.h"
#include "platform/SerialQueue.h"

#include <QString>

// The accessibility tree over AT-SPI 2. libatspi is driven from one thread of its own with its
// own GLib main context, and every call has a time-out, so a hung application costs at most
// the time-out and never the GUI thread.
class AtspiAccessibilityReader final : public AccessibilityReader
{
public:
    AtspiAccessibilityReader();
    ~AtspiAccessibilityReader() override;

    QCoro::Task<void> withFocus(qint64 pid, Work work) override;

    // Role names as the prompts know them, from an AT-SPI role (AtspiRole) and its states.
    static QString axRole(int atspiRole, bool editable, bool multiLine);

    static constexpr int kCallTimeoutMs = 300;      // most calls
    static constexpr int kStartupTimeoutMs = 2000;  // an application's first answer
    static constexpr int kMaxFocusSearch = 4000;    // elements looked at for the focused one
    static constexpr int kMaxPendingTurns = 10000;  // announcements handled before a read
    static constexpr int kFocusAttempts = 3;        // reads of a program that showed no focus
    static constexpr int kAnnouncementWaitMs = 250; // for a program's news between them

private:
    void runOnThread(qint64 pid, const Work &work);

    SerialQueue m_queue;
    bool m_ready = false;
    bool m_broken = false; // libatspi failed to start and cannot be started again
};
