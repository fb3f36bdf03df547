#include "tools/GogTool.h"

#include "platform/Graphemes.h"
#include "platform/ProcessRunner.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

using json = nlohmann::json;

namespace {
const QStringList allowedFirst{
    QStringLiteral("gmail"),    QStringLiteral("calendar"),  QStringLiteral("drive"),    QStringLiteral("docs"),
    QStringLiteral("sheets"),   QStringLiteral("slides"),    QStringLiteral("contacts"), QStringLiteral("chat"),
    QStringLiteral("tasks"),    QStringLiteral("groups"),    QStringLiteral("admin"),    QStringLiteral("classroom"),
    QStringLiteral("forms"),    QStringLiteral("people"),    QStringLiteral("auth"),     QStringLiteral("--version"),
    QStringLiteral("version"),  QStringLiteral("-h"),        QStringLiteral("--help"),   QStringLiteral("help"),
};

// Subcommand words that only look.
const QStringList readWords{
    QStringLiteral("search"), QStringLiteral("list"),   QStringLiteral("ls"),     QStringLiteral("get"),
    QStringLiteral("show"),   QStringLiteral("events"), QStringLiteral("cat"),    QStringLiteral("info"),
    QStringLiteral("status"), QStringLiteral("version"), QStringLiteral("help"),
};

// First arguments that are a whole command by themselves.
const QStringList selfContained{QStringLiteral("--version"), QStringLiteral("version"), QStringLiteral("-h"),
                                QStringLiteral("--help"), QStringLiteral("help")};

bool executable(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString refusal()
{
    QStringList sorted = allowedFirst;
    std::sort(sorted.begin(), sorted.end());
    return QStringLiteral("refused: first argument must be one of ") + sorted.join(QStringLiteral(", "));
}

// "args" counts only as a non-empty array of strings.
std::optional<QStringList> argumentList(const json &input)
{
    const auto found = input.find("args");
    if (found == input.end() || !found->is_array() || found->empty())
        return std::nullopt;
    QStringList arguments;
    for (const json &item : *found) {
        if (!item.is_string())
            return std::nullopt;
        arguments.append(QString::fromStdString(item.get<std::string>()));
    }
    return arguments;
}

QString decoded(const QByteArray &bytes)
{
    return TextFile::decodeUtf8(bytes).value_or(QString());
}
} // namespace

namespace GogStatusResolver {

const QStringList knownPaths{QStringLiteral("/opt/homebrew/bin/gog"), QStringLiteral("/usr/local/bin/gog"),
                             QStringLiteral("/usr/bin/gog")};

QStringList candidates()
{
    return knownPaths + QStringList{QDir::homePath() + QStringLiteral("/.local/bin/gog")};
}

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/gogcli");
}

std::optional<QString> resolveExecutable(const QStringList &candidates)
{
    const QString fromEnvironment = qEnvironmentVariable("PARLUNE_GOG_PATH").trimmed();
    if (!fromEnvironment.isEmpty() && executable(fromEnvironment))
        return fromEnvironment;
    for (const QString &candidate : candidates) {
        if (executable(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> jsonStringValue(const QString &key, const QString &text)
{
    const QRegularExpression pattern(QLatin1Char('"') + QRegularExpression::escape(key)
                                     + QStringLiteral("\"\\s*:\\s*\"([^\"]+)\""));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch() || match.capturedStart(1) < 0)
        return std::nullopt;
    return match.captured(1);
}

GogStatus refreshSync()
{
    GogStatus status;
    status.executablePath = resolveExecutable(candidates());
    status.isInstalled = status.executablePath.has_value();

    const QDir folder(configFolder());
    status.configExists = QFileInfo::exists(folder.filePath(QStringLiteral("config.json")));
    status.credentialsExist = QFileInfo::exists(folder.filePath(QStringLiteral("credentials.json")));
    if (const auto config = TextFile::readUtf8(folder.filePath(QStringLiteral("config.json"))))
        status.keyringBackend = jsonStringValue(QStringLiteral("keyring_backend"), *config);

    const QDir keyring(folder.filePath(QStringLiteral("keyring")));
    if (!keyring.exists())
        return status;
    QStringList emails;
    for (const QString &name : keyring.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(QStringLiteral("token:")))
            continue;
        const QStringList pieces = name.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty() && pieces.last().contains(QLatin1Char('@')))
            emails.append(pieces.last());
    }
    std::sort(emails.begin(), emails.end());
    if (!emails.isEmpty())
        status.accountEmail = emails.first();
    status.needsKeyringPassphrase = status.keyringBackend == QStringLiteral("file") && status.accountEmail.has_value();
    return status;
}

QCoro::Task<GogStatus> refresh()
{
    QFuture<GogStatus> probe = QtConcurrent::run(&refreshSync);
    co_return co_await probe;
}

} // namespace GogStatusResolver

GogTool::GogTool(std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit)
{
}

bool GogTool::onlyReads(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return false;
    if (selfContained.contains(arguments.first()))
        return true;
    QStringList words;
    for (qsizetype i = 1; i < arguments.size() && !arguments[i].startsWith(QLatin1Char('-')); ++i)
        words.append(arguments[i]);
    // A flag straight after the service would hide which command follows it.
    if (words.isEmpty())
        return false;
    return std::all_of(words.cbegin(), words.cend(), [](const QString &word) { return readWords.contains(word); });
}

QString GogTool::question(const QStringList &arguments)
{
    QStringList quoted;
    for (QString argument : arguments) {
        argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        quoted.append(QLatin1Char('"') + argument + QLatin1Char('"'));
    }
    return QStringLiteral("Run gog ") + quoted.join(QLatin1Char(' ')) + QStringLiteral("? Reply yes to let me.");
}

bool GogTool::isYes(const QString &answer)
{
    const QString word = answer.trimmed().toLower();
    return word == QStringLiteral("yes") || word == QStringLiteral("y");
}

QCoro::Task<QString> GogTool::run(json input, ToolContext context)
{
    const std::optional<QStringList> arguments = argumentList(input);
    if (!arguments)
        co_return QStringLiteral("missing 'args'");
    if (!allowedFirst.contains(arguments->first()))
        co_return refusal();
    if (arguments->first() == QStringLiteral("auth")) {
        const bool look = arguments->size() == 2
            && (arguments->at(1) == QStringLiteral("status") || arguments->at(1) == QStringLiteral("list"));
        if (!look)
            co_return QStringLiteral("refused: account changes through gog auth are for the user to make in a terminal");
    }

    const GogStatus status = co_await GogStatusResolver::refresh();
    if (!status.executablePath)
        co_return QStringLiteral("gog CLI not installed. Tell the user: `brew install gogcli`.");

    if (!onlyReads(*arguments)) {
        if (!context.confirm)
            co_return QStringLiteral("refused: this gog command changes your account; draft it and ask the user instead");
        const QString answer = co_await context.confirm(question(*arguments));
        if (!isYes(answer))
            co_return QStringLiteral("not run: the user did not allow it");
    }

    ProcessRunner::Request request;
    request.program = *status.executablePath;
    request.arguments = *arguments;
    request.timeLimit = m_timeLimit;
    request.cancel = context.cancel;
    const ProcessRunner::Result result = co_await ProcessRunner::run(std::move(request));
    if (result.ending != ProcessRunner::Ending::Exited) {
        if (result.ending == ProcessRunner::Ending::FailedToStart)
            co_return QStringLiteral("gog launch failed: ") + result.error;
        co_return result.error;
    }

    const QString out = decoded(result.standardOutput);
    if (result.exitCode != 0) {
        co_return QStringLiteral("gog exit=") + QString::number(result.exitCode) + QStringLiteral(" stderr:\n")
            + Graphemes::left(decoded(result.standardError), 800) + QStringLiteral("\nstdout:\n") + Graphemes::left(out, 400);
    }
    if (out.isEmpty())
        co_return QStringLiteral("(empty output)");
    co_return Graphemes::left(out, 8000);
}
