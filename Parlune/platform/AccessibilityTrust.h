#pragma once

#include <QObject>

// Whether Parlune may read other applications' focused element and window text.
class AccessibilityTrust : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isTrusted() const = 0;
    // Asks for access when it is missing; returns whether the process is trusted afterwards.
    virtual bool promptIfNeeded() = 0;
};
