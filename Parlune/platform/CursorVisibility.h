#pragma once

#include <QObject>

// Hides the system mouse pointer (while dictating) and shows it again.
class CursorVisibility : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void hide() = 0;
    virtual void unhide() = 0;
};
