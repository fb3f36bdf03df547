#pragma once

#include <QString>
#include <QStringList>

// Where the agent's file tools may reach. Paths come from a language model that pages, mail and
// files it reads can steer, so each one is judged where it really lands before a tool touches
// it: "~" or absolute only, the existing part resolved with its symlinks and "..", the rest
// free of "..". Allowed are the home folder and the user's mounted media, without what other
// programs keep there: hidden folders at any depth and the XDG data and state folders (which may
// be visible ones) are private unless the user's own request names the path, which opens it for
// reading. The app's private folders are denied by path whatever their names, except a
// short list of its files the agent may read; folders a program can start from (PATH entries,
// autostart, application entries, shell start-up files) are never changed.
class PathPolicy
{
public:
    enum class Use {
        read,   // list or read; the readable app files too
        change, // create, or receive a moved item
        move,   // the item being moved: judged as the entry itself, never a root
    };

    struct Roots {
        QString home;
        QString userName;
        QStringList media;    // folders under which mounted media appear
        QStringList readable; // app files and folders the agent may read inside denied folders
        QStringList denied;   // never read nor changed: app config, data and cache, secrets, gog's tokens
        // Never changed, nor created: folders that are or may become PATH entries and places
        // read at login (autostart, application entries, shell start-up files).
        QStringList protectedFolders;
        // Folders where a "*.desktop" file is a launcher: such names are never changed there.
        QStringList desktopFolders;
        // Other programs' state (XDG data and state): out of reach like hidden folders, unless
        // the user names the path.
        QStringList privateFolders = {};
    };

    struct Resolved {
        QString path;  // where the path lands, free of symlinks; empty when refused
        QString error; // the refusal, "permission denied: … is outside the folders the agent may use"
        // The allowed folder the path lies in and the path below it ("" for the folder itself):
        // tools open the folder and walk down from it without following any symlink, so what
        // they touch is what was judged.
        QString root;
        QString relative;

        bool ok() const { return error.isEmpty(); }
    };

    // The roots of this user: $HOME, /media/<user> and /run/media/<user>, the app's folders, the
    // PATH this process started with.
    PathPolicy();
    explicit PathPolicy(Roots roots);

    static Roots userRoots();

    // `namedByUser`: paths the user's own request names (namedIn); a private place among them, and
    // what lies below it, may be read.
    Resolved resolve(const QString &input, Use use, const QStringList &namedByUser = {}) const;
    // The paths a request names: words that begin with "~" or "/", without closing punctuation.
    static QStringList namedIn(const QString &request);
    // Judges a path the tools made themselves (a category folder, a destination inside a folder
    // already judged): it may have become a symlink since.
    bool allows(const QString &path, Use use) const;

    // Judges a path made by joining a name to a resolved one (free of symlinks by construction),
    // as written.
    bool permits(const QString &path, Use use) const;

    static QString refusal(const QString &input);
    // "~" and "~<this user>" replaced by the home folder; empty for another user's "~name".
    QString expand(const QString &input) const;

private:
    // The folder a walk to `path` starts from, or empty when `path` may not be used so.
    QString rootOf(const QString &path, Use use, bool exists, const QStringList &opened = {}) const;
    bool isProtected(const QString &path, bool exists) const;
    // Below a hidden folder or a private one (`relative` is the path below its root).
    bool isPrivate(const QString &path, const QString &relative) const;
    // The named paths that are private places, where they land.
    QStringList opened(const QStringList &namedByUser) const;

    QString m_home;
    QString m_userName;
    QStringList m_media;
    QStringList m_readable;
    QStringList m_denied;
    QStringList m_protected;
    QStringList m_desktop;
    QStringList m_private;
};
