#pragma once

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

struct xcb_connection_t;

// Qt's own connection to the X server: a request made on it reaches the server in order with
// those Qt makes for its windows (a property set before Qt maps the window is there at the map).
inline xcb_connection_t *x11ToolkitConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
