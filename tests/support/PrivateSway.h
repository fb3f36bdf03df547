#pragma once

#include "support/PrivateWaylandDesktop.h"

// A headless sway (no GPU, no input devices) with Xwayland. Its key bindings' `parlune` lines
// reach the test through onParlune; the binding lines themselves are the ones a user writes.
class PrivateSway final : public PrivateWaylandDesktop
{
public:
    // `configLines` are added to the compositor's configuration (bindings, mostly). With
    // `debugLog`, its log (log("sway")) tells every command it ran and every rule it already had.
    explicit PrivateSway(const QStringList &configLines, bool debugLog = false);

    // Adds the compositor's command socket (SWAYSOCK), which sway gives the programs of its session.
    void addTo(QProcessEnvironment &environment) const override;
    // Runs a command of the compositor (`swaymsg` with `arguments`); true when it succeeded.
    bool command(const QStringList &arguments) const;
    // The compositor's command socket; empty while there is none.
    QString commandSocket() const;
};
