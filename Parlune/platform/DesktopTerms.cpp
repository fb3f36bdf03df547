#include "platform/DesktopTerms.h"

#include <QRegularExpression>

QString DesktopTerms::fnKeyName()
{
    const QString keysym = qEnvironmentVariable("PARLUNE_FN_KEYSYM");
    return keysym.isEmpty() ? QStringLiteral("Menu") : keysym;
}

QList<DesktopTerms::StandIn> DesktopTerms::standIns()
{
    const QString fn = fnKeyName();
    return {
        // Keys.
        {QStringLiteral("fn / Globe key"), fn + QStringLiteral(" key")},
        {QStringLiteral("the right ⌥ (Option) key"), QStringLiteral("the Right Alt key")},
        {QStringLiteral("Right Option (⌥)"), QStringLiteral("Right Alt")},
        {QStringLiteral("Right Command (⌘)"), QStringLiteral("Right Super")},
        {QStringLiteral("Right Control (⌃)"), QStringLiteral("Right Ctrl")},
        {QStringLiteral("Left Control (⌃)"), QStringLiteral("Left Ctrl")},
        {QStringLiteral("left ⌘ stays bound to your usual ⌘C / ⌘V / ⌘W shortcuts"),
         QStringLiteral("left Super keeps opening your desktop's menu and shortcuts")},
        {QStringLiteral("MacBooks and compact Magic Keyboards don't have one"),
         QStringLiteral("laptops and compact keyboards often don't have one")},
        {QStringLiteral("Control+Option"), QStringLiteral("Ctrl+Alt")},
        // Keys are pressed here, not tapped.
        {QStringLiteral("tap Shift+Fn"), QStringLiteral("press Shift+") + fn},
        {QStringLiteral("Shift+Fn"), QStringLiteral("Shift+") + fn},
        {QStringLiteral("⌘"), QStringLiteral("Super")},
        {QStringLiteral("⌥"), QStringLiteral("Alt")},
        {QStringLiteral("⌃"), QStringLiteral("Ctrl")},
        {QStringLiteral("fn"), fn},
        // The system and its settings.
        {QStringLiteral("macOS will prompt for Microphone + Speech Recognition"),
         QStringLiteral("Parlune checks for a microphone (speech recognition needs no permission here)")},
        {QStringLiteral("Screen Recording isn't granted for Parlune, so"),
         QStringLiteral("Parlune can't record what your speakers play (no monitor of the default output), so")},
        {QStringLiteral("System Settings → Privacy & Security →"), QStringLiteral("your desktop's settings →")},
        {QStringLiteral("System Settings"), QStringLiteral("your desktop's settings")},
        {QStringLiteral("your Mac's setting"), QStringLiteral("your desktop's setting")},
        {QStringLiteral("your Mac"), QStringLiteral("your computer")},
        {QStringLiteral("on the Neural Engine"), QStringLiteral("on your processor")},
        {QStringLiteral("Automation (AppleEvents)"), QStringLiteral("Automation (scripts)")},
        {QStringLiteral("(default macOS window)"), QStringLiteral("(an ordinary window)")},
        {QStringLiteral("macOS"), QStringLiteral("your desktop")},
        // Places of this build.
        {QStringLiteral("Remap every key in the Home tab — pick which key triggers chat, dictation, notch."),
         QStringLiteral("Pick your activation key in the Settings tab — the key that triggers chat and dictation.")},
        {QStringLiteral("History tab"), QStringLiteral("Clipboard tab")},
        {QStringLiteral("Hotkeys, History, and stats"), QStringLiteral("Hotkeys, clipboard history, and stats")},
        {QStringLiteral("Home / History / Profile / Settings"), QStringLiteral("Home / Clipboard / Profile / Settings")},
        {QStringLiteral("REMAPPABLE IN SETTINGS → SHORTCUTS"), QStringLiteral("ACTIVATION KEY IN SETTINGS")},
        {QStringLiteral("Same toggle as the landing page — the dashboard"), QStringLiteral("The dashboard")},
    };
}

QString DesktopTerms::say(const QString &text)
{
    static const QRegularExpression fnWord(QStringLiteral("\\bfn\\b"));
    QString result = text;
    for (const StandIn &row : standIns()) {
        if (row.there == QLatin1String("fn")) {
            result.replace(fnWord, row.here);
            continue;
        }
        // A stand-in that opens a sentence opens it with a capital, as the text it replaces did.
        for (qsizetype at = result.indexOf(row.there); at >= 0; at = result.indexOf(row.there, at + row.here.size())) {
            QString here = row.here;
            const QStringView before = QStringView(result).left(at).trimmed();
            if (row.there.front().isUpper() && (before.isEmpty() || QStringLiteral(".!?").contains(before.back())))
                here.front() = here.front().toUpper();
            result.replace(at, row.there.size(), here);
        }
    }
    return result;
}

QString DesktopTerms::logoKeyName(const QString &desktop)
{
    return desktop.toLower().split(u':', Qt::SkipEmptyParts).contains(QLatin1String("kde")) ? QStringLiteral("Meta")
                                                                                             : QStringLiteral("Super");
}

QString DesktopTerms::consentLine(Consent consent, const QString &desktop)
{
    const QStringList names = desktop.toLower().split(u':', Qt::SkipEmptyParts);
    if (names.contains(QLatin1String("gnome"))) {
        switch (consent) {
        case Consent::Keys: return QStringLiteral("GNOME asks to \"Add Keyboard Shortcuts\": press Add.");
        case Consent::Typing:
            return QStringLiteral("GNOME asks about \"Remote Desktop\": switch on \"Allow Remote Interaction\" first (Share "
                                  "stays grey until then), then press Share.");
        case Consent::Screenshots: return QStringLiteral("GNOME asks \"Allow Parlune to Take Screenshots?\": press Allow.");
        }
    }
    if (names.contains(QLatin1String("kde"))) {
        switch (consent) {
        case Consent::Keys:
            return QStringLiteral("KDE binds the keys, asking nothing; change them in System Settings › Shortcuts.");
        case Consent::Typing:
            return QStringLiteral("KDE asks \"Remote control requested\": tick \"Allow restoring on future sessions\", then "
                                  "press Share.");
        case Consent::Screenshots: return QStringLiteral("KDE asks whether Parlune may take screenshots: allow it.");
        }
    }
    return QStringLiteral("Your desktop shows a dialog of its own: allow Parlune there.");
}
