/*
 * Drives the first run: the current step, the feature shown within the keyboard step, the
 * permission flags and the demo answer that types itself, each announced by signals when it
 * changes. A press of the primary or back button moves through the features while the keyboard
 * step is open and through the steps otherwise. The permissions are read again at construction, on
 * each desktop shortcut change and on a repeating timer that complete() ends. The typing is a
 * chain of scheduled calls, one per character, tied to a run number so that a stopped run cannot
 * go on.
 */
#include "onboarding/OnboardingState.h"

#include "platform/AccessibilityAdvice.h"

#include "onboarding/PermissionMonitor.h"

#include "platform/AccessibilityTrust.h"
#include "platform/DesktopSession.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/DesktopTerms.h"
#include "voice/keys/ReachByKeys.h"
#include "platform/MicrophoneAccess.h"
#include "platform/UserDefaults.h"
#include "voice/keys/ParluneKeySlot.h"
#include "voice/whisper/ModelHubDownloader.h"
#include "voice/whisper/WhisperEngine.h"
#include "voice/whisper/WhisperRunner.h"

#include <QPointer>

namespace {
// This keyboard has no fn key: the texts name the key that stands in for it, as its title does.
QString fnKeyText()
{
    return desktopKeyName(ParluneKeySlot::Fn);
}
} // namespace

OnboardingState::OnboardingState(PermissionSources sources, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_scheduler(scheduler)
{
    // The title depends on the step and on the sign-in; setSignedIn() emits the title signal
    // itself.
    connect(this, &OnboardingState::stepChanged, this, &OnboardingState::stepTitleChanged);
    connect(&DesktopShortcutStatus::shared(), &DesktopShortcutStatus::changed, this,
            &OnboardingState::desktopBindingAdviceChanged);
    connect(&DesktopShortcutStatus::shared(), &DesktopShortcutStatus::changed, this, &OnboardingState::refreshPermissions);
    // The dashboard's texts differ when the desktop carries no key for it, so a change of the
    // shortcut status can outdate them.
    connect(&DesktopShortcutStatus::shared(), &DesktopShortcutStatus::changed, this, &OnboardingState::featureTextChanged);
    connect(this, &OnboardingState::featureIndexChanged, this, &OnboardingState::featureTextChanged);
    // One reading is taken even when the first run is long over; only the repeated check is left
    // out then.
    refreshPermissions();
    if (!hasCompletedOnboarding())
        startPolling();
}

OnboardingState::~OnboardingState()
{
    if (m_pollTimer)
        m_scheduler.cancel(*m_pollTimer);
    // Cancels a typing step still scheduled, whose callback holds a plain pointer to this object.
    stopInstantAnswer();
}

QList<OnboardingState::Step> OnboardingState::allSteps()
{
    return {Step::Welcome, Step::Accessibility, Step::Voice, Step::Keyboard, Step::Done};
}

std::optional<OnboardingState::Step> OnboardingState::stepFromRaw(int raw)
{
    // The limit follows the five steps: 4 is the last one and 5 gives nothing. A further step
    // needs it raised, along with allSteps().
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return Step(raw);
}

std::optional<OnboardingState::FeaturePick> OnboardingState::featureFromRaw(int raw)
{
    // Four features, 0 to 3. The same count is written out in featureCounter(), primaryLabel() and
    // advanceFeatureOrStep(), so a further feature changes all of them.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return FeaturePick(raw);
}

// The ids must be those of the caps in KeyboardRows; the three used here are all in its bottom
// row.
QSet<QString> OnboardingState::highlightedKeyIds(FeaturePick feature)
{
    switch (feature) {
    case FeaturePick::Chat:
    case FeaturePick::Dictation: return {QStringLiteral("fn")};
    case FeaturePick::Notch: return {QStringLiteral("ropt")};
    case FeaturePick::InstantAnswer: return {QStringLiteral("lctrl")};
    }
    return {};
}

QString OnboardingState::title(Step step, bool signedIn)
{
    switch (step) {
    case Step::Welcome: return QStringLiteral("Welcome to Parlune");
    case Step::Accessibility: return QStringLiteral("Let Parlune help out");
    case Step::Voice: return QStringLiteral("Talk to Parlune");
    case Step::Keyboard: return QStringLiteral("Try Parlune");
    // The hot keys wait for a sign-in: until then the user is not set.
    case Step::Done: return signedIn ? QStringLiteral("You're all set") : QStringLiteral("One last step");
    }
    return {};
}

void OnboardingState::setSignedIn(bool on)
{
    if (m_signedIn == on)
        return;
    m_signedIn = on;
    Q_EMIT stepTitleChanged();
}

bool OnboardingState::hasCompletedOnboarding()
{
    const UserDefaults &defaults = UserDefaults::standard();
    // Either key counts as done, while complete() writes only the first.
    return defaults.boolValue(completedKey) || defaults.boolValue(legacyCompletedKey);
}

OnboardingState::FeaturePick OnboardingState::feature() const
{
    // setFeatureIndex() stores any number, so one outside 0 to 3 reads as the chat feature here.
    return featureFromRaw(m_featureIndex).value_or(FeaturePick::Chat);
}

QStringList OnboardingState::highlightedKeyIdList() const
{
    const QSet<QString> ids = highlightedKeyIds(feature());
    return QStringList(ids.begin(), ids.end());
}

QString OnboardingState::featureCounter() const
{
    // The index counts from 0 and the text from 1: index 2 gives "FEATURE 3 OF 4".
    return QStringLiteral("FEATURE %1 OF %2").arg(m_featureIndex + 1).arg(4);
}

QString OnboardingState::featureTitleLead() const
{
    // The title names the key itself: no key on this desktop carries the other platform's glyphs.
    const QString fn = desktopKeyName(ParluneKeySlot::Fn);
    switch (feature()) {
    case FeaturePick::Chat: return QStringLiteral("Press %1 ").arg(fn);
    case FeaturePick::Dictation: return QStringLiteral("Hold %1 ").arg(fn);
    case FeaturePick::Notch:
        return DesktopShortcutStatus::shared().dashboardWithoutKey() ? QStringLiteral("Rest at the top ") : QStringLiteral("Press Right Alt ");
    case FeaturePick::InstantAnswer: return QStringLiteral("Press Ctrl to ");
    }
    return {};
}

// Continues the sentence that featureTitleLead() opens with a trailing space, so each pair has to
// read as one: "Press Ctrl to " and "auto-answer.".
QString OnboardingState::featureTitleAccent() const
{
    switch (feature()) {
    case FeaturePick::Chat: return QStringLiteral("to chat.");
    case FeaturePick::Dictation: return QStringLiteral("to talk.");
    case FeaturePick::Notch: return QStringLiteral("for the dashboard.");
    case FeaturePick::InstantAnswer: return QStringLiteral("auto-answer.");
    }
    return {};
}

QString OnboardingState::featureBindingCaption() const
{
    // Only the activation key can be picked again; the dashboard's key is Right Alt on every layout.
    if (feature() == FeaturePick::Notch)
        return QStringLiteral("DEFAULT BINDING — RIGHT ALT OR ALTGR ON EVERY LAYOUT");
    return DesktopTerms::say(QStringLiteral("DEFAULT BINDING — REMAPPABLE IN SETTINGS → SHORTCUTS"));
}

QString OnboardingState::versionLineFor(DesktopSession::Kind session)
{
    return session == DesktopSession::Kind::Wayland ? QStringLiteral("v0.1.0  ·  Linux (Wayland)") : QStringLiteral("v0.1.0  ·  Linux (X11)");
}

QString OnboardingState::reachWithoutTrayText()
{
    return ReachByKeys::withoutTray();
}

QString OnboardingState::desktopBindingAdvice() const
{
    return DesktopSession::keyBindingAdvice();
}

QString OnboardingState::featureDescription() const
{
    // The fn key's own wording is put in after the stand-ins, which would rename its "fn" again.
    return DesktopTerms::say(featureDescriptionAsWritten()).replace(QStringLiteral("%1"), fnKeyText());
}

// The key's place stays as %1 for featureDescription() to fill. The dashboard and instant answer
// texts have no such mark and pass through that replacement unchanged.
QString OnboardingState::featureDescriptionAsWritten() const
{
    switch (feature()) {
    case FeaturePick::Chat:
        return QStringLiteral("Press %1 anywhere on your computer. The chat pill floats up next to your cursor — type a "
                              "question, paste a screenshot, kick off a task.");
    case FeaturePick::Dictation:
        return QStringLiteral("Hold %1 and start talking. Parlune transcribes on-device and types the words wherever "
                              "your cursor is. Whatever you say is also kept on your clipboard so you can paste it "
                              "anywhere later.");
    case FeaturePick::Notch:
        if (DesktopShortcutStatus::shared().dashboardWithoutKey())
            return QStringLiteral("Rest the pointer at the top centre of your screen to open the dashboard — "
                                  "recent activity, current task, quick actions. Your desktop carries no key for it.");
        return QStringLiteral("Press the right ⌥ (Option) key alone to open the dashboard at the top of your screen — "
                              "recent activity, current task, quick actions.");
    case FeaturePick::InstantAnswer:
        return QStringLiteral("Click into the box below, then press ⌃. Parlune pastes the answer where your cursor "
                              "sits, and always copies it to your clipboard too — so you can paste it anywhere, even "
                              "if no field is focused.");
    }
    return {};
}

void OnboardingState::setInstantAnswerText(const QString &text)
{
    // Typing, clearing and outside edits all come through here; an equal text emits nothing, so
    // clearing an empty box is silent.
    if (text == m_instantAnswerText)
        return;
    m_instantAnswerText = text;
    Q_EMIT instantAnswerTextChanged();
}

QString OnboardingState::accessibilityHowTo() const
{
    // Chosen by whether there is an accessibility source at all, not by whether it is trusted.
    return m_sources.accessibility ? AccessibilityAdvice::whatIsLost() : AccessibilityAdvice::offNotice();
}

QString OnboardingState::dashboardHint() const
{
    if (DesktopShortcutStatus::shared().dashboardWithoutKey())
        return QStringLiteral("Rest the pointer at the top centre of the screen to open the dashboard from anywhere.");
    return DesktopTerms::say(QStringLiteral("Press the right ⌥ (Option) key alone to open the dashboard from anywhere."));
}

QString OnboardingState::currentSpeechModelNote()
{
    const QString selection = WhisperRunner::selectedModel();
    // A model already on disk settles it first, so a failure recorded for an earlier try no longer
    // shows. Without one, a known failure comes before the plain download text.
    if (!ModelHubDownloader::cachedFolder(selection).isEmpty())
        return QStringLiteral("Speech model — already on this computer; dictation is transcribed here.");
    // The size is known for the default model only; for any other selection its own name stands in
    // the brackets.
    const QString size = selection == QLatin1String(WhisperEngine::defaultRepository) ? QStringLiteral("about 1.6 GB")
                                                                                     : selection;
    if (const std::optional<QString> failure = ModelHubDownloader::lastFailure(selection))
        return QStringLiteral("Speech model — the one-time download (") + size + QStringLiteral(") failed: ") + *failure
            + QStringLiteral(". Until it is in, dictation uses a simpler English-only recogniser that often mishears; "
                             "check the internet connection: Parlune tries the download again when you dictate, at most every half hour.");
    return QStringLiteral("Speech model — a one-time download (") + size
        + QStringLiteral(") that Parlune started in the background when it launched. Until it is in, dictation uses a "
                         "simpler English-only recogniser.");
}

QString OnboardingState::counterText() const
{
    // Both numbers are padded to two digits and the step counts from 1, so the second step starts
    // with "02".
    return QString::asprintf("%02d / %02d", int(m_step) + 1, stepCount());
}

bool OnboardingState::backVisible() const
{
    return m_step != Step::Welcome;
}

QString OnboardingState::primaryLabel() const
{
    switch (m_step) {
    case Step::Welcome: return QStringLiteral("Get started");
    case Step::Accessibility:
        return m_accessibilityGranted ? QStringLiteral("Continue") : QStringLiteral("Skip for now");
    case Step::Voice:
        // Both grants are needed, since the step covers the microphone and the speech recognition;
        // with one missing the label still offers to skip.
        return m_microphoneGranted && m_speechGranted ? QStringLiteral("Continue") : QStringLiteral("Skip for now");
    // Indexes 0 to 2 have another feature after them; at 3 the same press leaves the step, so the
    // label changes.
    case Step::Keyboard: return m_featureIndex < 3 ? QStringLiteral("Next") : QStringLiteral("Continue");
    case Step::Done: return QStringLiteral("Open Parlune");
    }
    return {};
}

void OnboardingState::askDesktop(const QString &id, QWindow *from)
{
    // An id that names no permission kind is ignored without a word.
    if (const std::optional<PermissionMonitor::Kind> kind = PermissionMonitor::kindFromRaw(id))
        PermissionMonitor::askDesktop(*kind, m_sources, DesktopDialogParent(from));
}

void OnboardingState::refreshPermissions()
{
    // The download the launch started may fail (or finish) while the first run is open.
    if (QString note = currentSpeechModelNote(); note != m_speechModelNote) {
        m_speechModelNote = std::move(note);
        // The note has its own signal because the early return further down skips the others when
        // no permission moved.
        Q_EMIT speechModelNoteChanged();
    }
    // Every flag is assigned on every call; an unknown status reads as not granted.
    const bool before[] = {m_accessibilityGranted, m_microphoneGranted, m_speechGranted};
    // A missing source and one that is not trusted both read as false.
    m_accessibilityGranted = m_sources.accessibility && m_sources.accessibility->isTrusted();
    m_microphoneGranted = m_sources.microphone
                          && m_sources.microphone->authorizationStatus() == MicrophoneAccess::Status::Authorized;
    const auto speech = m_sources.speechService();
    m_speechGranted = speech && speech->authorizationStatus() == SpeechRecognizer::AuthorizationStatus::Authorized;
    QVariantList roads;
    using Kind = PermissionMonitor::Kind;
    // Only kinds that need a grant in this session get a row, so the list may be empty.
    for (const Kind kind : {Kind::Keys, Kind::PasteKeys, Kind::ScreenRecording}) {
        if (!PermissionMonitor::needsGrant(kind, m_sources))
            continue;
        const bool granted = PermissionMonitor::roadStatus(kind, m_sources) == PermissionMonitor::Status::Granted;
        // Asking is offered only for what is still missing. A granted row therefore has canAsk
        // false and an empty line, and the consent line is filled in only together with canAsk.
        const bool canAsk = !granted && PermissionMonitor::canAskDesktop(kind, m_sources);
        roads.append(QVariantMap{{QStringLiteral("name"), PermissionMonitor::describe(kind, m_sources).first.toUpper()},
                                 {QStringLiteral("granted"), granted},
                                 {QStringLiteral("id"), PermissionMonitor::rawValue(kind)},
                                 {QStringLiteral("canAsk"), canAsk},
                                 {QStringLiteral("line"), canAsk ? PermissionMonitor::consentLine(kind) : QString()}});
    }
    // Compared before the stored list is overwritten; afterwards the two would always be equal and
    // a changed row would go unannounced.
    const bool roadsMoved = roads != m_sessionRoads;
    m_sessionRoads = roads;
    // The check runs every 1.5 s; the views hear of it only when a flag moved.
    if (!roadsMoved && before[0] == m_accessibilityGranted && before[1] == m_microphoneGranted && before[2] == m_speechGranted)
        return;
    Q_EMIT permissionsChanged();
    // The labels of the accessibility and voice steps turn from "Skip for now" to "Continue" with
    // these flags.
    Q_EMIT primaryLabelChanged();
}

void OnboardingState::startPolling()
{
    // A second call replaces the timer; otherwise the first would go on with nothing left to
    // cancel it by.
    if (m_pollTimer)
        m_scheduler.cancel(*m_pollTimer);
    m_pollTimer = m_scheduler.every(pollIntervalMs, this, [self = QPointer(this)] {
        if (self)
            self->refreshPermissions();
    });
}

void OnboardingState::setStep(Step step)
{
    if (step == m_step)
        return;
    // Stored before the signals, since the slots they reach read the new step.
    m_step = step;
    Q_EMIT stepChanged();
    Q_EMIT primaryLabelChanged();
}

void OnboardingState::setFeatureIndex(int index)
{
    if (index == m_featureIndex)
        return;
    m_featureIndex = index;
    // InstantAnswerDemoModel stops its typing run in answer to this signal, before this method
    // returns.
    Q_EMIT featureIndexChanged();
    Q_EMIT primaryLabelChanged();
}

void OnboardingState::advance()
{
    // At the last step this does nothing, so the step never runs past the end.
    if (m_step != Step::Done)
        setStep(Step(int(m_step) + 1));
}

void OnboardingState::back()
{
    if (m_step != Step::Welcome)
        setStep(Step(int(m_step) - 1));
}

void OnboardingState::restart()
{
    // The run is stopped before the text is cleared, so no pending character lands in the empty
    // box. The stored completion is left as it is.
    stopInstantAnswer();
    setInstantAnswerText(QString());
    setFeatureIndex(0);
    setStep(Step::Welcome);
}

void OnboardingState::advanceFeatureOrStep()
{
    // From index 3 the step itself moves on and the index stays at 3, so going back from the last
    // step returns to the fourth feature.
    if (m_featureIndex > 2) {
        advance();
        return;
    }
    // The index changes first: the demo's run is stopped during that signal, and the text it had
    // typed so far is cleared after it.
    setFeatureIndex(m_featureIndex + 1);
    setInstantAnswerText(QString());
}

void OnboardingState::goBackFeatureOrStep()
{
    // The first feature has none before it, so back leaves the keyboard step for the voice step.
    if (m_featureIndex < 1) {
        back();
        return;
    }
    setFeatureIndex(m_featureIndex - 1);
    setInstantAnswerText(QString());
}

void OnboardingState::backPressed()
{
    // This is the one step with pages of its own; elsewhere back moves a whole step.
    if (m_step == Step::Keyboard)
        goBackFeatureOrStep();
    else
        back();
}

void OnboardingState::primaryPressed()
{
    switch (m_step) {
    case Step::Keyboard: advanceFeatureOrStep(); break;
    case Step::Done:
        // The completion is stored before the signal, so whoever answers finishRequested already
        // finds the first run done.
        complete();
        Q_EMIT finishRequested();
        break;
    default: advance(); break;
    }
}

void OnboardingState::complete()
{
    UserDefaults::standard().setValue(completedKey, true);
    if (m_pollTimer)
        m_scheduler.cancel(*m_pollTimer);
    // Forgetting the cancelled timer keeps the destructor from cancelling it a second time.
    m_pollTimer.reset();
}

void OnboardingState::playInstantAnswer()
{
    // An earlier run is ended first. With the run number at 4, the stop makes it 5 and the new run
    // gets 6, so callbacks of run 4 no longer match.
    stopInstantAnswer();
    setInstantAnswerText(QString());
    typeNext(++m_typingRun, 0);
}

// Cancelling drops the scheduled step, and the raised number voids one that still gets through. No
// instantAnswerPlayed follows, so a caller that tracks playing has to reset its own flag.
void OnboardingState::stopInstantAnswer()
{
    if (m_typingStep)
        m_scheduler.cancel(*m_typingStep);
    m_typingStep.reset();
    ++m_typingRun;
}

void OnboardingState::typeNext(quint64 run, int position)
{
    // One character, then its pause; the run ends after the last pause.
    if (position >= demoAnswer.size()) {
        m_typingStep.reset();
        Q_EMIT instantAnswerPlayed();
        return;
    }
    // The character is added to whatever the box holds, so a run must start from an empty text, as
    // playInstantAnswer() sees to. For an answer of three characters, positions 0 to 2 type and
    // position 3 ends the run.
    setInstantAnswerText(m_instantAnswerText + demoAnswer.at(position));
    m_typingStep = m_scheduler.after(typingStepMs, this, [this, run, position] {
        // A slot on the text signal may stop the run before this step is even scheduled. The
        // cancel then misses it, and only the differing number keeps it from typing on.
        if (run == m_typingRun)
            typeNext(run, position + 1);
    });
}

void OnboardingState::requestAccessibility()
{
    PermissionMonitor::askDesktop(PermissionMonitor::Kind::Accessibility, m_sources, {});
}

void OnboardingState::requestVoice()
{
    // Both asked at once; the poll picks up the answers.
    if (m_sources.microphone)
        [](std::shared_ptr<MicrophoneAccess> microphone) -> QCoro::Task<void> {
            // The service is passed as a parameter because a coroutine keeps its parameters while
            // it is suspended. A capture would be gone with the temporary lambda, before the
            // answer arrives.
            co_await microphone->requestAccess();
        }(m_sources.microphone);
    if (auto speech = m_sources.speechService())
        [](std::shared_ptr<SpeechRecognizer::Service> service) -> QCoro::Task<void> {
            co_await service->requestAuthorization();
        }(speech);
}

void OnboardingState::openAccessibilitySettings()
{
    m_sources.openPanel(QStringLiteral("universal-access"));
}
