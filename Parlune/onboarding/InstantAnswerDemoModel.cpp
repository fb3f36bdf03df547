/*
 * Turns a press and release of the left Control key in one watched window into a demo run: the
 * answer goes to the clipboard and its history, then OnboardingState types it out. The playing
 * flag goes up before the typing starts and comes down when the state reports the run played or
 * the feature changes. Caret and answered are worked out on each read from the flag and the
 * state's text.
 */
#include "onboarding/InstantAnswerDemoModel.h"

#include "dictation/ClipboardHistory.h"
#include "onboarding/OnboardingState.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QWindow>

namespace {
// The X keysym of the left Control key; the right one (Control_R) does nothing.
constexpr quint32 controlLeftKeysym = 0xffe3;
} // namespace

InstantAnswerDemoModel::InstantAnswerDemoModel(OnboardingState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    connect(state, &OnboardingState::featureIndexChanged, this, [this] {
        // A run still typing stops with the feature change.
        if (m_state)
            m_state->stopInstantAnswer();
        // Stopping a run emits no instantAnswerPlayed, so the flag has to come down here.
        setPlaying(false);
    });
    // The caret and answered values also depend on the text and share this notify signal, so each
    // typed character announces them.
    connect(state, &OnboardingState::instantAnswerTextChanged, this, &InstantAnswerDemoModel::isPlayingChanged);
    connect(state, &OnboardingState::instantAnswerPlayed, this, [this] { setPlaying(false); });
}

InstantAnswerDemoModel::~InstantAnswerDemoModel()
{
    removeCtrlMonitor();
}

bool InstantAnswerDemoModel::showsCaret() const
{
    // The caret goes with the last character, while isPlaying stays true through the pause after
    // it.
    return m_isPlaying && m_state && m_state->instantAnswerText() != OnboardingState::demoAnswer;
}

bool InstantAnswerDemoModel::answered() const
{
    return m_state && m_state->instantAnswerText() == OnboardingState::demoAnswer;
}

void InstantAnswerDemoModel::installCtrlMonitor(QWindow *window)
{
    if (m_window || !window || !window->isVisible())
        return;
    // A press left over from an earlier watch must not pair with a release in this one.
    m_controlDown = false;
    m_window = window;
    window->installEventFilter(this);
    m_windowHidden = connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            removeCtrlMonitor();
    });
    Q_EMIT monitorInstalledChanged();
}

void InstantAnswerDemoModel::removeCtrlMonitor()
{
    if (!m_window)
        return;
    disconnect(m_windowHidden);
    m_window->removeEventFilter(this);
    m_window = nullptr;
    Q_EMIT monitorInstalledChanged();
}

bool InstantAnswerDemoModel::eventFilter(QObject *watched, QEvent *event)
{
    const bool press = event->type() == QEvent::KeyPress;
    if ((press || event->type() == QEvent::KeyRelease) && watched == m_window) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Holding the key down repeats its events; skipping the repeats leaves one press and one
        // release, so one run.
        if (key->nativeVirtualKey() == controlLeftKeysym && !key->isAutoRepeat()) {
            if (press) {
                m_controlDown = true;
            } else if (m_controlDown) {
                m_controlDown = false;
                triggerDemo();
            }
        }
    }
    return false; // the window still gets the key
}

void InstantAnswerDemoModel::triggerDemo()
{
    if (!m_state)
        return;
    // In the pause after the last character the text is complete, so a new run may already start.
    if (m_isPlaying && m_state->instantAnswerText() != OnboardingState::demoAnswer)
        return;
    // The whole answer is on the clipboard before the typing starts.
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        auto *data = new QMimeData;
        data->setText(OnboardingState::demoAnswer);
        // The clipboard takes ownership of the data, so it is not deleted here.
        clipboard->setMimeData(data);
    }
    // …and in the clipboard tab, as every answer the AI command pastes.
    ClipboardHistory::shared().record(OnboardingState::demoAnswer, QStringLiteral("AI Answer"));
    // The first character is typed inside playInstantAnswer(), so its notification must already
    // find the flag up.
    setPlaying(true);
    m_state->playInstantAnswer();
}

void InstantAnswerDemoModel::setPlaying(bool playing)
{
    if (playing == m_isPlaying)
        return;
    m_isPlaying = playing;
    Q_EMIT isPlayingChanged();
}
