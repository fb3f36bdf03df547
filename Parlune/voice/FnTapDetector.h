#pragma once

#include <QObject>

// Watches one modifier key system-wide for taps and holds.
class FnTapDetector : public QObject
{
    Q_OBJECT

public:
    explicit FnTapDetector(QObject *parent = nullptr);

    void install();
    void uninstall();
    bool isInstalled() const { return m_installed; }

private:
    bool m_installed = false;
};
