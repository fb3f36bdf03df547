#include "platform/TerminalWindows.h"

#include <QHash>

namespace TerminalWindows {
namespace {
using Chord = PasteKeystroke::Chord;

const QHash<QString, Chord> &table()
{
    // Lower-case class and instance names. Ctrl+V reaches a terminal's shell as a control byte:
    // most paste on Ctrl+Shift+V; the X toolkit terminals paste only the primary selection, on
    // Shift+Insert.
    static const QHash<QString, Chord> terminals = [] {
        QHash<QString, Chord> table;
        for (const char *name :
             {"gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "kgx", "org.gnome.console", "ptyxis",
              "org.gnome.ptyxis", "konsole", "org.kde.konsole", "yakuake", "kitty", "alacritty", "foot", "footclient",
              "xfce4-terminal", "mate-terminal", "lxterminal", "qterminal", "lxqt-terminal", "terminator", "tilix",
              "com.gexperts.tilix", "wezterm", "org.wezfurlong.wezterm", "sakura", "terminology", "guake", "tilda",
              "cool-retro-term", "roxterm", "termite", "deepin-terminal", "io.elementary.terminal", "pantheon-terminal",
              "blackbox", "com.raggesilver.blackbox", "contour", "ghostty", "com.mitchellh.ghostty", "rio", "hyper",
              "tabby", "warp", "dev.warp.warp", "extraterm", "cosmic-term", "com.system76.cosmicterm", "terminal",
              "wayst"})
            table.insert(QString::fromLatin1(name), Chord::ControlShiftV);
        for (const char *name : {"xterm", "uxterm", "urxvt", "rxvt", "rxvt-unicode", "eterm", "aterm", "mlterm", "kterm",
                                 "pterm", "st", "st-256color", "zutty", "xiterm"})
            table.insert(QString::fromLatin1(name), Chord::ShiftInsert);
        return table;
    }();
    return terminals;
}

// Programs that are no terminals but paste on keys of their own: Emacs yanks the clipboard on
// C-y (C-v is its page down).
const QHash<QString, Chord> &ownKeys()
{
    static const QHash<QString, Chord> programs{{QStringLiteral("emacs"), Chord::ControlY},
                                                {QStringLiteral("xemacs"), Chord::ControlY}};
    return programs;
}

QString normalised(const QString &windowClass)
{
    return windowClass.trimmed().toLower();
}

// Terminals not in the table still mostly say what they are in their class.
bool looksLikeTerminal(const QString &name)
{
    return name.contains(QLatin1String("terminal")) || name.endsWith(QLatin1String("term"));
}
} // namespace

bool isTerminal(const QString &windowClass)
{
    const QString name = normalised(windowClass);
    return !name.isEmpty() && (table().contains(name) || looksLikeTerminal(name));
}

PasteKeystroke::Chord pasteChord(const QString &windowClass)
{
    const QString name = normalised(windowClass);
    if (const auto known = table().constFind(name); known != table().cend())
        return *known;
    if (const auto own = ownKeys().constFind(name); own != ownKeys().cend())
        return *own;
    // Shift+Insert with both selections holding the text pastes in every terminal we know.
    return !name.isEmpty() && looksLikeTerminal(name) ? Chord::ShiftInsert : Chord::ControlV;
}

bool hasOwnPasteKeys(const QString &windowClass)
{
    return ownKeys().contains(normalised(windowClass));
}

bool pastesPrimary(PasteKeystroke::Chord chord)
{
    return chord == PasteKeystroke::Chord::ShiftInsert;
}

} // namespace TerminalWindows
