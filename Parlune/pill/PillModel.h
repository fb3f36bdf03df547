#pragma once

#include "app/cloud/ClaudeClient.h"
#include "app/cloud/DeepSeekClient.h"
#include "interview/InterviewSession.h"
#include "pill/ConversationListModel.h"
#include "pill/CursorTag.h"
#include "pill/MessageListModel.h"
#include "pill/PillPrompts.h"
#include "pill/PointerTask.h"
#include "pill/SuggestionEngine.h"
#include "pill/TutorialSession.h"
#include "pill/VoiceUIState.h"
#include "platform/CancellationToken.h"
#include "platform/Scheduler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ClickSource;
class ConversationStore;
class InterviewProfileStore;
class MessageLogStore;
class OverlayWindowController;
class PassiveMemoryExtractor;
class QRandomGenerator;
class TaskSupervisor;
class ResumeStore;
class ScreenCapture;
struct ChatMessage;

// The pill's observable state and turn logic; submit() is the one entry for a message.
class PillModel : public QObject
{
    Q_OBJECT
    // The text in the pill's input field.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The chips offered on the pill's home.
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY suggestionsChanged)
    // A submitted message is being processed; further submissions are refused meanwhile.
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    // The last turn's error, outside text (drawn as plain text); "" when there is none.
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    // The chip chosen with the keyboard; -1 for none.
    Q_PROPERTY(int selectedSuggestionIndex READ selectedSuggestionIndexValue NOTIFY selectedSuggestionIndexChanged)
    // How many times the pill has been shown; the view restarts its entrance on each change.
    Q_PROPERTY(int showCounter READ showCounter WRITE setShowCounter NOTIFY showCounterChanged)
    // Whether push-to-talk is recording or transcribing; written by the dictation session only.
    Q_PROPERTY(int voiceStateKind READ voiceStateKind NOTIFY voiceStateChanged)
    // The home (chips and past chats) instead of the current chat.
    Q_PROPERTY(bool wantsHomeView READ wantsHomeView NOTIFY wantsHomeViewChanged)
    // Progress of the chip reveal: -1 nothing yet, 0…20 the step reached, 21 all at once.
    Q_PROPERTY(int revealedCount READ revealedCount NOTIFY revealedCountChanged)
    // The message the next submission answers, as a UUID string; "" for none.
    Q_PROPERTY(QString replyingToId READ replyingToIdText WRITE setReplyingToIdText NOTIFY replyingToIdChanged)
    // The larger model for screen turns.
    Q_PROPERTY(bool proReasoning READ proReasoning WRITE setProReasoning NOTIFY proReasoningChanged)
    // The interview session the pill runs.
    Q_PROPERTY(InterviewSession *interview READ interview CONSTANT)
    Q_PROPERTY(TutorialSession *tutorial READ tutorial CONSTANT)
    // The active conversation's messages, one row each, changed in place as replies stream.
    Q_PROPERTY(MessageListModel *messages READ messages CONSTANT)
    // The stored conversations as list rows (id, title, fallback title, active), changed in place.
    Q_PROPERTY(ConversationListModel *conversations READ conversations CONSTANT)

public:
    // Waits `duration` or until `cancel` fires, whichever comes first.
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds duration, CancellationToken cancel)>;
    // The OCR text block of a screenshot ("" when nothing was read).
    using TextReader = std::function<QCoro::Task<QString>(QByteArray jpeg, QSizeF imagePixelSize)>;

    // Everything a turn talks to; tests hand in their own.
    struct Services {
        ClaudeClient *claude = nullptr;
        DeepSeekClient *deepseek = nullptr;
        ScreenCapture *screenCapture = nullptr; // null: turns run without a screenshot
        TextReader readText;                    // empty: OCRBridge with the process's recogniser
        InterviewSession *interview = nullptr;  // null: a silent stand-in
        TaskSupervisor *supervisor = nullptr;   // null: TaskSupervisor::shared()
        MessageLogStore *messageLog = nullptr;  // null: MessageLogStore::shared()
        PassiveMemoryExtractor *memoryExtractor = nullptr; // null: PassiveMemoryExtractor::shared()
        std::optional<PillPrompts::Paths> paths; // none: the memory store's and runtime map's
        std::function<PillPrompts::AppState()> appState; // empty: read from the live stores
        Sleep sleep; // empty: a timer
        PointerTask::Detect detect; // empty: ComputerUseDetector with the developer key
        ClickSource *clicks = nullptr; // null: tutorial steps wait for their time-out only
        Scheduler *scheduler = nullptr; // null: the event loop's
        QRandomGenerator *random = nullptr; // null: the system's; shuffles the chips
        // The name of the application the chips are for; empty: the last other application in front.
        std::function<std::optional<QString>()> frontmostAppName;
        InterviewProfileStore *profiles = nullptr; // null: the shared one
        ResumeStore *resumes = nullptr;            // null: the shared one
    };

    // What a submission carries besides the query.
    struct SubmitOptions {
        // The feature the message serves: "interview" for an interview answer.
        std::optional<QString> feature;
        // What the user's bubble shows instead of the text sent (Parlune's own instruction).
        std::optional<QString> shownText;
    };

    // The user's bubble of an interview answer: the question the answer button asks.
    static inline const QString interviewAnswerQuestion = QStringLiteral("How do I answer this?");
    static inline const QString tutorialContinuation = QStringLiteral("(I just clicked. What's next?)");
    static inline const QString tutorialNudge = QStringLiteral("Stuck? Tell me what you see and I'll help find it.");
    // Where this desktop keeps other programs' clicks from Parlune.
    static inline const QString tutorialNextHint = QStringLiteral(
        "I can't see your clicks on this desktop, so I won't notice when you've clicked it: type \"next\" when you're ready "
        "for the next step.");
    static inline const QString backgroundJobReply = QStringLiteral(
        "On it — I'll work on this and ping you here as I go. Drop a reply any time and I'll pick it up.");
    // In a job's prior context, the line of the message the user replied to: the model's words,
    // never the request.
    static inline const QString replyContextLine = QStringLiteral("- the user replies to this assistant message: ");
    static inline const QString seedPromptNotification = QStringLiteral("ParluneSeedPillPrompt");
    static constexpr std::chrono::milliseconds bubblePause{700};
    // What a reply keeps at most, as much as a finished agent task keeps of its answer; the rest
    // is not read.
    static const qsizetype maxReplyLength;
    static inline const QString replyCutNote = QStringLiteral(" [The reply was too long; the rest was cut.]");
    // The chip reveal: step 0 after the first delay, each next step one interval later.
    static constexpr double revealFirstDelayMs = 40;
    static constexpr double revealStepMs = 80;
    static constexpr int revealLastStep = 20;
    static constexpr int revealAll = 21;

    // With the real clients, screen capture and stores.
    PillModel(OverlayWindowController *overlay, ConversationStore *store, QObject *parent = nullptr);
    PillModel(Services services, OverlayWindowController *overlay, ConversationStore *store, QObject *parent = nullptr);
    ~PillModel() override;

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QStringList suggestions() const { return m_suggestions; }
    bool submitting() const { return m_submitting; }
    std::optional<QString> lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    std::optional<int> selectedSuggestionIndex() const { return m_selectedSuggestionIndex; }
    int selectedSuggestionIndexValue() const { return m_selectedSuggestionIndex.value_or(-1); }
    void setSelectedSuggestionIndex(std::optional<int> index);
    int showCounter() const { return m_showCounter; }
    void setShowCounter(int value);
    VoiceUIState voiceState() const { return m_voiceState; }
    void setVoiceState(const VoiceUIState &state);
    int voiceStateKind() const { return static_cast<int>(m_voiceState.kind); }
    bool wantsHomeView() const { return m_wantsHomeView; }
    int revealedCount() const { return m_revealedCount; }
    std::optional<QUuid> replyingToId() const { return m_replyingToId; }
    void setReplyingToId(std::optional<QUuid> id);
    QString replyingToIdText() const;
    void setReplyingToIdText(const QString &id);
    bool proReasoning() const { return m_proReasoning; }
    void setProReasoning(bool on);
    InterviewSession *interview() const { return m_interview; }
    // Stops a running interview, otherwise starts one; a refused start is said in the chat.
    QCoro::Task<void> toggleInterview();
    // Asks the model for the answer to say next, from the interview's transcript.
    Q_INVOKABLE void askInterviewAnswer();
    TutorialSession *tutorial() const { return m_tutorial; }
    MessageListModel *messages() const { return m_messages; }
    ConversationStore *store() const;
    ConversationListModel *conversations() const { return m_conversations; }

    // The message of the active conversation the reply target names.
    std::optional<ChatMessage> replyingToMessage() const;

    Q_INVOKABLE void submit() { submit(SubmitOptions{}); }
    void submit(SubmitOptions options);
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void showHome();
    void switchToConversation(const QUuid &id);
    Q_INVOKABLE void switchToConversation(const QString &id) { switchToConversation(QUuid::fromString(id)); }
    // Brings up the conversation of an agent task that waits for the user, its question quoted,
    // so the next message sent answers the task. Nothing changes when the task waits for nothing.
    void openTaskQuestion(const QUuid &taskId);

    // Fresh chips for the application the user works in.
    Q_INVOKABLE void regenerateSuggestions();
    // Restarts the chips' one-by-one reveal; a conversation with messages shows everything at once.
    Q_INVOKABLE void startStagger();
    // Keyboard selection of a chip, wrapping around; nothing without chips.
    Q_INVOKABLE void selectNextSuggestion();
    Q_INVOKABLE void selectPreviousSuggestion();
    // The tutorial's next step after the user's click, and its time-out.
    void continueTutorial();
    void handleTutorialTimeout();

    // Whether a turn is running (its reply may still stream).
    bool isTurnRunning() const { return m_turn != nullptr; }

Q_SIGNALS:
    void queryChanged();
    void suggestionsChanged();
    void submittingChanged();
    void lastErrorChanged();
    void selectedSuggestionIndexChanged();
    void showCounterChanged();
    void voiceStateChanged();
    void wantsHomeViewChanged();
    void revealedCountChanged();
    void replyingToIdChanged();
    void proReasoningChanged();
    // The interview or tutorial state changed; views redraw.
    void sessionsChanged();
    // The input field should take the keyboard focus.
    void requestFocus();
    // The view asks for the pill to go (Escape).
    void dismissRequest();
    // A turn has ended, whichever way.
    void turnEnded();

private:
    // One running chat turn: its conversation and the token that stops it.
    struct Turn {
        QUuid conversationId;
        CancellationToken cancel;
    };
    struct TurnInput {
        QString userText;
        // What the user typed, without a quoted message: what the turn's classifiers read.
        QString ownWords;
        QList<ClaudeClient::Message> history;
        QUuid assistantId;
        QUuid conversationId;
        bool interview = false;
        std::optional<QString> feature;
        // The user's message the turn answers.
        QUuid questionId;
    };

    // The pointing of one turn: its task, the result once asked for, the tags already handed on.
    struct Pointing {
        std::shared_ptr<PointerTask> task;
        std::optional<std::optional<PointerTask::Hit>> cached;
        QSet<QPair<qsizetype, qsizetype>> handled;
        QRectF displayFrame;
        bool awaitedClick = false;
    };

    static QCoro::Task<std::optional<PointerTask::Hit>> resolvePointerHit(std::shared_ptr<Pointing> pointing,
                                                                         CancellationToken cancel);
    static QCoro::Task<void> deliverPending(QPointer<PillModel> self, std::shared_ptr<Pointing> pointing,
                                            QList<CursorTag> tags, CancellationToken cancel);
    static QCoro::Task<void> finishPointing(QPointer<PillModel> self, std::shared_ptr<Pointing> pointing,
                                            QUuid conversationId, QUuid lastBubble, CancellationToken cancel);
    void awaitClickAt(const Pointing &pointing, const PointerTask::Hit &hit);
    static QCoro::Task<void> runTurn(QPointer<PillModel> self, std::shared_ptr<Turn> turn, TurnInput input);
    static QCoro::Task<void> maybeGenerateTitle(QPointer<PillModel> self, QUuid conversationId, CancellationToken cancel);
    void cancelTurn();
    void endTurn(const std::shared_ptr<Turn> &turn);
    void setSubmitting(bool on);
    void setLastError(std::optional<QString> error);
    void setWantsHomeView(bool on);
    void setRevealedCount(int count);
    void scheduleReveal(quint64 generation, int step, double delayMs);
    void surfaceInterviewError(const QString &message);
    Scheduler &scheduler() const;
    InterviewProfileStore &profiles() const;
    ResumeStore &resumes() const;
    QList<ClaudeClient::Message> modelHistory(bool interview) const;
    QString systemPrompt(const QString &imageDimsHint, bool interviewTurn, bool tutorial) const;
    TaskSupervisor &supervisor() const;
    MessageLogStore &messageLog() const;
    PassiveMemoryExtractor &memoryExtractor() const;

    Services m_services;
    QPointer<OverlayWindowController> m_overlay;
    QPointer<ConversationStore> m_store;
    InterviewSession *m_interview;
    TutorialSession *m_tutorial;
    MessageListModel *m_messages;
    ConversationListModel *m_conversations;

    QString m_query;
    QStringList m_suggestions;
    bool m_submitting = false;
    std::optional<QString> m_lastError;
    std::optional<int> m_selectedSuggestionIndex;
    int m_showCounter = 0;
    VoiceUIState m_voiceState;
    bool m_wantsHomeView = false;
    int m_revealedCount = -1;
    std::optional<QUuid> m_replyingToId;
    // The messages of the active chat that were shown when the text in the field was begun.
    QSet<QUuid> m_shownWhenTypingBegan;
    bool m_proReasoning = false;
    std::shared_ptr<Turn> m_turn;
    bool m_continuationPending = false;
    SuggestionEngine m_suggestionEngine;
    // A restarted reveal bumps the generation, so that a step of the old one writes nothing.
    quint64 m_revealGeneration = 0;
    std::optional<Scheduler::Id> m_revealStep;
};
