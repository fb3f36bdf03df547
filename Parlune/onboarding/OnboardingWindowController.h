#pragma once

#include "onboarding/OnboardingState.h"
#include "onboarding/PermissionSources.h"
#include "platform/Scheduler.h"

#include <QList>
#include <QObject>
#include <QRect>

#include <functional>

class InstantAnswerDemoModel;
class QQuickView;
class SignInFormModel;

// Owner of the first-run window: shows it at launch unless onboarding is done, or always for a
// replay, and hides it when the user finishes. The window is kept once built; shown again after
// it was finished or closed, it starts over at the first step.
class OnboardingWindowController : public QObject
{
    Q_OBJECT

public:
    static inline const QString completedKey = OnboardingState::completedKey;
    static inline const QString legacyCompletedKey = OnboardingState::legacyCompletedKey;
    static constexpr int windowWidth = 820;
    static constexpr int windowHeight = 640;

    // Creates the state, which reads the permissions and starts its poll unless onboarding is done.
    explicit OnboardingWindowController(PermissionSources sources = PermissionSources::shared(),
                                        Scheduler &scheduler = Scheduler::real(), QObject *parent = nullptr);
    ~OnboardingWindowController() override;

    // Onboarding counts as done under either flag.
    static bool hasCompletedOnboarding();

    // Shows the window unless onboarding is done (then the handler is neither kept nor called).
    void showIfNeeded(std::function<void()> onFinish);
    // Shows the window whatever the flags say, at the first step unless it is on screen already;
    // `onFinish` replaces an earlier handler, which is dropped without being called.
    void showAlways(std::function<void()> onFinish);
    // Hides the window and calls the current handler once.
    void dismiss();
    // The done step's primary action: records completion, ends the poll, then dismisses.
    Q_INVOKABLE void finish();

    bool isShown() const;
    // Shown, and it has the keyboard focus.
    bool hasKeys() const;
    // Raises the shown window and asks for the keys (Parlune launched again during the first run).
    void bringToFront();
    // The footer's shown buttons (Back, the step's primary) in screen coordinates while the window
    // shows: what a pill opened during the tour must leave in reach.
    QList<QRect> footerButtons() const;
    OnboardingState &state() const { return *m_state; }
    InstantAnswerDemoModel &demo() const { return *m_demo; }
    QQuickView *window() const { return m_window; }

Q_SIGNALS:
    // The footer's buttons may stand elsewhere on the screen: the window showed or moved, or
    // another step came (with or without Back).
    void footerButtonsMoved();

private:
    void watchFooter();

    OnboardingState *m_state;
    InstantAnswerDemoModel *m_demo;
    SignInFormModel *m_signIn;
    QQuickView *m_window = nullptr;
    std::function<void()> m_onFinish;
};
