#include "platform/linux/XFixesCursorVisibility.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

XFixesCursorVisibility::XFixesCursorVisibility(QObject *parent)
    : CursorVisibility(parent)
{
}

XFixesCursorVisibility::~XFixesCursorVisibility()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool XFixesCursorVisibility::ensureOpen()
{
    if (m_display)
        return true;
    m_display = XOpenDisplay(nullptr);
    int event = 0, error = 0;
    if (m_display && !XFixesQueryExtension(m_display, &event, &error)) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
    return m_display != nullptr;
}

// Hide and show nest in XFixes, so each is sent only when the state changes.
void XFixesCursorVisibility::hide()
{
    if (m_hidden || !ensureOpen())
        return;
    XFixesHideCursor(m_display, DefaultRootWindow(m_display));
    XFlush(m_display);
    m_hidden = true;
}

void XFixesCursorVisibility::unhide()
{
    if (!m_hidden || !m_display)
        return;
    XFixesShowCursor(m_display, DefaultRootWindow(m_display));
    XFlush(m_display);
    m_hidden = false;
}
