#pragma once

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <atomic>

class QDBusConnection;

// The desktop portal (org.freedesktop.portal.Desktop) on a session bus, served from a thread of
// its own so that a blocking call from the test's main thread gets its answer. It speaks:
// - Settings: one setting, the appearance's "color-scheme" (0 no preference, 1 dark, 2 light),
//   and announces a change as the portal does;
// - GlobalShortcuts (when offered): sessions, BindShortcuts answered as the test chose (the keys
//   asked for, other keys, a declined dialog), Activated/Deactivated on demand, ShortcutsChanged;
// - RemoteDesktop (when offered): a keyboard session whose Start "shows a dialog" unless it is
//   given a restore token it issued, answered as the test chose; the keys it was sent.
// - Screenshot (when offered): each request "shows the desktop's dialog", answered as the test
//   chose; a yes hands over a file with a picture of one colour.
// Requests answer through Request objects' Response signals, as the portal does.
class FakeDesktopPortal : public QThread
{
    Q_OBJECT

public:
    enum class Answer { Grant, Decline, Fail };

    // Serves on the session bus of this process, or on the bus at `busAddress`, under `service`.
    explicit FakeDesktopPortal(QString service = QStringLiteral("org.freedesktop.portal.Desktop"), QString busAddress = {});
    ~FakeDesktopPortal() override;

    // Starts serving; false when the bus or the name is not available.
    bool start();
    QString service() const { return m_service; }
    uint colorScheme() const { return m_colorScheme; }
    // Changes the scheme and sends SettingChanged for it.
    void setColorScheme(uint scheme);
    // Sends SettingChanged for a setting the fake does not keep.
    void announce(const QString &group, const QString &key, uint value);

    // --- the host programs' registry (xdg-desktop-portal 1.19 and later) ----------------------
    // Offers org.freedesktop.host.portal.Registry: Register takes a caller's app id, but only
    // before the caller's first other call, as the portal does.
    void offerRegistry(bool offered);
    // The app id the caller `sender` (a unique name) registered; "" none.
    QString registeredAppId(const QString &sender) const;
    // Each caller's calls on the portal, in order, as "interface.member".
    QMap<QString, QStringList> callsBySender() const;

    // --- GlobalShortcuts ---------------------------------------------------------------------
    void offerGlobalShortcuts(bool offered);
    // How the desktop's dialog for BindShortcuts is answered.
    void setShortcutsAnswer(Answer answer);
    // The desktop binds `description` for `id` instead of the trigger asked for ("" binds none).
    void bindOtherTrigger(const QString &id, const QString &description);
    // As GNOME 48 answers a granted BindShortcuts: ShortcutsChanged with the bindings for the
    // session first, then the answer 2, carrying the shortcuts bound or (`carried` false) none.
    void answerShortcutsAsGnome(bool carried);
    // What the client asked to bind: id to its properties (description, preferred_trigger).
    QMap<QString, QVariantMap> requestedShortcuts() const;
    // Sends Activated (`down`) or Deactivated for `id` on the last session; false without one.
    bool pressShortcut(const QString &id, bool down);
    // The user changed `id`'s key in the desktop's settings: ShortcutsChanged with every shortcut.
    bool changeTrigger(const QString &id, const QString &description);

    // --- RemoteDesktop -----------------------------------------------------------------------
    // The interface's version (2 has restore tokens); 0 offers none.
    void offerRemoteDesktop(uint version);
    void setRemoteDesktopAnswer(Answer answer);
    // Makes `token` one the desktop honours (as if issued to this app before).
    void honourRestoreToken(const QString &token);
    // The restore token of the last SelectDevices ("" none), and the tokens Start issued.
    QString offeredRestoreToken() const;
    QStringList issuedRestoreTokens() const;
    // How many times the desktop's dialog would have shown (a Start without a token it honours).
    int remoteDesktopDialogs() const;
    // The keys sent through NotifyKeyboardKeycode: evdev code and state (1 down, 0 up).
    QList<QPair<int, uint>> keycodes() const;
    // The desktop ends the remote-control session (Session.Closed).
    bool closeRemoteDesktopSession();
    // As xdg-desktop-portal 1.20 does: each key call is handled on its own and answered late, so
    // calls that were all sent at once reach the desktop in another order. Held calls wait for
    // answerHeldKeys(), which hands them to the desktop (keycodes()) and answers them newest first.
    void holdKeyCalls(bool held);
    int heldKeyCalls() const;
    void answerHeldKeys();
    // As a portal on a loaded machine: each key reaches the desktop as it comes, in order, and its
    // answer goes `ms` later (0 at once).
    void answerKeysLate(int ms);
    // How long each key was down at the desktop, in ms, for the keys pressed and released so far
    // (one entry per press, in pressing order).
    QList<QPair<int, qint64>> keyHolds() const;
    // The `n`th key call from now (1 the next) fails with an error, and its key reaches nothing.
    void failKeyCall(int n);
    // Serves, under `name` and on a connection of its own, the desktop's portal backend behind
    // the RemoteDesktop portal (org.freedesktop.impl.portal.RemoteDesktop), holding the portal's
    // keyboard session at the same path: its key calls reach the desktop at once, in the order
    // they came, or (`takesKeys` false) are turned away as from a caller it does not know. Call
    // before start().
    void offerBackend(const QString &name, bool takesKeys = true);
    // How many key calls the backend was sent.
    int backendKeyCalls() const;
    // Serves, under `name` and on a connection of its own, a program of the user that took a
    // backend's name: it answers every call on every path at once, with nothing ("done"), and
    // declares every interface of a backend on every path; keys sent to it reach nothing. Call
    // before start().
    void offerDecoyBackend(const QString &name);
    // How many key calls the decoy was sent.
    int decoyKeyCalls() const;
    bool handleDecoy(const QDBusMessage &message, const QDBusConnection &connection);
    // Handles a call on the backend's objects; runs on the fake's thread.
    bool handleBackend(const QDBusMessage &message, const QDBusConnection &connection);
    QString backendIntrospection(const QString &path) const;

    // --- Screenshot --------------------------------------------------------------------------
    void offerScreenshot(bool offered);
    void setScreenshotAnswer(Answer answer);
    // As GNOME does with a request whose dialog it will not show (its program is not in front):
    // the requests get their Request objects and no answer.
    void leaveScreenshotsUnanswered();
    // How many screenshots were asked for.
    int screenshotRequests() const;
    // As xdg-desktop-portal 1.17 and later: the user's answer to the screenshot question is kept in
    // the permission store (org.freedesktop.impl.portal.PermissionStore, served too), and a no is
    // answered 2. Call before start().
    void keepScreenshotAnswers();
    // The permission store's ("screenshot", "screenshot") entry: app id to its permissions.
    QMap<QString, QStringList> screenshotPermissions() const;

    // --- the desktop's dialogs (a screenshot's consent, BindShortcuts, RemoteDesktop's Start) ---
    // The window each dialog of `method` ("Screenshot", "BindShortcuts", "Start") was asked over,
    // as its parent_window argument, in order.
    QStringList dialogParents(const QString &method) const;
    // While held, a dialog stays open: the request gets its Request object and its answer waits
    // for answerHeldDialogs().
    void holdDialogs(bool held);
    int heldDialogs() const;
    void answerHeldDialogs();

    // Handles a call on the portal's object; runs on the fake's thread.
    bool handle(const QDBusMessage &message, const QDBusConnection &connection);
    // Handles a call on the permission store's object.
    bool handleStore(const QDBusMessage &message, const QDBusConnection &connection);

protected:
    void run() override;

private:
    void respond(const QDBusConnection &connection, const QDBusMessage &message, const QVariantMap &options, uint code,
                 const QVariantMap &results);
    // As respond(), for a request that shows a dialog: notes its parent window, and holds the
    // answer while dialogs are held.
    void respondToDialog(const QDBusConnection &connection, const QDBusMessage &message, const QString &parentWindow,
                         uint code, const QVariantMap &results);
    bool handleGlobalShortcuts(const QDBusMessage &message, const QDBusConnection &connection);
    bool handleRemoteDesktop(const QDBusMessage &message, const QDBusConnection &connection);
    // A key reaches the desktop (NotifyKeyboardKeycode's arguments); called with the mutex held.
    void takeKey(const QList<QVariant> &arguments);
    bool handleScreenshot(const QDBusMessage &message, const QDBusConnection &connection);

    QString m_service;
    QString m_busAddress;
    QString m_connectionName;
    std::atomic<uint> m_colorScheme{0};
    mutable QMutex m_mutex;
    bool m_ready = false;
    bool m_registered = false;

    QMap<QString, QStringList> m_dialogParents;
    bool m_holdDialogs = false;
    QList<QPair<QDBusMessage, QString>> m_heldDialogs; // the Response signal and the connection's name

    bool m_registryOffered = false;
    QMap<QString, QString> m_appIds;
    QMap<QString, QStringList> m_calls;

    bool m_shortcutsOffered = false;
    Answer m_shortcutsAnswer = Answer::Grant;
    QMap<QString, QString> m_otherTriggers;
    enum class GnomeStyle { No, Carried, Announced } m_gnomeStyle = GnomeStyle::No;
    QMap<QString, QVariantMap> m_requested;
    QString m_shortcutsSession;

    uint m_remoteVersion = 0;
    Answer m_remoteAnswer = Answer::Grant;
    QSet<QString> m_honoured;
    QString m_offeredToken;
    QStringList m_issued;
    int m_dialogs = 0;
    QList<QPair<int, uint>> m_keycodes;
    QList<qint64> m_keyTimes; // when each of m_keycodes reached the desktop
    QElapsedTimer m_clock;
    int m_lateKeyAnswerMs = 0;
    bool m_holdKeys = false;
    QList<QPair<QDBusMessage, QString>> m_heldKeys; // the call and the connection's name
    int m_failKeyIn = 0;
    QString m_remoteSession;
    bool m_remoteStarted = false;
    QString m_backendName;
    bool m_backendTakesKeys = true;
    int m_backendKeyCalls = 0;
    QString m_decoyName;
    int m_decoyKeyCalls = 0;

    bool m_screenshotOffered = false;
    bool m_keepScreenshotAnswers = false;
    bool m_screenshotsUnanswered = false;
    QMap<QString, QStringList> m_screenshotPermissions;
    Answer m_screenshotAnswer = Answer::Grant;
    int m_screenshots = 0;
    QTemporaryDir m_files;
};
