#pragma once

#include "platform/KeyboardHold.h"

#include <QMetaObject>
#include <QPointer>

class PillWindowController;
class QQuickWindow;

// The keys belong to the pill from the press of its hot key on: what the user types before the
// pill's field has the focus (a loaded machine takes a while to show it) is held back from the
// program beneath and typed into the field once it has the focus. A pill that hides first, or
// that is not in front when the hold runs out, drops what was held.
class PillTypeAhead : public QObject
{
    Q_OBJECT

public:
    PillTypeAhead(KeyboardHold *hold, PillWindowController *pill, QObject *parent = nullptr);
    ~PillTypeAhead() override;

    // Called just before the pill is shown by its key.
    void begin();
    // The key was pressed but does not open the pill (it hides it).
    void notOpening();

private:
    // `windowWillDo`: hand over to the active window even when no text field has the focus.
    void handOverWhenReady(bool windowWillDo);
    void stop();

    QPointer<KeyboardHold> m_hold;
    QPointer<QQuickWindow> m_window;
    QList<QMetaObject::Connection> m_watch;
};
