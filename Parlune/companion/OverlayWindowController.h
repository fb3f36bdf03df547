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

    // The pill is no longer visible: the companion stops following it.
    void stopFollow();
};
