#pragma once

#include <QHash>
#include <QObject>

// Makes a held Space, Return or Enter press a window's buttons once, as the desktop's own buttons
// do. X repeats a held key as release-and-press pairs; Qt marks a pair as a repeat only when the
// press is already queued as it reads the release, which a busy machine often misses, and Qt
// Quick's buttons click on every release the repeats bring. A hold is one press and one release:
// the first release that reaches the window ends it, and every later event of the same hold (a
// marked repeat, or a press stamped with the time of the release before it) is dropped.
class HeldKeyFilter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Hold {
        bool released = false;   // this hold's release has gone through
        quint64 lastRelease = 0; // X time of the last release of the key
    };
    QHash<int, Hold> m_holds;
};
