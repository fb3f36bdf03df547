#pragma once

#include "platform/PointerSource.h"

class QSocketNotifier;
struct _XDisplay;

// The pointer of the X display: XInput2 raw motion (XI 2.2) and motion selected on the root
// window of a connection of its own, read through a socket notifier; the position is asked of
// the server when someone wants it. Raw motion wakes followers without any polling; while the
// reports are held the notifier is off and the events wait in the socket for the next collect.
class XInputPointerSource final : public PointerSource
{
    Q_OBJECT

public:
    explicit XInputPointerSource(QObject *parent = nullptr);
    ~XInputPointerSource() override;

    bool isConnected() const { return m_display != nullptr; }
    // Xwayland hears the pointer only over X windows.
    bool seesWholeDesktop() const override;
    QPoint position() const override;
    void holdReports(bool held) override;
    void collectReports() override;

private:
    void readEvents();

    struct _XDisplay *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    int m_xiOpcode = 0;
};
