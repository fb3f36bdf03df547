#pragma once

#include "platform/FrontmostApplication.h"

#include <QObject>

#include <optional>

// The application the user last worked in that is not this process. Our panels take the keyboard
// focus on X11, so the application in front while one of them shows is ourselves; this remembers
// the one before.
class LastForeignApplication : public QObject
{
    Q_OBJECT

public:
    // `ownPid` 0: this process.
    explicit LastForeignApplication(FrontmostApplication &source, qint64 ownPid = 0, QObject *parent = nullptr);

    // None until some other application has been seen in front.
    std::optional<FrontmostApplication::App> last() const { return m_last; }

private:
    void see(const std::optional<FrontmostApplication::App> &app);

    qint64 m_ownPid;
    std::optional<FrontmostApplication::App> m_last;
};
