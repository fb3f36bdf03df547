#pragma once

#include "platform/CarriedKeys.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QKeyEvent;

// Keeps a key carried into a window out of it (see CarriedKeys): a shortcut's key still held as
// the window it opened takes the keys would otherwise type its repeats into the window's field,
// and on GNOME go on doing so after it is let go. A press kept back goes to the window once the
// next event shows it typed, or once no other has come for a moment.
class CarriedKeyFilter : public QObject
{
    Q_OBJECT

public:
    explicit CarriedKeyFilter(QObject *parent = nullptr);
    ~CarriedKeyFilter() override;

    // Keys typed before the window had them were handed on to it (`typed`), and the display
    // server still holds down `stillDown` (X keycodes) from before them (with nothing typed: the
    // window's own key, still held).
    void handedOn(const std::vector<unsigned int> &stillDown, bool typed) { m_keys.handedOn(stillDown, typed); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deliverKept();

    CarriedKeys m_keys;
    std::unique_ptr<QKeyEvent> m_kept;
    QPointer<QObject> m_keptFor;
    QTimer m_settle;
    bool m_delivering = false;
    int m_dropped = 0; // presses dropped since the last one that went through
};
