#include "tools/PathPolicy.h"

#include "platform/AppPaths.h"
#include "tools/GogTool.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The canonical path of an existing item, or empty with the reason in `error`.
QString realPath(const QString &path, int *error = nullptr)
{
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer)) {
        if (error)
            *error = errno;
        return {};
    }
    return QFile::decodeName(buffer);
}

// Canonical where it exists; lexically cleaned otherwise (a root that is not mounted yet).
QString canonicalRoot(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString real = realPath(path);
    return real.isEmpty() ? QDir::cleanPath(path) : real;
}

QString currentUserName()
{
    if (const passwd *entry = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return {};
}

// `path` below or at `root`, as the components after it ("" for the root itself); nothing when
// it lies elsewhere.
std::optional<QString> below(const QString &path, const QString &root)
{
    if (root.isEmpty())
        return std::nullopt;
    if (path == root)
        return QString();
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return std::nullopt;
    return path.mid(prefix.size());
}

QString policyParentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// A folder both as written and where it really is: a folder that is a symlink is judged at
// both ends.
void addBothForms(QStringList &list, const QString &path)
{
    if (path.isEmpty())
        return;
    for (const QString &form : {QDir::cleanPath(path), canonicalRoot(path)}) {
        if (!list.contains(form))
            list.append(form);
    }
}

bool hasHiddenComponent(const QString &relative)
{
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part.startsWith(QLatin1Char('.')))
            return true;
    }
    return false;
}
} // namespace

PathPolicy::PathPolicy()
    : PathPolicy(userRoots())
{
}

PathPolicy::Roots PathPolicy::userRoots()
{
    const QString user = currentUserName();
    const QString home = QDir::homePath();
    Roots roots;
    roots.home = home;
    roots.userName = user;
    if (!user.isEmpty())
        roots.media = {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user};

    const QString parlune = AppPaths::parluneDir();
    for (const char *name : {"Skills", "memory.md", "SOUL.md", "RuntimeMap.md"})
        roots.readable.append(parlune + QLatin1Char('/') + QLatin1String(name));

    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Named by path: XDG_CONFIG_HOME or XDG_DATA_HOME may well be visible folders of the home.
    roots.denied = {parlune,
                    AppPaths::brenvollDir(),
                    AppPaths::configDir(),
                    config,
                    cache,
                    home + QStringLiteral("/.config"),
                    home + QStringLiteral("/.cache"),
                    home + QStringLiteral("/.config/parlune/secrets.env"),
                    config + QStringLiteral("/parlune"),
                    cache + QStringLiteral("/Parlune"),
                    GogStatusResolver::configFolder()};
    // Other programs' secrets and private stores, wherever XDG_DATA_HOME puts them: keyrings and
    // wallets, mail stores, browser profiles.
    for (const char *name : {"keyrings", "kwalletd", "evolution", "geary", "local-mail", "akonadi", "notmuch", "epiphany",
                             "qutebrowser", "falkon", "webkitgtk", "password-store"})
        roots.denied.append(data + QLatin1Char('/') + QLatin1String(name));
    for (const char *name : {"Maildir", "Mail", "mail", "snap/firefox", "snap/chromium", ".mozilla", ".thunderbird"})
        roots.denied.append(home + QLatin1Char('/') + QLatin1String(name));

    // Folders a program is started from: the PATH entries under the home this process started
    // with, those a login adds once they exist, and the places read at login or by the menus.
    const QStringList path = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &entry : path) {
        if (entry.startsWith(QLatin1Char('/')))
            roots.protectedFolders.append(entry);
    }
    for (const char *name : {"bin", ".local/bin", ".config/autostart", ".local/share/applications", ".bashrc",
                             ".bash_profile", ".bash_login", ".bash_logout", ".profile", ".zshrc", ".zshenv", ".zprofile",
                             ".zlogin", ".cshrc", ".tcshrc", ".login", ".xprofile", ".xsession", ".xinitrc",
                             ".config/fish", ".config/environment.d", ".pam_environment"})
        roots.protectedFolders.append(home + QLatin1Char('/') + QLatin1String(name));
    roots.protectedFolders.append(config + QStringLiteral("/autostart"));
    roots.protectedFolders.append(data + QStringLiteral("/applications"));
    roots.desktopFolders = {home + QStringLiteral("/Desktop"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)};
    // Shell histories, recently used lists, messengers' sessions and stores' logins live here.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.startsWith(QLatin1Char('/')))
        state = home + QStringLiteral("/.local/state");
    roots.privateFolders = {data, state};
    return roots;
}

PathPolicy::PathPolicy(Roots roots)
    : m_home(canonicalRoot(roots.home))
    , m_userName(std::move(roots.userName))
{
    for (const QString &media : roots.media)
        m_media.append(canonicalRoot(media));
    // The readable item itself is not followed: a symlink put in its place leads nowhere.
    for (const QString &item : roots.readable) {
        const QString clean = QDir::cleanPath(item);
        m_readable.append(canonicalRoot(policyParentOf(clean)) + QLatin1Char('/') + clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1));
    }
    for (const QString &denied : roots.denied)
        addBothForms(m_denied, denied);
    for (const QString &folder : roots.protectedFolders)
        addBothForms(m_protected, folder);
    for (const QString &folder : roots.desktopFolders)
        addBothForms(m_desktop, folder);
    // One set to the home folder itself (or above it) would hide all of it: such a setting is
    // a mistake, not a private folder.
    QStringList privateFolders;
    for (const QString &folder : roots.privateFolders)
        addBothForms(privateFolders, folder);
    for (const QString &folder : privateFolders) {
        if (!below(m_home, folder))
            m_private.append(folder);
    }
}

QStringList PathPolicy::namedIn(const QString &request)
{
    static const QRegularExpression word(QStringLiteral(R"((?<![^\s"'`(\[<])([~/][^\s"'`)\]>]*))"));
    QStringList named;
    for (auto it = word.globalMatch(request); it.hasNext();) {
        QString path = it.next().captured(1);
        while (!path.isEmpty() && QStringLiteral(".,;:!?").contains(path.back()))
            path.chop(1);
        if (!path.isEmpty() && !named.contains(path))
            named.append(path);
    }
    return named;
}

bool PathPolicy::isPrivate(const QString &path, const QString &relative) const
{
    if (hasHiddenComponent(relative))
        return true;
    for (const QString &folder : m_private) {
        if (below(path, folder))
            return true;
    }
    return false;
}

QStringList PathPolicy::opened(const QStringList &namedByUser) const
{
    QStringList places;
    for (const QString &name : namedByUser) {
        const QString expanded = expand(name);
        if (!expanded.startsWith(QLatin1Char('/')))
            continue;
        const QString place = canonicalRoot(expanded);
        for (const QString &root : QStringList{m_home} + m_media) {
            const auto relative = below(place, root);
            if (relative && isPrivate(place, *relative)) {
                places.append(place);
                break;
            }
        }
    }
    return places;
}

QString PathPolicy::refusal(const QString &input)
{
    return QStringLiteral("permission denied: ") + input + QStringLiteral(" is outside the folders the agent may use");
}

QString PathPolicy::expand(const QString &input) const
{
    if (!input.startsWith(QLatin1Char('~')))
        return input;
    const qsizetype slash = input.indexOf(QLatin1Char('/'));
    const QString user = input.mid(1, slash < 0 ? -1 : slash - 1);
    // Only this user's home: another user's files are not the agent's to touch.
    if (!user.isEmpty() && user != m_userName)
        return {};
    return m_home + (slash < 0 ? QString() : input.mid(slash));
}

PathPolicy::Resolved PathPolicy::resolve(const QString &input, Use use, const QStringList &namedByUser) const
{
    const QString expanded = expand(input);
    if (!expanded.startsWith(QLatin1Char('/')) || m_home.isEmpty())
        return {{}, refusal(input), {}, {}};

    QStringList parts = expanded.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    // The item being moved is the entry itself: its folder is resolved, a final symlink is not
    // followed (moving a link leaves what it points to alone).
    QString last;
    if (use == Use::move) {
        if (parts.isEmpty() || parts.last() == QLatin1String(".."))
            return {{}, refusal(input), {}, {}};
        last = parts.takeLast();
    }
    // The longest existing prefix goes through realpath; what does not exist yet may not climb.
    QStringList rest;
    QString landed;
    while (true) {
        const QString prefix = QLatin1Char('/') + parts.join(QLatin1Char('/'));
        int error = 0;
        landed = realPath(prefix, &error);
        if (!landed.isEmpty() || parts.isEmpty())
            break;
        // Missing, or under a file: the tool itself reports that. Anything else (a loop, a
        // folder that cannot be searched) cannot be judged.
        if (error != ENOENT && error != ENOTDIR)
            return {{}, refusal(input), {}, {}};
        rest.prepend(parts.takeLast());
    }
    if (landed.isEmpty() || rest.contains(QStringLiteral("..")))
        return {{}, refusal(input), {}, {}};
    const bool exists = rest.isEmpty();
    if (!rest.isEmpty())
        landed += (landed == QLatin1String("/") ? QString() : QStringLiteral("/")) + rest.join(QLatin1Char('/'));
    if (!last.isEmpty())
        landed += (landed == QLatin1String("/") ? QString() : QStringLiteral("/")) + last;
    const QString root = rootOf(landed, use, exists, use == Use::read ? opened(namedByUser) : QStringList());
    if (root.isEmpty())
        return {{}, refusal(input), {}, {}};
    return {landed, {}, root, *below(landed, root)};
}

bool PathPolicy::allows(const QString &path, Use use) const
{
    const Resolved resolved = resolve(path, use);
    return resolved.ok() && resolved.path == QDir::cleanPath(path);
}

bool PathPolicy::permits(const QString &path, Use use) const
{
    struct stat info{};
    const bool exists = ::lstat(QFile::encodeName(path).constData(), &info) == 0;
    return !rootOf(QDir::cleanPath(path), use, exists).isEmpty();
}

bool PathPolicy::isProtected(const QString &path, bool exists) const
{
    for (const QString &folder : m_protected) {
        if (below(path, folder))
            return true;
        // A folder put where a protected one will be would carry its programs in.
        if (!exists && below(folder, path))
            return true;
    }
    for (const QString &folder : m_desktop) {
        // What lands where the desktop folder is missing becomes the desktop folder, whatever it
        // was called before: a folder holding a launcher must not get there by being moved in.
        if (!exists && below(folder, path))
            return true;
        const auto relative = below(path, folder);
        if (relative && relative->section(QLatin1Char('/'), 0, 0).endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString PathPolicy::rootOf(const QString &path, Use use, bool exists, const QStringList &opened) const
{
    if (use == Use::read) {
        for (const QString &item : m_readable) {
            const auto relative = below(path, item);
            if (relative && !hasHiddenComponent(*relative))
                return policyParentOf(item);
        }
    }
    for (const QString &denied : m_denied) {
        if (below(path, denied))
            return {};
        if (use == Use::move && below(denied, path))
            return {}; // would carry the app's private folders along
    }
    if (use != Use::read && isProtected(path, exists))
        return {};
    // The desktop folder is never moved away: something else could then take its place.
    if (use == Use::move) {
        for (const QString &folder : m_desktop) {
            if (below(folder, path))
                return {};
        }
    }
    QStringList roots{m_home};
    roots += m_media;
    for (const QString &root : roots) {
        const auto relative = below(path, root);
        if (!relative)
            continue;
        if (use == Use::move && relative->isEmpty())
            return {}; // a root itself is never moved away
        if (!isPrivate(path, *relative))
            return root;
        for (const QString &place : opened) {
            if (below(path, place))
                return root;
        }
    }
    return {};
}
