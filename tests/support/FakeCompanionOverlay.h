#pragma once

#include "companion/CompanionOverlay.h"

#include <QStringList>

#include <memory>

// Records how the companion shows and hides its own overlay; the calls outlive the overlay.
struct FakeCompanionOverlay final : CompanionOverlay {
    std::shared_ptr<QStringList> calls;

    explicit FakeCompanionOverlay(std::shared_ptr<QStringList> calls)
        : calls(std::move(calls))
    {
    }
    void showOverlay(const QList<QScreen *> &screens, CompanionManager *) override
    {
        *calls << QStringLiteral("show %1%2").arg(screens.size()).arg(hasShownOverlayBefore ? " again" : "");
        hasShownOverlayBefore = true;
    }
    void hideOverlay() override { *calls << QStringLiteral("hide"); }
    void fadeOutAndHideOverlay(double seconds) override { *calls << QStringLiteral("fade %1").arg(seconds); }
};
