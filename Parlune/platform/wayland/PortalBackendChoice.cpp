#include "platform/wayland/PortalBackendChoice.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMap>

#include <algorithm>

namespace {
const QString kSubdir = QStringLiteral("xdg-desktop-portal");

QStringList dirsOf(const char *variable, const QString &fallback)
{
    QStringList dirs;
    for (const QString &dir : qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            dirs << dir;
    if (dirs.isEmpty() && !fallback.isEmpty())
        dirs << fallback;
    return dirs;
}

QString homeDir(const char *variable, const QString &underHome)
{
    const QString set = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(set) ? set : QDir::homePath() + underHome;
}

struct Backend {
    QString name; // the file's name without ".portal": what the configuration names
    QString busName;
    QStringList interfaces;
    QStringList useIn;
};

QStringList listOf(const QString &value)
{
    QStringList items;
    for (const QString &item : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (const QString trimmed = item.trimmed(); !trimmed.isEmpty())
            items << trimmed;
    return items;
}

// The keys of `group` in a key file (as GLib reads them: `[group]`, `key=value`, `#` comments).
// QSettings would take the semicolons the lists are made of for comments.
QMap<QString, QString> groupOf(const QString &path, const QString &group)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inGroup = line.mid(1, line.size() - 2) == group;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0 && !keys.contains(line.left(equals).trimmed()))
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

// Every backend installed, the first folder's file of a name winning, sorted by name.
QList<Backend> installedBackends(const QStringList &portalDirs)
{
    QList<Backend> backends;
    for (const QString &dir : portalDirs) {
        const QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*.portal")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo &file : files) {
            const QString name = file.completeBaseName();
            if (std::any_of(backends.cbegin(), backends.cend(), [&](const Backend &b) { return b.name == name; }))
                continue;
            const QMap<QString, QString> portal = groupOf(file.absoluteFilePath(), QStringLiteral("portal"));
            Backend backend{name, portal.value(QStringLiteral("DBusName")), listOf(portal.value(QStringLiteral("Interfaces"))),
                            listOf(portal.value(QStringLiteral("UseIn")))};
            if (!backend.busName.isEmpty())
                backends << backend;
        }
    }
    std::sort(backends.begin(), backends.end(), [](const Backend &a, const Backend &b) { return a.name < b.name; });
    return backends;
}

// The configuration file of the first folder that holds one for these desktops ("" none).
QString configFile(const PortalBackendChoice::Places &places)
{
    for (const QString &dir : places.configDirs) {
        QStringList names;
        for (const QString &desktop : places.desktops)
            names << desktop + QStringLiteral("-portals.conf");
        names << QStringLiteral("portals.conf");
        for (const QString &name : names) {
            const QFileInfo file(QDir(dir).filePath(name));
            if (file.isFile() && file.isReadable())
                return file.absoluteFilePath();
        }
    }
    return {};
}
} // namespace

PortalBackendChoice::Places PortalBackendChoice::ofThisSession()
{
    Places places;
    for (const QString &desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        places.desktops << desktop.toLower();
    if (const QString only = qEnvironmentVariable("XDG_DESKTOP_PORTAL_DIR"); QDir::isAbsolutePath(only)) {
        places.configDirs = {only};
        places.portalDirs = {only};
        return places;
    }
    QStringList config{homeDir("XDG_CONFIG_HOME", QStringLiteral("/.config"))};
    config << dirsOf("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")) << QStringLiteral("/etc");
    QStringList data{homeDir("XDG_DATA_HOME", QStringLiteral("/.local/share"))};
    const QStringList systemData = dirsOf("XDG_DATA_DIRS", {});
    data << (systemData.isEmpty() ? QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")} : systemData)
         << QStringLiteral("/usr/share");
    for (const QString &dir : std::as_const(config) + data)
        places.configDirs << dir + QLatin1Char('/') + kSubdir;
    for (const QString &dir : std::as_const(data))
        places.portalDirs << dir + QLatin1Char('/') + kSubdir + QStringLiteral("/portals");
    places.configDirs.removeDuplicates();
    places.portalDirs.removeDuplicates();
    return places;
}

QString PortalBackendChoice::backendFor(const QString &interface, const Places &places)
{
    QList<Backend> backends = installedBackends(places.portalDirs);
    const auto serves = [&](const Backend &backend) { return backend.interfaces.contains(interface); };
    // Backends made for one of the desktops come first, in the desktops' order.
    const auto usedIn = [&](const Backend &backend) {
        for (qsizetype i = 0; i < places.desktops.size(); ++i)
            if (backend.useIn.contains(places.desktops[i], Qt::CaseInsensitive))
                return i;
        return places.desktops.size();
    };
    std::stable_sort(backends.begin(), backends.end(), [&](const Backend &a, const Backend &b) { return usedIn(a) < usedIn(b); });

    const QString config = configFile(places);
    if (config.isEmpty()) {
        for (const Backend &backend : std::as_const(backends))
            if (usedIn(backend) < places.desktops.size() && serves(backend))
                return backend.busName;
        return {};
    }
    // The interface's own entry outranks default=.
    const QMap<QString, QString> settings = groupOf(config, QStringLiteral("preferred"));
    const QStringList preferred = listOf(settings.value(interface, settings.value(QStringLiteral("default"))));
    for (const QString &name : preferred) {
        if (name == QLatin1String("none"))
            return {};
        for (const Backend &backend : std::as_const(backends))
            if ((name == QLatin1String("*") || backend.name == name) && serves(backend))
                return backend.busName;
    }
    return {};
}
