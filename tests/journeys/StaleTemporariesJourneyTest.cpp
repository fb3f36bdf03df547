// A process killed in the middle of saving a store leaves its half-written copy beside the file;
// the next launch removes it, and gog's leftover copies of the user's files, but never what a
// process that still runs is writing.
#include "journeys/AppJourney.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The hidden temporaries beside the stores in `folder`, whatever their writer named them after.
QStringList temporariesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*.json.*")}, QDir::Files | QDir::Hidden);
}

// A process id that ran and has ended.
qint64 endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForFinished(10000);
    return process.processId() > 0 ? process.processId() : 999999;
}

} // namespace

TEST(StaleTemporariesJourney, ALaunchRemovesWhatAKillInTheMiddleOfASaveLeft)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    const QString config = journey.configDir();
    const QString writer = qEnvironmentVariable("PARLUNE_DEFAULTS_WRITER");
    ASSERT_FALSE(writer.isEmpty());

    // Another process saves the preferences over and over; it is stopped until it is caught with
    // a save half done, and killed there.
    ChildProcess saving;
    saving.process.start(writer, {QDir(config).filePath(QStringLiteral("defaults.json")), QStringLiteral("Parlune.test.counter"),
                                  QStringLiteral("1000000"), QStringLiteral("0")});
    ASSERT_TRUE(saving.process.waitForStarted());
    QByteArray said;
    ASSERT_TRUE(EventLoop::runUntil([&] { return said.append(saving.process.readAll()).contains("STARTED"); }, 60000))
        << "the writer never saved";
    const pid_t pid = pid_t(saving.process.processId());
    bool caught = false;
    QDeadlineTimer bound(120000);
    while (!caught && !bound.hasExpired()) {
        ::kill(pid, SIGSTOP);
        caught = !temporariesIn(config).isEmpty();
        if (caught)
            ::kill(pid, SIGKILL);
        else
            ::kill(pid, SIGCONT);
    }
    ASSERT_TRUE(caught) << "no save was caught half done within two minutes";
    ASSERT_TRUE(saving.finished(10000));
    const QStringList left = temporariesIn(config);
    ASSERT_EQ(left.size(), 1);

    // A save of a process that still runs (this test), and gog's folder of a run that was killed.
    const QString live = QStringLiteral(".conversations.json.parlune-%1-AbC123").arg(::getpid());
    ASSERT_TRUE(QFile(QDir(config).filePath(live)).open(QIODevice::WriteOnly));
    const QString gog = journey.home() + QStringLiteral("/.cache/Parlune/tmp/gog-%1-Xy12Zw").arg(endedProcessId());
    ASSERT_TRUE(QDir().mkpath(gog + QStringLiteral("/1")));
    ASSERT_TRUE(QFile(gog + QStringLiteral("/1/statement.pdf")).open(QIODevice::WriteOnly));

    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    EXPECT_EQ(temporariesIn(config), QStringList{live});
    EXPECT_FALSE(QFileInfo::exists(gog));
    EXPECT_TRUE(journey.log().contains("removed 1 temporary files and 1 gog folders left by an earlier run"))
        << journey.log().toStdString();
    EXPECT_TRUE(journey.unreadableStores().isEmpty()) << journey.unreadableStores().join(u' ').toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
