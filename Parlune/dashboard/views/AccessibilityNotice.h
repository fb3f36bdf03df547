#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AccessibilityTrust;

// The home tab's line while accessibility is off: what answers miss, beside the first run's Allow.
// Empty while it is on. Follows the desktop's switch.
class AccessibilityNotice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    // Reads the dashboard's trust service.
    explicit AccessibilityNotice(QObject *parent = nullptr);
    explicit AccessibilityNotice(AccessibilityTrust *trust, QObject *parent = nullptr);

    QString text() const;
    // Turns the accessibility bus on, as the first run's Allow does.
    Q_INVOKABLE void allow();

Q_SIGNALS:
    void textChanged();

private:
    QPointer<AccessibilityTrust> m_trust;
};
