#pragma once

#include "tools/PathPolicy.h"
#include "tools/ToolContext.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

// What gog's own set-up says: where the program is and how it is signed in. Only read.
struct GogStatus {
    bool isInstalled = false;
    std::optional<QString> executablePath;
    bool credentialsExist = false;
    std::optional<QString> accountEmail;
    bool configExists = false;
    std::optional<QString> keyringBackend;
    bool needsKeyringPassphrase = false;

    bool operator==(const GogStatus &) const = default;
};

// Probes gog afresh on every call; never fails (an unreadable piece only leaves its field empty).
namespace GogStatusResolver {
// Fixed install places, tried after PARLUNE_GOG_PATH; ~/.local/bin/gog comes last.
extern const QStringList knownPaths;

QCoro::Task<GogStatus> refresh();
GogStatus refreshSync();

// The executable: PARLUNE_GOG_PATH when it names one, else the first executable candidate.
std::optional<QString> resolveExecutable(const QStringList &candidates);
// knownPaths followed by ~/.local/bin/gog.
QStringList candidates();
// gog's configuration folder, $XDG_CONFIG_HOME/gogcli.
QString configFolder();

// The string value of "key": … found anywhere in the text; a pattern match, not a JSON parse.
std::optional<QString> jsonStringValue(const QString &key, const QString &text);
} // namespace GogStatusResolver

// The run_gog tool: gog with the model's argument list. Reads run at once; anything that could
// change the account goes to the user first, and sign-in changes are left to the user. Files gog
// reads or writes pass the same path rules as the file tools.
class GogTool
{
public:
    static constexpr std::chrono::milliseconds defaultTimeLimit{120'000};

    explicit GogTool(std::chrono::milliseconds timeLimit = defaultTimeLimit, std::optional<PathPolicy> policy = std::nullopt);

    QCoro::Task<QString> run(nlohmann::json input, ToolContext context);

    // An argument that names files: each piece of its comma list as written and where it
    // resolved. gog never gets these names: after the yes each file is judged again and handed
    // over as a private copy, or written to a private place and moved where it was allowed.
    struct PathArgument {
        enum class Kind {
            read,    // gog reads the file
            write,   // gog writes the file, or the folder when one is there
            folder,  // gog writes files it names itself into the folder
            unknown, // a path where gog's meaning is not known: judged by what is there
        };
        qsizetype index = 0;
        QString prefix; // "--out=" for an attached value
        Kind kind = Kind::read;
        QStringList inputs;
        QList<PathPolicy::Resolved> resolved;
    };

    // The argument list with its paths judged: what gog is handed (paths as they resolved), who
    // it addresses and which files it reads and writes; or the refusal.
    struct Checked {
        QStringList arguments;
        QList<PathArgument> paths;
        QStringList recipients;
        QStringList reads;
        QStringList writes;
        QString refusal; // empty: allowed
    };
    Checked check(const QStringList &arguments) const;

    // Whether the argument list only reads (no question needed): a read verb, no word that
    // changes something, and only flags of a fixed list.
    static bool onlyReads(const QStringList &arguments);
    // The command whole and escaped, then its recipients and files, right above the answer.
    static QString question(const Checked &checked);

    const PathPolicy &policy() const { return m_policy; }

private:
    std::chrono::milliseconds m_timeLimit;
    PathPolicy m_policy;
};
