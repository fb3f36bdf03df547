#pragma once

#include "platform/CancellationToken.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

// Runs AppleScript through osascript. There is no script engine in our process, so the in-process
// runner is osascript too; where osascript does not exist (every Linux desktop) both say so.
class AppleScriptRunner
{
public:
    struct Result {
        QString standardOutput; // trimmed
        QString standardError;  // trimmed; the launch error when the process could not start
        int exitCode = -1;      // -1 when the process could not be started or did not end by itself
    };

    struct Options {
        std::chrono::milliseconds timeLimit{60'000};
        CancellationToken cancel;
    };

    static const QString &fixedPath(); // "/usr/bin/osascript"
    // "osascript not found: this tool needs AppleScript, which this system does not have"
    static const QString &missingText();
    static bool available();

    // osascript "-ss" "-e" <script>.
    static QCoro::Task<Result> run(QString script, Options options);

    // osascript "-e" <script>: its output less one final line feed, "ok" when it printed nothing
    // (no result), "error: " + standard error when it fails.
    static QCoro::Task<QString> runInProcess(QString script, Options options);
};
