#pragma once

#include <QList>
#include <QString>

// The one table of stand-ins: what the texts written for the other platform name (its keys, its
// settings, its name, and pages this build calls otherwise) and what this desktop shows instead.
// Every view's text goes through say(), and so does every text of ours that reaches a language
// model or the user's document; the README's "Words on this desktop" lists the same rows.
class DesktopTerms
{
public:
    struct StandIn {
        QString there; // as the text was written
        QString here;  // as this desktop shows it
    };

    // The key that plays fn here: the keysym named by PARLUNE_FN_KEYSYM, "Menu" by default.
    static QString fnKeyName();
    // The logo key's name in a shortcut as the desktop `desktop` names it (XDG_CURRENT_DESKTOP,
    // colon-separated; by default this session's): "Meta" on KDE Plasma, "Super" elsewhere.
    static QString logoKeyName(const QString &desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    // In the order say() applies them: longer phrases before the words inside them.
    static QList<StandIn> standIns();
    // The text with every stand-in applied. "fn" is replaced only as a word of its own.
    static QString say(const QString &text);

    // The consents a Wayland desktop asks in dialogs of its own.
    enum class Consent { Keys, Typing, Screenshots };
    // What the desktop's dialog for `consent` asks and what the user does in it, on the desktop
    // `desktop` names (XDG_CURRENT_DESKTOP, colon-separated; by default this session's).
    static QString consentLine(Consent consent, const QString &desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
};
