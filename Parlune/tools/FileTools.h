#pragma once

#include "platform/FileDescriptor.h"
#include "tools/PathPolicy.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class FileActionLog;

// The six file tools of the agent: list, move, create folders, organise by type, read text and
// recall where things went. Each takes the model's input object and answers one text, success
// and failure alike. Every path passes the PathPolicy first; nothing is ever overwritten; every
// change that went through is written to the file-action log.
//
// The bodies block on the disk: LocalTools runs them on the worker pool. Calls on one object
// may run at the same time; only the log is serialised.
class FileTools
{
public:
    struct Services {
        FileActionLog *log = nullptr; // null: FileActionLog::shared()
        std::optional<PathPolicy> policy; // none: this user's roots
        // Runs just before each move, with the final destination (tests stage a clash there).
        std::function<void(const QString &destination)> beforeMove;
    };

    static constexpr int listLimit = 500;
    static constexpr qint64 readLimit = 51'200;
    static constexpr qsizetype recallLimit = 50;

    static FileTools &shared();
    FileTools();
    explicit FileTools(Services services);

    // `namedByUser`: the paths the user's request names (PathPolicy::resolve).
    QString listDir(const nlohmann::json &input, const QStringList &namedByUser = {}) const;
    QString moveFile(const nlohmann::json &input, const std::optional<QString> &taskId) const;
    QString createDir(const nlohmann::json &input, const std::optional<QString> &taskId) const;
    QString organiseFiles(const nlohmann::json &input, const std::optional<QString> &taskId) const;
    QString readTextFile(const nlohmann::json &input, const QStringList &namedByUser = {}) const;
    QString recallFileActions(const nlohmann::json &input) const;

    // The first free "<stem> (n).<ext>" beside a taken path.
    static QString uniqueDestination(const QString &path);
    // The category folder of an extension (lower case, without the dot) under a scheme.
    static QString categoryFolder(const QString &extension, const QString &scheme);
    static QString byteFormat(qint64 bytes);
    static const QList<QPair<QString, QSet<QString>>> &autoSchemeRules();
    // The text of the first bytes of a file: UTF-8 (a character cut at the end dropped), UTF-16
    // behind a byte-order mark, Latin-1 for other text; nothing for binary data (NUL bytes).
    static std::optional<QString> decodeText(QByteArray bytes, bool cut);

private:
    // A path field judged by the policy, or the text the tool answers with instead.
    struct PathArgument {
        QString text;
        PathPolicy::Resolved resolved;
        QString answer;
    };
    PathArgument pathArgument(const nlohmann::json &input, const char *key, PathPolicy::Use use, const QString &missing,
                              const QString &failure, const QStringList &namedByUser = {}) const;

    // `relative` below the judged path's root, opened without following any symlink.
    static FileDescriptor openJudged(const PathPolicy::Resolved &resolved, const QString &relative, int flags, int *error);

    FileActionLog &log() const;
    std::optional<QString> moveItem(int fromFolder, const QString &from, int toFolder, const QString &to,
                                    const QString &destination) const;

    Services m_services;
    PathPolicy m_policy;
};
