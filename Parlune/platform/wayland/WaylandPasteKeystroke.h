#pragma once

#include "platform/PasteKeystroke.h"

#include <memory>

class VirtualKeyboard;
class X11PasteKeystroke;

// The paste key on a Wayland session: through the compositor's virtual keyboard, which reaches
// native Wayland programs; through Xwayland's XTest where the compositor offers none (it then
// reaches only programs on Xwayland). Our clipboard lives on Xwayland, whose selection the
// compositor carries over: its requests tell when the target fetched the text, as on X11.
class WaylandPasteKeystroke final : public PasteKeystroke
{
    Q_OBJECT

public:
    explicit WaylandPasteKeystroke(QObject *parent = nullptr);
    ~WaylandPasteKeystroke() override;

    bool postPaste() override;

private:
    std::unique_ptr<VirtualKeyboard> m_keyboard;
    X11PasteKeystroke *m_xwayland;
    bool m_warned = false;
};
