// The stored stealth choice as the window and the looks read it.
#include "platform/StealthSetting.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *name;
    QVariant stored;
    // std::nullopt stands for no usable boolean, whether the value is missing or has another type.
    std::optional<bool> expectedStored;
    bool windowExcluded;
    bool lookOn;
};

class Stealth : public testing::TestWithParam<Case> {};

TEST_P(Stealth, AbsentMeansExcludedWindowButLookOff)
{
    const Case &c = GetParam();
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    // The "absent" row passes an invalid QVariant here instead of skipping the call, so it relies
    // on such a value reading back as nothing stored.
    defaults.setValue(StealthSetting::defaultsKey, c.stored);
    EXPECT_EQ(StealthSetting::stored(defaults), c.expectedStored);
    EXPECT_EQ(StealthSetting::windowExcluded(defaults), c.windowExcluded);
    EXPECT_EQ(StealthSetting::lookOn(defaults), c.lookOn);
}

// The "aString" row guards against conversion: QVariant("false").toBool() is false, which would
// leave the window not excluded. Expecting the same results as "absent" keeps it excluded.
INSTANTIATE_TEST_SUITE_P(Cases, Stealth,
                         testing::Values(Case{"absent", QVariant(), std::nullopt, true, false},
                                         Case{"on", QVariant(true), true, true, true},
                                         Case{"off", QVariant(false), false, false, false},
                                         Case{"aString", QVariant(QStringLiteral("false")), std::nullopt, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
