#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

// The desktop portal's way of answering: a method returns the path of a Request object at once,
// and the answer comes later as that object's Response signal (after the user answered the
// desktop's dialog, if it shows one).
struct PortalResponse {
    // 0 the request was granted, 1 the user declined it, 2 anything else; a failed call is 2.
    uint response = 2;
    QVariantMap results;
    // The D-Bus error of a call that failed outright ("" otherwise).
    QString error;

    bool granted() const { return response == 0 && error.isEmpty(); }
    bool declined() const { return response == 1 && error.isEmpty(); }
};

namespace DesktopPortal {
inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

// A fresh handle_token / session_handle_token value.
QString newToken();
// Where the portal puts a request or session object of this connection made with `token`:
// `kind` is "request" or "session".
QString objectPath(const QDBusConnection &bus, const QString &kind, const QString &token);

// Calls `method` of `interface` with `arguments` followed by `options` (every portal method ends
// with its options), a handle_token added, and waits for the Response.
QCoro::Task<PortalResponse> request(QDBusConnection bus, QString portalService, QString interface, QString method,
                                    QVariantList arguments, QVariantMap options);

// The interface's "version" property; 0 when the portal does not offer the interface.
QCoro::Task<uint> interfaceVersion(QDBusConnection bus, QString portalService, QString interface);

// What registerApp() came to.
enum class Registration { Registered, NotOffered, Refused };
// Tells the portal the app id of this connection's program (xdg-desktop-portal 1.19 and later),
// which it otherwise reads from the systemd scope a menu start puts the program in: a terminal
// start then gets the same consents, keys and restore tokens. Only a connection that has made
// no portal call yet can register; waits for the answer, at most `timeoutMs`.
Registration registerApp(QDBusConnection bus, const QString &appId, QString *error = nullptr,
                         const QString &portalService = service, int timeoutMs = 3000);
} // namespace DesktopPortal
