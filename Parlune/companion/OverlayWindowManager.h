#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class CompanionManager;
class QScreen;

// Owner of the companion's per-screen overlay windows.
class OverlayWindowManager : public QObject
{
    Q_OBJECT

public:
    explicit OverlayWindowManager(QObject *parent = nullptr);

    // One overlay per given screen drawing the companion of `companion`.
    void showOverlay(const QList<QScreen *> &screens, CompanionManager *companion);
    int overlayCount() const { return m_screens.size(); }

private:
    QList<QPointer<QScreen>> m_screens;
    QPointer<CompanionManager> m_companion;
};
