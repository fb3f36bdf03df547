#pragma once

#include "platform/DesktopDialogParent.h"
#include "platform/Clipboard.h"
#include "platform/PasteKeystroke.h"

#include <QPointer>

#include <memory>

class RemoteDesktopKeyboard;
class VirtualKeyboard;
class X11PasteKeystroke;

// The paste key on a Wayland session: through the compositor's virtual keyboard, which reaches
// native Wayland programs; where the compositor offers none, through Xwayland's XTest when a
// program on Xwayland has the keys, else through the desktop's remote-control portal (GNOME, KDE),
// whose consent the user gives once; through XTest where neither is there (it then reaches only
// programs on Xwayland). Our clipboard lives on Xwayland, whose
// selection the compositor carries over: its requests tell when the target fetched the text, as
// on X11.
class WaylandPasteKeystroke final : public PasteKeystroke
{
    Q_OBJECT

public:
    // `remote` (may be null) is taken as a child. Where the compositor has no virtual keyboard its
    // session starts at launch only with the restore token of an earlier yes; the desktop's dialog
    // is asked for from Parlune's permissions (askConsent()), while Parlune's window is in front,
    // never at launch or in the middle of a paste over another program.
    explicit WaylandPasteKeystroke(RemoteDesktopKeyboard *remote = nullptr, QObject *parent = nullptr);
    ~WaylandPasteKeystroke() override;

    bool postPaste(Keys keys) override;
    bool typesSpace() override;
    bool ownsClipboard(bool primaryToo) const override;
    void catchUpWithDisplayTime() override;
    // Through the portal, the keys reach the compositor at once: the program in front knows the
    // clipboard once the compositor has taken our new text over (it reads it then, to keep a
    // copy); keys before that paste what the program was offered last.
    bool focusKnowsClipboard() const override;
    // Through the portal, the compositor's read of the new text is the answer waited for.
    bool probeFocus() override;
    // Through the portal, the paste's read is a read of our text after the keys: the compositor's
    // through Xwayland for the program the keys reached, or that program's own where the seat
    // holds our text. None means the keys pasted nothing.
    bool tellsReader() const override { return m_portalKeys; }
    std::optional<bool> pasteRead() const override;

    // Whether the desktop's remote-control keyboard is there to be asked for.
    bool canAskConsent() const;
    // Asks the desktop to let Parlune type (its dialog shows, over `from`).
    void askConsent(DesktopDialogParent from = {});

private:
    // The keys go through the desktop's remote-control portal (its backend), whose consent they
    // need and which types no space key.
    bool throughPortal() const;
    // Our text was read: after portal keys, the paste's read.
    void portalPasteRead();

    std::unique_ptr<VirtualKeyboard> m_keyboard;
    RemoteDesktopKeyboard *m_remote;
    X11PasteKeystroke *m_xwayland;
    bool m_warned = false;
    // The last paste keys went through the portal where a read of our text can be seen, and the
    // text was read since.
    bool m_portalKeys = false;
    bool m_readAfterPortalKeys = false;
    QPointer<Clipboard> m_followed;
};
