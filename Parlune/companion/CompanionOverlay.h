#pragma once

#include <QList>

class CompanionManager;
class QScreen;

// A set of overlay windows that draw one companion, one per screen (the windows themselves are
// views; the companion's own logic only shows and hides them).
class CompanionOverlay
{
public:
    virtual ~CompanionOverlay() = default;

    // False until the first showing; the owner may set it back so that the next showing counts
    // as a first appearance.
    bool hasShownOverlayBefore = false;

    // Replaces every overlay with one per given screen drawing `companion`.
    virtual void showOverlay(const QList<QScreen *> &screens, CompanionManager *companion) = 0;
    // Removes every overlay at once.
    virtual void hideOverlay() = 0;
    // Fades every overlay out over `seconds`, then removes it.
    virtual void fadeOutAndHideOverlay(double seconds) = 0;
};
