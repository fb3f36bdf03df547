#pragma once

#include <QString>

#include <optional>

// The application whose window is active.
class FrontmostApplication
{
public:
    struct App {
        QString name;             // for people, e.g. "Firefox"; may be empty
        QString bundleIdentifier; // stable identifier; may be empty
        qint64 pid = 0;           // 0 when unknown
        bool isDesktop = false;   // the active window is the desktop itself
    };

    virtual ~FrontmostApplication() = default;
    // Nothing when no window is active.
    virtual std::optional<App> frontmost() const = 0;
};
