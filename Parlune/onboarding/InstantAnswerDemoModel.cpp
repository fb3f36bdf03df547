#include "onboarding/InstantAnswerDemoModel.h"

#include "onboarding/OnboardingState.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>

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
        setPlaying(false);
    });
    connect(state, &OnboardingState::instantAnswerTextChanged, this, &InstantAnswerDemoModel::isPlayingChanged);
    connect(state, &OnboardingState::instantAnswerPlayed, this, [this] { setPlaying(false); });
}

InstantAnswerDemoModel::~InstantAnswerDemoModel()
{
    removeCtrlMonitor();
}

bool InstantAnswerDemoModel::showsCaret() const
{
    return m_isPlaying && m_state && m_state->instantAnswerText() != OnboardingState::demoAnswer;
}

bool InstantAnswerDemoModel::answered() const
{
    return m_state && m_state->instantAnswerText() == OnboardingState::demoAnswer;
}

void InstantAnswerDemoModel::installCtrlMonitor()
{
    if (m_monitorInstalled || !qApp)
        return;
    m_controlDown = false;
    qApp->installEventFilter(this);
    m_monitorInstalled = true;
    Q_EMIT monitorInstalledChanged();
}

void InstantAnswerDemoModel::removeCtrlMonitor()
{
    if (!m_monitorInstalled)
        return;
    if (qApp)
        qApp->removeEventFilter(this);
    m_monitorInstalled = false;
    Q_EMIT monitorInstalledChanged();
}

bool InstantAnswerDemoModel::eventFilter(QObject *watched, QEvent *event)
{
    // A key event reaches the window first and then its items; only the window's copy counts.
    const bool press = event->type() == QEvent::KeyPress;
    if ((press || event->type() == QEvent::KeyRelease) && watched->isWindowType()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->nativeVirtualKey() == controlLeftKeysym && !key->isAutoRepeat()) {
            if (press) {
                m_controlDown = true;
            } else if (m_controlDown) {
                m_controlDown = false;
                triggerDemo();
            }
        }
    }
    return false; // the application still gets the key
}

void InstantAnswerDemoModel::triggerDemo()
{
    if (!m_state)
        return;
    if (m_isPlaying && m_state->instantAnswerText() != OnboardingState::demoAnswer)
        return;
    // The whole answer is on the clipboard before the typing starts.
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        auto *data = new QMimeData;
        data->setText(OnboardingState::demoAnswer);
        clipboard->setMimeData(data);
    }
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
