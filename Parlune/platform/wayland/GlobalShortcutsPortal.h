#pragma once

#include "platform/DesktopDialogParent.h"
#include "platform/KeyGesture.h"
#include "platform/wayland/PortalRequest.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <QCoro/QCoroTask>

class QDBusArgument;
class QDBusMessage;

// One entry of the portal's a(sa{sv}) shortcut lists: the shortcut's id and its properties
// (description, preferred_trigger, trigger_description).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut);
Q_DECLARE_METATYPE(PortalShortcut)

// Parlune's key gestures through the desktop's shortcut service (org.freedesktop.portal.GlobalShortcuts,
// on KDE Plasma, GNOME 48 and later, Hyprland): one shortcut per gesture, which the user confirms
// once in the desktop's dialog. Activated is the key going down, Deactivated its release; both come
// out as gestures, as from `parlune --gesture`; KDE activates a held shortcut again at each repeat
// of the keyboard, and only the first activation is a press. What the desktop bound, or that it
// refused, goes to DesktopShortcutStatus.
class GlobalShortcutsPortal : public QObject
{
    Q_OBJECT

public:
    struct Shortcut {
        KeyGesture gesture = KeyGesture::Dictation;
        QString description;
        QString preferredTrigger; // "" lets the user choose
    };

    explicit GlobalShortcutsPortal(QDBusConnection bus, QString portalService = DesktopPortal::service,
                                   QObject *parent = nullptr);

    // One shortcut per gesture, with the keys Parlune uses elsewhere: the fn stand-in for
    // dictation, Pause for the AI command, Super+Shift+Space for the pill (or the first of the
    // pill's other keys that the desktop's own bindings leave free).
    static QList<Shortcut> defaultShortcuts();
    // The shortcut's id on the portal, which is the gesture's name.
    static QString shortcutId(KeyGesture gesture) { return toString(gesture); }

    // Registers PortalShortcut and its lists with D-Bus.
    static void registerTypes();

    // Whether the portal offers the interface; asks nothing of the user.
    static QCoro::Task<bool> isOffered(QDBusConnection bus, QString portalService = DesktopPortal::service);
    // The user defaults key that records that the desktop once bound Parlune's keys: the desktop
    // keeps them, and a launch binds them again without a dialog.
    static inline const QString boundKey = QStringLiteral("desktopShortcutsBound");
    static bool wereBound();
    // Finds whether the desktop has a shortcut service, and leaves the keys waiting (Waiting) for
    // start() from Parlune's permissions, so that no dialog of the desktop opens at launch.
    QCoro::Task<void> awaitConsent();
    // Opens a session and binds `shortcuts` (the desktop may show its dialog). True when the
    // desktop answered with its bindings; false when there is no shortcut service, it refused or
    // failed (DesktopShortcutStatus says which). `from`: the window the user asked from, which the
    // dialog belongs to and which steps aside until the desktop answers; none at a launch.
    QCoro::Task<bool> start(QList<Shortcut> shortcuts, DesktopDialogParent from = {});

    QString sessionPath() const { return m_session; }

Q_SIGNALS:
    // A bound key went down or up.
    void gesture(const GestureMessage &message);

private Q_SLOTS:
    void onActivated(const QDBusMessage &message);
    void onDeactivated(const QDBusMessage &message);
    void onShortcutsChanged(const QDBusMessage &message);

private:
    void listen();
    void forward(const QDBusMessage &message, GesturePhase phase);
    void takeBindings(const QVariant &shortcuts);

    QDBusConnection m_bus;
    QString m_service;
    QString m_session;
    QList<Shortcut> m_shortcuts;
    QSet<QString> m_down; // shortcuts activated and not yet deactivated
    bool m_announced = false; // the desktop sent ShortcutsChanged for this session
    QString m_boundLine;      // the bindings last logged
};
