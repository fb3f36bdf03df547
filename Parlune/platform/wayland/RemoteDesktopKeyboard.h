#pragma once

#include "platform/wayland/PortalRequest.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>

#include <QCoro/QCoroTask>

// Keys typed through the desktop's remote-control portal (org.freedesktop.portal.RemoteDesktop),
// for compositors without a virtual keyboard (GNOME). The desktop asks the user once; the portal's
// restore token, kept in the user defaults, lets later launches start without asking again.
class RemoteDesktopKeyboard : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,
        Starting,
        Ready,
        Declined,    // the user said no in the desktop's dialog
        Failed,      // the desktop's portal answered with an error
        Unavailable, // the desktop has no remote-control portal
    };

    // The user defaults key of the restore token.
    static inline const QString restoreTokenKey = QStringLiteral("remoteDesktopRestoreToken");

    explicit RemoteDesktopKeyboard(QDBusConnection bus, QString portalService = DesktopPortal::service,
                                   QObject *parent = nullptr);

    State state() const { return m_state; }
    QString error() const { return m_error; }

    // Opens a keyboard session: with a kept restore token the desktop asks nothing; otherwise it
    // shows its dialog. True once keys can be typed.
    QCoro::Task<bool> start();
    // Presses `keys` (evdev codes) in order and releases them in reverse; false unless Ready.
    bool pressChord(const QList<int> &keys);

Q_SIGNALS:
    void stateChanged();

private Q_SLOTS:
    void onSessionClosed();

private:
    void setState(State state, const QString &error = {});
    void unavailable();
    void refused(const PortalResponse &response);
    // Keeps the token of a granted Start; false when the desktop gave no keyboard.
    bool takeStart(const PortalResponse &started);
    static QString sessionInterface();
    static QString closedSignal();
    void sendKey(int key, bool down);

    QDBusConnection m_bus;
    QString m_service;
    QString m_session;
    State m_state = State::Idle;
    QString m_error;
};
