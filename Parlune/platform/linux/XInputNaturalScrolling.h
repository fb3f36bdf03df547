#pragma once

#include <optional>

struct _XDisplay;

// The desktop's natural-scrolling setting as the libinput X driver publishes it: the XInput
// property "libinput Natural Scrolling Enabled" of each pointer device. The driver already turns
// the device's scrolling by it, so it says which way a wheel event's fingers went. Desktops whose
// devices are not driven by libinput have no such property.
class XInputNaturalScrolling
{
public:
    static constexpr const char *propertyName = "libinput Natural Scrolling Enabled";

    XInputNaturalScrolling();
    ~XInputNaturalScrolling();
    XInputNaturalScrolling(const XInputNaturalScrolling &) = delete;
    XInputNaturalScrolling &operator=(const XInputNaturalScrolling &) = delete;

    // The setting of that device when it has one, else of the first pointer device that has it;
    // nothing when none has (no libinput devices, no X server).
    std::optional<bool> read(int deviceId);

    // A value of the property as the server returns it: one 8-bit INTEGER, nonzero when on.
    static std::optional<bool> fromProperty(unsigned long type, int format, unsigned long items, const unsigned char *data);

private:
    std::optional<bool> deviceValue(int deviceId, unsigned long property);

    struct _XDisplay *m_display = nullptr;
    bool m_opened = false;
};
