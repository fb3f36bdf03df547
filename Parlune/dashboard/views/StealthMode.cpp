#include "dashboard/views/StealthMode.h"

#include "dashboard/DashboardServices.h"
#include "pill-ui/PillWindowController.h"
#include "platform/StealthSetting.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QWindow>

namespace StealthMode {

QList<Mode> allModes()
{
    return {Mode::Auto, Mode::AlwaysOn, Mode::AlwaysOff};
}

QString toString(Mode mode)
{
    switch (mode) {
    case Mode::Auto: return QStringLiteral("auto");
    case Mode::AlwaysOn: return QStringLiteral("alwaysOn");
    case Mode::AlwaysOff: return QStringLiteral("alwaysOff");
    }
    return {};
}

std::optional<Mode> fromString(const QString &raw)
{
    for (Mode mode : allModes()) {
        if (toString(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

Mode read(const UserDefaults &defaults)
{
    const std::optional<bool> stored = StealthSetting::stored(defaults);
    if (!stored)
        return Mode::Auto;
    return *stored ? Mode::AlwaysOn : Mode::AlwaysOff;
}

void write(UserDefaults &defaults, Mode mode)
{
    if (mode == Mode::Auto)
        defaults.remove(StealthSetting::defaultsKey);
    else
        defaults.setValue(StealthSetting::defaultsKey, mode == Mode::AlwaysOn);
}

void applyToWindow(Mode mode)
{
    const QList<QWindow *> windows = QGuiApplication::allWindows();
    const bool panelExists = std::any_of(windows.begin(), windows.end(), [](QWindow *window) {
        return window->objectName() == PillWindowController::panelIdentifier;
    });
    PillWindowController *pill = DashboardServices::shared().pill;
    if (!panelExists || !pill)
        return;
    pill->setStealth(mode != Mode::AlwaysOff);
}

} // namespace StealthMode
