#include "onboarding/OnboardingWindowController.h"

#include "platform/UserDefaults.h"

#include <QQuickView>

OnboardingWindowController::OnboardingWindowController(QObject *parent)
    : QObject(parent)
{
}

OnboardingWindowController::~OnboardingWindowController()
{
    delete m_window;
}

bool OnboardingWindowController::hasCompletedOnboarding()
{
    const UserDefaults &defaults = UserDefaults::standard();
    return defaults.boolValue(completedKey) || defaults.boolValue(legacyCompletedKey);
}

void OnboardingWindowController::showIfNeeded(std::function<void()> onFinish)
{
    if (hasCompletedOnboarding())
        return;
    m_onFinish = std::move(onFinish);
    if (!m_window) {
        m_window = new QQuickView;
        m_window->setTitle(QStringLiteral("Welcome to Parlune"));
        m_window->setResizeMode(QQuickView::SizeRootObjectToView);
        m_window->setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(this)}});
        m_window->setSource(QUrl(QStringLiteral("qrc:/Parlune/Ui/onboarding/OnboardingView.qml")));
        m_window->resize(560, 380);
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

bool OnboardingWindowController::isShown() const
{
    return m_window && m_window->isVisible();
}

void OnboardingWindowController::finish()
{
    UserDefaults::standard().setValue(completedKey, true);
    if (m_window)
        m_window->hide();
    if (auto onFinish = std::exchange(m_onFinish, nullptr))
        onFinish();
}
