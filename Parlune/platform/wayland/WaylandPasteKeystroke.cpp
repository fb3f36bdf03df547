#include "platform/wayland/WaylandPasteKeystroke.h"

#include "platform/Clipboard.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/Log.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "platform/wayland/RemoteDesktopKeyboard.h"
#include "platform/wayland/SwayKeyboardLayout.h"
#include "platform/wayland/VirtualKeyboard.h"

#include <QTimer>

#include <linux/input-event-codes.h>

PARLUNE_LOGGING_CATEGORY(lcWaylandPaste, "WaylandPasteKeystroke")

WaylandPasteKeystroke::WaylandPasteKeystroke(RemoteDesktopKeyboard *remote, QObject *parent)
    : PasteKeystroke(parent)
    , m_keyboard(std::make_unique<VirtualKeyboard>())
    , m_remote(remote)
    , m_xwayland(new X11PasteKeystroke(this))
{
    connect(m_xwayland, &PasteKeystroke::clipboardFetched, this, [this] {
        Q_EMIT clipboardFetched();
        portalPasteRead();
    });
    connect(m_xwayland, &PasteKeystroke::clipboardAsked, this, &PasteKeystroke::clipboardAsked);
    // sway gives its keyboards' layout to the virtual keyboard too: V is where that layout has it.
    if (const QString sway = qEnvironmentVariable("SWAYSOCK"); !sway.isEmpty())
        m_keyboard->followLayout([layout = SwayKeyboardLayout(sway)] { return layout.current(); });
    // Opened at launch (which also tells whether it is offered), so that the first paste does not
    // wait for the new keyboard to settle.
    if (!m_remote) {
        QTimer::singleShot(0, this, [this] { m_keyboard->isOffered(); });
        return;
    }
    m_remote->setParent(this);
    QTimer::singleShot(0, this, [this] {
        if (m_keyboard->isOffered())
            return;
        if (RemoteDesktopKeyboard::hasRestoreToken())
            m_remote->start();
        else
            m_remote->awaitConsent();
    });
}

WaylandPasteKeystroke::~WaylandPasteKeystroke() = default;

bool WaylandPasteKeystroke::postPaste(Keys keys)
{
    QList<int> chord;
    switch (keys.chord) {
    case Chord::ControlV:
        chord = {KEY_LEFTCTRL, KEY_V};
        break;
    case Chord::ControlShiftV:
        chord = {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V};
        break;
    case Chord::ShiftInsert:
        chord = {KEY_LEFTSHIFT, KEY_INSERT};
        break;
    case Chord::ControlY:
        chord = {KEY_LEFTCTRL, KEY_Y};
        break;
    }
    m_portalKeys = false;
    // A chained insert's space goes first, through the same keyboard as the chord.
    if ((!keys.spaceFirst || m_keyboard->pressChord({KEY_SPACE})) && m_keyboard->pressChord(chord))
        return true;
    // A program on Xwayland takes Xwayland's own synthetic keys, which ask no one's consent.
    if (m_xwayland->hasActiveWindow())
        return m_xwayland->postPaste(keys);
    if (m_remote && m_remote->state() != RemoteDesktopKeyboard::State::Unavailable) {
        // No space key goes through the portal (typesSpace()): the paste carries it.
        if (m_remote->pressChord(chord)) {
            // Clipboard::shared() is set up after us: its reads are followed from the first paste.
            if (Clipboard *shared = &Clipboard::shared(); shared != m_followed) {
                if (m_followed)
                    disconnect(m_followed, nullptr, this, nullptr);
                m_followed = shared;
                connect(shared, &Clipboard::fetched, this, &WaylandPasteKeystroke::portalPasteRead);
            }
            m_portalKeys = m_xwayland->seesClipboardReads() || Clipboard::shared().servesSeat();
            m_readAfterPortalKeys = false;
            return true;
        }
        // The desktop closed the session (a restart of its portal): the kept token opens another,
        // with no dialog over the program in front.
        if (m_remote->state() == RemoteDesktopKeyboard::State::Idle && RemoteDesktopKeyboard::hasRestoreToken())
            m_remote->start();
        Log::warning(lcWaylandPaste(), QStringLiteral("Brenvoll WaylandPasteKeystroke: the desktop's keyboard is not ours (%1); "
                                                      "the text stays on the clipboard")
                                           .arg(m_remote->error()));
        const QString sentence = DesktopShortcutStatus::shared().pasteSentence();
        Q_EMIT keysWithheld(sentence.isEmpty() ? QStringLiteral("Parlune could not type the paste key on this desktop: your "
                                                                "words are copied, press Ctrl+V.")
                                               : sentence);
        return false;
    }
    if (!m_warned) {
        m_warned = true;
        Log::warning(lcWaylandPaste(), QStringLiteral("Brenvoll WaylandPasteKeystroke: %1; the paste key reaches only programs on "
                                                      "Xwayland")
                                           .arg(m_keyboard->error()));
    }
    return m_xwayland->postPaste(keys);
}

bool WaylandPasteKeystroke::throughPortal() const
{
    return !m_keyboard->isOffered() && !m_xwayland->hasActiveWindow() && m_remote
           && m_remote->state() != RemoteDesktopKeyboard::State::Unavailable;
}

bool WaylandPasteKeystroke::focusKnowsClipboard() const
{
    // Where the seat holds our text straight from us, the program in front has it already.
    return !throughPortal() || Clipboard::shared().servesSeat() || m_xwayland->clipboardTextReadSinceChange();
}

bool WaylandPasteKeystroke::probeFocus()
{
    return throughPortal();
}

void WaylandPasteKeystroke::portalPasteRead()
{
    if (!m_portalKeys || m_readAfterPortalKeys)
        return;
    m_readAfterPortalKeys = true;
    Q_EMIT pasteFetched();
}

std::optional<bool> WaylandPasteKeystroke::pasteRead() const
{
    // Once another program holds the clipboard, its reads are not seen.
    if (!m_portalKeys || !(Clipboard::shared().servesSeat() || m_xwayland->ownsClipboard(false)))
        return std::nullopt;
    return m_readAfterPortalKeys;
}

bool WaylandPasteKeystroke::typesSpace()
{
    return !throughPortal();
}

bool WaylandPasteKeystroke::canAskConsent() const
{
    if (!m_remote)
        return false;
    switch (m_remote->state()) {
    case RemoteDesktopKeyboard::State::Waiting:
    case RemoteDesktopKeyboard::State::Declined:
    case RemoteDesktopKeyboard::State::Failed:
    case RemoteDesktopKeyboard::State::Idle:
        return true;
    case RemoteDesktopKeyboard::State::Starting:
    case RemoteDesktopKeyboard::State::Ready:
    case RemoteDesktopKeyboard::State::Unavailable:
        return false;
    }
    return false;
}

void WaylandPasteKeystroke::askConsent(DesktopDialogParent from)
{
    if (canAskConsent())
        m_remote->start(std::move(from));
}

bool WaylandPasteKeystroke::ownsClipboard(bool primaryToo) const
{
    return m_xwayland->ownsClipboard(primaryToo);
}

void WaylandPasteKeystroke::catchUpWithDisplayTime()
{
    m_xwayland->catchUpWithDisplayTime();
}
