// The parlune:// handler that scripts/install-desktop-entry.sh registers, opened with xdg-open as a
// browser's sign-in does: on a plain window manager (no desktop named, or one xdg-open does not
// know) and on desktops with their own opener. A stand-in binary writes down what it was given.
#include "app/BrenvollApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {
struct Home {
    QTemporaryDir dir;
    QString received() const { return dir.filePath(QStringLiteral("received")); }

    QProcessEnvironment environment(const QString &desktop) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        // xdg-open looks for a handler only where a display is named; it never connects to it.
        if (env.value(QStringLiteral("DISPLAY")).isEmpty())
            env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
        if (desktop.isEmpty())
            env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        else
            env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        env.remove(QStringLiteral("DESKTOP_SESSION"));
        env.remove(QStringLiteral("BROWSER"));
        return env;
    }

    // A stand-in for the app at `relativePath` that writes its arguments to received().
    QString standIn(const QString &relativePath) const
    {
        const QString path = dir.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + received().toUtf8() + "'\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    int run(const QString &program, const QStringList &arguments, const QString &desktop) const
    {
        QProcess process;
        process.setProcessEnvironment(environment(desktop));
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(1000);
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QString applications() const { return dir.filePath(QStringLiteral("data/applications")); }

    // The value of `key` in the entry's [Desktop Entry] group; "" when absent.
    QString value(const QByteArray &key) const
    {
        QFile file(applications() + u'/' + BrenvollApp::desktopEntryId + QStringLiteral(".desktop"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith(key + '='))
                return QString::fromUtf8(line.mid(key.size() + 1));
        }
        return {};
    }

    QString execLine() const
    {
        QFile file(applications() + u'/' + BrenvollApp::desktopEntryId + QStringLiteral(".desktop"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("Exec="))
                return QString::fromUtf8(line.mid(5));
        }
        return {};
    }

    // What the stand-in received, once it has run.
    QString waitForReceived() const
    {
        for (int i = 0; i < 100 && !QFile::exists(received()); ++i)
            QThread::msleep(50);
        QThread::msleep(50);
        QFile file(received());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }
};

QString script()
{
    return qEnvironmentVariable("PARLUNE_SOURCE_DIR") + QStringLiteral("/scripts/install-desktop-entry.sh");
}
} // namespace

TEST(DesktopEntry, XdgOpenHandsTheLinkToTheApp)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty() || qEnvironmentVariableIsEmpty("PARLUNE_SOURCE_DIR"))
        GTEST_SKIP() << "needs xdg-utils and ctest";
    const QString link = QStringLiteral("parlune://auth/callback?code=abc&state=1");
    // No desktop (openbox, a bare X session), desktops xdg-open does not know (i3), and ones it
    // hands to their own opener.
    for (const char *desktop : {"", "i3", "openbox", "XFCE", "GNOME"}) {
        SCOPED_TRACE(desktop);
        Home home;
        const QString binary = home.standIn(QStringLiteral("build/Parlune/parlune"));
        ASSERT_EQ(home.run(QStringLiteral("bash"), {script(), binary}, QString()), 0);
        EXPECT_EQ(home.execLine(), binary + QStringLiteral(" %u"));
        EXPECT_EQ(home.run(QStringLiteral("xdg-open"), {link}, QString::fromLatin1(desktop)), 0);
        EXPECT_EQ(home.waitForReceived(), link);
    }
}

TEST(DesktopEntry, APathThatNeedsQuotingIsQuotedAndEscaped)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty() || qEnvironmentVariableIsEmpty("PARLUNE_SOURCE_DIR"))
        GTEST_SKIP() << "needs gio and ctest";
    Home home;
    const QString binary = home.standIn(QStringLiteral("My Apps/\"new\" $build/parlune"));
    ASSERT_EQ(home.run(QStringLiteral("bash"), {script(), binary}, QString()), 0);
    QString escaped = binary;
    escaped.replace(QStringLiteral("\""), QStringLiteral("\\\\\""));
    escaped.replace(QStringLiteral("$"), QStringLiteral("\\\\$"));
    EXPECT_EQ(home.execLine(), u'"' + escaped + QStringLiteral("\" %u"));
    // A reader of the format (GLib's) runs exactly that binary.
    const QString link = QStringLiteral("parlune://open");
    EXPECT_EQ(home.run(QStringLiteral("gio"), {QStringLiteral("open"), link}, QStringLiteral("GNOME")), 0);
    EXPECT_EQ(home.waitForReceived(), link);
}

// The entry is named after the app's id, so a desktop that knows a launched program by its entry
// finds the app; the entry an older install left under the bare name goes, and links still open.
TEST(DesktopEntry, TheEntryCarriesTheAppsIdAndReplacesTheOlderOne)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty() || qEnvironmentVariableIsEmpty("PARLUNE_SOURCE_DIR"))
        GTEST_SKIP() << "needs xdg-utils and ctest";
    Home home;
    const QString binary = home.standIn(QStringLiteral("build/Parlune/parlune"));
    QDir().mkpath(home.applications());
    {
        QFile older(home.applications() + QStringLiteral("/parlune.desktop"));
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("[Desktop Entry]\nType=Application\nName=Parlune\nExec=/nonexistent/parlune %u\n"
                    "MimeType=x-scheme-handler/parlune;\n");
    }
    ASSERT_EQ(home.run(QStringLiteral("bash"), {script(), binary}, QString()), 0);
    EXPECT_EQ(QDir(home.applications()).entryList({QStringLiteral("*.desktop")}, QDir::Files),
              QStringList{BrenvollApp::desktopEntryId + QStringLiteral(".desktop")});
    EXPECT_EQ(BrenvollApp::desktopEntryId.count(u'.'), 2);
    const QString link = QStringLiteral("parlune://open");
    EXPECT_EQ(home.run(QStringLiteral("xdg-open"), {link}, QString()), 0);
    EXPECT_EQ(home.waitForReceived(), link);
}

// Parlune shows in the desktop's application menu (GNOME knows a program started from its menu
// entry by the entry's name), and the entry started with no link starts it with no argument.
TEST(DesktopEntry, TheEntryShowsInTheMenuAndStartsTheApp)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty() || qEnvironmentVariableIsEmpty("PARLUNE_SOURCE_DIR"))
        GTEST_SKIP() << "needs gio and ctest";
    Home home;
    const QString binary = home.standIn(QStringLiteral("build/Parlune/parlune"));
    ASSERT_EQ(home.run(QStringLiteral("bash"), {script(), binary}, QString()), 0);
    EXPECT_NE(home.value("NoDisplay"), QStringLiteral("true"));
    EXPECT_EQ(home.value("Name"), QStringLiteral("Parlune"));
    EXPECT_FALSE(home.value("Categories").isEmpty());
    EXPECT_EQ(home.value("MimeType"), QStringLiteral("x-scheme-handler/parlune;"));
    // The class of Parlune's windows (its application name): GNOME knows its window in front as
    // the app of this entry only through it, and shows a consent dialog only for the app in front.
    EXPECT_EQ(home.value("StartupWMClass"), QStringLiteral("Parlune"));
    const QString entry = home.applications() + u'/' + BrenvollApp::desktopEntryId + QStringLiteral(".desktop");
    EXPECT_EQ(home.run(QStringLiteral("gio"), {QStringLiteral("launch"), entry}, QStringLiteral("GNOME")), 0);
    EXPECT_EQ(home.waitForReceived(), QString());
    EXPECT_TRUE(QFile::exists(home.received())) << "the entry did not start the app";
}
