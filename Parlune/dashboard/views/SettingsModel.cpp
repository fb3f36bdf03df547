/*
 * Holds the state of a settings page and carries out its choices on the stores and services behind
 * it. Services come in as borrowed pointers and callbacks; a missing one either falls back to the
 * shared object or makes its action do nothing. Appearance and stealth changes are checked,
 * stored, applied and then announced. Accessibility trust and the keyring's state are polled
 * between appeared() and disappeared(). Clearing data takes two steps: a request records what is
 * pending, and confirm() carries it out.
 */
#include "dashboard/views/SettingsModel.h"

#include "agent/MemoryStore.h"
#include "app/AppearanceController.h"
#include "dashboard/DashboardServices.h"
#include "dashboard/views/StealthMode.h"
#include "pill/ConversationStore.h"
#include "platform/AccessibilityTrust.h"
#include "platform/AppPaths.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/DesktopTerms.h"
#include "voice/keys/ActivationKeyPickerModel.h"
#include "voice/whisper/ModelHubDownloader.h"
#include "voice/whisper/WhisperRunner.h"


namespace {
// Both values are visible to the page through pendingConfirmation, and confirmation() and
// confirm() choose their branch by them, so a new kind of request needs a case in each.
const QString kClearConversations = QStringLiteral("clearConversations");
const QString kClearMemory = QStringLiteral("clearMemory");

SettingsModel::Services delegateServices()
{
    // Memory, defaults and secrets stay null here, which selects their shared objects.
    DashboardServices &services = DashboardServices::shared();
    SettingsModel::Services result;
    result.conversations = services.conversationStore;
    result.accessibility = services.accessibility;
    result.replayOnboarding = services.replayOnboarding;
    result.closeDashboard = services.closeDashboard;
    return result;
}
} // namespace

SettingsModel::SettingsModel(QObject *parent)
    : SettingsModel(delegateServices(), parent)
{
}

// Members are initialised in the order the header declares them. m_services must stay ahead of
// m_conversations and m_stealthMode: the parameter has been moved from by then, and defaults()
// reads m_services.
SettingsModel::SettingsModel(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_conversations(m_services.conversations)
    , m_picker(new ActivationKeyPickerModel(this))
    , m_appearanceMode(AppearanceController::rawValue(AppearanceController::shared().mode()))
    , m_stealthMode(StealthMode::toString(StealthMode::read(defaults())))
{
    // Only sets the timer up; appeared() starts it.
    m_trustPoll.setInterval(trustPollMs);
    connect(&m_trustPoll, &QTimer::timeout, this, [this] {
        refreshTrust();
        refreshKeyring();
    });
}

// The picker is a child of this object and is deleted by QObject. The services are borrowed and
// are not deleted here.
SettingsModel::~SettingsModel() = default;

QObject *SettingsModel::activationKeyPicker() const
{
    return m_picker;
}

UserDefaults &SettingsModel::defaults() const
{
    return m_services.defaults ? *m_services.defaults : UserDefaults::standard();
}

void SettingsModel::setAppearanceMode(const QString &raw)
{
    const std::optional<AppearanceController::Mode> mode = AppearanceController::modeFromRawValue(raw);
    // An unknown value or the current one ends here, so neither is stored nor announced.
    if (!mode || raw == m_appearanceMode)
        return;
    m_appearanceMode = raw;
    AppearanceController &appearance = AppearanceController::shared();
    // The controller gets the mode before apply(), which takes no argument and works from what the
    // controller holds.
    appearance.setMode(*mode);
    defaults().setValue(AppearanceController::preferenceKey, raw);
    appearance.apply();
    Q_EMIT appearanceModeChanged();
}

void SettingsModel::setStealthMode(const QString &raw)
{
    const std::optional<StealthMode::Mode> mode = StealthMode::fromString(raw);
    if (!mode || raw == m_stealthMode)
        return;
    m_stealthMode = raw;
    StealthMode::write(defaults(), *mode);
    StealthMode::applyToWindow(*mode);
    Q_EMIT stealthModeChanged();
}

QString SettingsModel::dictationText()
{
    // An empty folder means the selected model is not on this computer yet.
    const bool modelHere = !ModelHubDownloader::cachedFolder(WhisperRunner::selectedModel()).isEmpty();
    const QString where = modelHere
        ? QStringLiteral("Recognised on-device, works offline. ")
        : QStringLiteral("Until the speech model is downloaded (once, in the background), a simpler English-only "
                         "recogniser hears you and often mishears. ");
    return DesktopTerms::say(QStringLiteral("Hold fn anywhere on your Mac to speak. Release and the transcribed text "
                                            "pastes into whatever text field has focus — Slack, mail, the Parlune pill, "
                                            "anywhere. ")
                             + where
                             + QStringLiteral("The first time you hold fn, macOS will prompt for Microphone + Speech "
                                              "Recognition."));
}

QString SettingsModel::privacyText() const
{
    // Falls back to the default path when no store was given or the store has since been
    // destroyed.
    const QString conversations = m_conversations ? m_conversations->fileUrl() : ConversationStore::defaultFileUrl();
    const QString memory = (m_services.memory ? *m_services.memory : MemoryStore::shared()).memoryPath();
    // The two-argument arg() fills both places in one pass, so a "%2" inside the first path is
    // left as it is.
    return QStringLiteral("Parlune stores conversations locally in %1 and durable memory in %2. These files stay on this "
                          "computer, but what you ask goes out to be answered: each chat turn sends your message, recent "
                          "messages of the chat and a screenshot of your screen (or the text read from it) to the AI "
                          "proxy, and the assistant's memory is distilled by the same proxy from your chats.")
        .arg(AppPaths::forDisplay(conversations), AppPaths::forDisplay(memory));
}

SettingsModel::Confirmation SettingsModel::confirmation() const
{
    // The three text properties each take one field from here and share the pending signal. With
    // nothing pending all of them are empty.
    if (m_pending == kClearConversations)
        return {QStringLiteral("Delete every conversation?"),
                QStringLiteral("This wipes the chat list in the pill and the Conversations tab. It does NOT touch durable memory."),
                QStringLiteral("Delete")};
    if (m_pending == kClearMemory)
        return {QStringLiteral("Clear durable memory.md?"),
                QStringLiteral("The agent forgets every fact you told it. The current memory.md is archived first — you "
                               "can restore from the Memory tab."),
                QStringLiteral("Clear")};
    return {};
}

void SettingsModel::appeared()
{
    // Read at once, because the timer's first tick comes only after 1500 ms.
    refreshTrust();
    refreshKeyring();
    m_trustPoll.start();
}

void SettingsModel::disappeared()
{
    m_trustPoll.stop();
}

void SettingsModel::refreshTrust()
{
    // Emits only on a difference, so a poll that finds nothing new does not disturb the page.
    const bool trusted = m_services.accessibility && m_services.accessibility->isTrusted();
    if (trusted == m_accessibilityTrusted)
        return;
    m_accessibilityTrusted = trusted;
    Q_EMIT accessibilityTrustedChanged();
}

SecretStore &SettingsModel::secrets() const
{
    return m_services.secrets ? *m_services.secrets : SecretStore::shared();
}

void SettingsModel::refreshKeyring()
{
    const bool waits = secrets().keyringDialogWaits();
    if (waits == m_keyringDialogWaits)
        return;
    m_keyringDialogWaits = waits;
    Q_EMIT keyringDialogWaitsChanged();
}

void SettingsModel::showKeyringDialog()
{
    // The keyring's dialog is the desktop's window, placed by the window manager where the screen
    // has room: with the dashboard still across the top of the screen that is against its bottom
    // edge. The dashboard goes first (it would close anyway once the dialog has the keys).
    if (m_services.closeDashboard)
        m_services.closeDashboard();
    secrets().showKeyringDialog();
    // Reads the state again straight away instead of waiting for the next tick.
    refreshKeyring();
}

void SettingsModel::replayOnboarding()
{
    if (m_services.replayOnboarding)
        m_services.replayOnboarding();
}

void SettingsModel::requestClearConversations()
{
    setPending(kClearConversations);
}

void SettingsModel::requestClearMemory()
{
    setPending(kClearMemory);
}

void SettingsModel::confirm()
{
    // Copied first, since the next line empties m_pending. Resetting before the work closes the
    // confirmation even if there is no store to clear, and a second confirm() finds nothing to do.
    const QString pending = m_pending;
    setPending({});
    if (pending == kClearConversations) {
        if (!m_conversations)
            return;
        // The list and the active id are both emptied before saving, so the file does not keep an
        // active id for a deleted conversation.
        m_conversations->setConversations({});
        m_conversations->setActiveId(std::nullopt);
        m_conversations->save();
    } else if (pending == kClearMemory) {
        (m_services.memory ? *m_services.memory : MemoryStore::shared()).clearMemory();
    }
}

void SettingsModel::cancel()
{
    setPending({});
}

void SettingsModel::setPending(const QString &pending)
{
    // There is a single slot: a request made while another is pending replaces it, and repeating
    // the same one emits nothing.
    if (m_pending == pending)
        return;
    m_pending = pending;
    Q_EMIT pendingConfirmationChanged();
}
