#pragma once

#include "platform/DesktopDialogParent.h"
#include "platform/wayland/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QList>
#include <QObject>

#include <optional>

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
        Waiting, // the desktop offers the portal; its dialog is asked for from Parlune's permissions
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
    // Releases, each call awaited, every key still down: a paste cut short by the quit leaves
    // nothing held on the desktop.
    ~RemoteDesktopKeyboard() override;

    State state() const { return m_state; }
    QString error() const { return m_error; }

    // Opens a keyboard session: with a kept restore token the desktop asks nothing; otherwise it
    // shows its dialog, over `from` (the window the user asked from, which steps aside until the
    // answer). True once keys can be typed.
    QCoro::Task<bool> start(DesktopDialogParent from = {});
    // Whether a restore token of an earlier yes is kept: a start then shows no dialog.
    static bool hasRestoreToken();
    // Finds whether the desktop offers the portal, and waits (Waiting) for start() without asking.
    QCoro::Task<void> awaitConsent();
    // Presses `keys` (evdev codes): all but the last are modifiers, the last is typed while they
    // are down. False unless Ready. Where the desktop's own portal backend (the one the portal uses
    // for this desktop's remote control) holds the session, the chord's presses and releases go to
    // it at once, in order: it hands them to the compositor in the order they came. Otherwise they
    // go through the portal, which handles its calls concurrently and may hand the desktop calls
    // sent together in another order: the modifiers go down, together, before anything else is
    // sent; the last key's press and release go together, never a round trip apart (a key held
    // down that long would repeat); once both are answered the last key is released once more (it
    // may have been handed over as a release, then a press) and the modifiers go up. A call that
    // fails drops the rest of the chord and releases every key pressed; a backend that turns every
    // key of a chord away is not asked again, and the chord goes through the portal.
    bool pressChord(const QList<int> &keys);
    // No key sent and none waiting to be.
    bool isIdle() const { return m_chords.isEmpty() && m_steps.isEmpty() && m_unanswered == 0; }
    // The portal backend the keys go to in order ("" through the portal).
    QString backend() const { return m_backend; }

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
    struct KeyCall {
        int key = 0;
        bool down = false;
        bool last = false; // the chord's last call: its keys are done with
    };
    // Calls sent together; the next step goes once all of them are answered.
    using Step = QList<KeyCall>;
    QDBusMessage keyCall(const KeyCall &call) const;
    // Asks the portal backend that xdg-desktop-portal uses for this desktop's remote control
    // whether it holds the session (its object at the session's path); if so, the keys go to it
    // from then on.
    QCoro::Task<void> findBackend();
    // The steps of a chord, for the road the keys take.
    QList<Step> stepsOf(const QList<int> &keys) const;
    void sendNext();
    void keyAnswered(const QDBusMessage &reply);
    // The steps left become one: the release of every key pressed since the chord began, the last
    // pressed first.
    void releaseAll();

    QDBusConnection m_bus;
    QString m_service;
    QString m_session;
    State m_state = State::Idle;
    QString m_error;
    QString m_backend;
    // Chords waiting for the one under way, and the steps left of that one.
    QList<QList<int>> m_chords;
    QList<int> m_chord;
    // The chord under way goes to the backend (found before it began), not through the portal.
    bool m_chordByBackend = false;
    QList<Step> m_steps;
    // Keys whose press went out since the chord began, in pressing order. A press that failed may
    // still have reached the desktop, and a release of a key that is up does nothing.
    QList<int> m_pressed;
    int m_unanswered = 0;
    int m_typedCalls = 0;     // calls of the step under way the desktop took
    bool m_failed = false;    // a call of the step under way failed
    bool m_chordEnds = false; // the step under way releases the chord's keys
    bool m_chordBegins = false; // the step under way is the chord's first
    QList<QDBusPendingCall> m_inFlight;
    // Answers to key calls of an earlier session are not this session's.
    quint64 m_generation = 0;
};
