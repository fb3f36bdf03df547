#pragma once

#include <QObject>

#include <functional>

class QQuickView;

// Owner of the first-run window.
class OnboardingWindowController : public QObject
{
    Q_OBJECT

public:
    static inline const QString completedKey = QStringLiteral("Parlune.hasCompletedOnboarding");
    static inline const QString legacyCompletedKey = QStringLiteral("Brenvoll.hasCompletedOnboarding");

    explicit OnboardingWindowController(QObject *parent = nullptr);
    ~OnboardingWindowController() override;

    // Onboarding counts as done under either flag.
    static bool hasCompletedOnboarding();

    // Shows the window unless onboarding is done; `onFinish` runs when the user finishes.
    void showIfNeeded(std::function<void()> onFinish);
    bool isShown() const;

    // The final step's button: records completion, closes the window, runs the finish action.
    Q_INVOKABLE void finish();

private:
    QQuickView *m_window = nullptr;
    std::function<void()> m_onFinish;
};
