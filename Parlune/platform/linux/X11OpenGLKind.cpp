/*
 * Looks for software drawing in the environment, then in the render nodes, then in the X server's
 * extensions; the first sign found settles the answer.
 */
#include "platform/linux/X11OpenGLKind.h"

#include "platform/linux/X11ToolkitConnection.h"

#include <QDir>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {
bool hasExtension(xcb_connection_t *connection, const char *name)
{
    const xcb_query_extension_cookie_t cookie = xcb_query_extension(connection, uint16_t(std::strlen(name)), name);
    xcb_query_extension_reply_t *reply = xcb_query_extension_reply(connection, cookie, nullptr);
    // A failed query gives a null reply and counts as absent; free accepts null.
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}
} // namespace

bool X11OpenGLKind::isSoftware()
{
    xcb_connection_t *connection = x11ToolkitConnection();
    if (!connection)
        return false;
    const QByteArray forced = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    // Unset, empty, "0" and "false" in any case force nothing: "FALSE" goes on to the next checks,
    // while "1" or even "no" returns true.
    if (!forced.isEmpty() && forced != "0" && forced.toLower() != "false")
        return true;
    // Without a render node there is no device to draw with, whatever the server says.
    if (QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty())
        return true;
    return !hasExtension(connection, "DRI3") && !hasExtension(connection, "DRI2");
}
