#pragma once

#include <QString>
#include <QStringList>

// Where the agent's file tools may reach. Paths come from a language model that pages, mail and
// files it reads can steer, so each one is judged where it really lands before a tool touches
// it: "~" or absolute only, the existing part resolved with its symlinks and "..", the rest
// free of "..". Allowed are the home folder without hidden folders at any depth and the user's
// mounted media; the app's own Parlune folder may be read but not changed.
class PathPolicy
{
public:
    enum class Use {
        read,   // list or read; the app's Parlune folder too
        change, // create, or receive a moved item
        move,   // the item being moved: judged as the entry itself, never a root
    };

    struct Roots {
        QString home;
        QString userName;
        QStringList media;     // folders under which mounted media appear
        QString readableData;  // the app folder the agent may read (skills, memory, logs)
        QStringList protectedData; // the app folders nothing may change
    };

    struct Resolved {
        QString path;  // where the path lands; empty when refused
        QString error; // the refusal, "permission denied: … is outside the folders the agent may use"

        bool ok() const { return error.isEmpty(); }
    };

    // The roots of this user: $HOME, /media/<user> and /run/media/<user>, the app's folders.
    PathPolicy();
    explicit PathPolicy(Roots roots);

    Resolved resolve(const QString &input, Use use) const;
    // Judges a path the tools made themselves (a category folder, a destination inside a folder
    // already judged): it may have become a symlink since.
    bool allows(const QString &path, Use use) const;

    static QString refusal(const QString &input);
    // "~" and "~<this user>" replaced by the home folder; empty for another user's "~name".
    QString expand(const QString &input) const;

private:
    bool inside(const QString &path, Use use) const;

    QString m_home;
    QString m_userName;
    QStringList m_media;
    QString m_readableData;
    QStringList m_protectedData;
};
