/*
 * Checks which portal backend is chosen for the remote desktop interface from a set of `.portal`
 * and `portals.conf` files. Each case lists its files and the desktops of the session; the test
 * body writes the files into a fresh temporary folder, asks `PortalBackendChoice::backendFor` and
 * compares the bus name it returns. Nothing is shared between cases but constant names and the
 * helpers that build file texts, so the result does not depend on what is installed on the
 * machine.
 */
#include "platform/wayland/PortalBackendChoice.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kRemoteDesktop = QStringLiteral("org.freedesktop.impl.portal.RemoteDesktop");

struct File {
    QString path; // under the test's folder
    QString text;
};

// A row of the table: `desktops` is in order of preference, and `files` is all there is on disk
// for that row.
struct Case {
    const char *what;
    QStringList desktops;
    QList<File> files;
    QString expected; // the bus name chosen ("" none)
};

// Without `useIn` the `UseIn=` line is left out altogether rather than written empty, which is how
// the `abc` backend below comes to belong to no desktop.
QString portalFile(const QString &busName, const QString &interfaces, const QString &useIn = {})
{
    return QStringLiteral("[portal]\nDBusName=%1\nInterfaces=%2\n%3").arg(busName, interfaces, useIn.isEmpty() ? QString() : QStringLiteral("UseIn=%1\n").arg(useIn));
}

const QString gnomeName = QStringLiteral("org.freedesktop.impl.portal.desktop.gnome");
const QString kdeName = QStringLiteral("org.freedesktop.impl.portal.desktop.kde");
const QString gtkName = QStringLiteral("org.freedesktop.impl.portal.desktop.gtk");
const QString aaaName = QStringLiteral("org.freedesktop.impl.portal.desktop.aaa");

// What Debian installs for GNOME and Plasma, with a user's program that named itself a backend
// and declares every interface.
QList<File> installed()
{
    // The differences are deliberate: `UseIn=KDE` must match the desktop `kde`, lists come with
    // and without a closing semicolon, and `aaa` sorts before `gnome` and `kde`, so a choice by
    // file name alone would pick it. Rows below take entries by index (0 is gnome, 2 is kde), so a
    // new entry belongs at the end.
    return {
        {QStringLiteral("data/portals/gnome.portal"),
         portalFile(gnomeName, QStringLiteral("org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.RemoteDesktop;"),
                    QStringLiteral("gnome"))},
        {QStringLiteral("data/portals/gtk.portal"), portalFile(gtkName, QStringLiteral("org.freedesktop.impl.portal.FileChooser;"), QStringLiteral("gnome"))},
        {QStringLiteral("data/portals/kde.portal"),
         portalFile(kdeName, QStringLiteral("org.freedesktop.impl.portal.RemoteDesktop;org.freedesktop.impl.portal.Screenshot"),
                    QStringLiteral("KDE"))},
        {QStringLiteral("data/portals/aaa.portal"),
         portalFile(aaaName, QStringLiteral("org.freedesktop.impl.portal.RemoteDesktop;"), QStringLiteral("gnome;kde"))},
        {QStringLiteral("data/gnome-portals.conf"), QStringLiteral("[preferred]\ndefault=gnome;gtk;\n")},
        {QStringLiteral("data/kde-portals.conf"), QStringLiteral("# comment\n[preferred]\ndefault=kde\n")},
    };
}

// `files` is a copy, so appending to it leaves the caller's list as it was.
QList<File> with(QList<File> files, const QList<File> &more)
{
    return files << more;
}

class PortalBackendChoiceTest : public testing::TestWithParam<Case>
{
};

TEST_P(PortalBackendChoiceTest, ChoosesTheBackendThePortalUses)
{
    const Case &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const File &file : c.files) {
        const QString path = dir.filePath(file.path);
        // Opening a file for writing does not create its folder, so `config` or `data/portals` has
        // to exist first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.text.toUtf8());
    }
    // The order of the configuration folders matters: `config` stands for the user's and comes
    // before `data`, the system's. With `default=kde;` in `config/gnome-portals.conf` and
    // `default=gnome;gtk;` in `data/gnome-portals.conf`, kde is expected.
    const PortalBackendChoice::Places places{c.desktops, {dir.filePath(QStringLiteral("config")), dir.filePath(QStringLiteral("data"))},
                                             {dir.filePath(QStringLiteral("data/portals"))}};
    EXPECT_EQ(PortalBackendChoice::backendFor(kRemoteDesktop, places), c.expected) << c.what;
}

// A configured backend is taken even when its `UseIn` names another desktop: kde is expected on
// `gnome` once an entry names it. `UseIn` decides only where no configuration applies.
INSTANTIATE_TEST_SUITE_P(
    Files, PortalBackendChoiceTest,
    testing::Values(
        Case{"GNOME's configuration, with a backend named before gnome's", {QStringLiteral("gnome")}, installed(), gnomeName},
        Case{"Plasma's configuration", {QStringLiteral("kde")}, installed(), kdeName},
        Case{"the first desktop named with a configuration", {QStringLiteral("ubuntu"), QStringLiteral("gnome")}, installed(), gnomeName},
        Case{"the user's configuration outranks the system's", {QStringLiteral("gnome")},
             with(installed(), {{QStringLiteral("config/gnome-portals.conf"), QStringLiteral("[preferred]\ndefault=kde;\n")}}), kdeName},
        Case{"the interface's own entry outranks default=", {QStringLiteral("gnome")},
             with(installed(), {{QStringLiteral("config/portals.conf"),
                                 QStringLiteral("[preferred]\ndefault=gtk;\norg.freedesktop.impl.portal.RemoteDesktop=kde\n")}}),
             kdeName},
        Case{"a configured backend that does not serve the interface is passed over", {QStringLiteral("gnome")},
             with(installed(), {{QStringLiteral("config/portals.conf"), QStringLiteral("[preferred]\ndefault=gtk;gnome\n")}}), gnomeName},
        Case{"none", {QStringLiteral("gnome")},
             with(installed(), {{QStringLiteral("config/portals.conf"), QStringLiteral("[preferred]\ndefault=none\n")}}), QString()},
        Case{"without a configuration, the backends used in the desktop", {QStringLiteral("kde")},
             {installed()[0], installed()[2],
              File{QStringLiteral("data/portals/abc.portal"), portalFile(QStringLiteral("org.freedesktop.impl.portal.desktop.abc"), kRemoteDesktop)}},
             kdeName},
        Case{"a desktop nothing names", {QStringLiteral("sway")}, {installed()[0], installed()[2]}, QString()},
        Case{"no desktop", {}, installed(), QString()}));

} // namespace
