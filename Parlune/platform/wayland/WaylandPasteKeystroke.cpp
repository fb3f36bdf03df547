#include "platform/wayland/WaylandPasteKeystroke.h"

#include "platform/Log.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "platform/wayland/VirtualKeyboard.h"

#include <linux/input-event-codes.h>

PARLUNE_LOGGING_CATEGORY(lcWaylandPaste, "WaylandPasteKeystroke")

WaylandPasteKeystroke::WaylandPasteKeystroke(QObject *parent)
    : PasteKeystroke(parent)
    , m_keyboard(std::make_unique<VirtualKeyboard>())
    , m_xwayland(new X11PasteKeystroke(this))
{
    connect(m_xwayland, &PasteKeystroke::clipboardFetched, this, &PasteKeystroke::clipboardFetched);
}

WaylandPasteKeystroke::~WaylandPasteKeystroke() = default;

bool WaylandPasteKeystroke::postPaste()
{
    if (m_keyboard->pressChord({KEY_LEFTCTRL, KEY_V}))
        return true;
    if (!m_warned) {
        m_warned = true;
        Log::warning(lcWaylandPaste(), QStringLiteral("Brenvoll WaylandPasteKeystroke: %1; the paste key reaches only programs on "
                                                      "Xwayland")
                                           .arg(m_keyboard->error()));
    }
    return m_xwayland->postPaste();
}
