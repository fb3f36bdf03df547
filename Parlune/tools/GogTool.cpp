/*
 * Runs gog with an argument list that is screened before the program starts. run() tests the first
 * word, lets check() resolve the paths it recognises into a Checked record, and finds the program
 * through GogStatusResolver. When onlyReads() says no, question() turns that record into the text
 * the user must agree to. GogStage then swaps the resolved paths for private ones, the process
 * runs in the stage's folder, and what it wrote is delivered after an exit code of 0. The order
 * matters: the user sees resolved paths, and nothing is staged before the answer.
 */
#include "tools/GogTool.h"

#include "platform/Graphemes.h"
#include "platform/ProcessRunner.h"
#include "platform/TextFile.h"
#include "tools/GogStage.h"
#include "tools/QuestionText.h"
#include "tools/ToolConfirmation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

using json = nlohmann::json;

namespace {
// Gate for the first argument. refusal() builds its text from the same list, so a word added here
// also shows up in the message. "auth" passes this gate but run() narrows it further.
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

// Words that change something wherever they stand ("calendar events create").
const QStringList changeWords{
    QStringLiteral("send"),     QStringLiteral("create"),   QStringLiteral("new"),       QStringLiteral("add"),
    QStringLiteral("delete"),   QStringLiteral("del"),      QStringLiteral("remove"),    QStringLiteral("rm"),
    QStringLiteral("update"),   QStringLiteral("edit"),     QStringLiteral("set"),       QStringLiteral("modify"),
    QStringLiteral("move"),     QStringLiteral("mv"),       QStringLiteral("copy"),      QStringLiteral("cp"),
    QStringLiteral("rename"),   QStringLiteral("trash"),    QStringLiteral("untrash"),   QStringLiteral("archive"),
    QStringLiteral("upload"),   QStringLiteral("download"), QStringLiteral("export"),    QStringLiteral("import"),
    QStringLiteral("share"),    QStringLiteral("unshare"),  QStringLiteral("insert"),    QStringLiteral("patch"),
    QStringLiteral("reply"),    QStringLiteral("forward"),  QStringLiteral("accept"),    QStringLiteral("decline"),
    QStringLiteral("respond"),  QStringLiteral("mark"),     QStringLiteral("clear"),     QStringLiteral("write"),
    QStringLiteral("append"),   QStringLiteral("empty"),    QStringLiteral("restore"),   QStringLiteral("invite"),
};

// The flags a read may carry without a question: how much, which account, which shape.
const QStringList readFlags{
    QStringLiteral("--json"),  QStringLiteral("--plain"),    QStringLiteral("--max"),   QStringLiteral("--limit"),
    QStringLiteral("--page"),  QStringLiteral("--query"),    QStringLiteral("--account"), QStringLiteral("--calendar"),
    QStringLiteral("--from"),  QStringLiteral("--days"),     QStringLiteral("--today"), QStringLiteral("--tomorrow"),
    QStringLiteral("--week"),  QStringLiteral("--label"),    QStringLiteral("--fields"), QStringLiteral("--all"),
    QStringLiteral("--verbose"), QStringLiteral("--help"),   QStringLiteral("-h"),
};

// Flags whose value is a file gog reads, or one it writes.
const QStringList readPathFlags{QStringLiteral("--body-file"), QStringLiteral("--attach"), QStringLiteral("--attachment"),
                                QStringLiteral("--file")};
// check() picks the two folder flags out of this list by name, so a new folder flag has to be
// added there as well; otherwise it is judged as a single file to write.
const QStringList writePathFlags{QStringLiteral("--out"), QStringLiteral("--output"), QStringLiteral("--out-dir"),
                                 QStringLiteral("--output-dir")};
// Flags whose value is who gets the mail or the invitation.
const QStringList recipientFlags{QStringLiteral("--to"),        QStringLiteral("--cc"),    QStringLiteral("--bcc"),
                                 QStringLiteral("--attendees"), QStringLiteral("--email"), QStringLiteral("--emails")};
// Flags whose value is text, never a path, whatever it starts with.
const QStringList textFlags{QStringLiteral("--body"),    QStringLiteral("--subject"),  QStringLiteral("--query"),
                            QStringLiteral("--title"),   QStringLiteral("--summary"),  QStringLiteral("--description"),
                            QStringLiteral("--text"),    QStringLiteral("--message"),  QStringLiteral("--location")};

bool isFlag(const QString &argument)
{
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

// "--name=value" as its name.
QString flagName(const QString &argument)
{
    // The first equals sign ends the name: "--out=a=b" gives "--out". A short form such as "-o=x"
    // comes back whole and matches none of the long names.
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    return argument.startsWith(QStringLiteral("--")) && equals > 0 ? argument.left(equals) : argument;
}

// Keeps "no value attached" apart from "an empty value attached": "--to" gives nullopt, "--to="
// gives an empty string. check() relies on this to know whether the next argument belongs to the
// flag.
std::optional<QString> inlineValue(const QString &argument)
{
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    if (!argument.startsWith(QStringLiteral("--")) || equals < 0)
        return std::nullopt;
    return argument.mid(equals + 1);
}

// A word gog would take as a file: absolute, from the home folder, or relative to its working
// folder. gog works in an empty private folder, so only a relative path that climbs out of it
// matters; any piece of a comma list counts.
bool looksLikePath(const QString &argument)
{
    // "notes,../x" counts because its second piece has ".." as a whole segment; "v1..v2" and "a/b"
    // do not. Splitting on the slash keeps two dots inside a name from counting.
    for (const QString &piece : argument.split(QLatin1Char(','))) {
        if (piece.startsWith(QLatin1Char('/')) || piece.startsWith(QLatin1Char('~')) || piece.startsWith(QStringLiteral("./"))
            || piece == QLatin1String(".") || piece.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            return true;
    }
    return false;
}

// "-a<value>": a short flag with its value attached (gog's flag parser takes that form too).
bool isShortWithValue(const QString &argument)
{
    return argument.size() > 2 && argument.startsWith(QLatin1Char('-')) && !argument.startsWith(QStringLiteral("--"));
}

// First arguments that are a whole command by themselves.
const QStringList selfContained{QStringLiteral("--version"), QStringLiteral("version"), QStringLiteral("-h"),
                                QStringLiteral("--help"), QStringLiteral("help")};

// Folders usually carry the execute bit too, so isFile() is needed beside it. QFileInfo follows
// links, so a link to a program counts.
bool isExecutableFile(const QString &path)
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
    // A list returned from here has at least one element, which lets run() call first() without a
    // test. One element of another type voids the whole list: dropping it alone could pair a flag
    // with the wrong value.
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

QString decodedGogOutput(const QByteArray &bytes)
{
    // Bytes that do not decode become an empty string, so a successful run with such output is
    // reported as "(empty output)".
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
    // A value that is blank or names no executable file is passed over without an error, and the
    // search goes on through the candidates.
    const QString fromEnvironment = qEnvironmentVariable("PARLUNE_GOG_PATH").trimmed();
    if (!fromEnvironment.isEmpty() && isExecutableFile(fromEnvironment))
        return fromEnvironment;
    for (const QString &candidate : candidates) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> jsonStringValue(const QString &key, const QString &text)
{
    // The key is escaped so that a character such as a dot matches itself. The value needs at
    // least one character and ends at the next double quote: "keyring_backend": "file" gives file,
    // an empty value gives nullopt.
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

    // Without a keyring folder there is no account to name, so accountEmail stays empty and
    // needsKeyringPassphrase stays false, even when the backend is "file".
    const QDir keyring(folder.filePath(QStringLiteral("keyring")));
    if (!keyring.exists())
        return status;
    QStringList emails;
    for (const QString &name : keyring.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(QStringLiteral("token:")))
            continue;
        // The account is the last non-empty piece: "token:work:user@host" gives "user@host".
        // Without SkipEmptyParts a trailing colon would make the last piece empty.
        const QStringList pieces = name.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty() && pieces.last().contains(QLatin1Char('@')))
            emails.append(pieces.last());
    }
    std::sort(emails.begin(), emails.end());
    if (!emails.isEmpty())
        status.accountEmail = emails.first();
    // An empty optional compared with a string gives false, so a missing backend needs no test of
    // its own.
    status.needsKeyringPassphrase = status.keyringBackend == QStringLiteral("file") && status.accountEmail.has_value();
    return status;
}

QCoro::Task<GogStatus> refresh()
{
    // The probe blocks on the disk, so it runs on a worker and this coroutine suspends until it is
    // done.
    QFuture<GogStatus> probe = QtConcurrent::run(&refreshSync);
    co_return co_await probe;
}

} // namespace GogStatusResolver

GogTool::GogTool(std::chrono::milliseconds timeLimit, std::optional<PathPolicy> policy)
    : m_timeLimit(timeLimit)
    , m_policy(policy ? std::move(*policy) : PathPolicy())
{
}

// Walks the arguments once and keeps their positions, so a PathArgument's index is valid in the
// input and in checked.arguments alike. The first refusal ends the walk; the other fields are then
// incomplete and must not be used.
GogTool::Checked GogTool::check(const QStringList &arguments) const
{
    using Kind = PathArgument::Kind;
    Checked checked;
    checked.arguments = arguments;
    // The positional words after the service: "drive upload <path>…" names files gog reads.
    QStringList positional;
    // Judges one value and records it three ways: rewritten in checked.arguments, as plain paths
    // for the question, and as a PathArgument for the stage. Kind::read is judged as a read;
    // write, folder and unknown are judged as a change. On false the refusal is set and the caller
    // must stop.
    const auto judge = [&](qsizetype index, const QString &prefix, const QString &value, Kind kind) {
        PathArgument path{index, prefix, kind, {}, {}};
        const PathPolicy::Use use = kind == Kind::read ? PathPolicy::Use::read : PathPolicy::Use::change;
        QStringList landed;
        // gog takes a comma list of files: each one is judged, never the whole as one name.
        for (const QString &piece : value.split(QLatin1Char(','))) {
            // The argument list is not touched until every piece has resolved. An empty value
            // still splits into one empty piece, so it goes to the policy too.
            const PathPolicy::Resolved resolved = m_policy.resolve(piece, use);
            if (!resolved.ok()) {
                checked.refusal = resolved.error;
                return false;
            }
            path.inputs.append(piece);
            path.resolved.append(resolved);
            landed.append(resolved.path);
        }
        // The prefix goes back in front: "--out=a,b" becomes "--out=" and the two resolved paths
        // joined by a comma.
        checked.arguments[index] = prefix + landed.join(QLatin1Char(','));
        (kind == Kind::read ? checked.reads : checked.writes) += landed;
        checked.paths.append(std::move(path));
        return true;
    };
    const auto unknownFlag = [&checked](const QString &name) {
        checked.refusal = QStringLiteral("refused: gog flag ") + name + QStringLiteral(" names a path the agent cannot check");
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (!isFlag(argument)) {
            positional.append(argument);
            // positional leaves out the service word and already holds the current one. In "drive
            // upload a.txt b.txt" the word upload makes its size 1 and is not judged here; a.txt
            // makes it 2, so both files are judged as reads although they do not look like paths.
            const bool uploads = arguments.first() == QLatin1String("drive") && positional.size() > 1
                && positional.first() == QLatin1String("upload");
            if (uploads) {
                if (!judge(i, {}, argument, Kind::read))
                    return checked;
            } else if (looksLikePath(argument)) {
                // A file in a place we do not know the meaning of: it may be read or written.
                if (!judge(i, {}, argument, Kind::unknown))
                    return checked;
            }
            continue;
        }
        if (isShortWithValue(argument)) {
            // Which long flag a letter stands for is gog's to say: a path given so is not judged.
            QString value = argument.mid(2);
            if (value.startsWith(QLatin1Char('=')))
                value = value.mid(1);
            // Stricter than for positional words: any slash is enough, so "-odir/x" is refused
            // although "dir/x" alone would pass. The message names just the flag's two characters.
            if (looksLikePath(value) || value.contains(QLatin1Char('/'))) {
                unknownFlag(argument.left(2));
                return checked;
            }
            continue;
        }
        const QString name = flagName(argument);
        const std::optional<QString> attached = inlineValue(argument);
        const bool hasNext = i + 1 < arguments.size();
        const bool reads = readPathFlags.contains(name);
        if (reads || writePathFlags.contains(name)) {
            const bool names = name == QLatin1String("--out-dir") || name == QLatin1String("--output-dir");
            const Kind kind = reads ? Kind::read : names ? Kind::folder : Kind::write;
            if (attached) {
                if (!judge(i, name + QLatin1Char('='), *attached, kind))
                    return checked;
            } else if (hasNext) {
                // The value is an argument of its own, so it is judged and rewritten at its own
                // index. Stepping over it afterwards keeps it from being judged again as a
                // positional word.
                if (!judge(i + 1, {}, arguments[i + 1], kind))
                    return checked;
                ++i;
            }
            continue;
        }
        if (recipientFlags.contains(name)) {
            // Recipients are collected for the question, while the argument stays as given.
            // "--to=a, b" lists a and b.
            const QString value = attached ? *attached : hasNext ? arguments[i + 1] : QString();
            for (const QString &recipient : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                checked.recipients.append(recipient.trimmed());
            if (!attached && hasNext)
                ++i;
            continue;
        }
        // The value is stepped over unread, so a separate body that starts with "/" or "-" is
        // neither judged as a path nor taken for a flag.
        if (textFlags.contains(name)) {
            if (!attached && hasNext)
                ++i;
            continue;
        }
        // A flag we do not know that is given a path: what gog does with it cannot be judged.
        const bool givenPath = attached ? looksLikePath(*attached) : hasNext && looksLikePath(arguments[i + 1]);
        // The next argument was looked at but not consumed, since an unknown flag may take no
        // value; if it is no path, the next turn of the loop judges it by itself.
        if (givenPath) {
            unknownFlag(name);
            return checked;
        }
    }
    return checked;
}

// Returns false for a verb or flag it does not know, which makes run() ask. "gmail search x --max
// 5" reads; "calendar events create" does not, because of its change word.
bool GogTool::onlyReads(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return false;
    // "--help gmail send …" is not a request for help alone.
    if (selfContained.contains(arguments.first()))
        return arguments.size() == 1;
    // The verb, not what follows it, says whether the command reads: "gmail search <query>".
    // A flag straight after the service would hide which command follows it.
    if (arguments.size() < 2 || !readWords.contains(arguments[1]))
        return false;
    // Other plain words pass, which covers queries and values such as the 5 in "--max 5". A query
    // that is itself a change word, such as "send", brings up the question too.
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (isFlag(argument) ? !readFlags.contains(flagName(argument)) : changeWords.contains(argument))
            return false;
    }
    return true;
}

QString GogTool::question(const Checked &checked)
{
    // The whole command on one line, each argument whole: one that holds a space or a quote is
    // quoted, so where one argument ends stays plain.
    QStringList words;
    for (const QString &argument : checked.arguments) {
        // An empty argument is shown as a pair of quotes, since it would otherwise vanish from the
        // line.
        QString word = QuestionText::whole(argument);
        if (word.isEmpty() || word.contains(u' ') || word.contains(u'"'))
            word = u'"' + word.replace(u'"', QStringLiteral("\\\"")) + u'"';
        words.append(word);
    }
    QStringList lines{QStringLiteral("Run gog with these arguments?"), QStringLiteral("  ") + words.join(u' ')};
    // Who and which files last, right above the answer: a long command cannot push them out of view.
    const auto section = [&lines](const QString &label, const QStringList &items) {
        if (items.isEmpty())
            return;
        lines.append(label);
        for (const QString &item : items)
            lines.append(QStringLiteral("  ") + QuestionText::whole(item));
    };
    section(QStringLiteral("Recipients:"), checked.recipients);
    section(QStringLiteral("Files it reads:"), checked.reads);
    section(QStringLiteral("Files it writes:"), checked.writes);
    lines.append(QStringLiteral("Reply yes to let me."));
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<QString> GogTool::run(json input, ToolContext context)
{
    const std::optional<QStringList> arguments = argumentList(input);
    if (!arguments)
        co_return QStringLiteral("missing 'args'");
    if (!allowedFirst.contains(arguments->first()))
        co_return refusal();
    // Exactly two words pass, so "auth status" runs and "auth status --json" is refused. Both
    // accepted words are also in readWords, so they go on without a question.
    if (arguments->first() == QStringLiteral("auth")) {
        const bool look = arguments->size() == 2
            && (arguments->at(1) == QStringLiteral("status") || arguments->at(1) == QStringLiteral("list"));
        if (!look)
            co_return QStringLiteral("refused: account changes through gog auth are for the user to make in a terminal");
    }

    // Comes before the question, so the user is not asked about a path the policy already turns
    // down.
    const Checked checked = check(*arguments);
    if (!checked.refusal.isEmpty())
        co_return checked.refusal;

    const GogStatus status = co_await GogStatusResolver::refresh();
    if (!status.executablePath)
        co_return QStringLiteral("gog CLI not installed. Tell the user: `brew install gogcli`.");

    if (!onlyReads(*arguments)) {
        // Tests the resolved arguments, since those are what question() prints. An overlong one is
        // refused and not shortened, so the user does not agree to text that was cut.
        if (!std::all_of(checked.arguments.cbegin(), checked.arguments.cend(), QuestionText::fitsWhole))
            co_return QStringLiteral("refused: an argument longer than %1 characters cannot be shown to the user whole; "
                                     "put long text in a file and pass it with --body-file")
                .arg(QuestionText::wholeLimit);
        if (!context.confirm)
            co_return QStringLiteral("refused: this gog command changes your account; draft it and ask the user instead");
        // The coroutine waits here as long as the answer takes. checked lives in its frame, so the
        // stage gets the same record the question was made from. A reply that isYes() does not
        // accept counts as no.
        const QString answer = co_await context.confirm(question(checked));
        if (!ToolConfirmation::isYes(answer))
            co_return QStringLiteral("not run: the user did not allow it");
    }

    // Kept in the coroutine frame, so the same stage serves the process and deliver(). It holds a
    // reference to m_policy, so this tool must outlive the run.
    GogStage stage(m_policy);
    // A copy, because prepare() works from the allowed paths in checked while filling this list
    // with the private ones for gog.
    QStringList handed = checked.arguments;
    if (const QString refused = stage.prepare(checked, &handed); !refused.isEmpty())
        co_return refused;

    ProcessRunner::Request request;
    request.program = *status.executablePath;
    request.arguments = handed;
    request.workingDirectory = stage.folder();
    request.timeLimit = m_timeLimit;
    request.cancel = context.cancel;
    const ProcessRunner::Result result = co_await ProcessRunner::run(std::move(request));
    // Any ending but Exited returns before deliver(), so files from a run that broke off are not
    // moved to the allowed places.
    if (result.ending != ProcessRunner::Ending::Exited) {
        if (result.ending == ProcessRunner::Ending::FailedToStart)
            co_return QStringLiteral("gog launch failed: ") + result.error;
        co_return result.error;
    }

    const QString out = decodedGogOutput(result.standardOutput);
    // A failed run is not delivered either. Error text gets the larger share, 800 characters
    // against 400 of output.
    if (result.exitCode != 0) {
        co_return QStringLiteral("gog exit=") + QString::number(result.exitCode) + QStringLiteral(" stderr:\n")
            + Graphemes::left(decodedGogOutput(result.standardError), 800) + QStringLiteral("\nstdout:\n") + Graphemes::left(out, 400);
    }
    // A file that could not be moved does not turn the run into a failure. The notes are added
    // after the output is cut to 8000, so long output cannot push them out.
    const QStringList unsaved = stage.deliver();
    const QString notes = unsaved.isEmpty() ? QString() : QLatin1Char('\n') + unsaved.join(QLatin1Char('\n'));
    if (out.isEmpty())
        co_return QStringLiteral("(empty output)") + notes;
    co_return Graphemes::left(out, 8000) + notes;
}
