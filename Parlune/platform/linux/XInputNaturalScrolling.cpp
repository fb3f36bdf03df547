/*
 * Reads the natural-scrolling setting from the properties of the enabled pointer devices,
 * preferring the device asked about. The X connection is opened at the first read and kept until
 * destruction, while the device list and values are fetched anew each time, so a changed setting
 * or a new device is noticed. An empty result means the setting is unknown, which differs from
 * false.
 */
#include "platform/linux/XInputNaturalScrolling.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <vector>

namespace {
// A device unplugged between the query and the read answers BadDevice; that is no setting.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}
} // namespace

XInputNaturalScrolling::XInputNaturalScrolling() = default;

XInputNaturalScrolling::~XInputNaturalScrolling()
{
    if (m_display)
        XCloseDisplay(m_display);
}

std::optional<bool> XInputNaturalScrolling::fromProperty(unsigned long type, int format, unsigned long items,
                                                        const unsigned char *data)
{
    // One 8-bit item of 1 gives true and of 0 gives false; a wrong type, width or an empty
    // property gives no value.
    if (type != XA_INTEGER || format != 8 || items < 1 || !data)
        return std::nullopt;
    return data[0] != 0;
}

std::optional<bool> XInputNaturalScrolling::read(int deviceId)
{
    if (!m_opened) {
        // Set before the attempt, so a failed connection is not tried again and later reads return
        // nothing at once.
        m_opened = true;
        m_display = XOpenDisplay(nullptr);
        int opcode = 0, event = 0, error = 0;
        int major = 2, minor = 0;
        if (m_display
            && (!XQueryExtension(m_display, "XInputExtension", &opcode, &event, &error)
                || XIQueryVersion(m_display, &major, &minor) != Success || major < 2)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }
    if (!m_display)
        return std::nullopt;
    // No driver has named the property: no device can have it, and no device is asked.
    const Atom property = XInternAtom(m_display, propertyName, True);
    if (property == None)
        return std::nullopt;

    int count = 0;
    XIDeviceInfo *devices = XIQueryDevice(m_display, XIAllDevices, &count);
    std::vector<int> pointers;
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XISlavePointer && devices[i].enabled)
            pointers.push_back(devices[i].deviceid);
    }
    if (devices)
        XIFreeDeviceInfo(devices);

    const auto previous = XSetErrorHandler(ignoreErrors);
    std::optional<bool> found;
    // The device asked about is read only if it is an enabled slave pointer; a master's id goes
    // straight to the fallback.
    for (int pointer : pointers) {
        if (pointer == deviceId)
            found = deviceValue(pointer, property);
    }
    // The test is for presence, not truth: with pointers 9 and 12 and 12 asked for, a value of
    // false from 12 stands and 9 is not read.
    for (auto it = pointers.cbegin(); !found && it != pointers.cend(); ++it)
        found = deviceValue(*it, property);
    XSync(m_display, False);
    XSetErrorHandler(previous);
    return found;
}

std::optional<bool> XInputNaturalScrolling::deviceValue(int deviceId, unsigned long property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    // Any type is accepted here so that fromProperty() decides; a length of 1 unit fetches up to
    // four bytes, of which the first counts.
    if (XIGetProperty(m_display, deviceId, property, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data)
        != Success)
        return std::nullopt;
    const std::optional<bool> value = fromProperty(type, format, items, data);
    if (data)
        XFree(data);
    return value;
}
