/*
 * Learns the pointer's position by handing KWin a script that calls pointerAt() back over D-Bus.
 * create() finds KWin and exports the object, start() writes the script to a temporary folder and
 * has KWin load and run it, and stop() unloads it. m_started says whether reports are wanted,
 * m_loaded whether KWin has been asked to hold the script. The calls to KWin after create() are
 * asynchronous, so a report or an answer can arrive after the state has changed.
 */
#include "platform/wayland/KWinPointerWatch.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QPointF>

PARLUNE_LOGGING_CATEGORY(lcKWinPointer, "KWinPointerWatch")

namespace {
const QString kService = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("/Scripting");
const QString kScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString kPath = QStringLiteral("/com/tovrine/Parlune/CompositorPointer");
// Must equal the D-Bus Interface class info in the header: the script calls pointerAt under this
// name, and Qt exports the slot under that one.
const QString kInterface = QStringLiteral("com.tovrine.Parlune.CompositorPointer");
} // namespace

KWinPointerWatch *KWinPointerWatch::create(QDBusConnection bus, QObject *parent)
{
    if (!bus.isConnected() || !bus.interface())
        return nullptr;
    // The owner's unique name, not the well-known one, because an incoming message carries its
    // sender's unique name and pointerAt() compares the two.
    const QString kwin = bus.interface()->serviceOwner(kService).value();
    if (kwin.isEmpty()) {
        Log::line(lcKWinPointer(), QStringLiteral("Brenvoll KWinPointerWatch: no KWin on the bus"));
        return nullptr;
    }
    auto *watch = new KWinPointerWatch(bus, parent);
    watch->m_kwin = kwin;
    // Only slots marked Q_SCRIPTABLE are exported, so the bus can reach pointerAt() but not
    // start() or stop().
    if (!watch->m_folder.isValid() || !bus.registerObject(kPath, watch, QDBusConnection::ExportScriptableSlots)) {
        Log::warning(lcKWinPointer(), QStringLiteral("Brenvoll KWinPointerWatch: KWin cannot tell Parlune where the pointer is"));
        delete watch;
        return nullptr;
    }
    return watch;
}

// The process id keeps the script names of two running instances apart: process 4242 uses
// parlune-pointer-4242. Loading and unloading must use the same name.
KWinPointerWatch::KWinPointerWatch(QDBusConnection bus, QObject *parent)
    : CompositorPointer(parent)
    , m_bus(std::move(bus))
    , m_pluginName(QStringLiteral("parlune-pointer-%1").arg(QCoreApplication::applicationPid()))
{
}

KWinPointerWatch::~KWinPointerWatch()
{
    m_started = false;
    unload();
    m_bus.unregisterObject(kPath);
}

// report() runs once by itself, so a position arrives before the pointer first moves. Errors in
// the script come back through the same call as text starting with "error", which pointerAt()
// logs.
QString KWinPointerWatch::script(const QString &service, const QString &path)
{
    // The names are the bus's own (a unique name, a fixed path): nothing from outside goes in.
    return QStringLiteral("function tell(what) {\n"
                          "    callDBus(\"%1\", \"%2\", \"%3\", \"pointerAt\", what);\n"
                          "}\n"
                          "function report() {\n"
                          "    try {\n"
                          "        var at = workspace.cursorPos;\n"
                          "        tell(at.x + \" \" + at.y);\n"
                          "    } catch (e) {\n"
                          "        tell(\"error \" + e);\n"
                          "    }\n"
                          "}\n"
                          "report();\n"
                          "try {\n"
                          "    workspace.cursorPosChanged.connect(report);\n"
                          "} catch (e) {\n"
                          "    tell(\"error \" + e);\n"
                          "}\n")
        .arg(service, path, kInterface);
}

void KWinPointerWatch::start()
{
    if (m_started)
        return;
    m_started = true;
    if (m_loaded)
        return;
    const QString file = m_folder.filePath(QStringLiteral("pointer.js"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(script(m_bus.baseService(), kPath).toUtf8()) < 0) {
        Log::warning(lcKWinPointer(), QStringLiteral("Brenvoll KWinPointerWatch: could not write KWin's script: ") + out.errorString());
        return;
    }
    // Flushes the text to disk before KWin is told to read the file.
    out.close();
    // KWin reads it: its process may run as another user than ours. It holds nothing private.
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // QTemporaryDir opens its folder to the owner alone. Without the execute bits another user
    // could not reach the file, however readable it is.
    QFile::setPermissions(m_folder.path(), readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    QFile::setPermissions(file, readable);
    // Set before KWin answers, so that a stop() in the meantime still sends unloadScript. The
    // callback clears it again if loading fails.
    m_loaded = true;
    QDBusMessage load = QDBusMessage::createMethodCall(kService, kScripting, kScriptingInterface, QStringLiteral("loadScript"));
    load << file << m_pluginName;
    // The watcher is a child of this object, which is also the connection's context, so the
    // callback cannot run once the watch is deleted.
    auto *loading = new QDBusPendingCallWatcher(m_bus.asyncCall(load), this);
    connect(loading, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<int> reply = *call;
        // The reply is the script's id, and a negative one means that KWin refused it.
        if (reply.isError() || reply.value() < 0) {
            Log::warning(lcKWinPointer(), QStringLiteral("Brenvoll KWinPointerWatch: KWin did not load the script: %1")
                                              .arg(reply.isError() ? reply.error().message() : QStringLiteral("refused")));
            m_loaded = false;
            return;
        }
        // KWin 5 serves each script at /<id>; the scripting service's start runs any loaded one
        // that is not running yet, where that path differs.
        m_bus.asyncCall(QDBusMessage::createMethodCall(kService, QStringLiteral("/%1").arg(reply.value()), QStringLiteral("org.kde.kwin.Script"),
                                                       QStringLiteral("run")));
        m_bus.asyncCall(QDBusMessage::createMethodCall(kService, kScripting, kScriptingInterface, QStringLiteral("start")));
    });
}

void KWinPointerWatch::stop()
{
    if (!m_started)
        return;
    m_started = false;
    unload();
}

// Does nothing unless a script was handed over, so stop() followed by the destructor unloads once.
// The answer is not waited for.
void KWinPointerWatch::unload()
{
    if (!m_loaded)
        return;
    m_loaded = false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kScripting, kScriptingInterface, QStringLiteral("unloadScript"));
    call << m_pluginName;
    m_bus.asyncCall(call);
}

// calledFromDBus() is tested before message(), which is valid only while a D-Bus call is being
// handled.
void KWinPointerWatch::pointerAt(const QString &position)
{
    // A report still on its way when the watch stopped is stale.
    if (!m_started || !calledFromDBus() || message().service() != m_kwin)
        return;
    // "812.5 40" gives two numbers and is reported as the point (813, 40), since toPoint() rounds.
    // value() returns an empty string for a missing part, which fails as a number, so an error
    // text ends in the log, cut to 200 characters.
    const QStringList parts = position.split(u' ');
    bool xOk = false;
    bool yOk = false;
    const double x = parts.value(0).toDouble(&xOk);
    const double y = parts.value(1).toDouble(&yOk);
    if (parts.size() == 2 && xOk && yOk)
        report(QPointF(x, y).toPoint());
    else
        Log::warning(lcKWinPointer(), QStringLiteral("Brenvoll KWinPointerWatch: KWin's script said: ") + position.left(200));
}
