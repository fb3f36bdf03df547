#include "platform/LastForeignApplication.h"

#include <QCoreApplication>

LastForeignApplication::LastForeignApplication(FrontmostApplication &source, qint64 ownPid, QObject *parent)
    : QObject(parent)
    , m_ownPid(ownPid ? ownPid : QCoreApplication::applicationPid())
{
    see(source.frontmost());
    connect(&source, &FrontmostApplication::activated, this, [this](const FrontmostApplication::App &app) { see(app); });
}

void LastForeignApplication::see(const std::optional<FrontmostApplication::App> &app)
{
    if (app && app->pid != m_ownPid)
        m_last = app;
}
