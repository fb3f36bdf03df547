#pragma once

#include "platform/CompositorPointer.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QString>
#include <QTemporaryDir>

// KWin tells no program where its pointer is, but runs scripts it is handed over the session bus,
// and a script may call a program back there: while started, a small script of Parlune's calls
// it with KWin's pointer position at once and at every move. Stopped, the script is unloaded.
class KWinPointerWatch final : public CompositorPointer, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tovrine.Parlune.CompositorPointer")

public:
    // Null when KWin is not on `bus` or Parlune cannot be called back there.
    static KWinPointerWatch *create(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~KWinPointerWatch() override;

    void start() override;
    void stop() override;

    // The script, calling `service` back at `path`.
    static QString script(const QString &service, const QString &path);

public Q_SLOTS:
    // The script's report, "x y"; heard from KWin alone.
    Q_SCRIPTABLE void pointerAt(const QString &position);

private:
    KWinPointerWatch(QDBusConnection bus, QObject *parent);
    void unload();

    QDBusConnection m_bus;
    QString m_kwin; // KWin's unique name on the bus
    QTemporaryDir m_folder;
    QString m_pluginName;
    bool m_started = false;
    bool m_loaded = false;
};
