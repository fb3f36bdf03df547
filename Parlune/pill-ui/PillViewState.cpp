#include "pill-ui/PillViewState.h"

#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "platform/Log.h"
#include "platform/StealthSetting.h"
#include "platform/UserDefaults.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <QCoro/QCoroTask>

namespace {
PARLUNE_LOGGING_CATEGORY(lcPillView, "PillViewState")

// The interview reports its own failures; nothing may escape into the event loop.
QCoro::Task<void> runDetached(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}
} // namespace

PillViewState::PillViewState(QObject *parent)
    : QObject(parent)
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &PillViewState::changed);
    m_helpDelay.setSingleShot(true);
    m_helpDelay.setInterval(helpDelayMs);
    connect(&m_helpDelay, &QTimer::timeout, this, [this] { setShowChatHelp(true); });
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == StealthSetting::defaultsKey)
            Q_EMIT changed();
    });
}

void PillViewState::setModel(PillModel *model)
{
    if (m_model == model)
        return;
    if (m_model) {
        disconnect(m_model, nullptr, this, nullptr);
        if (ConversationStore *store = m_model->store())
            disconnect(store, nullptr, this, nullptr);
        disconnect(m_interviewConnection);
    }
    m_model = model;
    if (m_model) {
        for (auto signal : {&PillModel::queryChanged, &PillModel::submittingChanged, &PillModel::lastErrorChanged,
                            &PillModel::voiceStateChanged, &PillModel::wantsHomeViewChanged,
                            &PillModel::replyingToIdChanged, &PillModel::sessionsChanged,
                            &PillModel::suggestionsChanged})
            connect(m_model, signal, this, &PillViewState::changed);
        if (ConversationStore *store = m_model->store()) {
            connect(store, &ConversationStore::changed, this, &PillViewState::noteChatChange);
            connect(store, &ConversationStore::changed, this, &PillViewState::changed);
        }
        m_seenChat = chatSignature();
        m_chatUnseen = false;
        // A reply target whose quote would be empty shows no chip, so it is no target either:
        // the next message must not answer something the user cannot see. A target in another
        // conversation stays: its chip comes back when the user returns there.
        auto dropHiddenReply = [this] {
            if (!m_model || !m_model->replyingToId())
                return;
            if (const std::optional<ChatMessage> target = m_model->replyingToMessage(); target && replyText().isEmpty())
                m_model->setReplyingToId(std::nullopt);
        };
        connect(m_model, &PillModel::replyingToIdChanged, this, dropHiddenReply);
        if (ConversationStore *store = m_model->store())
            connect(store, &ConversationStore::changed, this, dropHiddenReply);
        m_wasRunning = interviewRunning();
        m_interviewConnection = connect(m_model->interview(), &InterviewSession::changed, this, [this] {
            const bool running = interviewRunning();
            // Starting an interview brings up its transcript; stopping it leaves the mode alone.
            if (running && !m_wasRunning) {
                m_bodyMode = BodyMode::Transcript;
                m_interviewOverHome = true;
            }
            m_wasRunning = running;
            updateTick();
            Q_EMIT changed();
        });
    }
    updateTick();
    Q_EMIT modelChanged();
    Q_EMIT changed();
}

PillViewState::Branch PillViewState::branchFor(bool wantsHome, const std::optional<Conversation> &active)
{
    if (wantsHome || !active || active->messages.isEmpty())
        return Branch::Home;
    return Branch::Conversation;
}

bool PillViewState::showsErrorFor(bool wantsHome, const std::optional<Conversation> &active, bool hasError)
{
    return hasError && branchFor(wantsHome, active) == Branch::Conversation;
}

PillViewState::HeaderStatus PillViewState::headerStatusFor(bool interviewRunning, const std::optional<Conversation> &active,
                                                           bool recording)
{
    if (interviewRunning)
        return HeaderStatus::Interview;
    if (active && !active->messages.isEmpty() && active->messages.last().isStreaming)
        return HeaderStatus::Thinking;
    return recording ? HeaderStatus::Listening : HeaderStatus::Ready;
}

QString PillViewState::elapsedShort(const std::optional<QDateTime> &startedAt, const QDateTime &now)
{
    if (!startedAt)
        return QStringLiteral("live");
    // A clock set back would give negative seconds.
    const qint64 seconds = std::max<qint64>(0, startedAt->msecsTo(now) / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString PillViewState::firstGraphemes(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    while (taken < count && finder.toNextBoundary() != -1)
        ++taken;
    return taken < count || finder.position() < 0 ? text : text.left(finder.position());
}

PillViewState::Branch PillViewState::branch() const
{
    if (!m_model)
        return Branch::Home;
    // An interview started from the home shows its transcript, even with no chat yet.
    if (m_interviewOverHome && interviewRunning())
        return Branch::Conversation;
    return branchFor(m_model->wantsHomeView(), m_model->store()->active());
}

bool PillViewState::showsError() const
{
    return m_model && showsErrorFor(m_model->wantsHomeView(), m_model->store()->active(), m_model->lastError().has_value());
}

void PillViewState::setBodyMode(BodyMode mode)
{
    if (m_bodyMode == mode)
        return;
    m_bodyMode = mode;
    if (!showsTranscript()) {
        m_seenChat = chatSignature();
        m_chatUnseen = false;
    }
    Q_EMIT changed();
}

QString PillViewState::chatSignature() const
{
    if (!m_model || !m_model->store())
        return {};
    const std::optional<Conversation> active = m_model->store()->active();
    if (!active || active->messages.isEmpty())
        return {};
    const ChatMessage &last = active->messages.last();
    return active->id.toString() + u'/' + QString::number(active->messages.size()) + u'/' + last.id.toString() + u'/'
        + QString::number(last.text.size()) + (last.isStreaming ? u'~' : u'.');
}

void PillViewState::noteChatChange()
{
    const QString now = chatSignature();
    if (now == m_seenChat)
        return;
    if (showsTranscript())
        m_chatUnseen = true;
    else
        m_seenChat = now;
}

bool PillViewState::showsTranscript() const
{
    return interviewRunning() && m_bodyMode == BodyMode::Transcript;
}

bool PillViewState::interviewRunning() const
{
    return m_model && m_model->interview() && m_model->interview()->isRunning();
}

QString PillViewState::transcript() const
{
    return interviewRunning() ? m_model->interview()->fullTranscript() : QString();
}

void PillViewState::setFieldFocused(bool on)
{
    if (m_fieldFocused == on)
        return;
    m_fieldFocused = on;
    Q_EMIT changed();
}

void PillViewState::setWindowActive(bool on)
{
    if (m_windowActive == on)
        return;
    m_windowActive = on;
    Q_EMIT changed();
}

void PillViewState::setShown(bool on)
{
    if (m_shown == on)
        return;
    m_shown = on;
    // Hidden before the help's delay ran out: it waits for a later first show of its own kind.
    if (!on)
        m_helpDelay.stop();
    updateTick();
    Q_EMIT changed();
}

bool PillViewState::stealthOn() const
{
    return StealthSetting::lookOn();
}

PillViewState::HeaderStatus PillViewState::headerStatus() const
{
    const bool recording = m_model && m_model->voiceState().kind == VoiceUIState::Kind::Recording;
    return headerStatusFor(interviewRunning(), m_model ? m_model->store()->active() : std::nullopt, recording);
}

QString PillViewState::stealthLabel() const
{
    switch (headerStatus()) {
    case HeaderStatus::Interview: return QStringLiteral("INTERVIEW");
    case HeaderStatus::Thinking: return QStringLiteral("PARLUNE IS THINKING");
    case HeaderStatus::Listening: return QStringLiteral("LISTENING");
    case HeaderStatus::Ready: break;
    }
    return QStringLiteral("READY");
}

QString PillViewState::chipText() const
{
    switch (headerStatus()) {
    case HeaderStatus::Interview: return QStringLiteral("Interview");
    case HeaderStatus::Thinking: return QStringLiteral("Parlune is thinking");
    case HeaderStatus::Listening: return QStringLiteral("Listening");
    case HeaderStatus::Ready: break;
    }
    return QStringLiteral("Ready");
}

QString PillViewState::elapsed() const
{
    if (!interviewRunning())
        return {};
    return elapsedShort(m_model->interview()->startedAt(), m_now());
}

QString PillViewState::placeholder() const
{
    if (!m_model)
        return {};
    const VoiceUIState state = m_model->voiceState();
    switch (state.kind) {
    case VoiceUIState::Kind::Recording: return QStringLiteral("Listening… (release Ctrl+Alt to send)");
    case VoiceUIState::Kind::Transcribing: return QStringLiteral("Transcribing…");
    case VoiceUIState::Kind::Error: return state.message;
    case VoiceUIState::Kind::Idle: break;
    }
    return QStringLiteral("Ask anything…");
}

PillViewState::Trailing PillViewState::trailing() const
{
    if (!m_model)
        return Trailing::None;
    if (m_model->submitting())
        return Trailing::Progress;
    return m_model->query().isEmpty() ? Trailing::None : Trailing::Send;
}

QString PillViewState::replyText() const
{
    if (!m_model)
        return {};
    const auto message = m_model->replyingToMessage();
    return message ? firstGraphemes(message->text, replyQuoteLength) : QString();
}

QString PillViewState::errorSentenceFor(const QString &raw)
{
    static const QList<std::pair<QRegularExpression, QString>> kinds{
        {QRegularExpression(QStringLiteral("connection refused|host \\S* ?not found|could not (connect|resolve)|"
                                           "timed? ?out|network|unreachable|offline|remote host closed|ssl|tls"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("Couldn't reach Parlune — check your connection.")},
        {QRegularExpression(QStringLiteral("\\b40[13]\\b|unauthori[sz]ed|forbidden|signed out|sign in"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("You're signed out — sign in to keep going.")},
        {QRegularExpression(QStringLiteral("\\b429\\b|\\b529\\b|rate.?limit|too many requests|overloaded"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("Parlune is busy right now — try again in a moment.")},
    };
    for (const auto &[pattern, sentence] : kinds) {
        if (pattern.match(raw).hasMatch())
            return sentence;
    }
    return QStringLiteral("Parlune couldn't answer that — try again.");
}

QString PillViewState::errorSentence() const
{
    return m_model && m_model->lastError() ? errorSentenceFor(*m_model->lastError()) : QString();
}

QString PillViewState::errorDetail() const
{
    if (!m_model || !m_model->lastError())
        return {};
    const QString raw = m_model->lastError()->trimmed();
    return raw.size() > errorDetailLength ? firstGraphemes(raw, errorDetailLength) + QStringLiteral("…") : raw;
}

void PillViewState::retryLastQuestion()
{
    if (!m_model || m_model->submitting())
        return;
    ConversationStore *store = m_model->store();
    const std::optional<Conversation> active = store ? store->active() : std::nullopt;
    if (!active)
        return;
    const QList<ChatMessage> &messages = active->messages;
    qsizetype question = messages.size() - 1;
    while (question >= 0 && messages.at(question).role != ChatMessage::Role::User)
        --question;
    if (question < 0)
        return;
    const QString text = messages.at(question).text;
    for (qsizetype i = messages.size() - 1; i >= question; --i)
        store->removeMessage(active->id, messages.at(i).id);
    m_model->setQuery(text);
    m_model->submit();
}

void PillViewState::setShowChatHelp(bool on)
{
    if (m_showChatHelp == on)
        return;
    m_showChatHelp = on;
    Q_EMIT showChatHelpChanged();
}

void PillViewState::closeChatHelp(const QString &why)
{
    if (!m_showChatHelp)
        return;
    Log::line(lcPillView(), QStringLiteral("Brenvoll PillView: the quick guide closed on ") + why);
    setShowChatHelp(false);
}

void PillViewState::viewAppeared()
{
    if (m_appeared)
        return;
    m_appeared = true;
    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.value(helpSeenKey).toBool())
        return;
    defaults.setValue(helpSeenKey, true);
    m_helpDelay.start();
}

void PillViewState::toggleInterview()
{
    if (m_model)
        runDetached(m_model->toggleInterview());
}

bool PillViewState::arrowSelects() const
{
    return m_model && branch() == Branch::Home && !m_model->suggestions().isEmpty() && m_model->query().isEmpty();
}

void PillViewState::moveSelection(int step)
{
    if (!m_model)
        return;
    if (step > 0)
        m_model->selectNextSuggestion();
    else
        m_model->selectPreviousSuggestion();
}

void PillViewState::showHome()
{
    m_interviewOverHome = false;
    if (m_model)
        m_model->showHome();
    Q_EMIT changed();
}

void PillViewState::askInterviewAnswer()
{
    if (!m_model)
        return;
    // The answer is written into the chat: it comes into view, whatever the body showed.
    const bool busy = m_model->submitting();
    m_model->askInterviewAnswer();
    if (!busy)
        setBodyMode(BodyMode::Chat);
}

void PillViewState::updateTick()
{
    const bool run = m_shown && interviewRunning();
    if (run && !m_tick.isActive())
        m_tick.start();
    else if (!run)
        m_tick.stop();
}
