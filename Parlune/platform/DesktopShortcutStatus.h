#pragma once

#include "platform/KeyGesture.h"

#include <QList>
#include <QObject>
#include <QString>

// What the desktop's shortcut service (the GlobalShortcuts portal) did with Parlune's key
// gestures, and whether its remote-control keyboard may type the paste key: one process-wide
// record for the views that name the keys (the home tab's keys card, the onboarding's keys step)
// so that a refusal or a key other than the one Parlune asked for is never a silent nothing.
class DesktopShortcutStatus : public QObject
{
    Q_OBJECT

public:
    enum class Keys {
        NotAsked, // no shortcut service here: the desktop's own bindings are the road
        Waiting,  // a shortcut service is here; Parlune's permissions ask it, never the launch
        Asking,   // waiting for the desktop (its dialog may be open)
        Bound,    // the desktop answered with the keys it bound (possibly none)
        Declined, // the user said no in the desktop's dialog
        Failed,   // the service answered with an error
    };
    enum class PasteKeys { NotAsked, Waiting, Asking, Allowed, Declined, Failed };

    struct Binding {
        KeyGesture gesture = KeyGesture::Dictation;
        QString preferred; // the trigger Parlune asked for, in the portal's form ("LOGO+SHIFT+space"); "" none
        QString bound;     // the desktop's description of the trigger it bound; "" none
        friend bool operator==(const Binding &, const Binding &) = default;
    };

    // A key the desktop itself binds to one of its own actions (GNOME's settings).
    struct DesktopBinding {
        QString accelerator; // as the desktop writes it: "<Shift><Super>space"
        QString action;      // what it does, as the desktop's settings name it
        friend bool operator==(const DesktopBinding &, const DesktopBinding &) = default;
    };
    // One of Parlune's own keys that the desktop keeps for itself.
    struct KeptKey {
        KeyGesture gesture = KeyGesture::Pill;
        QString trigger; // Parlune's key, in the portal's form ("LOGO+SHIFT+space")
        QString action;  // what the desktop does with it
    };

    static DesktopShortcutStatus &shared();

    Keys keys() const { return m_keys; }
    QList<Binding> bindings() const { return m_bindings; }
    PasteKeys pasteKeys() const { return m_pasteKeys; }

    void setWaiting();
    void setAsking();
    void setBound(const QList<Binding> &bindings);
    void setDeclined();
    void setFailed(const QString &error);
    void setPasteKeys(PasteKeys state);

    // What the compositor's configuration binds of the gestures its binding lines name (sway's,
    // read from its command socket): the gestures whose lines are missing, and whether it has any.
    void setConfiguredBindings(const QList<KeyGesture> &missing, bool anyBound);
    // A gesture of the desktop's bindings reached Parlune.
    void noteGestureArrived(KeyGesture gesture);
    // Whether the configuration has the lines and whether a key has come through them; "" while
    // the configuration was not read.
    QString bindingLinesSentence() const;

    // What the keys card and the onboarding's keys step say about the keys; "" while no
    // shortcut service is involved. `fallback` is the advice for the desktop's own bindings.
    QString keysSentence(const QString &fallback) const;
    // What they say about the paste key; "" while it needs nothing from the user.
    QString pasteSentence() const;

    // Whether the desktop's shortcut service carries the keys and bound none to the dashboard:
    // its key (Right Alt, a modifier alone, which no shortcut service takes) then reaches Parlune
    // only while one of its windows is in front, and the dashboard opens by a rest at the top.
    bool dashboardWithoutKey() const;
    // How this desktop writes a portal trigger: "LOGO+SHIFT+space" is "Super+Shift+Space".
    static QString triggerName(const QString &portalTrigger);
    // Whether the desktop's description names the same keys as the trigger asked for.
    static bool sameTrigger(const QString &portalTrigger, const QString &description);
    // The keys a desktop says it bound, as the user reads them: GNOME's "Press <Shift><Super>space"
    // is "Shift+Super+Space"; other desktops' descriptions ("Meta+Shift+Space") stand as written.
    static QString boundName(const QString &description);
    // What the user reads for a gesture: "dictation", "the AI command", …
    static QString gestureName(KeyGesture gesture);

    // The desktop's own bindings, read from its settings at launch (empty where it keeps none
    // that Parlune can read).
    void setDesktopBindings(const QList<DesktopBinding> &bindings);
    QList<DesktopBinding> desktopBindings() const { return m_desktopBindings; }
    // What the desktop binds `portalTrigger` to; "" when it leaves it free.
    QString desktopAction(const QString &portalTrigger) const;
    // The first of `portalTriggers` that the desktop leaves free; the first when none is.
    QString freeTrigger(const QStringList &portalTriggers) const;
    // Parlune's own keys (`wanted`: each gesture's usual key) that the desktop binds to something else.
    QList<KeptKey> keptByDesktop(const QList<KeptKey> &wanted) const;
    // Parlune's usual keys for its gestures, in the portal's form: the fn stand-in for dictation,
    // Pause for the AI command, Super+Shift+Space for the pill.
    static QList<KeptKey> usualKeys();
    // The pill's keys in the order Parlune asks for them: its usual Super+Shift+Space first.
    static QStringList pillTriggers();
    // The key that opens the pill on this desktop, as the user reads it ("Super+Alt+Space"): the
    // one the desktop's shortcut service bound, or the one Parlune asks it for; where no service
    // is involved, the usual Super+Shift+Space unless the desktop keeps it. "" when no key opens it.
    QString pillKey() const;
    // Says which of Parlune's usual keys the desktop keeps for itself; "" when none.
    QString keptKeysSentence() const;

    // Back to NotAsked, for tests.
    void reset();

Q_SIGNALS:
    void changed();

private:
    using QObject::QObject;
    Keys m_keys = Keys::NotAsked;
    QList<Binding> m_bindings;
    QString m_error;
    PasteKeys m_pasteKeys = PasteKeys::NotAsked;
    bool m_configurationRead = false;
    QList<KeyGesture> m_missingLines;
    bool m_anyLine = false;
    QList<KeyGesture> m_arrived; // in the order they first came
    QList<DesktopBinding> m_desktopBindings;
};
