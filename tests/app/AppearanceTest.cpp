/*
 * Checks how the controller turns a stored preference, a forced mode or the desktop's own answer
 * into a dark or light application palette. The first tests write the preference or replace
 * systemPrefersDark, then call setMode and apply and read back isDark and the window colour. The
 * last one drives the real lookup through a fake portal on the session bus, counting signals to
 * know when one has been delivered. User defaults and the application palette are shared by the
 * whole process, so each test sets the preference or mode it relies on.
 */
#include "app/AppearanceController.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeDesktopPortal.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Counts the portal's SettingChanged signals as this process's bus connection delivers them; the
// controller on the same connection has had each one by then.
class SettingChangedCounter : public QObject
{
    Q_OBJECT

public:
    int count = 0;
    SettingChangedCounter()
    {
        // The empty service name matches a signal from whatever sender emits it, so path,
        // interface and member alone select what is counted.
        QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/freedesktop/portal/desktop"),
                                              QStringLiteral("org.freedesktop.portal.Settings"),
                                              QStringLiteral("SettingChanged"), this, SLOT(seen()));
    }

public Q_SLOTS:
    void seen() { ++count; }
};

struct StoredCase {
    // Absent means the key is removed before the controller is built, which is a different case
    // from storing an unknown word.
    std::optional<QString> stored;
    AppearanceController::Mode expected;
};

TEST(Appearance, ReadsTheStoredPreference)
{
    using Mode = AppearanceController::Mode;
    const StoredCase cases[] = {
        {std::nullopt, Mode::System},
        {QStringLiteral("system"), Mode::System},
        {QStringLiteral("light"), Mode::Light},
        {QStringLiteral("dark"), Mode::Dark},
        {QStringLiteral("Dark"), Mode::System}, // raw values are case-sensitive
        {QStringLiteral("sepia"), Mode::System},
    };
    for (const StoredCase &c : cases) {
        if (c.stored)
            UserDefaults::standard().setValue(AppearanceController::preferenceKey, *c.stored);
        else
            UserDefaults::standard().remove(AppearanceController::preferenceKey);
        // Built afresh for each case, after the write, so the mode comes from what was just stored
        // and not from the case before.
        AppearanceController controller;
        EXPECT_EQ(controller.mode(), c.expected) << c.stored.value_or(QStringLiteral("<absent>")).toStdString();
    }
    // A stored value of another type is unknown too.
    UserDefaults::standard().setValue(AppearanceController::preferenceKey, 1);
    EXPECT_EQ(AppearanceController().mode(), Mode::System);
}

TEST(Appearance, AppliesForcedAndSystemSchemes)
{
    using Mode = AppearanceController::Mode;
    // The forced rows give the desktop the opposite preference, so a controller that asked the
    // desktop anyway would fail them.
    struct ApplyCase {
        Mode mode;
        std::optional<bool> desktopPrefersDark;
        bool expectDark;
    };
    const ApplyCase cases[] = {
        {Mode::Dark, false, true},
        {Mode::Light, true, false},
        {Mode::System, true, true},
        {Mode::System, false, false},
    };
    AppearanceController controller;
    for (const ApplyCase &c : cases) {
        controller.systemPrefersDark = [&c] { return c.desktopPrefersDark; };
        controller.setMode(c.mode);
        controller.apply();
        EXPECT_EQ(controller.isDark(), c.expectDark);
        // Lightness runs from 0 to 255, so below 128 is the darker half; this checks the palette
        // itself and not just the controller's flag.
        EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window).lightness() < 128, c.expectDark);
    }
}

TEST(Appearance, SystemWithoutAnAnswerReturnsToTheDesktopPalette)
{
    AppearanceController controller;
    // Taken before the first apply, as the dark palette would otherwise be recorded as the one to
    // return to.
    const QColor original = QGuiApplication::palette().color(QPalette::Window);
    controller.systemPrefersDark = [] { return std::optional<bool>(); };
    controller.setMode(AppearanceController::Mode::Dark);
    controller.apply();
    controller.setMode(AppearanceController::Mode::System);
    controller.apply();
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), original);
}

// A signal through the session bus can take seconds on a busy machine.
constexpr int kBusWaitMs = 30000;

TEST(Appearance, SystemFollowsTheDesktopsColourSchemeWhileRunning)
{
    FakeDesktopPortal portal;
    ASSERT_TRUE(portal.start());
    SettingChangedCounter seen;
    portal.setColorScheme(2); // light
    // The first signal is let through before the controller exists, so the light result below
    // comes from asking the portal and not from a late signal.
    ASSERT_TRUE(EventLoop::runUntil([&] { return seen.count == 1; }, kBusWaitMs));

    AppearanceController controller;
    controller.setMode(AppearanceController::Mode::System);
    controller.apply();
    EXPECT_FALSE(controller.isDark());

    portal.setColorScheme(1);
    ASSERT_TRUE(EventLoop::runUntil([&] { return controller.isDark(); }, kBusWaitMs));
    EXPECT_LT(QGuiApplication::palette().color(QPalette::Window).lightness(), 128);
    portal.setColorScheme(2);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller.isDark(); }, kBusWaitMs));

    // Other settings, and other groups' colour schemes, change nothing.
    QSignalSpy changes(&controller, &AppearanceController::appearanceChanged);
    portal.announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
    portal.announce(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1);
    // Two changes cannot be waited for by their effect, so the count is used: light, dark and
    // light again make 3, and the two announcements make 5.
    ASSERT_TRUE(EventLoop::runUntil([&] { return seen.count == 5; }, kBusWaitMs));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(controller.isDark());

    // A forced choice stays as chosen.
    controller.setMode(AppearanceController::Mode::Light);
    controller.apply();
    // The portal stays at dark after this, which is what the return to the system mode below has
    // to find without a further signal.
    portal.setColorScheme(1);
    ASSERT_TRUE(EventLoop::runUntil([&] { return seen.count == 6; }, kBusWaitMs));
    EXPECT_FALSE(controller.isDark());

    // Back to the system's: read from the portal at once.
    controller.setMode(AppearanceController::Mode::System);
    controller.apply();
    EXPECT_TRUE(controller.isDark());
}

} // namespace

#include "AppearanceTest.moc"
