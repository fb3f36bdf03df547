#pragma once

#include "platform/KeyboardHold.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

class CarriedKeyFilter;
class PillWindowController;
class QQuickWindow;

// The keys belong to the pill from the press of its hot key on: what the user types before the
// pill's field has the focus (a loaded machine takes seconds to show it) is held back from the
// program beneath and typed into the field, in order, once it has the focus, however long that
// takes. A pill that hides first drops what was held.
class PillTypeAhead : public QObject
{
    Q_OBJECT

public:
    PillTypeAhead(KeyboardHold *hold, PillWindowController *pill, QObject *parent = nullptr);
    ~PillTypeAhead() override;

    // Called just before the pill is shown, or brought to the front, by its key.
    void begin();
    // The key was pressed but does not open the pill (it hides it).
    void notOpening();

private:
    // `windowWillDo`: hand over to the active window even when no text field has the focus.
    void handOverWhenReady(bool windowWillDo);
    void stop();

    // In front: shown and active, as far as is known.
    bool inFront() const;

    QPointer<KeyboardHold> m_hold;
    QPointer<QQuickWindow> m_window;
    QPointer<CarriedKeyFilter> m_carriedKeys;
    // The pill went while it had the focus and the toolkit has not said since whether it has
    // it: its word that the window is active does not count until it does, or the window system
    // says the focus arrived.
    bool m_activeUnknown = false;
    QList<QMetaObject::Connection> m_watch;
    // How long the pill stands in front with no text field focused before its window takes the keys.
    static constexpr int settleMs = 500;
    QTimer m_settle;
};
