/*
 * Turns the stored mode and, in System mode, the desktop portal's colour scheme into one palette
 * for the whole application. apply() asks the portal and waits for the answer, while
 * portalSettingChanged() takes the scheme out of the signal; both end in applyPalette(), which
 * sets the palette and emits appearanceChanged(). The constructor only reads the mode and
 * subscribes, so colours stay untouched until one of those two runs. A desktop that states no
 * preference gets back the palette found at the first applyPalette().
 */
#include "app/AppearanceController.h"

#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QWidget>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal's colour scheme is 0 (no preference), 1 (prefer dark) or 2 (prefer light), wrapped
// in as many variants as the portal's version puts around it.
std::optional<bool> prefersDark(QVariant value)
{
    // Unwraps to any depth, because a Read reply and a signal's value can arrive wrapped
    // differently: a 1 inside two variants and a bare 1 both end as 1.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // A value that is no number converts to 0 and so counts as no preference.
    switch (value.toUInt()) {
    case 1: return true;
    case 2: return false;
    default: return std::nullopt;
    }
}

std::optional<bool> portalPrefersDark()
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    call << appearanceGroup << colorSchemeKey;
    // Blocks the calling thread for up to 500 ms; a timeout, an error or an absent portal all come
    // back as a non-reply and mean no preference.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return prefersDark(reply.arguments().constFirst());
}

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QPalette makePalette(const QColor &paper, const QColor &ink, const QColor &secondary, const QColor &base)
{
    QPalette palette;
    palette.setColor(QPalette::Window, paper);
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, paper);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::Button, paper);
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::ToolTipBase, paper);
    palette.setColor(QPalette::ToolTipText, ink);
    palette.setColor(QPalette::PlaceholderText, secondary);
    // These must follow the calls above: setColor() without a group writes every group, Disabled
    // included, and would overwrite them.
    palette.setColor(QPalette::Disabled, QPalette::Text, secondary);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    return palette;
}

AppearanceController::Inks plainInks(bool dark)
{
    if (dark)
        return {rgb(0.1, 0.1, 0.11), rgb(1, 1, 1), rgb(0.6, 0.6, 0.6)};
    return {rgb(1, 1, 1), rgb(0, 0, 0), rgb(0.45, 0.45, 0.45)};
}
} // namespace

AppearanceController &AppearanceController::shared()
{
    // Never deleted, so no destructor runs during static teardown, when the application object may
    // already be gone.
    static AppearanceController *instance = new AppearanceController;
    return *instance;
}

AppearanceController::AppearanceController()
    : systemPrefersDark(portalPrefersDark)
{
    const auto stored = UserDefaults::standard().string(preferenceKey);
    // A missing or unknown stored value falls back to System.
    const auto mode = stored ? modeFromRawValue(*stored) : std::nullopt;
    m_mode = mode.value_or(Mode::System);
    QDBusConnection::sessionBus().connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
                                          SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
}

void AppearanceController::portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    // Nothing is lost by ignoring the signal in Light or Dark mode, since apply() asks the portal
    // afresh once the mode is System.
    if (group != appearanceGroup || key != colorSchemeKey || m_mode != Mode::System)
        return;
    // The signal carries the new scheme; asking the portal again would only wait on it.
    applyPalette(prefersDark(value.variant()));
}

QString AppearanceController::rawValue(Mode mode)
{
    switch (mode) {
    case Mode::System: return QStringLiteral("system");
    case Mode::Light: return QStringLiteral("light");
    case Mode::Dark: return QStringLiteral("dark");
    }
    return {};
}

std::optional<AppearanceController::Mode> AppearanceController::modeFromRawValue(const QString &raw)
{
    // Searches through rawValue(), so both directions share one spelling; the match is
    // case-sensitive.
    for (Mode mode : allModes()) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

QPalette AppearanceController::lightPalette() const
{
    const Inks light = inks ? inks(false) : plainInks(false);
    return makePalette(light.paper, light.ink, light.secondary, rgb(1, 1, 1));
}

QPalette AppearanceController::darkPalette() const
{
    const Inks dark = inks ? inks(true) : plainInks(true);
    return makePalette(dark.paper, dark.ink, dark.secondary, rgb(0.1, 0.1, 0.11));
}

void AppearanceController::apply()
{
    std::optional<bool> systemDark;
    // A fixed mode skips the blocking portal call.
    if (m_mode == Mode::System && systemPrefersDark)
        systemDark = systemPrefersDark();
    applyPalette(systemDark);
}

void AppearanceController::applyPalette(std::optional<bool> systemDark)
{
    // Has to be read before the first setPalette() below; later it would return a palette set
    // here.
    if (!m_systemPalette)
        m_systemPalette = QGuiApplication::palette();

    QPalette palette;
    switch (m_mode) {
    case Mode::Light:
        palette = lightPalette();
        break;
    case Mode::Dark:
        palette = darkPalette();
        break;
    case Mode::System:
        if (systemDark)
            palette = *systemDark ? darkPalette() : lightPalette();
        else
            palette = *m_systemPalette;
        break;
    }
    QGuiApplication::setPalette(palette);
    // The cast fails under a plain QGuiApplication, which has no widgets to tell.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QApplication::setPalette(palette);
        // Qt tells child widgets and shown windows; a hidden window that was shown before (the
        // tray's menu between two openings) would keep the palette it was first drawn with.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            QEvent change(QEvent::ApplicationPaletteChange);
            // sendEvent() delivers before it returns, so the event can live on the stack.
            QCoreApplication::sendEvent(window, &change);
        }
    }
    // Judged from the resulting palette, so the desktop's own is covered too: the plain dark paper
    // has a lightness of about 27, white 255.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    // Switching from System to Light on a light desktop emits nothing, even if the colours differ
    // slightly.
    if (dark != m_isDark) {
        m_isDark = dark;
        Q_EMIT appearanceChanged();
    }
}
