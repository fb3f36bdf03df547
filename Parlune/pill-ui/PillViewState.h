#pragma once

#include "pill/Conversation.h"
#include "pill/PillModel.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// The pill view's decisions: which branch shows, what the header and the input card say, and the
// view state that outlives a hide (body mode, help once). The QML only draws what this says.
class PillViewState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PillModel *model READ model WRITE setModel NOTIFY modelChanged)
    // Home or conversation.
    Q_PROPERTY(Branch branch READ branch NOTIFY changed)
    // The last error shows under the conversation, which stays in sight.
    Q_PROPERTY(bool showsError READ showsError NOTIFY changed)
    Q_PROPERTY(BodyMode bodyMode READ bodyMode WRITE setBodyMode NOTIFY changed)
    // The interview transcript stands in for the chat.
    Q_PROPERTY(bool showsTranscript READ showsTranscript NOTIFY changed)
    // The chat changed while the transcript stood in for it (an answer asked for during the
    // interview): CHAT is marked until the user looks at it.
    Q_PROPERTY(bool chatUnseen READ chatUnseen NOTIFY changed)
    Q_PROPERTY(bool interviewRunning READ interviewRunning NOTIFY changed)
    Q_PROPERTY(QString transcript READ transcript NOTIFY changed)
    // The field holds the keys and the window is active.
    Q_PROPERTY(bool inputFocused READ inputFocused NOTIFY changed)
    Q_PROPERTY(bool fieldFocused MEMBER m_fieldFocused WRITE setFieldFocused NOTIFY changed)
    Q_PROPERTY(bool windowActive MEMBER m_windowActive WRITE setWindowActive NOTIFY changed)
    // The pill is on screen: the elapsed-time tick runs only then.
    Q_PROPERTY(bool shown MEMBER m_shown WRITE setShown NOTIFY changed)
    Q_PROPERTY(bool stealthOn READ stealthOn NOTIFY changed)
    Q_PROPERTY(HeaderStatus headerStatus READ headerStatus NOTIFY changed)
    Q_PROPERTY(QString stealthLabel READ stealthLabel NOTIFY changed)
    Q_PROPERTY(QString chipText READ chipText NOTIFY changed)
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(Trailing trailing READ trailing NOTIFY changed)
    // The quoted start of the reply target; "" without one in the active conversation.
    Q_PROPERTY(QString replyText READ replyText NOTIFY changed)
    // The last error as a short sentence a person reads, and its raw text (cut) as the detail.
    Q_PROPERTY(QString errorSentence READ errorSentence NOTIFY changed)
    Q_PROPERTY(QString errorDetail READ errorDetail NOTIFY changed)
    Q_PROPERTY(bool showChatHelp MEMBER m_showChatHelp WRITE setShowChatHelp NOTIFY showChatHelpChanged)

public:
    enum class Branch { Home, Conversation };
    Q_ENUM(Branch)
    enum class BodyMode { Chat, Transcript };
    Q_ENUM(BodyMode)
    enum class HeaderStatus { Interview, Thinking, Listening, Ready };
    Q_ENUM(HeaderStatus)
    enum class Trailing { None, Progress, Send };
    Q_ENUM(Trailing)

    static inline const QString helpSeenKey = QStringLiteral("Parlune.chatHelp.seen.v1");
    static constexpr int helpDelayMs = 450;
    static constexpr int replyQuoteLength = 80;
    static constexpr int errorDetailLength = 600;

    explicit PillViewState(QObject *parent = nullptr);

    static Branch branchFor(bool wantsHome, const std::optional<Conversation> &active);
    static bool showsErrorFor(bool wantsHome, const std::optional<Conversation> &active, bool hasError);
    // Listening only while the microphone records into the pill, not while the field has the keys.
    static HeaderStatus headerStatusFor(bool interviewRunning, const std::optional<Conversation> &active, bool recording);
    static QString errorSentenceFor(const QString &raw);
    static QString elapsedShort(const std::optional<QDateTime> &startedAt, const QDateTime &now);
    // The first `count` user-perceived characters.
    static QString firstGraphemes(const QString &text, int count);

    PillModel *model() const { return m_model; }
    void setModel(PillModel *model);
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }

    Branch branch() const;
    bool showsError() const;
    BodyMode bodyMode() const { return m_bodyMode; }
    void setBodyMode(BodyMode mode);
    bool showsTranscript() const;
    bool chatUnseen() const { return m_chatUnseen; }
    bool interviewRunning() const;
    QString transcript() const;
    bool inputFocused() const { return m_fieldFocused && m_windowActive; }
    void setFieldFocused(bool on);
    void setWindowActive(bool on);
    void setShown(bool on);
    bool stealthOn() const;
    HeaderStatus headerStatus() const;
    QString stealthLabel() const;
    QString chipText() const;
    QString elapsed() const;
    QString placeholder() const;
    Trailing trailing() const;
    QString replyText() const;
    void setShowChatHelp(bool on);
    QString errorSentence() const;
    QString errorDetail() const;

    // The window's first show: the help opens once per user, a little later, if still shown.
    Q_INVOKABLE void viewAppeared();
    Q_INVOKABLE void toggleInterview();
    Q_INVOKABLE void toggleChatHelp() { setShowChatHelp(!m_showChatHelp); }
    // Closes the quick guide and logs what closed it (the keys typed never).
    Q_INVOKABLE void closeChatHelp(const QString &why);
    // The arrow keys: they choose a chip only while chips show and the query is empty.
    Q_INVOKABLE bool arrowSelects() const;
    Q_INVOKABLE void selectPreviousSuggestion() { moveSelection(-1); }
    Q_INVOKABLE void selectNextSuggestion() { moveSelection(1); }
    Q_INVOKABLE void askInterviewAnswer();
    // The home button: the suggestions and past chats, also over a running interview.
    Q_INVOKABLE void showHome();
    // Sends the active conversation's last question again, in place of what its failed turn left.
    Q_INVOKABLE void retryLastQuestion();

Q_SIGNALS:
    void modelChanged();
    void changed();
    void showChatHelpChanged();

private:
    void updateTick();
    void moveSelection(int step);
    // What the chat shows, to tell whether it changed while the transcript stood in for it.
    QString chatSignature() const;
    void noteChatChange();

    QPointer<PillModel> m_model;
    QMetaObject::Connection m_interviewConnection;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTimeUtc(); };
    BodyMode m_bodyMode = BodyMode::Chat;
    bool m_fieldFocused = false;
    bool m_windowActive = false;
    bool m_shown = false;
    bool m_showChatHelp = false;
    bool m_appeared = false;
    bool m_wasRunning = false;
    bool m_chatUnseen = false;
    QString m_seenChat;
    // An interview started since the home was last asked for: its view shows over the home.
    bool m_interviewOverHome = false;
    QTimer m_tick;
    QTimer m_helpDelay;
};
