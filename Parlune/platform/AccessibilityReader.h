#pragma once

#include "platform/AccessibleElement.h"

#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <functional>

// Reaches the accessibility tree of a running application. Every read happens on the reader's
// own thread, so an application that does not answer never holds up the caller.
class AccessibilityReader
{
public:
    struct Focus {
        bool found = false;                      // the application is on the accessibility bus
        AccessibleElement *focusedElement = nullptr; // may be null
        AccessibleElement *focusedWindow = nullptr;  // may be null
    };
    using Work = std::function<void(const Focus &)>;

    virtual ~AccessibilityReader() = default;

    // Runs `work` on the reader's thread with the focus of the application whose process is
    // `pid`; completes once it has run. The elements live only during the call.
    virtual QCoro::Task<void> withFocus(qint64 pid, Work work) = 0;
};
