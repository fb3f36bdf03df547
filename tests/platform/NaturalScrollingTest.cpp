// Which way scrolling goes: the desktop's setting where it has one, else ours, else classic.
#include "platform/NaturalScrolling.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The two layers of desktop are separate answers: std::nullopt installs no reader, while
// std::optional<bool>() installs one that reports no setting of the desktop's own.
struct Case {
    const char *name;
    std::optional<std::optional<bool>> desktop; // outer: a reader is installed
    QVariant ours;
    bool expected;
};

class NaturalScrollingChoice : public testing::TestWithParam<Case>
{
protected:
    // The reader belongs to NaturalScrolling, not to one test, and it holds a reference to the
    // test body's askedFor. Left installed, it would answer in the next case and write to a
    // variable that is gone.
    void TearDown() override { NaturalScrolling::installDesktopReader({}); }
};

TEST_P(NaturalScrollingChoice, TheDesktopsSettingWinsOverOurs)
{
    const Case &c = GetParam();
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    defaults.setValue(NaturalScrolling::defaultsKey, c.ours);
    int askedFor = 0;
    if (c.desktop) {
        NaturalScrolling::installDesktopReader([&askedFor, value = *c.desktop](int deviceId) {
            askedFor = deviceId;
            return value;
        });
    }
    EXPECT_EQ(NaturalScrolling::enabled(12, defaults), c.expected);
    if (c.desktop) {
        EXPECT_EQ(askedFor, 12);
    }
}

// In the last case ours is the string "true". QVariant::toBool() would read that as true, so the
// expected false holds only while the stored type is checked too.
INSTANTIATE_TEST_SUITE_P(
    Cases, NaturalScrollingChoice,
    testing::Values(Case{"nothingIsClassic", std::nullopt, QVariant(), false},
                    Case{"oursWithoutReader", std::nullopt, QVariant(true), true},
                    Case{"oursWhereTheDesktopHasNone", std::optional<bool>(), QVariant(true), true},
                    Case{"desktopOnOverOursOff", std::optional<bool>(true), QVariant(false), true},
                    Case{"desktopOffOverOursOn", std::optional<bool>(false), QVariant(true), false},
                    Case{"oursOfAnotherTypeIsClassic", std::optional<bool>(), QVariant(QStringLiteral("true")), false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
