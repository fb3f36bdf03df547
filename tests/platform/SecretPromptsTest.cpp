// Which windows in front are the desktop's own password dialogs, as the window system or the
// compositor names them.
#include "platform/SecretPrompts.h"

#include "support/QStringPrinter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SecretPrompts, KnowsTheDesktopsPasswordDialogsByTheirNames)
{
    const struct {
        const char *identifier;
        bool prompt;
    } cases[] = {
        // X11 window classes (the class part, as the frontmost application reports it) and instances.
        {"Gcr-prompter", true},
        {"gcr-prompter", true},
        {"gnome-keyring-prompt", true},
        {"Polkit-gnome-authentication-agent-1", true},
        {"lxpolkit", true},
        {"Pinentry-gtk-2", true},
        {"pinentry-qt", true},
        {"ssh-askpass", true},
        // Wayland application ids.
        {"org.kde.polkit-kde-authentication-agent-1", true},
        {"lxqt-policykit-agent", true},
        {"org.kde.ksshaskpass", true},
        {"kwalletd6", true},
        // Programs the user types into.
        {"firefox", false},
        {"Gnome-terminal", false},
        {"org.gnome.Nautilus", false},
        {"KeePassXC", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(SecretPrompts::isSecretPrompt(QString::fromLatin1(c.identifier)), c.prompt);
        // Found whichever of the application's names carries it.
        EXPECT_EQ(SecretPrompts::isSecretPrompt(FrontmostApplication::App{QString(), QString::fromLatin1(c.identifier), 0, false}), c.prompt);
        EXPECT_EQ(SecretPrompts::isSecretPrompt(FrontmostApplication::App{QString::fromLatin1(c.identifier), QString(), 0, false}), c.prompt);
    }
}

// A window that names itself after nothing (no class, no application id) is still known by the
// name of its process.
TEST(SecretPrompts, KnowsAPromptByItsProcessName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pinentry = dir.filePath(QStringLiteral("pinentry-gnome3"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/sleep"), pinentry));
    QProcess prompt;
    prompt.start(pinentry, {QStringLiteral("30")});
    ASSERT_TRUE(prompt.waitForStarted());
    QProcess other;
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());

    EXPECT_TRUE(SecretPrompts::isSecretPrompt(FrontmostApplication::App{QString(), QString(), prompt.processId(), false}));
    EXPECT_FALSE(SecretPrompts::isSecretPrompt(FrontmostApplication::App{QString(), QString(), other.processId(), false}));
    prompt.kill();
    other.kill();
    prompt.waitForFinished();
    other.waitForFinished();
}
