#pragma once

#include "platform/ClickSource.h"

#include <QByteArray>

class QSocketNotifier;
struct _XDisplay;

// Mouse button presses of the whole X display: XInput2 raw button presses selected on the root
// window of a connection of its own, read through a socket notifier. Raw events carry no
// position, so the position is the pointer's as Qt reports it (global, Qt's coordinates) when
// the press is read. Every button is reported with its logical number (after the pointer's button
// map, so a left-handed mapping reports its primary button as 1); the watchers pick the buttons
// they count. Without XInput2 the source stays silent.
//
// The connection announces XInput 2.2: the server withholds raw events from 2.0 clients while
// another client grabs the pointer, and a click on an open menu is just what a watcher wants.
class XInputClickSource final : public ClickSource
{
    Q_OBJECT

public:
    // `displayName` empty: the display of $DISPLAY, the one Qt uses.
    explicit XInputClickSource(QObject *parent = nullptr, const QByteArray &displayName = {});
    ~XInputClickSource() override;

    bool isConnected() const override { return m_display && !m_lost; }
    // Xwayland hears the pointer only over X windows.
    bool seesWholeDesktop() const override;

private:
    bool open(const QByteArray &displayName);
    void loadButtonMap();
    void readEvents();
    static void onIOErrorExit(struct _XDisplay *display, void *source);

    struct _XDisplay *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    int m_xiOpcode = 0;
    bool m_lost = false;
    QByteArray m_buttonMap; // physical button − 1 → logical button
};
