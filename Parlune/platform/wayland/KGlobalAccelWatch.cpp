#include "platform/wayland/KGlobalAccelWatch.h"

#include "platform/KeyGesture.h"

KGlobalAccelWatch::KGlobalAccelWatch(QDBusConnection bus, QObject *parent)
    : QObject(parent)
{
    // Every component's signal, from whichever process runs the service (kglobalaccel5, or KWin 6):
    // only from the owner of the service's name, never from any program on the bus.
    bus.connect(QStringLiteral("org.kde.kglobalaccel"), QString(), QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("globalShortcutPressed"), this,
                SLOT(shortcutPressed(QString, QString, qlonglong)));
}

bool KGlobalAccelWatch::isOthers(const QString &shortcutUnique)
{
    return !keyGestureFromString(shortcutUnique).has_value();
}

void KGlobalAccelWatch::shortcutPressed(const QString &, const QString &shortcutUnique, qlonglong)
{
    if (isOthers(shortcutUnique))
        Q_EMIT otherShortcut();
}
