#pragma once

#include <QObject>

// Screenshots of the display under the mouse.
class ScreenCapture : public QObject
{
    Q_OBJECT

public:
    explicit ScreenCapture(QObject *parent = nullptr);
};
