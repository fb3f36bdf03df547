#include "tools/AppleScriptRunner.h"

#include "platform/ProcessRunner.h"

#include <QStringDecoder>

namespace {
const QString osascript = QStringLiteral("osascript");

QString decodedScriptOutput(const QByteArray &bytes)
{
    // Output that is not UTF-8 counts as empty.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

ProcessRunner::Request request(QStringList arguments, const AppleScriptRunner::Options &options)
{
    ProcessRunner::Request request;
    request.program = osascript;
    request.fixedPath = AppleScriptRunner::fixedPath();
    request.arguments = std::move(arguments);
    request.timeLimit = options.timeLimit;
    request.cancel = options.cancel;
    return request;
}

// Why the script did not run to its end, in the runner's words.
QString failure(const ProcessRunner::Result &result)
{
    if (result.ending == ProcessRunner::Ending::FailedToStart && result.error.endsWith(QStringLiteral(" not found")))
        return AppleScriptRunner::missingText();
    return result.error;
}
} // namespace

const QString &AppleScriptRunner::fixedPath()
{
    static const QString path = QStringLiteral("/usr/bin/osascript");
    return path;
}

const QString &AppleScriptRunner::missingText()
{
    static const QString text = QStringLiteral("osascript not found: this tool needs AppleScript, which this system does not have");
    return text;
}

bool AppleScriptRunner::available()
{
    return !ProcessRunner::locate(osascript, fixedPath()).isEmpty();
}

QCoro::Task<AppleScriptRunner::Result> AppleScriptRunner::run(QString script, Options options)
{
    QStringList arguments{QStringLiteral("-ss"), QStringLiteral("-e"), script};
    const auto ran = co_await ProcessRunner::run(request(std::move(arguments), options));
    Result result;
    result.standardOutput = decodedScriptOutput(ran.standardOutput).trimmed();
    result.standardError = decodedScriptOutput(ran.standardError).trimmed();
    if (ran.ending == ProcessRunner::Ending::Exited) {
        result.exitCode = ran.exitCode;
    } else {
        const QString why = failure(ran);
        result.standardError = result.standardError.isEmpty() ? why : why + QLatin1Char('\n') + result.standardError;
    }
    co_return result;
}

QCoro::Task<QString> AppleScriptRunner::runInProcess(QString script, Options options)
{
    QStringList arguments{QStringLiteral("-e"), script};
    const auto ran = co_await ProcessRunner::run(request(std::move(arguments), options));
    if (ran.ending != ProcessRunner::Ending::Exited)
        co_return QStringLiteral("error: ") + failure(ran);
    if (ran.exitCode != 0) {
        const QString detail = decodedScriptOutput(ran.standardError).trimmed();
        co_return QStringLiteral("error: ") + (detail.isEmpty() ? QStringLiteral("unknown") : detail);
    }
    // A script without a result prints nothing; one that returns "" prints a bare line feed.
    if (ran.standardOutput.isEmpty())
        co_return QStringLiteral("ok");
    QString output = decodedScriptOutput(ran.standardOutput);
    if (output.endsWith(QLatin1Char('\n')))
        output.chop(1);
    co_return output;
}
