#pragma once

#include <QDBusConnection>
#include <QString>

// What a service on the session bus offers, asked before any of its methods is called (the desktop
// portal's interfaces, KWin's own screenshot service).
namespace DBusService {
// Whether `service` is on the bus and answers for `property` of `interface` at `objectPath`: it
// offers that interface. Blocks for at most two seconds.
bool answersProperty(const QDBusConnection &bus, const QString &service, const QString &objectPath, const QString &interface,
                     const QString &property);
} // namespace DBusService
