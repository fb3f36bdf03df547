/*
 * Publishes one XInput property on the X server's XTEST pointer and deletes it on destruction. The
 * constructor opens a connection of its own and looks up the device id, which set() and remove()
 * then share. Without a display or a matching device, set() returns false and remove() does
 * nothing.
 */
#include "support/PointerDeviceSetting.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

PointerDeviceSetting::PointerDeviceSetting(const char *property)
    : m_display(XOpenDisplay(nullptr))
{
    if (!m_display)
        return;
    m_property = XInternAtom(m_display, property, False);
    int count = 0;
    XIDeviceInfo *devices = XIQueryDevice(m_display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XISlavePointer && std::strstr(devices[i].name, "XTEST"))
            m_device = devices[i].deviceid;
    }
    if (devices)
        XIFreeDeviceInfo(devices);
}

PointerDeviceSetting::~PointerDeviceSetting()
{
    if (!m_display)
        return;
    // The property lives on the device, not on this connection, so it must be deleted while the
    // connection is still open.
    remove();
    XCloseDisplay(m_display);
}

bool PointerDeviceSetting::set(long value, int format, const char *type)
{
    if (!m_display || !m_device)
        return false;
    const Atom typeAtom = XInternAtom(m_display, type, False);
    const unsigned char bytes[1] = {static_cast<unsigned char>(value)};
    const short halves[1] = {static_cast<short>(value)};
    // Xlib reads format 32 items as C longs, even where a long has 64 bits.
    const long words[1] = {value};
    const unsigned char *data = format == 8 ? bytes
        : format == 16                      ? reinterpret_cast<const unsigned char *>(halves)
                                            : reinterpret_cast<const unsigned char *>(words);
    XIChangeProperty(m_display, *m_device, m_property, typeAtom, format, PropModeReplace, const_cast<unsigned char *>(data), 1);
    // Requests are buffered; the sync makes the server process the change before the test goes on.
    XSync(m_display, False);
    return true;
}

void PointerDeviceSetting::remove()
{
    if (!m_display || !m_device)
        return;
    XIDeleteProperty(m_display, *m_device, m_property);
    XSync(m_display, False);
}
