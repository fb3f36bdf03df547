#pragma once

#include <QObject>

// Whether Parlune may read other applications' focused element and window text.
class AccessibilityTrust : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isTrusted() const = 0;
    // What the launch runs when access is missing: says how to grant it, changes nothing, and
    // returns whether the process is trusted.
    virtual bool promptIfNeeded() = 0;
    // Grants access; only for a button the user pressed to ask for it (onboarding, permissions).
    // Returns whether the process is trusted already; where the grant takes a moment,
    // trustChanged tells when it has.
    virtual bool requestAccess() = 0;

Q_SIGNALS:
    // The desktop turned accessibility on or off, as far as it tells.
    void trustChanged();
};
