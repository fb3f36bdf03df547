#include "tools/PathPolicy.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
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
    : PathPolicy([] {
        const QString user = currentUserName();
        Roots roots;
        roots.home = QDir::homePath();
        roots.userName = user;
        if (!user.isEmpty())
            roots.media = {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user};
        roots.readableData = AppPaths::parluneDir();
        roots.protectedData = {AppPaths::parluneDir(), AppPaths::brenvollDir()};
        return roots;
    }())
{
}

PathPolicy::PathPolicy(Roots roots)
    : m_home(canonicalRoot(roots.home))
    , m_userName(std::move(roots.userName))
    , m_readableData(canonicalRoot(roots.readableData))
{
    for (const QString &media : roots.media)
        m_media.append(canonicalRoot(media));
    for (const QString &data : roots.protectedData)
        m_protectedData.append(canonicalRoot(data));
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

PathPolicy::Resolved PathPolicy::resolve(const QString &input, Use use) const
{
    const QString expanded = expand(input);
    if (!expanded.startsWith(QLatin1Char('/')) || m_home.isEmpty())
        return {{}, refusal(input)};

    QStringList parts = expanded.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    // The item being moved is the entry itself: its folder is resolved, a final symlink is not
    // followed (moving a link leaves what it points to alone).
    QString last;
    if (use == Use::move) {
        if (parts.isEmpty() || parts.last() == QLatin1String(".."))
            return {{}, refusal(input)};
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
            return {{}, refusal(input)};
        rest.prepend(parts.takeLast());
    }
    if (landed.isEmpty() || rest.contains(QStringLiteral("..")))
        return {{}, refusal(input)};
    if (!rest.isEmpty())
        landed += (landed == QLatin1String("/") ? QString() : QStringLiteral("/")) + rest.join(QLatin1Char('/'));
    if (!last.isEmpty())
        landed += (landed == QLatin1String("/") ? QString() : QStringLiteral("/")) + last;
    if (!inside(landed, use))
        return {{}, refusal(input)};
    return {landed, {}};
}

bool PathPolicy::allows(const QString &path, Use use) const
{
    const Resolved resolved = resolve(path, use);
    return resolved.ok() && resolved.path == QDir::cleanPath(path);
}

bool PathPolicy::inside(const QString &path, Use use) const
{
    for (const QString &data : m_protectedData) {
        if (use != Use::read && below(path, data))
            return false;
        if (use == Use::move && below(data, path))
            return false; // would carry the app's folder along
    }
    QStringList roots{m_home};
    roots += m_media;
    if (use == Use::read)
        roots.append(m_readableData);
    for (const QString &root : roots) {
        const auto relative = below(path, root);
        if (!relative)
            continue;
        if (use == Use::move && relative->isEmpty())
            return false; // a root itself is never moved away
        if (!hasHiddenComponent(*relative))
            return true;
    }
    return false;
}
