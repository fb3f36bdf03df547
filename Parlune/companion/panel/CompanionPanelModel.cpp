/*
 * Turns the companion manager's state, the saved onboarding flag and the platform services into
 * the values the panel shows, and turns the panel's buttons into calls on them. The getters work
 * out their answer at each read, so the companion's signals are passed on as changed() and the
 * view reads again. Only the typed e-mail and the once-only mark of the capture test are kept
 * here. The companion is held weakly: once it is destroyed, getters fall back to false, empty text
 * or the setup state, and actions skip it.
 */
#include "companion/panel/CompanionPanelModel.h"

#include "app/AppBundleConfiguration.h"
#include "companion/CompanionManager.h"
#include "companion/CompanionOverlay.h"
#include "companion/DS.h"
#include "companion/panel/WindowPositionManager.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Log.h"
#include "platform/LoginItem.h"
#include "platform/MicrophoneAccess.h"
#include "platform/NotificationCenter.h"
#include "platform/PointerSource.h"
#include "platform/PointerTracker.h"
#include "platform/ScreenGrabber.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaMethod>

PARLUNE_LOGGING_CATEGORY(lcCompanionPanel, "CompanionPanel")

CompanionPanelModel::CompanionPanelModel(CompanionManager *companion, QObject *parent)
    : CompanionPanelModel(companion, Platform{}, parent)
{
}

// The companion must not be null here, although later calls tolerate its loss: its meta-object is
// read at once to find the signals.
CompanionPanelModel::CompanionPanelModel(CompanionManager *companion, Platform platform, QObject *parent)
    : QObject(parent)
    , m_companion(companion)
    , m_platform(std::move(platform))
{
    // Any published change of the companion re-evaluates the panel.
    const QMetaMethod refresh = metaObject()->method(metaObject()->indexOfSignal("changed()"));
    const QMetaObject *meta = companion->metaObject();
    // Starting at methodOffset() leaves out inherited signals such as QObject's destroyed().
    // Signals with parameters are skipped too, so a new companion property refreshes the panel
    // only if its notify signal takes none.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0)
            connect(companion, method, this, refresh);
    }
    connect(companion, &CompanionManager::hasScreenRecordingPermissionChanged, this,
            &CompanionPanelModel::testScreenContentWhereNobodyIsAsked);
    // The connection above reports only later changes; this call covers a permission that was
    // already granted before the model existed.
    testScreenContentWhereNobodyIsAsked();
}

void CompanionPanelModel::testScreenContentWhereNobodyIsAsked()
{
    // Leaves the once-only mark unset, so a call that comes too early, before screen recording is
    // granted, does not use up the test.
    if (m_screenContentTested || !m_companion || !m_companion->hasScreenRecordingPermission()
        || m_companion->hasScreenContentPermission() || m_companion->isRequestingScreenContent())
        return;
    ScreenGrabber *grabber = screenGrabber();
    // Where the grabber could still ask the user, the capture is left to the Grant button, so no
    // prompt appears unrequested.
    if (!grabber || grabber->canAskAccess() || grabber->access() != ScreenGrabber::Access::Granted)
        return;
    // Marked before the request, so that a permission signal raised while it runs cannot start a
    // second one, and a failed capture is not repeated at every later signal.
    m_screenContentTested = true;
    m_companion->requestScreenContentPermission();
}

// Read from the settings each time. Nothing here watches the key, so a new value reaches the view
// with the next changed().
bool CompanionPanelModel::onboarded() const
{
    return UserDefaults::standard().boolValue(CompanionManager::completedOnboardingKey);
}

bool CompanionPanelModel::allGranted() const
{
    return m_companion && m_companion->allPermissionsGranted();
}

// The checks go from the broadest to the narrowest: with a permission missing the text is "Setup"
// even while the companion listens, and the voice state counts only while the overlay is visible.
QString CompanionPanelModel::statusText() const
{
    if (!m_companion || !onboarded() || !allGranted())
        return QStringLiteral("Setup");
    if (!m_companion->isOverlayVisible())
        return QStringLiteral("Ready");
    switch (m_companion->voiceState()) {
    case CompanionVoiceState::Idle:
        return QStringLiteral("Active");
    case CompanionVoiceState::Listening:
        return QStringLiteral("Listening");
    case CompanionVoiceState::Processing:
        return QStringLiteral("Processing");
    case CompanionVoiceState::Responding:
        return QStringLiteral("Responding");
    }
    // Reached only by a value outside the four states; without a default case the compiler can
    // still warn when a new state is not handled.
    return QStringLiteral("Active");
}

QColor CompanionPanelModel::statusDotColor() const
{
    if (!m_companion || !m_companion->isOverlayVisible())
        return DS::Colors::textTertiary();
    if (m_companion->voiceState() == CompanionVoiceState::Idle)
        return DS::Colors::success();
    return DS::Colors::blue400();
}

// The order decides: each test relies on the earlier ones having failed. Not onboarded, all
// granted and no e-mail sent gives 2; once the e-mail is sent, 3. Onboarded with one permission
// lost gives 4. Reading m_companion directly is sound because allGranted() is false without it.
int CompanionPanelModel::copyVariant() const
{
    if (onboarded() && allGranted())
        return 1;
    if (allGranted() && !m_companion->hasSubmittedEmail())
        return 2;
    if (allGranted())
        return 3;
    if (onboarded())
        return 4;
    return 5;
}

bool CompanionPanelModel::showsEmailCapture() const
{
    return !onboarded() && allGranted() && !m_companion->hasSubmittedEmail();
}

// Differs from showsEmailCapture() only in the e-mail test, so at most one of the two shows.
// allGranted() must stay before the m_companion access, as it holds the null check.
bool CompanionPanelModel::showsStartButton() const
{
    return !onboarded() && allGranted() && m_companion->hasSubmittedEmail();
}

QString CompanionPanelModel::selectedModel() const
{
    return m_companion ? m_companion->selectedModel() : QString();
}

// Signals even when the text is unchanged; the same signal makes the view read canSubmitEmail
// again.
void CompanionPanelModel::setEmailInput(const QString &text)
{
    m_emailInput = text;
    Q_EMIT emailInputChanged();
}

// Only blank input is refused: " \n" fails, "a" passes. The address format is not checked.
bool CompanionPanelModel::canSubmitEmail() const
{
    return !AppBundleConfiguration::trimWhitespaceAndNewlines(m_emailInput).isEmpty();
}

bool CompanionPanelModel::hasMicrophonePermission() const
{
    return m_companion && m_companion->hasMicrophonePermission();
}

bool CompanionPanelModel::hasAccessibilityPermission() const
{
    return m_companion && m_companion->hasAccessibilityPermission();
}

bool CompanionPanelModel::hasScreenRecordingPermission() const
{
    return m_companion && m_companion->hasScreenRecordingPermission();
}

bool CompanionPanelModel::hasScreenContentPermission() const
{
    return m_companion && m_companion->hasScreenContentPermission();
}

QString CompanionPanelModel::screenRecordingSubtitle() const
{
    return hasScreenRecordingPermission() ? QStringLiteral("Only takes a screenshot when you use the hotkey")
                                          : QStringLiteral("Quit and reopen after granting");
}

QVariantMap CompanionPanelModel::palette() const
{
    using namespace DS::Colors;
    return {{QStringLiteral("background"), background()},       {QStringLiteral("borderSubtle"), borderSubtle()},
            {QStringLiteral("textPrimary"), textPrimary()},     {QStringLiteral("textSecondary"), textSecondary()},
            {QStringLiteral("textTertiary"), textTertiary()},   {QStringLiteral("textOnAccent"), textOnAccent()},
            {QStringLiteral("accent"), accent()},               {QStringLiteral("blue400"), blue400()},
            {QStringLiteral("success"), success()},             {QStringLiteral("warning"), warning()}};
}

// Can be null, so callers test the result before using it.
ScreenGrabber *CompanionPanelModel::screenGrabber() const
{
    return m_platform.screenGrabber ? m_platform.screenGrabber : ScreenGrabber::shared();
}

// Posted as a notification because the model does not know its window; MenuBarPanelManager
// observes it and hides the panel.
void CompanionPanelModel::close()
{
    NotificationCenter::defaultCenter().post(CompanionManager::dismissPanelNotification);
}

void CompanionPanelModel::chooseModel(const QString &model)
{
    if (m_companion)
        m_companion->setSelectedModel(model);
}

// Checks again for callers other than the button, and hands over the text as typed, surrounding
// spaces included.
void CompanionPanelModel::submitEmail()
{
    if (m_companion && canSubmitEmail())
        m_companion->submitEmail(m_emailInput);
}

void CompanionPanelModel::startCompanion()
{
    if (m_companion)
        m_companion->triggerOnboarding();
}

QString CompanionPanelModel::voiceTurnError() const
{
    return m_companion ? m_companion->voiceTurnError() : QString();
}

// With no settings application, the button is useful only while the permission is undecided, since
// only then can a prompt be shown.
bool CompanionPanelModel::offersMicrophoneGrant() const
{
    return WindowPositionManager::canOpenMicrophoneSettings()
        || (m_platform.microphone && m_platform.microphone->authorizationStatus() == MicrophoneAccess::Status::NotDetermined);
}

bool CompanionPanelModel::offersScreenRecordingGrant() const
{
    return WindowPositionManager::canOpenScreenRecordingSettings();
}

bool CompanionPanelModel::offersFindApp() const
{
    return WindowPositionManager::canOpenAccessibilitySettings();
}

bool CompanionPanelModel::startsAtLogin() const
{
    return m_platform.loginItem && m_platform.loginItem->isEnabled();
}

void CompanionPanelModel::setStartsAtLogin(bool on)
{
    if (!m_platform.loginItem || on == startsAtLogin())
        return;
    // An empty string means success.
    const QString error = m_platform.loginItem->setEnabled(on);
    if (!error.isEmpty())
        Log::line(lcCompanionPanel(), (on ? QStringLiteral("⚠️ Pindle: Failed to register as login item: ")
                                          : QStringLiteral("⚠️ Pindle: Failed to remove the login item: "))
                                          + error);
    else if (on)
        Log::line(lcCompanionPanel(), QStringLiteral("🎯 Pindle: Registered as login item"));
    // Sent after a failure as well, so that a switch the user has already flipped returns to the
    // real state.
    Q_EMIT startsAtLoginChanged();
}

void CompanionPanelModel::quit()
{
    QCoreApplication::quit();
}

// Replays the introduction without touching the saved onboarding flag, so the panel still counts
// the user as onboarded.
void CompanionPanelModel::watchOnboardingAgain()
{
    NotificationCenter::defaultCenter().post(CompanionManager::dismissPanelNotification);
    if (!m_companion)
        return;
    m_companion->startOnboardingMusic();
    if (CompanionOverlay *overlay = m_companion->overlayWindowManager()) {
        // Must be cleared before showOverlay(), so the new overlays are not taken for a repeat
        // showing.
        overlay->hasShownOverlayBefore = false;
        overlay->showOverlay(QGuiApplication::screens(), m_companion);
    }
    m_companion->setOverlayVisible(true);
}

void CompanionPanelModel::grantMicrophone()
{
    // The coroutine below receives this pointer as a parameter, not a capture: parameters live in
    // the coroutine's frame, so the service survives the wait even if this model is destroyed.
    const std::shared_ptr<MicrophoneAccess> access = m_platform.microphone;
    if (!access)
        return;
    if (access->authorizationStatus() != MicrophoneAccess::Status::NotDetermined) {
        WindowPositionManager::openMicrophoneSettings();
        return;
    }
    // The answer arrives through the companion's own permission polling.
    [](std::shared_ptr<MicrophoneAccess> access) -> QCoro::Task<void> { co_await access->requestAccess(); }(access);
}

void CompanionPanelModel::grantAccessibility()
{
    AccessibilityTrust *trust = m_platform.accessibility;
    if (trust && trust->isTrusted())
        return;
    // The flag is static and lasts for the whole run, so the first press asks the system and later
    // ones open the settings, even from another model.
    if (WindowPositionManager::hasAttemptedAccessibilitySystemPromptDuringCurrentLaunch) {
        WindowPositionManager::openAccessibilitySettings();
        return;
    }
    WindowPositionManager::hasAttemptedAccessibilitySystemPromptDuringCurrentLaunch = true;
    if (trust)
        trust->requestAccess();
}

void CompanionPanelModel::findApp()
{
    WindowPositionManager::revealAppInFinder();
    WindowPositionManager::openAccessibilitySettings();
}

void CompanionPanelModel::grantScreenRecording()
{
    ScreenGrabber *grabber = screenGrabber();
    // Access that already works needs no prompt: it is recorded as confirmed and the attempt flag
    // stays as it was.
    if (grabber && grabber->preflight()) {
        UserDefaults::standard().setValue(CompanionManager::confirmedScreenRecordingKey, true);
        return;
    }
    if (WindowPositionManager::hasAttemptedScreenRecordingSystemPromptDuringCurrentLaunch) {
        WindowPositionManager::openScreenRecordingSettings();
        return;
    }
    // X11 has no screen-recording prompt to show; the next press opens the settings page.
    WindowPositionManager::hasAttemptedScreenRecordingSystemPromptDuringCurrentLaunch = true;
}

// Not bound by the once-only mark, so the user can retry after the automatic test has failed.
void CompanionPanelModel::grantScreenContent()
{
    if (m_companion)
        m_companion->requestScreenContentPermission();
}

QString CompanionPanelModel::pointerNote() const
{
    // A pointer source handed in takes precedence over the shared tracker.
    const bool seen = m_platform.pointer ? m_platform.pointer->seesWholeDesktop() : PointerTracker::shared().seesWholeDesktop();
    if (seen)
        return {};
    return QStringLiteral("This desktop shows Parlune the pointer only over its own windows, so the companion's arrow "
                          "cannot follow you. It needs an X11 session, or a desktop that shares the pointer with X "
                          "programs.");
}
