/*
 * Grabs one key chord through the grabber and runs the handler for activations that carry its grab
 * id. Registering gives up the earlier grab first, then reports the outcome to HotkeyRegistration:
 * the chord's name on failure, an empty string on success. Destruction gives the grab back.
 */
#include "voice/keys/GlobalHotkey.h"

#include "voice/keys/HotkeyRegistration.h"

#include "platform/HotkeyGrabber.h"
#include "platform/Log.h"

PARLUNE_LOGGING_CATEGORY(lcGlobalHotkey, "GlobalHotkey")

GlobalHotkey::GlobalHotkey(HotkeyGrabber *grabber, quint32 identifier, QObject *parent)
    : QObject(parent)
    , m_grabber(grabber)
    , m_identifier(identifier)
{
}

GlobalHotkey::~GlobalHotkey()
{
    unregisterHotkey();
}

quint32 GlobalHotkey::nextIdentifier()
{
    static quint32 next = 1;
    return ++next;
}

void GlobalHotkey::registerHotkey(quint32 keyCode, quint32 modifiers, std::function<void()> handler)
{
    // Handler and chord are kept even if the grab fails below; isRegistered() goes by m_grabId
    // alone.
    m_handler = std::move(handler);
    m_keyCode = keyCode;
    m_modifiers = modifiers;
    // A second registration replaces the first rather than adding a second delivery path.
    unregisterHotkey();
    // Presses reach every instance through the grabber's one signal, so this is said once.
    static bool handlerInstalled = false;
    const QString grab = m_grabber ? m_grabber->grabberName() : QStringLiteral("the key grab");
    if (!handlerInstalled) {
        handlerInstalled = true;
        Log::line(lcGlobalHotkey(), QStringLiteral("Brenvoll GlobalHotkey: listening to ") + grab);
    }
    // A missing grabber is reported the same way as a refused grab, with -1 standing in for the
    // status.
    if (!m_grabber) {
        Log::line(lcGlobalHotkey(), QStringLiteral("Brenvoll GlobalHotkey: ") + grab + QStringLiteral(" FAILED status=-1"));
        HotkeyRegistration::shared().setTakenChord(HotkeyRegistration::chordName(keyCode, modifiers));
        return;
    }
    try {
        // If grab() throws, m_grabId keeps the 0 that unregisterHotkey() left and no connection is
        // made, so the object is plainly unregistered.
        m_grabId = m_grabber->grab(keyCode, modifiers);
    } catch (const HotkeyGrabber::Error &error) {
        Log::line(lcGlobalHotkey(), QStringLiteral("Brenvoll GlobalHotkey: %1 FAILED status=%2").arg(grab).arg(error.status));
        // The user learns it where the keys are shown, not only from the log.
        HotkeyRegistration::shared().setTakenChord(HotkeyRegistration::chordName(keyCode, modifiers));
        return;
    }
    HotkeyRegistration::shared().setTakenChord(QString());
    m_connection = connect(m_grabber, &HotkeyGrabber::activated, this, [this](int id) {
        // The signal carries the activations of other instances' grabs too; the id picks out this
        // one's.
        if (id != m_grabId)
            return;
        Log::line(lcGlobalHotkey(), QStringLiteral("Brenvoll GlobalHotkey: fired id=%1").arg(m_identifier));
        // The copy keeps the function alive if the handler registers this hot key anew and so
        // replaces m_handler while it runs.
        const std::function<void()> handler = m_handler;
        if (handler)
            handler();
    });
    Log::line(lcGlobalHotkey(), QStringLiteral("Brenvoll GlobalHotkey: %1 registered id=%2 keyCode=%3 mods=0x%4")
                                    .arg(grab)
                                    .arg(m_identifier)
                                    .arg(m_keyCode)
                                    .arg(m_modifiers, 0, 16));
}

void GlobalHotkey::unregisterHotkey()
{
    if (m_connection)
        disconnect(m_connection);
    m_connection = {};
    // The zero id makes a second call skip the release, and the QPointer check covers a grabber
    // destroyed before this object.
    if (m_grabId > 0 && m_grabber)
        m_grabber->release(m_grabId);
    m_grabId = 0;
}
