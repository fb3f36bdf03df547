#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// KDE's shortcut service tells the session bus of every global shortcut it runs (KWin's own,
// Plasma's, each program's). Those keys reach no other program, Xwayland included, so a modifier
// that Xwayland heard held while one ran was part of that shortcut. Parlune's own shortcuts, bound
// through the desktop's portal, are left out: they are its gestures.
class KGlobalAccelWatch final : public QObject
{
    Q_OBJECT

public:
    explicit KGlobalAccelWatch(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Whether a shortcut of `shortcutUnique` is someone else's.
    static bool isOthers(const QString &shortcutUnique);

Q_SIGNALS:
    void otherShortcut();

private Q_SLOTS:
    void shortcutPressed(const QString &componentUnique, const QString &shortcutUnique, qlonglong timestamp);
};
