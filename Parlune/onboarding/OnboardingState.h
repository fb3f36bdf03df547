#pragma once

#include "onboarding/PermissionSources.h"
#include "platform/DesktopSession.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <optional>

// The model of the first-run flow shared by every view of the onboarding window: the step on
// screen, the feature the keyboard step shows, the demo answer typed so far, and three permission
// flags kept fresh by a 1.5 s poll until onboarding is completed.
class OnboardingState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int step READ stepValue NOTIFY stepChanged)
    Q_PROPERTY(int featureIndex READ featureIndex NOTIFY featureIndexChanged)
    Q_PROPERTY(QString instantAnswerText READ instantAnswerText NOTIFY instantAnswerTextChanged)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY permissionsChanged)
    // The desktop has a settings application that "Open Settings" can open.
    Q_PROPERTY(bool canOpenSettings READ canOpenSettings CONSTANT)
    Q_PROPERTY(bool microphoneGranted READ microphoneGranted NOTIFY permissionsChanged)
    Q_PROPERTY(bool speechGranted READ speechGranted NOTIFY permissionsChanged)
    // The roads this session takes besides the accessibility bus, for the permissions step:
    // [{name, granted, id, canAsk, line}] for the keys, the paste key and, where it needs a grant,
    // the screen; `canAsk` where the desktop asks in a dialog of its own, which `line` describes.
    Q_PROPERTY(QVariantList sessionRoads READ sessionRoads NOTIFY permissionsChanged)
    // What the shell draws for the current step.
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY stepTitleChanged)
    // Someone is signed in: the last step says the user is all set only then.
    Q_PROPERTY(bool signedIn READ signedIn WRITE setSignedIn NOTIFY stepTitleChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY stepChanged)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(bool backVisible READ backVisible NOTIFY stepChanged)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY primaryLabelChanged)
    // The keyboard step's feature (the first one for an index outside 0 to 3).
    Q_PROPERTY(int feature READ featureValue NOTIFY featureIndexChanged)
    Q_PROPERTY(QStringList highlightedKeyIds READ highlightedKeyIdList NOTIFY featureIndexChanged)
    Q_PROPERTY(QString featureCounter READ featureCounter NOTIFY featureIndexChanged)
    Q_PROPERTY(QString featureTitleLead READ featureTitleLead NOTIFY featureTextChanged)
    Q_PROPERTY(QString featureTitleAccent READ featureTitleAccent NOTIFY featureTextChanged)
    Q_PROPERTY(QString featureBindingCaption READ featureBindingCaption NOTIFY featureIndexChanged)
    Q_PROPERTY(QString featureDescription READ featureDescription NOTIFY featureTextChanged)
    // On a desktop whose keys do not reach Parlune by themselves, the key bindings to add once.
    Q_PROPERTY(QString desktopBindingAdvice READ desktopBindingAdvice NOTIFY desktopBindingAdviceChanged)
    // How to reach Parlune on a desktop without a tray; empty where its icon shows.
    // Read again as each step comes, so it names the activation key picked on the keys step.
    Q_PROPERTY(QString reachWithoutTray READ reachWithoutTray NOTIFY stepChanged)
    // The welcome step's footer: the version and the window system of this session.
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString demoQuestion READ demoQuestionText CONSTANT)
    // The voice step's line on the on-device speech model: where it is and what dictation uses
    // until it is in, or why its download failed. Read again at every permission check.
    Q_PROPERTY(QString speechModelNote READ speechModelNote NOTIFY speechModelNoteChanged)
    // The done step's line about the dashboard: its key, or the rest at the top where no key reaches it.
    Q_PROPERTY(QString dashboardHint READ dashboardHint NOTIFY featureTextChanged)
    // The accessibility step's footnote, as Settings words it: what answers miss while the bus is
    // off, and how this desktop turns it on only where the step's Allow cannot.
    Q_PROPERTY(QString accessibilityHowTo READ accessibilityHowTo CONSTANT)

public:
    enum class Step { Welcome = 0, Accessibility = 1, Voice = 2, Keyboard = 3, Done = 4 };
    Q_ENUM(Step)
    enum class FeaturePick { Chat = 0, Dictation = 1, Notch = 2, InstantAnswer = 3 };
    Q_ENUM(FeaturePick)

    static inline const QString completedKey = QStringLiteral("Parlune.hasCompletedOnboarding");
    static inline const QString legacyCompletedKey = QStringLiteral("Brenvoll.hasCompletedOnboarding");
    static constexpr double pollIntervalMs = 1500;
    static constexpr double typingStepMs = 22;
    static inline const QString demoQuestion = QStringLiteral("What year did the Panama Canal open?");
    static inline const QString demoAnswer =
        QStringLiteral("It opened to ships in 1914 — a shortcut between the Atlantic and the Pacific.");

    static QList<Step> allSteps();
    static std::optional<Step> stepFromRaw(int raw);
    static std::optional<FeaturePick> featureFromRaw(int raw);
    static QSet<QString> highlightedKeyIds(FeaturePick feature);
    static QString title(Step step, bool signedIn = true);
    // Either completion flag reads true.
    static bool hasCompletedOnboarding();
    // For the model the dictation loads (PARLUNE_WHISPER_MODEL or the default one).
    QString speechModelNote() const { return m_speechModelNote; }
    // The note as things stand now: the model on this computer, its download under way, or failed.
    static QString currentSpeechModelNote();
    QString accessibilityHowTo() const;
    QString dashboardHint() const;

    // Reads the permissions once and, unless onboarding is completed, starts the poll.
    explicit OnboardingState(PermissionSources sources = PermissionSources::shared(),
                             Scheduler &scheduler = Scheduler::real(), QObject *parent = nullptr);
    ~OnboardingState() override;

    Step step() const { return m_step; }
    int stepValue() const { return int(m_step); }
    int featureIndex() const { return m_featureIndex; }
    FeaturePick feature() const;
    int featureValue() const { return int(feature()); }
    QStringList highlightedKeyIdList() const;
    QString featureCounter() const;
    QString featureTitleLead() const;
    QString featureTitleAccent() const;
    QString featureBindingCaption() const;
    // In this desktop's words.
    QString featureDescription() const;
    QString desktopBindingAdvice() const;
    static QString demoQuestionText() { return demoQuestion; }
    QString instantAnswerText() const { return m_instantAnswerText; }
    void setInstantAnswerText(const QString &text);
    bool accessibilityGranted() const { return m_accessibilityGranted; }
    QVariantList sessionRoads() const { return m_sessionRoads; }
    bool microphoneGranted() const { return m_microphoneGranted; }
    bool speechGranted() const { return m_speechGranted; }
    bool isPolling() const { return m_pollTimer.has_value(); }

    QString stepTitle() const { return title(m_step, m_signedIn); }
    bool signedIn() const { return m_signedIn; }
    void setSignedIn(bool on);
    QString counterText() const;
    static int stepCount() { return 5; }
    bool backVisible() const;
    QString primaryLabel() const;

    Q_INVOKABLE void refreshPermissions();
    // Opens the desktop's own dialog for the road `id` ("keys", "pasteKeys", "screenRecording"),
    // over `from`, the window it was asked from.
    Q_INVOKABLE void askDesktop(const QString &id, QWindow *from = nullptr);
    Q_INVOKABLE void startPolling();
    Q_INVOKABLE void advance();
    Q_INVOKABLE void back();
    // Back to the welcome step and the first feature, for a replay of the first run.
    void restart();
    Q_INVOKABLE void advanceFeatureOrStep();
    Q_INVOKABLE void goBackFeatureOrStep();
    // The footer's Back and primary buttons.
    Q_INVOKABLE void backPressed();
    Q_INVOKABLE void primaryPressed();
    // The done step's primary action, before the window's finish action: records completion
    // and ends the poll.
    Q_INVOKABLE void complete();
    // Types the demo answer into instantAnswerText one character per 22 ms; instantAnswerPlayed
    // follows the last one. A new run, or stopInstantAnswer(), ends the one under way.
    Q_INVOKABLE void playInstantAnswer();
    Q_INVOKABLE void stopInstantAnswer();

    // The permission steps' "Allow" buttons.
    Q_INVOKABLE void requestAccessibility();
    Q_INVOKABLE void requestVoice();
    // The accessibility step's "Open Settings".
    Q_INVOKABLE void openAccessibilitySettings();
    bool canOpenSettings() const { return m_sources.canOpenPanels(); }
    QString reachWithoutTray() const { return m_sources.hasTray() ? QString() : reachWithoutTrayText(); }
    static QString reachWithoutTrayText();
    QString versionLine() const { return versionLineFor(DesktopSession::current()); }
    static QString versionLineFor(DesktopSession::Kind session);

Q_SIGNALS:
    void stepChanged();
    void stepTitleChanged();
    void featureIndexChanged();
    // The feature's title and description: another feature, or the desktop bound other keys.
    void featureTextChanged();
    void instantAnswerTextChanged();
    void permissionsChanged();
    void speechModelNoteChanged();
    void primaryLabelChanged();
    void instantAnswerPlayed();
    // The done step's primary button: the window controller finishes.
    void finishRequested();
    // The desktop answered about its keys (a dialog confirmed or declined, another key bound).
    void desktopBindingAdviceChanged();

private:
    QString featureDescriptionAsWritten() const;
    void setStep(Step step);
    void setFeatureIndex(int index);
    void typeNext(quint64 run, int position);

    PermissionSources m_sources;
    bool m_signedIn = false;
    Scheduler &m_scheduler;
    Step m_step = Step::Welcome;
    int m_featureIndex = 0;
    QString m_instantAnswerText;
    bool m_accessibilityGranted = false;
    QVariantList m_sessionRoads;
    QString m_speechModelNote;
    bool m_microphoneGranted = false;
    bool m_speechGranted = false;
    std::optional<Scheduler::Id> m_pollTimer;
    std::optional<Scheduler::Id> m_typingStep;
    quint64 m_typingRun = 0;
};
