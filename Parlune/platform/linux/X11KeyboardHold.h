#pragma once

#include "platform/KeyboardHold.h"

#include <QTimer>

class QSocketNotifier;
struct _XDisplay;

// The keyboard held through an active grab on the root window, on a connection of its own; key
// presses are read and kept as Qt would have delivered them (XLookupString's text).
class X11KeyboardHold final : public KeyboardHold
{
    Q_OBJECT

public:
    explicit X11KeyboardHold(QObject *parent = nullptr);
    ~X11KeyboardHold() override;

    bool begin() override;
    QList<Press> end() override;
    bool isHolding() const override { return m_holding; }

private:
    bool ensureOpen();
    // The grab itself; false while another client's grab (our own hot key's, until its key is
    // released) is in the way.
    bool tryGrab();
    void readEvents();
    void ungrab();

    struct _XDisplay *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_limit;
    QTimer m_retry;
    bool m_holding = false;
    bool m_grabbed = false;
    int m_lastStatus = 0;
    QList<Press> m_presses;
};
