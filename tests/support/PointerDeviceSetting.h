#pragma once

#include <optional>

struct _XDisplay;

// Gives the test desktop's XTEST pointer (the device xdotool's wheel comes from) a device
// property as a libinput driver would publish it, and takes it away again when destroyed.
class PointerDeviceSetting
{
public:
    explicit PointerDeviceSetting(const char *property);
    ~PointerDeviceSetting();
    PointerDeviceSetting(const PointerDeviceSetting &) = delete;
    PointerDeviceSetting &operator=(const PointerDeviceSetting &) = delete;

    // The XTEST pointer's XInput id; nothing without an X server.
    std::optional<int> deviceId() const { return m_device; }
    // Sets the property's value: `format` bits per item, type INTEGER unless `type` names another atom.
    bool set(long value, int format = 8, const char *type = "INTEGER");
    void remove();

private:
    struct _XDisplay *m_display = nullptr;
    unsigned long m_property = 0;
    std::optional<int> m_device;
};
