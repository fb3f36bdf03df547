// The desktop's natural-scrolling setting read from the pointer devices' libinput property, on
// the test desktop, whose XTEST pointer is given the property as the libinput driver sets it.
#include "platform/linux/XInputNaturalScrolling.h"
#include "support/PointerDeviceSetting.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xatom.h>

namespace {

struct PropertyCase {
    const char *name;
    unsigned long type;
    int format;
    unsigned long items;
    unsigned char value;
    std::optional<bool> expected;
};

class PropertyValue : public testing::TestWithParam<PropertyCase> {};

TEST_P(PropertyValue, OnlyOneByteOfIntegerIsASetting)
{
    const PropertyCase &c = GetParam();
    const unsigned char data[4] = {c.value, 0, 0, 0};
    EXPECT_EQ(XInputNaturalScrolling::fromProperty(c.type, c.format, c.items, data), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PropertyValue,
                         testing::Values(PropertyCase{"on", XA_INTEGER, 8, 1, 1, true},
                                         PropertyCase{"off", XA_INTEGER, 8, 1, 0, false},
                                         PropertyCase{"anyNonZeroIsOn", XA_INTEGER, 8, 1, 7, true},
                                         PropertyCase{"absent", 0 /* None */, 0, 0, 0, std::nullopt},
                                         PropertyCase{"empty", XA_INTEGER, 8, 0, 1, std::nullopt},
                                         PropertyCase{"wideItems", XA_INTEGER, 32, 1, 1, std::nullopt},
                                         PropertyCase{"notAnInteger", XA_ATOM, 8, 1, 1, std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PropertyValueWithoutData, IsNoSetting)
{
    EXPECT_EQ(XInputNaturalScrolling::fromProperty(XA_INTEGER, 8, 1, nullptr), std::nullopt);
}

class XInputNaturalScrollingDesktop : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        ASSERT_TRUE(device.deviceId()) << "the test desktop has an XTEST pointer";
    }

    PointerDeviceSetting device{XInputNaturalScrolling::propertyName};
    XInputNaturalScrolling reader;
};

TEST_F(XInputNaturalScrollingDesktop, ReadsTheDevicesPropertyAndNothingWhereNoDeviceHasIt)
{
    // Xvfb's devices have no libinput driver: no setting, whichever device asks.
    EXPECT_EQ(reader.read(-1), std::nullopt);
    EXPECT_EQ(reader.read(*device.deviceId()), std::nullopt);

    ASSERT_TRUE(device.set(1));
    EXPECT_EQ(reader.read(*device.deviceId()), true);
    // An event from an unknown device takes the setting of the pointer that has one.
    EXPECT_EQ(reader.read(-1), true);
    EXPECT_EQ(reader.read(9999), true);

    ASSERT_TRUE(device.set(0));
    EXPECT_EQ(reader.read(*device.deviceId()), false);

    // A value of another shape than the driver's is no setting.
    ASSERT_TRUE(device.set(1, 32));
    EXPECT_EQ(reader.read(*device.deviceId()), std::nullopt);

    device.remove();
    EXPECT_EQ(reader.read(*device.deviceId()), std::nullopt);
}

} // namespace
