#pragma once

#include "platform/CancellationToken.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <map>

// The one way outside programs start: an argument vector (never a shell string), standard input
// from the null device, both output streams read as they arrive and kept up to a cap, a time
// limit and the caller's cancellation (each ends the child and everything it started, in its
// process group or not, with SIGTERM, then SIGKILL 2 s later), and the application's API keys
// kept out of the child's environment unless the caller sets one. Runs on the calling thread's
// event loop.
class ProcessRunner
{
public:
    struct Request {
        // A bare name, looked up on PATH, or a path.
        QString program;
        QStringList arguments;
        // Where the program is normally installed; tried before PATH when set.
        QString fixedPath;
        std::chrono::milliseconds timeLimit{60'000};
        CancellationToken cancel;
        // Variables set in the child on top of ours (a secret the program needs goes here).
        std::map<QString, QString> environment;
        QString workingDirectory;
    };

    enum class Ending { Exited, Crashed, FailedToStart, TimedOut, Cancelled };

    struct Result {
        Ending ending = Ending::FailedToStart;
        int exitCode = -1; // -1 unless the program exited on its own
        int signalNumber = 0; // the signal that ended a program that crashed; 0 otherwise
        QByteArray standardOutput;
        QByteArray standardError;
        // Why the program did not run to its end ("osascript not found", "… timed out …"); empty otherwise.
        QString error;

        bool succeeded() const { return ending == Ending::Exited && exitCode == 0; }
    };

    // Grace between SIGTERM and SIGKILL.
    static constexpr std::chrono::milliseconds killGrace{2000};
    // What is kept of each stream; the rest is read and dropped, and the kept part ends with
    // outputCutNote.
    static constexpr qsizetype outputLimit = 1024 * 1024;
    static const QByteArray outputCutNote;

    // Our secrets: never inherited by a child, in any letter case.
    static const QStringList &secretVariables();
    static bool isSecretVariable(const QString &name);
    // Takes the secrets out of this process's environment, so that nothing started without us
    // (a link opened by the toolkit's own launcher) inherits them, and wipes their values from the
    // environment the process started with (which /proc shows to every program of this user);
    // what was set stays readable through secretVariable(). Called once, at start.
    static void withholdSecretVariables();
    // A secret variable's value: the one withheld at start, else the environment's.
    static std::optional<QString> secretVariable(const QString &name);
    // The withheld secrets, for a new instance of ourselves.
    static std::map<QString, QString> withheldSecretVariables();

    static QCoro::Task<Result> run(Request request);

    // The executable to start: the fixed path when it is executable there, else the name on PATH;
    // empty when neither exists.
    static QString locate(const QString &program, const QString &fixedPath = {});

    // The child's environment: ours less the secrets, plus the caller's variables.
    static QProcessEnvironment childEnvironment(const std::map<QString, QString> &extra = {});
    // A program that outlives us (an editor, a settings panel): the same environment, standard
    // input from the null device, never waited on.
    static bool startDetached(const QString &program, const QStringList &arguments);
};
