/*
 * Recognises password dialogs by looking for known name parts, ignoring case, in an application's
 * identifier, its name and its process name. The frontmost check feeds whatever application the
 * source reports through the same test, and no frontmost application counts as no prompt.
 */
#include "platform/SecretPrompts.h"

#include <QFile>

#include <array>

namespace SecretPrompts {

bool isSecretPrompt(const QString &identifier)
{
    // Window classes and application ids differ in case and in a reverse-domain prefix
    // ("Gcr-prompter", "org.kde.polkit-kde-authentication-agent-1"), so parts are looked for.
    static const std::array<QLatin1String, 8> parts = {
        QLatin1String("gcr-prompter"), QLatin1String("gnome-keyring"), QLatin1String("kwalletd"),
        QLatin1String("polkit"),       QLatin1String("policykit"),     QLatin1String("pinentry"),
        QLatin1String("ssh-askpass"),  QLatin1String("sshaskpass"),
    };
    const QString lower = identifier.toLower();
    for (const QLatin1String part : parts) {
        if (lower.contains(part))
            return true;
    }
    return false;
}

namespace {
QString processName(qint64 pid)
{
    if (pid <= 0)
        return {};
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // The kernel cuts this name to 15 bytes and ends it with a line break; "polkit-kde-auth" still
    // contains "polkit".
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}
} // namespace

bool isSecretPrompt(const FrontmostApplication::App &app)
{
    // The process name is read from /proc only when the identifier and the name both miss.
    return isSecretPrompt(app.bundleIdentifier) || isSecretPrompt(app.name) || isSecretPrompt(processName(app.pid));
}

bool inFront(const FrontmostApplication &source)
{
    const auto app = source.frontmost();
    return app && isSecretPrompt(*app);
}

} // namespace SecretPrompts
