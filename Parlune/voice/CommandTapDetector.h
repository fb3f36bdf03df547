#pragma once

#include <QObject>

// Watches the left Command key for solo taps.
class CommandTapDetector : public QObject
{
    Q_OBJECT

public:
    explicit CommandTapDetector(double tapWindowSeconds, QObject *parent = nullptr);

    void install();
    void uninstall();
    bool isInstalled() const { return m_installed; }
    double tapWindow() const { return m_tapWindow; }

private:
    double m_tapWindow;
    bool m_installed = false;
};
