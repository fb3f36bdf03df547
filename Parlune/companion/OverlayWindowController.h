#pragma once

#include <QObject>
#include <QPointer>

class CompanionManager;
class OverlayWindowManager;

// The weak bridge to the companion and its overlay windows that the application delegate hands
// to the pill and the dictation session.
class OverlayWindowController : public QObject
{
    Q_OBJECT

public:
    explicit OverlayWindowController(QObject *parent = nullptr);

    QPointer<CompanionManager> pindleCompanion;
    QPointer<OverlayWindowManager> pindleOverlayManager;

    // The pill came on screen.
    void startFollow();
    // The pill is going away: the companion forgets it and any element it was pointing at.
    void stopFollow();
};
