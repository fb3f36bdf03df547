#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QPalette>

#include <functional>
#include <optional>

// The user's choice between the desktop's appearance and forced light or dark, applied to the
// whole application.
class AppearanceController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark NOTIFY appearanceChanged)

public:
    enum class Mode { System, Light, Dark };
    static inline const QString preferenceKey = QStringLiteral("Brenvoll.appearancePreference");

    static AppearanceController &shared();

    // Reads the stored preference: "light", "dark", anything else (or nothing) is system. Listens
    // to the desktop portal's setting changes, so "system" follows the desktop while running.
    AppearanceController();

    static QString rawValue(Mode mode);
    static std::optional<Mode> modeFromRawValue(const QString &raw);
    static QList<Mode> allModes() { return {Mode::System, Mode::Light, Mode::Dark}; }

    Mode mode() const { return m_mode; }
    // Changes nothing by itself; store the raw value and call apply() to switch.
    void setMode(Mode mode) { m_mode = mode; }

    // Applies `mode` to every window of the application.
    void apply();
    // Whether the applied appearance is dark.
    bool isDark() const { return m_isDark; }

    // Asks the desktop whether it prefers dark (true), light (false), or has no preference.
    // Defaults to the XDG desktop portal's "org.freedesktop.appearance" "color-scheme".
    std::function<std::optional<bool>()> systemPrefersDark;

    // The widgets' colours in one appearance.
    struct Inks {
        QColor paper; // windows, buttons, tool tips
        QColor ink; // text
        QColor secondary; // placeholders and disabled text
    };
    // The colours of the light (false) and dark (true) appearance; the composition root hands in
    // the view kit's. Until then, white paper with black ink and its dark twin.
    std::function<Inks(bool dark)> inks;

    QPalette lightPalette() const;
    QPalette darkPalette() const;

Q_SIGNALS:
    void appearanceChanged();

private Q_SLOTS:
    void portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void applyPalette(std::optional<bool> systemDark);

    Mode m_mode = Mode::System;
    bool m_isDark = false;
    std::optional<QPalette> m_systemPalette;
};
