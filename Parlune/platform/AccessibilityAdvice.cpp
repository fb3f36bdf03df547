/*
 * Builds the messages shown when other programs cannot be read, and tells which programs keep
 * their pages hidden. Wording follows the entries of the desktop list, tested family by family
 * with a general text as the last resort. Browsers are recognised by window class first; a
 * Chromium-based program under another name is found by the files beside its executable. Nothing
 * is kept between calls, and no setting is changed: commands are only quoted to the user.
 */
#include "platform/AccessibilityAdvice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace AccessibilityAdvice {

namespace {
// Firefox follows the switch as it runs; Chromium-based and most other programs read it at start.
const QString kRestart = QStringLiteral("Programs started before that need a restart to be read (Firefox follows "
                                        "at once).");
const QString kBusSwitch =
    QStringLiteral("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");

// Compares whole entries, ignoring case: "ubuntu:GNOME" is split by the caller and matches through
// its second entry, while an entry "GNOME-Classic" alone would not match "GNOME".
bool names(const QStringList &desktops, std::initializer_list<const char *> candidates)
{
    for (const char *candidate : candidates) {
        if (desktops.contains(QLatin1String(candidate), Qt::CaseInsensitive))
            return true;
    }
    return false;
}
} // namespace

QString whatIsLost(const QString &desktop)
{
    // GNOME's own GTK 4 programs show on the bus with it off, but give it none of their text: an
    // AI command over GNOME Text Editor reads nothing of what is typed there.
    if (names(desktop.split(u':', Qt::SkipEmptyParts), {"GNOME", "Unity", "Budgie", "Pantheon"}))
        return QStringLiteral("Accessibility is off: Parlune cannot read the text of the program you work in, GNOME's "
                              "own programs included, so answers see only your words and a screenshot.");
    // Also the answer for an empty or unknown desktop name.
    return QStringLiteral("Accessibility is off: Parlune cannot read the text or the name of the program you work in, "
                          "so answers see only your words and a screenshot.");
}

QString whatIsLost()
{
    return whatIsLost(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

QString howToTurnOn(const QString &desktop)
{
    // The first family that matches decides, so a list naming both GNOME and KDE gets the GNOME
    // advice.
    const QStringList desktops = desktop.split(u':', Qt::SkipEmptyParts);
    QString how;
    if (names(desktops, {"GNOME", "Unity", "Budgie", "Pantheon"})) {
        how = QStringLiteral("To turn it on, run: gsettings set org.gnome.desktop.interface toolkit-accessibility true "
                             "(or switch on any feature in Settings → Accessibility).");
    } else if (names(desktops, {"KDE"})) {
        how = QStringLiteral("To turn it on, run: %1 (System Settings → Accessibility → Screen Reader turns it on "
                             "too, with the screen reader).")
                  .arg(kBusSwitch);
    } else if (names(desktops, {"XFCE"})) {
        how = QStringLiteral("To turn it on: Settings → Accessibility → \"Enable assistive technologies\", then log "
                             "out and back in.");
    } else if (names(desktops, {"MATE"})) {
        how = QStringLiteral("To turn it on: Control Center → Assistive Technologies → \"Enable assistive "
                             "technologies\", then log out and back in.");
    } else if (names(desktops, {"X-Cinnamon", "Cinnamon"})) {
        how = QStringLiteral("To turn it on: System Settings → Accessibility, or run: %1.").arg(kBusSwitch);
    } else {
        // An unset XDG_CURRENT_DESKTOP gives an empty list and ends here, so there is advice for
        // every desktop.
        how = QStringLiteral("To turn it on, install at-spi2-core if it is missing, then run: %1.").arg(kBusSwitch);
    }
    return how + u' ' + kRestart;
}

QString offNotice()
{
    return whatIsLost() + u' ' + howToTurnOn(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

bool isChromium(const QString &windowClass)
{
    const QString name = windowClass.toLower();
    for (const char *browser : {"chromium", "google-chrome", "chrome", "brave", "vivaldi", "microsoft-edge", "opera"}) {
        // The name must be equal or go on with a hyphen: "google-chrome-beta" and "brave-browser"
        // match, but "operations" does not pass for "opera".
        if (name == QLatin1String(browser) || name.startsWith(QLatin1String(browser) + u'-'))
            return true;
    }
    return false;
}

bool isChromium(const QString &windowClass, qint64 pid)
{
    // The name test comes first because it needs no look at the file system, and it still works
    // when the process id is unknown.
    if (isChromium(windowClass))
        return true;
    if (pid <= 0)
        return false;
    // The link target is empty when /proc cannot be read for that process, for example because it
    // has ended; the program then counts as not Chromium.
    const QFileInfo executable(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)));
    if (executable.filePath().isEmpty())
        return false;
    const QDir folder = executable.dir();
    // The first two files must both be there, but either snapshot name will do. One file alone is
    // not enough, since other programs may ship the same library data.
    return folder.exists(QStringLiteral("icudtl.dat")) && folder.exists(QStringLiteral("resources.pak"))
        && (folder.exists(QStringLiteral("v8_context_snapshot.bin")) || folder.exists(QStringLiteral("snapshot_blob.bin")));
}

bool isFirefox(const QString &windowClass)
{
    const QString name = windowClass.toLower();
    for (const char *browser : {"firefox", "librewolf", "waterfox", "icecat"}) {
        // Same rule as for Chromium: "firefox-esr" matches through "firefox-", "firefoxy" does
        // not.
        if (name == QLatin1String(browser) || name.startsWith(QLatin1String(browser) + u'-'))
            return true;
    }
    return false;
}

bool hidesPages(const QString &windowClass, qint64 pid)
{
    // The Firefox test needs only the class, so a match there skips the look into /proc.
    return isFirefox(windowClass) || isChromium(windowClass, pid);
}

QString chromiumNoText(const QString &appName)
{
    // An empty application name still gives a full sentence, which then starts with "This
    // browser".
    return QStringLiteral("%1 keeps its pages from other programs unless it is started with "
                          "--force-renderer-accessibility while the desktop's accessibility is on, so this answer saw "
                          "only the screenshot. Add that flag to its launcher and start it again to let Parlune read "
                          "the page.")
        .arg(appName.isEmpty() ? QStringLiteral("This browser") : appName);
}

} // namespace AccessibilityAdvice
