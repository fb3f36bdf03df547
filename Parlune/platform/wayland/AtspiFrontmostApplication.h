#pragma once

#include "platform/wayland/WaylandFrontmostApplication.h"

#include <QDBusConnection>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

class QDBusMessage;

// The native windows of a Wayland session from the accessibility bus, for desktops whose
// compositor lists its windows to no one (GNOME, KWin): the application whose window the toolkit
// says was activated, and that window's title. The application's name, lower-cased as desktop
// files name applications, is its identifier, as the window class is on X11 and the application
// id on wlroots. Programs whose toolkit has accessibility off are not seen.
class AtspiFrontmostApplication final : public WaylandFrontmostApplication
{
    Q_OBJECT

public:
    // Finds the accessibility bus through `sessionBus`. Takes `xwayland` over.
    AtspiFrontmostApplication(FrontmostApplication *xwayland, const QDBusConnection &sessionBus, QObject *parent = nullptr);
    ~AtspiFrontmostApplication() override;

    // False when there is no accessibility bus to listen to; error() says why.
    bool isAvailable() const;
    QString error() const;
    // Programs whose toolkit keeps its accessibility off never show here.
    bool seesEveryWindow() const override { return false; }

    // Longest wait for one answer of an application or the bus.
    static constexpr int kCallTimeoutMs = 1000;

    // The identifier of an application the accessibility bus names `name`; `command` (the
    // process's own name) stands in for an application without a name.
    static QString identifierOf(const QString &name, const QString &command);

private Q_SLOTS:
    void windowEvent(const QDBusMessage &event);

private:
    static QCoro::Task<void> describe(QPointer<AtspiFrontmostApplication> self, QString service, QString path, quint64 generation);
    static QCoro::Task<void> findActiveWindow(QPointer<AtspiFrontmostApplication> self);

    QString m_connectionName;
    QDBusConnection m_bus;
    QString m_error;
    // Counts window events, so that an answer about an older one is dropped.
    quint64 m_generation = 0;
    // The active native window: its application's unique name on the bus and its object path.
    QString m_activeService, m_activePath;
};
