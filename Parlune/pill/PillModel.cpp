/*
 * Takes the text in the pill's field to its destination: submit() hands it to a waiting agent
 * task, a new background task or a model turn, and runTurn() carries that turn through screen
 * capture, model choice, streaming, pointing and title. m_turn names the current turn and
 * m_submitting refuses further ones; a cancelled turn is detached from m_turn and winds down
 * alone. The turn's coroutines hold the model by QPointer and test it again after waits, since
 * model or store may be gone. Tutorial clicks and interview questions come back in through the
 * same field and submit().
 */
#include "pill/PillModel.h"

#include "agent/MemoryStore.h"
#include "agent/MessageLogStore.h"
#include "agent/PassiveMemoryExtractor.h"
#include "agent/RuntimeMap.h"
#include "agent/TaskSupervisor.h"
#include "app/cloud/NetworkError.h"
#include "companion/CompanionManager.h"
#include "companion/OverlayWindowController.h"
#include "dictation/DictationLog.h"
#include "dictation/WPMTracker.h"
#include "interview/InterviewProfileStore.h"
#include "interview/ResumeStore.h"
#include "interview/SilentInterviewSession.h"
#include "pill/AnswerRouting.h"
#include "pill/ConversationCompactor.h"
#include "pill/ConversationStore.h"
#include "pill/DisplayCleanup.h"
#include "pill/LiveBubble.h"
#include "pill/MemoryFile.h"
#include "pill/MessageClassifiers.h"
#include "pill/PointTagParser.h"
#include "pill/ReplyBubbles.h"
#include "pill/TutorialSession.h"
#include "platform/Clock.h"
#include "platform/FrontmostApplication.h"
#include "platform/Graphemes.h"
#include "platform/LastForeignApplication.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ScreenGrabber.h"
#include "screen/OCRBridge.h"
#include "screen/ScreenCapture.h"
#include "voice/keys/ActivationKeyStore.h"

#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cmath>

PARLUNE_LOGGING_CATEGORY(lcPillModel, "PillModel")

namespace {
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString upperId(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QCoro::Task<void> timerSleep(std::chrono::milliseconds duration, CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    // A cancelled pause ends at the next turn of the event loop.
    const int handler = cancel.onCancel([&timer] { timer.start(0); });
    timer.start(duration);
    co_await qCoro(&timer, &QTimer::timeout);
    // The handler refers to the local timer, so it has to go before this coroutine's frame does.
    cancel.removeHandler(handler);
}

// The error's text as the pill shows it.
QString pillFailureText(std::exception_ptr error)
{
    // Handlers are tried in order, so the specific error types stand before std::exception.
    // Whatever matches none of them gets the fixed text below.
    try {
        std::rethrow_exception(error);
    } catch (const ModelClientError &e) {
        return e.description();
    } catch (const NetworkError &e) {
        return e.message;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// Strips a set of characters from both ends, not white space. With quotes and full stop in the
// set, "Trip plans." in quotes loses the opening quote, then the closing quote and the stop. A
// text made only of such characters becomes empty, since end stops at start.
QString trimmedOf(QString text, const QString &characters)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && characters.contains(text.at(start)))
        ++start;
    while (end > start && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Parameters are taken by value because a coroutine may outlive the caller's expression;
// references could dangle across the wait.
QCoro::Task<ComputerUseDetector::Hit> detectWith(QPointer<ComputerUseDetector> detector, QByteArray jpeg, QString question,
                                                 int width, int height)
{
    if (!detector)
        throw ComputerUseDetector::DetectionError(ComputerUseDetector::DetectionError::Kind::NoToolUse);
    co_return co_await detector->detect(std::move(jpeg), std::move(question), width, height);
}

const QString titleSystemPrompt = QStringLiteral("You write concise titles. 3 to 5 words. No quotes, no punctuation.");
const QString titleRequest = QStringLiteral(
    "Generate a short, friendly 3-5 word title summarising this chat. Reply with ONLY the title, no quotes, no "
    "markdown, no trailing period.\n\n");
} // namespace

// Passes an empty set of services, so the other constructor fills in the defaults.
PillModel::PillModel(OverlayWindowController *overlay, ConversationStore *store, QObject *parent)
    : PillModel(Services{}, overlay, store, parent)
{
}

PillModel::PillModel(Services services, OverlayWindowController *overlay, ConversationStore *store, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_overlay(overlay)
    , m_store(store)
    , m_tutorial(new TutorialSession(m_services.clicks, m_services.scheduler, this))
    , m_messages(new MessageListModel(store, this))
    , m_conversations(new ConversationListModel(store, this))
    , m_suggestionEngine(m_services.random)
{
    if (!m_services.claude)
        m_services.claude = new ClaudeClient(this);
    if (!m_services.deepseek)
        m_services.deepseek = new DeepSeekClient(this);
    // With no grabber the service stays null, and runTurn() then goes on without a frame.
    if (!m_services.screenCapture && ScreenGrabber::shared())
        m_services.screenCapture = new ScreenCapture(ScreenGrabber::shared(), Clock::system(), this);
    if (!m_services.readText)
        m_services.readText = [](QByteArray jpeg, QSizeF size) { return OCRBridge::extractTextContext(std::move(jpeg), size); };
    if (!m_services.sleep)
        m_services.sleep = timerSleep;
    if (!m_services.detect) {
        auto *detector = new ComputerUseDetector(QUrl(), this);
        // The detector is this model's child and dies with it. The QPointer turns a later call
        // into a DetectionError instead of a use of a stale pointer.
        m_services.detect = [detector = QPointer(detector)](QByteArray jpeg, QString question, int width, int height) {
            return detectWith(detector, std::move(jpeg), std::move(question), width, height);
        };
    }
    // Set in either case, because the methods below use m_interview without testing it.
    m_interview = m_services.interview ? m_services.interview : new SilentInterviewSession(nullptr, this);
    if (!m_services.frontmostAppName) {
        auto *watcher = new LastForeignApplication(FrontmostApplication::shared(), 0, this);
        m_services.frontmostAppName = [watcher]() -> std::optional<QString> {
            const std::optional<FrontmostApplication::App> app = watcher->last();
            if (!app || app->name.isEmpty())
                return std::nullopt;
            return app->name;
        };
    }

    // Calls frontmostAppName, so it can only run once that service has been filled in.
    regenerateSuggestions();

    connect(m_interview, &InterviewSession::changed, this, &PillModel::sessionsChanged);
    connect(m_tutorial, &TutorialSession::changed, this, &PillModel::sessionsChanged);
    connect(m_tutorial, &TutorialSession::stepCompleted, this, &PillModel::continueTutorial);
    connect(m_tutorial, &TutorialSession::stepTimedOut, this, &PillModel::handleTutorialTimeout);
    connect(this, &PillModel::submittingChanged, this, [this] {
        // The flag is taken and lowered in one step, so a held-back click is answered once, and
        // only when the pill is idle. The call is queued because this signal comes from inside
        // setSubmitting(), and the code that lowered the busy flag must finish before a new
        // submission starts.
        if (!m_submitting && std::exchange(m_continuationPending, false))
            QMetaObject::invokeMethod(this, &PillModel::continueTutorial, Qt::QueuedConnection);
    });
    NotificationCenter::defaultCenter().observe(seedPromptNotification, this, [this](const QVariantMap &userInfo) {
        const QVariant prompt = userInfo.value(QStringLiteral("prompt"));
        // A missing key gives an invalid variant, which fails this test too.
        if (prompt.typeId() != QMetaType::QString)
            return;
        setQuery(prompt.toString());
        Q_EMIT requestFocus();
    });
}

PillModel::~PillModel()
{
    // A turn left running finds the model gone at its next step.
    if (m_turn)
        m_turn->cancel.cancel();
}

void PillModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    // What is on screen when a text begins is what the text can answer without a reply target.
    if (m_query.isEmpty() && !query.isEmpty()) {
        // Refilled only on the step from empty to non-empty. A message that arrives while the user
        // is still typing is therefore not in the set that submit() gives to AnswerRouting.
        m_shownWhenTypingBegan.clear();
        if (m_store) {
            if (const std::optional<Conversation> active = m_store->active()) {
                for (const ChatMessage &message : active->messages)
                    m_shownWhenTypingBegan.insert(message.id);
            }
        }
    }
    m_query = query;
    Q_EMIT queryChanged();
}

void PillModel::setSelectedSuggestionIndex(std::optional<int> index)
{
    if (m_selectedSuggestionIndex == index)
        return;
    m_selectedSuggestionIndex = index;
    Q_EMIT selectedSuggestionIndexChanged();
}

void PillModel::setShowCounter(int value)
{
    if (m_showCounter == value)
        return;
    m_showCounter = value;
    Q_EMIT showCounterChanged();
}

void PillModel::setVoiceState(const VoiceUIState &state)
{
    if (m_voiceState == state)
        return;
    m_voiceState = state;
    Q_EMIT voiceStateChanged();
}

void PillModel::setReplyingToId(std::optional<QUuid> id)
{
    if (m_replyingToId == id)
        return;
    m_replyingToId = id;
    Q_EMIT replyingToIdChanged();
}

// Counted in UTF-16 units, as QString::size() does, and applied by runTurn() to the whole reply,
// not to each bubble.
const qsizetype PillModel::maxReplyLength = TaskSupervisor::maxStoredTextLength;

QString PillModel::replyingToIdText() const
{
    return m_replyingToId ? m_replyingToId->toString(QUuid::WithoutBraces) : QString();
}

void PillModel::setReplyingToIdText(const QString &id)
{
    // Empty or malformed text parses to the null id, which clears the reply target.
    const QUuid uuid = QUuid::fromString(id);
    setReplyingToId(uuid.isNull() ? std::nullopt : std::optional<QUuid>(uuid));
}

void PillModel::setProReasoning(bool on)
{
    if (m_proReasoning == on)
        return;
    m_proReasoning = on;
    Q_EMIT proReasoningChanged();
}

void PillModel::setSubmitting(bool on)
{
    if (m_submitting == on)
        return;
    m_submitting = on;
    Q_EMIT submittingChanged();
}

void PillModel::setLastError(std::optional<QString> error)
{
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}

void PillModel::setWantsHomeView(bool on)
{
    if (m_wantsHomeView == on)
        return;
    m_wantsHomeView = on;
    Q_EMIT wantsHomeViewChanged();
}

// Searches the active conversation only, so a target left over from another conversation gives
// nothing and the message goes out without a quote.
std::optional<ChatMessage> PillModel::replyingToMessage() const
{
    if (!m_replyingToId || !m_store)
        return std::nullopt;
    const std::optional<Conversation> active = m_store->active();
    if (!active)
        return std::nullopt;
    for (const ChatMessage &message : active->messages) {
        if (message.id == *m_replyingToId)
            return message;
    }
    return std::nullopt;
}

ConversationStore *PillModel::store() const
{
    return m_store;
}

// An injected instance wins over the shared one. The choice is made at each call, so the shared
// instance is not touched before it is needed; the getters below work the same way.
TaskSupervisor &PillModel::supervisor() const
{
    return m_services.supervisor ? *m_services.supervisor : TaskSupervisor::shared();
}

MessageLogStore &PillModel::messageLog() const
{
    return m_services.messageLog ? *m_services.messageLog : MessageLogStore::shared();
}

PassiveMemoryExtractor &PillModel::memoryExtractor() const
{
    return m_services.memoryExtractor ? *m_services.memoryExtractor : PassiveMemoryExtractor::shared();
}

Scheduler &PillModel::scheduler() const
{
    return m_services.scheduler ? *m_services.scheduler : Scheduler::real();
}

InterviewProfileStore &PillModel::profiles() const
{
    return m_services.profiles ? *m_services.profiles : InterviewProfileStore::shared();
}

ResumeStore &PillModel::resumes() const
{
    return m_services.resumes ? *m_services.resumes : ResumeStore::shared();
}

void PillModel::setRevealedCount(int count)
{
    if (m_revealedCount == count)
        return;
    m_revealedCount = count;
    Q_EMIT revealedCountChanged();
}

void PillModel::regenerateSuggestions()
{
    const QStringList chips = m_suggestionEngine.suggestions({m_services.frontmostAppName(), QDateTime::currentDateTimeUtc()});
    if (chips == m_suggestions)
        return;
    m_suggestions = chips;
    Q_EMIT suggestionsChanged();
}

void PillModel::startStagger()
{
    // Raising the generation makes an earlier step harmless even if it still fires, as
    // scheduleReveal() compares the number before acting.
    const quint64 generation = ++m_revealGeneration;
    if (const std::optional<Scheduler::Id> step = std::exchange(m_revealStep, std::nullopt))
        scheduler().cancel(*step);
    const std::optional<Conversation> active = m_store ? m_store->active() : std::nullopt;
    if (active && !active->messages.isEmpty()) {
        setRevealedCount(revealAll);
        return;
    }
    // Starts below step 0, so that the first step already counts as a change and emits its signal.
    setRevealedCount(-1);
    scheduleReveal(generation, 0, revealFirstDelayMs);
}

// Each step schedules the next with the same generation, so the chain ends by itself after
// revealLastStep, or as soon as startStagger() raises the number.
void PillModel::scheduleReveal(quint64 generation, int step, double delayMs)
{
    m_revealStep = scheduler().after(delayMs, this, [this, generation, step] {
        if (generation != m_revealGeneration)
            return;
        // This step has fired, so its id is forgotten before scheduleReveal() stores the next one;
        // otherwise startStagger() would cancel a finished step.
        m_revealStep.reset();
        setRevealedCount(step);
        if (step < revealLastStep)
            scheduleReveal(generation, step + 1, revealStepMs);
    });
}

void PillModel::selectNextSuggestion()
{
    const int n = int(m_suggestions.size());
    if (n == 0)
        return;
    // Without a selection the first chip is taken, and the last wraps to the first: with 4 chips,
    // index 3 gives 4 % 4 = 0.
    setSelectedSuggestionIndex(m_selectedSuggestionIndex ? (*m_selectedSuggestionIndex + 1) % n : 0);
}

void PillModel::selectPreviousSuggestion()
{
    const int n = int(m_suggestions.size());
    if (n == 0)
        return;
    // Adding n keeps the left side from going negative, where C++ would give a negative remainder:
    // with 4 chips, index 0 gives (0 + 4 - 1) % 4 = 3.
    setSelectedSuggestionIndex(m_selectedSuggestionIndex ? (*m_selectedSuggestionIndex + n - 1) % n : n - 1);
}

void PillModel::continueTutorial()
{
    if (!m_tutorial->isActive())
        return;
    // A click while a reply streams is answered once that turn is over.
    if (m_submitting) {
        m_continuationPending = true;
        return;
    }
    // Lowered here too, so that a continuation sent now is not repeated when its own turn ends.
    m_continuationPending = false;
    // The continuation takes the same road as typed text; submit() recognises it by comparing with
    // this fixed sentence.
    setQuery(tutorialContinuation);
    submit();
}

void PillModel::handleTutorialTimeout()
{
    if (!m_tutorial->isActive() || !m_store)
        return;
    // The nudge is stored as a finished assistant message. No model is asked and the busy flag is
    // not touched.
    const QUuid conversationId = m_store->activeId() ? *m_store->activeId() : m_store->startNew();
    m_store->appendTo(conversationId, ChatMessage::make(ChatMessage::Role::Assistant, tutorialNudge,
                                                        QDateTime::currentDateTimeUtc(), false));
}

void PillModel::cancelTurn()
{
    // Detached first, so that code run by the calls below finds no current turn, and the old
    // turn's endTurn() can no longer lower the busy flag of a successor.
    const std::shared_ptr<Turn> turn = std::exchange(m_turn, nullptr);
    if (!turn)
        return;
    // The busy flag belongs to the current turn; the cancelled one ends on its own.
    setSubmitting(false);
    turn->cancel.cancel();
}

// The busy flag changes only if the turn is still the current one, while turnEnded goes out for a
// detached turn as well.
void PillModel::endTurn(const std::shared_ptr<Turn> &turn)
{
    if (m_turn == turn) {
        m_turn = nullptr;
        setSubmitting(false);
    }
    Q_EMIT turnEnded();
}

void PillModel::newChat()
{
    // A click held back for the old chat's reply belongs to that chat.
    m_continuationPending = false;
    // The pending flag must be down before this call: lowering the busy flag emits
    // submittingChanged, whose handler would queue the old chat's continuation into the new one.
    cancelTurn();
    if (m_store)
        m_store->startNew();
    setLastError(std::nullopt);
    setQuery(QString());
    setWantsHomeView(false);
    regenerateSuggestions();
}

// Leaves a running turn alone; only the view, the field and the selection change.
void PillModel::showHome()
{
    setWantsHomeView(true);
    setQuery(QString());
    setSelectedSuggestionIndex(std::nullopt);
}

void PillModel::switchToConversation(const QUuid &id)
{
    m_continuationPending = false;
    cancelTurn();
    if (m_store)
        m_store->switchTo(id);
    setLastError(std::nullopt);
    setQuery(QString());
    setWantsHomeView(false);
}

void PillModel::openTaskQuestion(const QUuid &taskId)
{
    const std::optional<AgentTask> task = supervisor().task(taskId);
    // Only a running task with an open question and a known conversation can be answered. Both
    // optionals are dereferenced further down on the strength of this test.
    if (!task || !task->conversationId || !task->pendingQuestion || task->status != AgentTask::Status::Running || !m_store)
        return;
    const std::optional<Conversation> conversation = m_store->conversation(*task->conversationId);
    if (!conversation)
        return;
    // switchToConversation() cancels the running turn and empties the field, so it is called only
    // for a different conversation. A draft in the right one survives.
    if (m_store->activeId() != task->conversationId)
        switchToConversation(*task->conversationId);
    else
        setWantsHomeView(false);
    // Searched from the end, so the latest of several equal questions becomes the target. If none
    // matches, the reply target is cleared.
    const auto question = std::find_if(conversation->messages.crbegin(), conversation->messages.crend(), [&](const ChatMessage &m) {
        return m.role == ChatMessage::Role::Assistant && m.text == *task->pendingQuestion;
    });
    setReplyingToId(question != conversation->messages.crend() ? std::optional<QUuid>(question->id) : std::nullopt);
}

QList<ClaudeClient::Message> PillModel::modelHistory(bool interview) const
{
    QList<ClaudeClient::Message> turns;
    const std::optional<Conversation> active = m_store->active();
    if (!active)
        return turns;
    QList<ConversationCompactor::Message> earlier;
    const QList<ChatMessage> &messages = active->messages;
    // Leaves out the last two messages, which are the question and the empty reply that submit()
    // has just appended: of 6 messages, 0 to 3 go in. Writing i + 2 makes a list of two or fewer
    // give nothing.
    for (qsizetype i = 0; i + 2 < messages.size(); ++i)
        earlier.append({ChatMessage::toString(messages[i].role), messages[i].text});
    const ConversationCompactor::CompactedHistory compacted = ConversationCompactor::compact(earlier);
    // The summary goes in as an assistant turn behind a fixed user line, so the history still
    // opens with the user's side.
    if (compacted.summary && !compacted.summary->isEmpty()) {
        turns.append({QStringLiteral("user"), QStringLiteral("[earlier conversation context]"), {}, {}});
        turns.append({QStringLiteral("assistant"), *compacted.summary, {}, {}});
    }
    for (const ConversationCompactor::Exchange &exchange : compacted.recent) {
        if (!exchange.user.isEmpty())
            turns.append({QStringLiteral("user"), exchange.user, {}, {}});
        if (!exchange.assistant.isEmpty())
            turns.append({QStringLiteral("assistant"), exchange.assistant, {}, {}});
    }
    // Keeps the newest turns. A summary stands at the front and is the first to go: of 10 turns,
    // mid(2) drops exactly that pair.
    if (interview && turns.size() > 8)
        turns = turns.mid(turns.size() - 8);
    return turns;
}

// The checks run in a fixed order: a selected chip, an answer to a waiting task, a tutorial step,
// a background job. Only what none of them settles becomes a model turn, and a refused submission
// leaves the text in the field.
void PillModel::submit(SubmitOptions options)
{
    Log::line(lcPillModel(), QStringLiteral("Brenvoll PillModel.submit: ENTER query.len=%1 submitting=%2")
                                 .arg(Graphemes::count(m_query))
                                 .arg(boolText(m_submitting)));

    if (m_selectedSuggestionIndex) {
        const int index = *m_selectedSuggestionIndex;
        // An index that no longer fits the current chips is passed over, and the typed text is
        // sent instead.
        if (index >= 0 && index < m_suggestions.size()) {
            setQuery(m_suggestions.at(index));
            // Cleared before the recursive call, which therefore skips this block; the recursion
            // is one level deep.
            setSelectedSuggestionIndex(std::nullopt);
            submit(std::move(options));
            return;
        }
    }

    const QString text = m_query.trimmed();
    if (text.isEmpty() || m_submitting || !m_store) {
        Log::line(lcPillModel(), QStringLiteral("Brenvoll PillModel.submit: BAILED trimmed.empty=%1 submitting=%2")
                                     .arg(boolText(text.isEmpty()), boolText(m_submitting)));
        return;
    }

    // An agent task of this conversation waits for the user's answer, and this is it.
    if (const std::optional<Conversation> active = m_store->active()) {
        QList<AnswerRouting::Waiting> waiting;
        // The question is dereferenced untested, so waitingTasks() must return only tasks that
        // have one.
        for (const AgentTask &task : supervisor().waitingTasks(active->id))
            waiting.append({task.id, *task.pendingQuestion});
        const std::optional<QUuid> answered
            = AnswerRouting::taskAnswered(active->messages, waiting, m_replyingToId, m_shownWhenTypingBegan);
        if (answered) {
            // The answer is recorded in the chat and handed to the task. No model turn starts, so
            // the busy flag stays down and no reply bubble is added.
            m_store->append(ChatMessage::make(ChatMessage::Role::User, text, QDateTime::currentDateTimeUtc()));
            supervisor().respond(*answered, text);
            setQuery(QString());
            setReplyingToId(std::nullopt);
            setWantsHomeView(false);
            return;
        }
    }

    const bool interview = options.feature == QStringLiteral("interview");
    QString modelText = text;
    // Where clicks in other programs go unheard, the user's "next" stands for the click.
    if (!interview && m_tutorial->isActive() && m_tutorial->advancesOnNext() && m_tutorial->isWaiting()
        && TutorialSession::isNext(text)) {
        m_tutorial->nextSaid();
        // From here on the typed word counts as the sentence continueTutorial() sends, and the
        // continuation test below accepts it. The user's bubble still shows what was typed,
        // because it is built from text.
        modelText = tutorialContinuation;
    }
    // What the user said is what decides where the message goes and what a job may touch; a
    // quoted message is the model's own words and goes on only as context.
    const QString ownWords = modelText;
    std::optional<QString> quoted;
    if (const std::optional<ChatMessage> target = replyingToMessage(); target && !interview) {
        // Cut by user-perceived characters, so none is split, and line feeds become spaces so that
        // the quote remains one line in the agent's context below.
        quoted = Graphemes::left(target->text, 200).replace(u'\n', u' ');
        modelText = QStringLiteral("Replying to your earlier message: \"") + *quoted
            + QStringLiteral("\"\n\nMy follow-up: ") + text;
    }

    // Cleared only after replyingToMessage() has read it: a target serves a single submission.
    setReplyingToId(std::nullopt);
    if (m_overlay && m_overlay->pindleCompanion)
        m_overlay->pindleCompanion->clearDetectedElementLocation();
    setWantsHomeView(false);

    const QUuid conversationId = m_store->activeId() ? *m_store->activeId() : m_store->startNew();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The bubble may show something other than what the model gets. askInterviewAnswer() uses this
    // to show a question in place of its whole prompt.
    const ChatMessage user = ChatMessage::make(ChatMessage::Role::User, options.shownText.value_or(text), now);
    // Empty and streaming, which makes the message list show typing dots until text arrives.
    const ChatMessage reply = ChatMessage::make(ChatMessage::Role::Assistant, QString(), now, true);
    m_store->append(user);
    m_store->append(reply);

    // Has to follow both appends, because modelHistory() drops the last two messages of the
    // conversation.
    QList<ClaudeClient::Message> history = modelHistory(interview);

    setQuery(QString());
    setSubmitting(true);
    setLastError(std::nullopt);
    setSelectedSuggestionIndex(std::nullopt);
    setWantsHomeView(false);

    const bool continuation = modelText == tutorialContinuation;
    if (!interview && !continuation && !m_tutorial->isActive() && MessageClassifiers::looksLikeTutorial(ownWords)) {
        m_tutorial->begin();
        Log::line(lcPillModel(), QStringLiteral("Brenvoll PillModel: tutorial mode enabled for prompt"));
    } else {
        // A running tutorial survives a continuation, a fresh tutorial request or a follow-up. Any
        // other message ends it, and as isActive() is asked again below, that same message can
        // still become a background job.
        if (m_tutorial->isActive() && !continuation && !MessageClassifiers::looksLikeTutorial(ownWords)
            && !MessageClassifiers::looksLikeTutorialFollowup(ownWords))
            m_tutorial->end(QStringLiteral("user typed off-script"));

        if (!interview && !m_tutorial->isActive() && MessageClassifiers::looksLikeBackgroundTask(ownWords)) {
            const QString title = MessageClassifiers::shortTitle(ownWords);
            // The request is the user's own words: only its length goes to the log.
            Log::line(lcPillModel(), QStringLiteral("Brenvoll PillModel: spawning task -- %1 characters").arg(ownWords.size()));
            std::optional<QString> priorContext;
            if (const std::optional<Conversation> conversation = m_store->conversation(conversationId)) {
                QStringList lines;
                // Takes at most the last six messages, or all of them if there are fewer. The new
                // reply bubble is among them but has no text, so no more than five lines result
                // before the quote is added.
                for (const ChatMessage &message : conversation->messages.mid(qMax(0, conversation->messages.size() - 6))) {
                    const QString trimmed = message.text.trimmed();
                    if (!trimmed.isEmpty())
                        lines.append(QStringLiteral("- ") + ChatMessage::toString(message.role) + QStringLiteral(": ") + trimmed);
                }
                // The user's message is the last line; what it replies to comes just before it.
                if (quoted)
                    lines.insert(qMax<qsizetype>(0, lines.size() - 1), replyContextLine + *quoted);
                if (!lines.isEmpty())
                    priorContext = lines.join(u'\n');
            }
            supervisor().spawn(ownWords, title, conversationId, priorContext);
            // No stream will fill the bubble prepared above, so it is closed here with a fixed
            // line.
            m_store->updateMessage(conversationId, reply.id, backgroundJobReply, false);
            // No Turn exists on this road, so the flag is lowered directly and turnEnded is not
            // emitted.
            setSubmitting(false);
            return;
        }
    }

    cancelTurn();
    // cancelTurn() lowers the flag if it still held a turn, so it is raised again for the new one.
    setSubmitting(true);
    auto turn = std::make_shared<Turn>(Turn{conversationId, CancellationToken()});
    m_turn = turn;
    TurnInput input{modelText, ownWords, std::move(history), reply.id, conversationId, interview, options.feature, user.id};
    // Queued, so that the user's message and the empty bubble are drawn before the turn starts.
    QTimer::singleShot(0, this, [self = QPointer(this), turn, input = std::move(input)]() mutable {
        // newChat() or a switch may have cancelled the turn between submit() and this moment. It
        // then ends without a request, yet turnEnded is still emitted.
        if (self && !turn->cancel.isCancelled())
            runTurn(self, turn, std::move(input));
        else if (self)
            self->endTurn(turn);
    });
}

QString PillModel::systemPrompt(const QString &imageDimsHint, bool interviewTurn, bool tutorial) const
{
    QString prompt;
    if (interviewTurn) {
        prompt = PillPrompts::interviewSystemPrompt(PillPrompts::interviewBackground(
            profiles().activeProfile(), resumes().enabledBriefing()));
    } else {
        PillPrompts::Paths paths;
        if (m_services.paths) {
            paths = *m_services.paths;
        } else {
            paths = {MemoryStore::shared().memoryPath(), MemoryStore::shared().soulPath(),
                     RuntimeMap::fileUrl().toLocalFile()};
        }
        PillPrompts::AppState state;
        if (m_services.appState) {
            state = m_services.appState();
        } else {
            state.activationKey = ActivationKeyStore::current();
            state.profiles = profiles().profiles();
            state.activeProfileID = profiles().activeProfileID();
            state.dictationSessions = WPMTracker::shared().entries().size();
            state.totalWords = WPMTracker::shared().totalWords();
            state.lifetimeWPM = WPMTracker::shared().lifetimeWPM();
            state.dictations = DictationLog::shared().entries();
            state.locale = QLocale::system();
        }
        // Done after both branches, so an injected state also gets the store's conversations and,
        // below, the memory size.
        if (m_store)
            state.conversations = m_store->conversations();
        MemoryFile memory(paths.memoryFile);
        // Read once for each prompt, so the byte count and the memory block in it come from the
        // same read.
        const MemoryFile::Contents contents = memory.read();
        state.memoryBytes = contents.byteCount;
        prompt = PillPrompts::systemPrompt(paths, imageDimsHint, MemoryFile::memoryBlock(contents.text), state);
    }
    if (tutorial)
        prompt += PillPrompts::tutorialAddition(); // it opens with its own line feeds
    return prompt;
}

// The arguments are held by value in the coroutine's frame, however long the waits last. When
// model or store has gone, the turn simply stops, as there is nothing left to update.
QCoro::Task<void> PillModel::runTurn(QPointer<PillModel> self, std::shared_ptr<Turn> turn, TurnInput input)
{
    CancellationToken cancel = turn->cancel;
    const QUuid conversationId = input.conversationId;
    const QPointer<ConversationStore> store = self->m_store;
    const bool latched = ScreenCapture::isLatched(QDateTime::currentDateTimeUtc());
    Log::line(lcPillModel(), QStringLiteral("Brenvoll PillModel.runTurn: ENTER userText.len=%1 history.count=%2 screenLatched=%3")
                                 .arg(Graphemes::count(input.userText))
                                 .arg(input.history.size())
                                 .arg(boolText(latched)));
    self->messageLog().append(QStringLiteral("pill"), QStringLiteral("user"), QStringLiteral("submit"),
                              {{QStringLiteral("text"), input.userText},
                               {QStringLiteral("conversation_id"), upperId(conversationId)}});

    // If the session has stopped meanwhile, the submission gets the ordinary system prompt, and
    // its wording decides about the screenshot.
    const bool interviewTurn = input.interview && self->m_interview->isRunning();
    const bool tutorial = self->m_tutorial->isActive();
    std::optional<CapturedFrame> frame;
    // Why a screenshot the turn wanted could not be used; a refused access says nothing.
    QString screenUnreadable;
    if ((interviewTurn || tutorial || MessageClassifiers::messageImpliesScreenContext(input.ownWords))
        && self->m_services.screenCapture) {
        // A failed capture does not end the turn. The frame stays empty, the text model answers,
        // and the system prompt gets a note on the cause unless access was refused.
        try {
            frame = co_await self->m_services.screenCapture->captureCurrent(1280, 0.65);
        } catch (const ScreenCapture::CaptureError &error) {
            if (error.kind() != ScreenCapture::CaptureError::Kind::Latched)
                screenUnreadable = error.description();
        } catch (...) {
        }
        if (!self || !store)
            co_return;
    }

    // Shared by deliverPending() and finishPointing(), so that both see the same detection result
    // and the same set of handled tags.
    auto pointing = std::make_shared<Pointing>();
    if (frame
        && (tutorial || MessageClassifiers::messageImpliesAction(input.ownWords)
            || MessageClassifiers::messageImpliesPointingKeyword(input.ownWords))) {
        // Started before the reply is requested and awaited only once a tag or the reply's end
        // calls for it, so the first words need not wait for detection. The display frame is kept
        // to turn the hit into global coordinates later.
        pointing->task = PointerTask::start(self->m_services.detect, *frame, input.userText, self->m_overlay);
        pointing->displayFrame = frame->displayFrame;
    }

    const std::optional<QSize> pixels = frame ? std::optional<QSize>(frame->imagePixelSize.toSize()) : std::nullopt;
    const QString hint = PillPrompts::imageDimsHint(pixels);
    const QString imageLabel = interviewTurn
        ? QStringLiteral("candidate's screen during a live interview — the interviewer's question may be on it (code "
                         "editor, slide, doc, chat, multiple-choice). ")
            + hint
        : QStringLiteral("user's screen (cursor is here) (") + hint + QStringLiteral(")");
    QString system = self->systemPrompt(hint, interviewTurn, tutorial);
    if (!screenUnreadable.isEmpty())
        system += PillPrompts::unreadableScreenNote(screenUnreadable);
    // Matters only when the picture is sent; both text requests use the same model whatever this
    // says.
    const bool pro = self->m_proReasoning;

    RequestScope scope;
    scope.feature = input.feature;
    QList<DeepSeekClient::Message> textHistory;
    for (const ClaudeClient::Message &message : std::as_const(input.history))
        textHistory.append({message.role, message.content, std::nullopt, std::nullopt});

    ReplyStreamPtr stream;
    if (!frame) {
        stream = self->m_services.deepseek->streamMessage(system, textHistory, input.userText, std::nullopt, std::nullopt,
                                                          DeepSeekClient::Model::V3, 4096, scope);
    } else {
        // Recognised text only matters when it can still change the road.
        bool visual = MessageClassifiers::messageNeedsVisionWithoutOcr(input.ownWords);
        QString screenText;
        if (!visual) {
            // Reached only when the wording alone does not call for the picture. The length of the
            // result then decides for a message with a help word: 79 characters send the picture,
            // 80 the recognised text.
            screenText = co_await self->m_services.readText(frame->jpegData, frame->imagePixelSize);
            if (!self || !store)
                co_return;
            visual = MessageClassifiers::messageNeedsVision(input.ownWords, Graphemes::count(screenText));
        }
        if (visual) {
            stream = self->m_services.claude->streamMessage(
                system, input.history, input.userText, frame->jpegData, imageLabel,
                pro ? ClaudeClient::Model::Sonnet46 : ClaudeClient::Model::Haiku45, 4096, scope);
        } else {
            // If nothing was recognised the message goes alone, without the heading that separates
            // it from screen text.
            const QString text = screenText.isEmpty()
                ? input.userText
                : screenText + QStringLiteral("\n\nUser's message:\n") + input.userText;
            stream = self->m_services.deepseek->streamMessage(system, textHistory, text, std::nullopt, std::nullopt,
                                                              DeepSeekClient::Model::V3, 4096, scope);
        }
    }
    // Lets a cancelled turn stop its stream while the loop is waiting for a piece. Removed after
    // the loop, when there is nothing left to stop.
    const int cancelHandler = cancel.onCancel([stream] { stream->cancel(); });

    ReplyBubbles bubbles;
    LiveBubble live(store, conversationId);
    QUuid current = input.assistantId;
    // True when the current bubble has its final text and no new one was opened after it. The code
    // after the loop must then neither rewrite nor remove it.
    bool currentClosed = false;
    bool cut = false;
    QString lastText;
    std::exception_ptr failure;
    try {
        auto pieces = ReplyStream::pieces(stream);
        auto it = co_await pieces.begin();
        while (it != pieces.end() && !currentClosed) {
            // The wait for this piece happened at the end of the previous round, so model and
            // store are tested before anything is touched.
            if (!self || !store)
                co_return;
            QString piece = *it;
            const qsizetype room = maxReplyLength - bubbles.received().size();
            // A piece that fills the room exactly ends the reply too: with 10 units left, a piece
            // of 10 stays whole and one of 12 loses 2, and both set cut.
            if (piece.size() >= room) {
                piece.truncate(qMax<qsizetype>(room, 0));
                // The cut counts UTF-16 units and can split a surrogate pair; a lone first half is
                // removed.
                if (!piece.isEmpty() && piece.back().isHighSurrogate())
                    piece.chop(1);
                cut = true;
            }
            bubbles.append(piece);
            // One piece may close several bubbles, so the loop runs until none is left.
            while (const std::optional<QString> closed = bubbles.takeClosed()) {
                lastText = ReplyBubbles::finalText(*closed);
                live.drop();
                store->updateMessage(conversationId, current, lastText, false);
                Log::line(lcPillModel(), QStringLiteral("Brenvoll PillModel: bubble closed len=%1").arg(Graphemes::count(lastText)));
                // Tags are read from the raw bubble text, not from what finalText() made of it.
                co_await deliverPending(self, pointing, PointTagParser::extract(*closed), cancel);
                if (!self || !store)
                    co_return;
                // No further piece is read during this pause. Cancelling cuts it short, hence the
                // test of the token right after it.
                co_await self->m_services.sleep(bubblePause, cancel);
                if (!self || !store)
                    co_return;
                if (cancel.isCancelled()) {
                    // Nothing more will arrive: no empty bubble after the last closed one.
                    currentClosed = true;
                    break;
                }
                const ChatMessage next = ChatMessage::make(ChatMessage::Role::Assistant, QString(),
                                                           QDateTime::currentDateTimeUtc(), true);
                // The next bubble opens empty, so dots show until its first words arrive.
                store->appendTo(conversationId, next);
                current = next.id;
            }
            if (cut) {
                // Enough: the rest is neither read nor kept.
                Log::line(lcPillModel(), QStringLiteral("Brenvoll PillModel: reply cut at %1 characters").arg(maxReplyLength));
                // The loop is left without waiting for another piece, so this cancel does not turn
                // up as a failure and the reply is finished normally, with the note added.
                stream->cancel();
                break;
            }
            if (!currentClosed) {
                live.show(current, bubbles.open());
                co_await ++it;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    cancel.removeHandler(cancelHandler);
    if (!self || !store)
        co_return;

    live.drop();
    if (failure) {
        const QString finalText = ReplyBubbles::finalText(bubbles.open());
        if (!currentClosed) {
            // Text that had already arrived is kept and its bubble closed; a bubble with nothing
            // to show is removed, so no dots stay behind.
            if (finalText.isEmpty())
                store->removeMessage(conversationId, current);
            else
                store->updateMessage(conversationId, current, finalText, false);
        }
        // A turn the user stopped is not a failure; any other leaves the question marked, in the file too.
        if (!cancel.isCancelled())
            store->markUnanswered(conversationId, input.questionId);
        // Only the current turn may report its error. One detached by newChat() or a switch would
        // put it over a different chat.
        if (self->m_turn == turn)
            self->setLastError(pillFailureText(failure));
        self->endTurn(turn);
        co_return;
    }

    if (!currentClosed) {
        // Skipped after a cancel between two bubbles, when lastText already holds the text of the
        // last closed one.
        lastText = ReplyBubbles::finalText(bubbles.open());
        if (cut)
            lastText += replyCutNote;
        store->updateMessage(conversationId, current, lastText, false);
        co_await deliverPending(self, pointing, PointTagParser::extract(bubbles.open()), cancel);
        if (!self || !store)
            co_return;
    }
    self->messageLog().append(QStringLiteral("pill"), QStringLiteral("assistant"), QStringLiteral("reply"),
                              {{QStringLiteral("text"), lastText},
                               {QStringLiteral("conversation_id"), upperId(conversationId)}});
    self->memoryExtractor().extractInBackground({input.userText, lastText, QStringLiteral("pill")});
    co_await finishPointing(self, pointing, conversationId, current, cancel);
    if (!self || !store)
        co_return;
    // Searches everything received, because the marker may have come in a bubble that closed
    // earlier.
    if (self->m_tutorial->isActive()
        && bubbles.received().contains(QStringLiteral("[TUTORIAL_DONE]"), Qt::CaseInsensitive))
        self->m_tutorial->end(QStringLiteral("model emitted [TUTORIAL_DONE]"));
    if (!cancel.isCancelled()) {
        // Awaited inside the turn, so the busy flag stays up until the title request has ended,
        // whether it succeeds or not.
        co_await maybeGenerateTitle(self, conversationId, cancel);
        if (!self)
            co_return;
    }
    self->endTurn(turn);
}

QCoro::Task<std::optional<PointerTask::Hit>> PillModel::resolvePointerHit(std::shared_ptr<Pointing> pointing,
                                                                          CancellationToken cancel)
{
    // Several tags in one reply and the final call from finishPointing() all share this one
    // result.
    if (pointing->cached)
        co_return *pointing->cached;
    std::optional<PointerTask::Hit> hit;
    if (pointing->task)
        hit = co_await pointing->task->result(cancel);
    // A cancelled turn stops asking; the task itself goes on and may still move the companion.
    if (!cancel.isCancelled())
        pointing->cached = hit;
    co_return hit;
}

QCoro::Task<void> PillModel::deliverPending(QPointer<PillModel> self, std::shared_ptr<Pointing> pointing,
                                            QList<CursorTag> tags, CancellationToken cancel)
{
    for (const CursorTag &tag : std::as_const(tags)) {
        const QPair<qsizetype, qsizetype> range{tag.range.start, tag.range.end()};
        if (pointing->handled.contains(range))
            continue;
        // Marked before the wait, and even if no hit follows. finishPointing() takes a non-empty
        // set as a sign that the click was already dealt with here.
        pointing->handled.insert(range);
        const std::optional<PointerTask::Hit> hit = co_await resolvePointerHit(pointing, cancel);
        if (!self)
            co_return;
        if (hit && pointing->task)
            self->awaitClickAt(*pointing, *hit);
    }
}

void PillModel::awaitClickAt(const Pointing &pointing, const PointerTask::Hit &hit)
{
    // Outside a tutorial a hit leads to no wait for a click.
    if (!m_tutorial->isActive())
        return;
    const QPointF global = PointerTask::globalLocation(pointing.displayFrame, hit.displayLocal);
    QScreen *screen = QGuiApplication::screenAt(global.toPoint());
    // screenAt() gives null for a point that lies on no screen; the primary screen then stands in,
    // and without any screen the step is not armed.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    m_tutorial->awaitClick(global, screen);
    // Said once per tutorial, where the clicks cannot be heard.
    if (m_tutorial->advancesOnNext() && m_tutorial->stepCount() == 1 && m_store) {
        const QUuid conversationId = m_store->activeId() ? *m_store->activeId() : m_store->startNew();
        m_store->appendTo(conversationId, ChatMessage::make(ChatMessage::Role::Assistant, tutorialNextHint,
                                                            QDateTime::currentDateTimeUtc(), false));
    }
}

QCoro::Task<void> PillModel::finishPointing(QPointer<PillModel> self, std::shared_ptr<Pointing> pointing,
                                            QUuid conversationId, QUuid lastBubble, CancellationToken cancel)
{
    const std::optional<PointerTask::Hit> hit = co_await resolvePointerHit(pointing, cancel);
    if (!self || !hit || !self->m_store)
        co_return;
    // A tutorial step waits for its click even when the reply carried no tag.
    if (pointing->handled.isEmpty())
        self->awaitClickAt(*pointing, *hit);
    // Coordinates are local to the display and rounded to the nearest integer, halves away from
    // zero: 412.5 and 80.2 are shown as 413 and 80.
    const QString text = QStringLiteral("Pointing at it → (%1, %2)")
                             .arg(std::lround(hit->displayLocal.x()))
                             .arg(std::lround(hit->displayLocal.y()));
    // A plain pointer is enough, as nothing is awaited from here on.
    ConversationStore *store = self->m_store;
    const std::optional<Conversation> conversation = store->conversation(conversationId);
    if (!conversation)
        co_return;
    // Stays false if the last bubble is no longer in the conversation, and the point then goes
    // into a new one.
    bool lastIsEmpty = false;
    {
        for (const ChatMessage &message : conversation->messages) {
            if (message.id == lastBubble)
                lastIsEmpty = message.text.isEmpty();
        }
    }
    // The reply's own last words stay; the point goes into a bubble of its own.
    if (lastIsEmpty) {
        store->updateMessage(conversationId, lastBubble, text, false);
    } else {
        store->appendTo(conversationId,
                        ChatMessage::make(ChatMessage::Role::Assistant, text, QDateTime::currentDateTimeUtc(), false));
    }
}

QCoro::Task<void> PillModel::maybeGenerateTitle(QPointer<PillModel> self, QUuid conversationId, CancellationToken cancel)
{
    const QPointer<ConversationStore> store = self->m_store;
    if (!store)
        co_return;
    const std::optional<Conversation> conversation = store->conversation(conversationId);
    // A conversation that has a title is left as it is, so this asks the model only while none is
    // set.
    if (!conversation || conversation->title)
        co_return;
    qsizetype nonEmpty = 0;
    for (const ChatMessage &message : conversation->messages)
        nonEmpty += message.text.isEmpty() ? 0 : 1;
    // Needs two messages with text, normally a question and its answer; empty bubbles do not
    // count.
    if (nonEmpty < 2)
        co_return;
    QStringList lines;
    // Only the first four messages are sent, so the request does not grow with the number of
    // messages.
    for (const ChatMessage &message : conversation->messages.mid(0, 4))
        lines.append(ChatMessage::toString(message.role) + QStringLiteral(": ") + message.text);

    RequestScope scope;
    scope.isInternal = true;
    const ReplyStreamPtr stream = self->m_services.deepseek->streamMessage(
        titleSystemPrompt, {}, titleRequest + lines.join(u'\n'), std::nullopt, std::nullopt, DeepSeekClient::Model::V3, 32,
        scope);
    const int cancelHandler = cancel.onCancel([stream] { stream->cancel(); });
    QString answer;
    try {
        answer = co_await ReplyStream::collect(stream);
    } catch (...) {
        // A failed title request goes unreported. The conversation stays untitled, and the next
        // completed turn tries again.
        answer.clear();
    }
    cancel.removeHandler(cancelHandler);
    // A cancelled stream may have delivered part of a title, which is thrown away with it.
    if (!self || !store || stream->isCancelled() || answer.isEmpty())
        co_return;
    // A title model may answer with Markdown, or with a whole reply: the title is its words,
    // read before the store cuts it to length, so that no cut leaves half a mark.
    const QString title = trimmedOf(DisplayCleanup::cleanedTitle(answer), QStringLiteral("\".'")).trimmed();
    // An answer made up only of quotes and full stops is trimmed to nothing and sets no title.
    if (!title.isEmpty())
        store->setTitle(title, conversationId);
}

QCoro::Task<void> PillModel::toggleInterview()
{
    if (m_interview->isRunning()) {
        m_interview->stop();
        co_return;
    }
    // This coroutine runs as a member, so after the wait the guard is tested before any member is
    // touched.
    const QPointer<PillModel> self(this);
    co_await m_interview->start();
    if (!self)
        co_return;
    const std::optional<QString> problem = m_interview->lastError();
    if (!problem)
        co_return;
    // An error text does not mean the start failed. If the session runs, the text is only a
    // warning for the log; otherwise the user is told in the chat.
    if (m_interview->isRunning())
        Log::line(lcPillModel(), QStringLiteral("Brenvoll PillModel: interview started with warning: ") + *problem);
    else
        surfaceInterviewError(*problem);
}

// Without a store the message goes to the log alone.
void PillModel::surfaceInterviewError(const QString &message)
{
    if (m_store) {
        const QUuid conversationId = m_store->activeId() ? *m_store->activeId() : m_store->startNew();
        m_store->appendTo(conversationId, ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("Interview mode: ") + message,
                                                            QDateTime::currentDateTimeUtc(), false));
    }
    Log::line(lcPillModel(), QStringLiteral("Brenvoll PillModel: interview blocked → ") + message);
}

void PillModel::askInterviewAnswer()
{
    // A busy pill would refuse the submission and leave the prompt in the field, where it reads as
    // the user's own draft and goes out as their message with the next Return.
    if (m_submitting) {
        Log::line(lcPillModel(), QStringLiteral("Brenvoll PillModel: askInterviewAnswer ignored, a turn is running"));
        return;
    }
    const QString transcript = m_interview->fullTranscript();
    const std::optional<InterviewProfile> profile = profiles().activeProfile();
    // An active profile with an empty block is treated like no profile, and the background then
    // comes from the résumé store.
    const QString block = profile ? profile->promptBlock() : QString();
    QString background;
    if (!block.isEmpty()) {
        background = block;
        // Concatenated, not arg()'d: a "%1" in the user's profile name stays as written.
        Log::line(lcPillModel(), QStringLiteral("Brenvoll PillModel: askInterviewAnswer — using profile '") + profile->name
                                     + QStringLiteral("' (") + QString::number(Graphemes::count(block))
                                     + QStringLiteral(" chars)"));
    } else {
        background = resumes().enabledBriefing();
        Log::line(lcPillModel(),
                  QStringLiteral("Brenvoll PillModel: askInterviewAnswer — no active profile, falling back to ResumeStore (%1 chars)")
                      .arg(Graphemes::count(background)));
    }
    // submit() reads its text from the field, so the prompt is placed there first; the idle test
    // at the top makes sure it is taken out again at once.
    setQuery(PillPrompts::buildInterviewPrompt(transcript, background));
    // The feature rides with this one submission, not in a process-wide tag, so no other request
    // made meanwhile can pick it up.
    submit(SubmitOptions{QStringLiteral("interview"), interviewAnswerQuestion});
}
