#include "app/AppearanceController.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

struct StoredCase {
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
        EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window).lightness() < 128, c.expectDark);
    }
}

TEST(Appearance, SystemWithoutAnAnswerReturnsToTheDesktopPalette)
{
    AppearanceController controller;
    const QColor original = QGuiApplication::palette().color(QPalette::Window);
    controller.systemPrefersDark = [] { return std::optional<bool>(); };
    controller.setMode(AppearanceController::Mode::Dark);
    controller.apply();
    controller.setMode(AppearanceController::Mode::System);
    controller.apply();
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), original);
}

} // namespace
