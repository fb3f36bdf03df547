#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class Clock;
class UrlOpener;

// Long-term memory: two Markdown files the user can read and edit by hand. memory.md holds
// durable facts about the user, one "- " line each; SOUL.md holds the agent's persona. Every
// write of memory.md is preceded by a copy of the old file in memory/archive.
//
// All operations are synchronous and belong to the main thread. File errors never reach the
// caller: a missing or unreadable file reads as empty (or as the built-in persona).
class MemoryStore : public QObject
{
    Q_OBJECT
    // When memory.md was last written or cleared; the distant past until then. The memory view
    // reloads both texts when it changes.
    Q_PROPERTY(QDateTime lastChangedAt READ lastChangedAt NOTIFY lastChangedAtChanged)

public:
    struct Services {
        QString baseDirectory;          // empty: Application Support/Parlune
        Clock *clock = nullptr;         // null: the system clock
        UrlOpener *urlOpener = nullptr; // null: UrlOpener::shared()
        // Folders searched for a graphical text editor; nothing: the PATH.
        std::optional<QStringList> editorSearchPath;
    };

    static MemoryStore &shared();
    explicit MemoryStore(Services services, QObject *parent = nullptr);

    static const QString placeholderText;
    static const QString headerText;
    static QString defaultSoulText();
    // What makes a SOUL.md current; a persona without it is archived and replaced at start.
    static inline const QString soulMarker = QStringLiteral("REMEMBER LIBERALLY");
    // Facts are model text that enters every later prompt: one line, at most this long.
    static constexpr qsizetype maxFactLength = 300;
    static constexpr qint64 throttleMs = 500;

    QUrl baseDirectory() const { return QUrl::fromLocalFile(m_base); }
    QUrl memoryFileUrl() const { return QUrl::fromLocalFile(memoryPath()); }
    QUrl soulFileUrl() const { return QUrl::fromLocalFile(soulPath()); }
    QUrl archiveDirectoryUrl() const { return QUrl::fromLocalFile(archivePath()); }
    QString memoryPath() const;
    QString soulPath() const;
    QString archivePath() const;
    QString soulArchivePath() const;

    QDateTime lastChangedAt() const { return m_lastChangedAt; }

    // SOUL.md, or the built-in persona when it cannot be read (nothing is written then).
    QString currentSoul() const;
    // memory.md, or the empty text when it cannot be read.
    QString currentMemory() const;
    // Appends the fact as one "- " line unless a line already contains it (any letter case).
    // False, with the reason in `error`, only when memory.md could not be written.
    bool remember(const QString &fact, QString *error = nullptr);
    // Removes every line that contains the needle, in any letter case; false as remember().
    bool forget(const QString &needle, QString *error = nullptr);
    // Writes memory.md atomically, after an archive copy of the old file; archive copies are
    // taken at most once per half second. False when it could not be written (the old file stays).
    bool writeMemory(const QString &text, QString *error = nullptr);
    // Archives and deletes memory.md.
    void clearMemory();
    // The *.md files of the archive, newest first.
    QList<QUrl> archiveEntries() const;
    // Opens the file for editing and says which way worked: "NSWorkspace" (the default
    // application), "open -e" (a text editor found on the PATH) or "Finder" (shown in the
    // file manager). A missing file is created empty first.
    QString openInEditor(const QUrl &file);
    // Asks the desktop's file manager to show the file selected; false when none answers.
    static bool showInFileManager(const QUrl &file);

    // The fact as it is stored: control characters and line breaks as spaces, trimmed, cut to
    // maxFactLength user-perceived characters.
    static QString cleanFact(const QString &fact);

Q_SIGNALS:
    void lastChangedAtChanged();

private:
    QDateTime now() const;
    void setLastChangedAt(const QDateTime &value);
    void archiveCurrent(const QString &file, const QString &folder);
    bool openWithEditorOnPath(const QString &path);

    Services m_services;
    QString m_base;
    Clock &m_clock;
    std::optional<qint64> m_lastArchiveMs;
    QDateTime m_lastChangedAt;
};
