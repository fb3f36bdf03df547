#pragma once

#include <QObject>
#include <QPointer>

class CompanionManager;
class OverlayWindowManager;

// The weak bridge to the companion and its overlay windows that the application delegate hands
// to the pill and the dictation session, so that none of them keeps the companion alive.
class OverlayWindowController : public QObject
{
    Q_OBJECT

public:
    explicit OverlayWindowController(QObject *parent = nullptr);

    QPointer<CompanionManager> pindleCompanion;
    // Set at launch; read by nothing.
    QPointer<OverlayWindowManager> pindleOverlayManager;

    // The pill came on screen.
    void startFollow();
    // The pill is going away: the companion forgets it and any element it was pointing at.
    void stopFollow();
};
