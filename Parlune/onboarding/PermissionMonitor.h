#pragma once

#include "onboarding/PermissionSources.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

// Every desktop permission Parlune can use: its status, asking for it, its settings panel, and
// whether a grant made while the application runs needs a relaunch. The model of the
// permissions list; one monitor per list.
class PermissionMonitor : public QObject
{
    Q_OBJECT
    // One entry per displayed kind: {id, title, subtitle, icon, status, statusText, needed,
    // canOpenSettings, canAsk, askLabel}.
    Q_PROPERTY(QVariantList rows READ rowList NOTIFY rowsChanged)
    Q_PROPERTY(bool needsRelaunch READ needsRelaunch NOTIFY needsRelaunchChanged)

public:
    enum class Kind {
        Microphone,
        Speech,
        ScreenRecording,
        Accessibility,
        Notifications,
        Calendars,
        Contacts,
        Automation,
        Keys,      // how the activation key and the hotkeys reach Parlune
        PasteKeys, // how Parlune types the paste key into the window in front
    };
    enum class Status { Granted, Denied, NotDetermined };

    struct Row {
        Kind kind;
        QString title;
        QString subtitle;
        QString icon;
        Status status;
        QString id() const { return rawValue(kind); }
    };

    // Whether this session has a grant of that kind at all: X11 lets any client read the screen,
    // speech is recognised on this computer with nothing to allow, and scripts run as the user.
    static bool needsGrant(Kind kind, const PermissionSources &sources);
    // The title and subtitle of a row in the session `sources` describe.
    static std::pair<QString, QString> describe(Kind kind, const PermissionSources &sources);
    // The state of a road this session takes: the keys, the paste key, the screen.
    static Status roadStatus(Kind kind, const PermissionSources &sources);

    // Whether the desktop asks the user for `kind` in a dialog of its own that Parlune can open
    // now (the keys, the paste key, the screenshots of a Wayland desktop), or Parlune can turn it
    // on itself (the accessibility bus, the first run's Allow), and the line that says what that
    // dialog asks and what to do in it.
    static bool canAskDesktop(Kind kind, const PermissionSources &sources);
    static QString consentLine(Kind kind);
    // Opens the desktop's dialog for `kind` over the window `from`, or turns the accessibility bus on.
    static void askDesktop(Kind kind, const PermissionSources &sources, DesktopDialogParent from);

    static QList<Kind> allKinds();
    // What this desktop asks for: the microphone, the keys' two roads, the screen, the
    // accessibility bus and notifications. Speech recognition and scripting need no grant on any
    // of its sessions, and calendars are asked where they are used.
    static QList<Kind> displayed();
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString &raw);
    static QString title(Kind kind);
    static QString subtitle(Kind kind);
    static QString icon(Kind kind);
    // The desktop settings panel that manages the kind.
    static QString settingsPanel(Kind kind);
    static QString statusText(Status status);
    // What the badge of that kind's row says.
    static QString statusText(Kind kind, Status status);

    // Takes the relaunch baselines, then refreshes.
    explicit PermissionMonitor(QObject *parent = nullptr);
    explicit PermissionMonitor(PermissionSources sources, QObject *parent = nullptr);

    const QList<Row> &rows() const { return m_rows; }
    QVariantList rowList() const;
    bool needsRelaunch() const { return m_needsRelaunch; }
    Status cachedNotificationStatus() const { return m_cachedNotificationStatus; }

    Status status(Kind kind);
    Q_INVOKABLE void refresh();
    // Reads whether notifications may be shown and updates the notifications row.
    QCoro::Task<void> refreshNotificationStatus();
    Q_INVOKABLE void openSettings(const QString &kind);
    // Asks the desktop for a permission it asks the user about (the screenshots of a desktop
    // portal), then refreshes. `from` is the window the user asked from: the desktop's dialog
    // belongs to it.
    Q_INVOKABLE void ask(const QString &kind, QWindow *from = nullptr);
    void openSettings(Kind kind);
    Q_INVOKABLE void quitAndRelaunch();
    // Asks for every permission that can be asked for, one after another. Finished signals the end.
    Q_INVOKABLE void runDiagnostic(QWindow *from = nullptr);

Q_SIGNALS:
    void rowsChanged();
    void needsRelaunchChanged();
    void diagnosticFinished();
    void notificationStatusRead();

private:
    static QCoro::Task<void> diagnostic(QPointer<PermissionMonitor> self, PermissionSources sources, DesktopDialogParent from);
    static QCoro::Task<void> askForScreen(QPointer<PermissionMonitor> self, PermissionSources sources, DesktopDialogParent from);
    bool canAsk(Kind kind) const;
    bool accessibilityTrusted() const;
    bool screenAccess() const;

    PermissionSources m_sources;
    QList<Row> m_rows;
    bool m_needsRelaunch = false;
    Status m_cachedNotificationStatus = Status::NotDetermined;
    bool m_launchedWithAXTrust = false;
    bool m_launchedWithScreenAccess = false;
};
