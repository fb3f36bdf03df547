#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The keyboard layout sway applies to its keyboards (`input … xkb_layout`), read from its command
// socket (SWAYSOCK) each time it is asked: sway gives its keyboards' layout to the virtual keyboard
// Parlune types the paste key with too, so the key that means V is the one the layout puts V on
// (Dvorak, Bépo and Neo move it).
class SwayKeyboardLayout
{
public:
    // A layout by its XKB names: "us" with the variant "dvorak"; several comma-separated, as in
    // sway's configuration, with the one in use (its index) among them.
    struct Layout {
        QString layouts;
        QString variants;
        int active = 0;
        friend bool operator==(const Layout &, const Layout &) = default;
    };

    explicit SwayKeyboardLayout(QString socket);

    // The layout of sway's keyboards now; nothing when sway does not answer within the time or
    // names a layout this machine's XKB rules do not list.
    std::optional<Layout> current(int timeoutMs = 500) const;

    // The layout of the keyboards in sway's answer to get_inputs: a keyboard of the machine's
    // where there is one, else a virtual one. `rulesList` is XKB's list of layouts and variants
    // (evdev.lst), which names each layout as sway describes it ("English (Dvorak)").
    static std::optional<Layout> fromInputs(const QByteArray &inputs, const QString &rulesList);
    // XKB's list on this machine (empty when missing).
    static QString installedRulesList();

private:
    QString m_socket;
};
