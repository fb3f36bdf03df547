#pragma once

#include "platform/DesktopSession.h"
#include "voice/keys/ParluneAction.h"
#include "voice/keys/ParluneKeySlot.h"
#include "voice/keys/ParluneTrigger.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The home tab's read-only key panel: one row per hotkey action with the keys that start it on
// this desktop, and the action whose keys the keyboard illustration highlights. Chat and
// dictation share their key, so selecting either highlights both rows.
class HomeKeysModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // {action, group, symbol, title, subtitle, description, trigger, badge, extraBadge, nativeNote},
    // in the actions' order. `extraBadge` is another chord that starts the same action ("" when
    // none); `nativeNote` says where Parlune's own keys do nothing on this desktop ("" on X11).
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)
    // The selected action's raw value; starts at "chat".
    Q_PROPERTY(QString selected READ selectedText NOTIFY selectedChanged)
    // The group of rows drawn selected.
    Q_PROPERTY(QString selectedGroup READ selectedGroup NOTIFY selectedChanged)
    // Identifiers of the keyboard illustration's keys to highlight.
    Q_PROPERTY(QStringList highlightedIds READ highlightedIds NOTIFY selectedChanged)
    // On a desktop whose keys reach us only through its own bindings, which lines to add ("" on X11).
    Q_PROPERTY(QString desktopAdvice READ desktopAdvice NOTIFY desktopAdviceChanged)
    // Why the pill's hot key does nothing, when another program holds it; "" otherwise.
    Q_PROPERTY(QString takenNotice READ takenNotice NOTIFY takenNoticeChanged)

public:
    // The badge of the dashboard's row while the activation key has taken its key.
    static inline const QString trayMenuBadge = QStringLiteral("Tray menu");

    // The keys are read once, from the stored bindings and activation key.
    explicit HomeKeysModel(QObject *parent = nullptr);

    // What this desktop's keyboard calls the key ("Menu", "Right Alt", "Left Ctrl", …).
    static QString badge(ParluneKeySlot slot);
    // The key's identifier in the keyboard illustration.
    static QString keyId(ParluneKeySlot slot);
    // Actions whose rows light up together.
    static QString group(ParluneAction action);
    static ParluneTrigger trigger(ParluneAction action);
    // On a Wayland session Xwayland hears Parlune's own keys (`ownKeys`, as the badges name them)
    // only while an X window is in front: over native windows they do nothing, and only the key the
    // desktop bound (`desktopKey`, "" for none) works there. "" where the keys work everywhere.
    static QString nativeWindowsNote(const QStringList &ownKeys, const QString &desktopKey, DesktopSession::Kind session);

    QVariantList rows() const { return m_rows; }
    ParluneAction selected() const { return m_selected; }
    QString selectedText() const { return toString(m_selected); }
    QString selectedGroup() const { return group(m_selected); }
    QStringList highlightedIds() const;
    QString desktopAdvice() const;
    QString takenNotice() const;

    // A click on a row; an unknown raw value is ignored.
    Q_INVOKABLE void select(const QString &action);

Q_SIGNALS:
    void selectedChanged();
    void takenNoticeChanged();
    void desktopAdviceChanged();

private:
    QVariantList m_rows;
    QMap<ParluneAction, QList<ParluneKeySlot>> m_chords;
    ParluneAction m_selected = ParluneAction::Chat;
};
