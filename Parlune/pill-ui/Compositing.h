#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Whether a compositing manager draws the desktop, for views with translucent or shaped windows:
// without one, what is transparent shows black, so they draw opaque and rectangular instead.
// Follows the shared window-stack watcher, so it changes when a compositor starts or stops.
class Compositing : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    explicit Compositing(QObject *parent = nullptr);

    bool active() const { return m_active; }

Q_SIGNALS:
    void activeChanged();

private:
    void refresh();

    bool m_active = false;
};
