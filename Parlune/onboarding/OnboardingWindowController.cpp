/*
 * Builds the first-run window on its first showing and reuses it for later ones, while the state,
 * the demo and the sign-in form live as long as the controller. A showing stores the finish
 * handler and refreshes the permissions, then either raises the existing window or loads the QML
 * view with those models as initial properties. finish() records completion and goes on to
 * dismiss(), which hides the window and calls the stored handler. A change of position, visibility
 * or step leads to footerButtonsMoved, after which footerButtons() gives the new rectangles.
 */
#include "onboarding/OnboardingWindowController.h"

#include "app/account/AuthSession.h"
#include "app/account/SignInFormModel.h"
#include "pill-ui/SceneGraphBackend.h"
#include "pill-ui/kit/HeldKeyFilter.h"
#include "onboarding/InstantAnswerDemoModel.h"
#include "onboarding/OnboardingState.h"
#include "pill-ui/UiModule.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTimer>

OnboardingWindowController::OnboardingWindowController(PermissionSources sources, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_state(new OnboardingState(std::move(sources), scheduler, this))
    , m_demo(new InstantAnswerDemoModel(m_state, this))
    , m_signIn(new SignInFormModel(this))
{
    // Leads to dismiss(), which records nothing itself; finish() is the path that calls complete()
    // first.
    connect(m_state, &OnboardingState::finishRequested, this, [this] { dismiss(); });
}

OnboardingWindowController::~OnboardingWindowController()
{
    // The view has no parent to free it, and it goes before the child objects its QML still refers
    // to.
    delete m_window;
}

bool OnboardingWindowController::hasCompletedOnboarding()
{
    return OnboardingState::hasCompletedOnboarding();
}

void OnboardingWindowController::showIfNeeded(std::function<void()> onFinish)
{
    if (hasCompletedOnboarding())
        return;
    showAlways(std::move(onFinish));
}

void OnboardingWindowController::showAlways(std::function<void()> onFinish)
{
    m_onFinish = std::move(onFinish);
    // After the first run the poll has stopped: a replay reads what is true now (the download the
    // launch started may have failed or finished since).
    m_state->refreshPermissions();
    if (m_window) {
        // Shown again after it was finished or closed: a replay, from the first step.
        if (!m_window->isVisible())
            m_state->restart();
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
        return;
    }
    m_window = new QQuickView;
    SceneGraphBackend::releaseWhenHidden(m_window);
    // installEventFilter() takes no ownership, so the filter gets the window as its parent and is
    // freed with it.
    m_window->installEventFilter(new HeldKeyFilter(m_window));
    UiModule::addTo(*m_window->engine());
    m_window->setTitle(QStringLiteral("Welcome to Parlune"));
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    // Fixed size: the window can be closed but neither resized nor minimised.
    m_window->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    const QSize size(windowWidth, windowHeight);
    m_window->setMinimumSize(size);
    m_window->setMaximumSize(size);
    m_window->resize(size);
    // Set before setSource(), which creates the root object with these values. The first three
    // objects stay owned by the controller.
    m_window->setInitialProperties({
        {QStringLiteral("onboarding"), QVariant::fromValue(m_state)},
        {QStringLiteral("demo"), QVariant::fromValue(m_demo)},
        {QStringLiteral("signIn"), QVariant::fromValue(m_signIn)},
        {QStringLiteral("auth"), QVariant::fromValue(&AuthSession::shared())},
    });
    m_window->setSource(QUrl(QStringLiteral("qrc:/Parlune/Ui/onboarding/OnboardingView.qml")));
    // Connected before show(), so the first visibleChanged is heard, and once per window, so no
    // connection doubles.
    watchFooter();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // A free area of 1920 by 1040 at the origin has its centre at (959, 519), which puts the
        // window's corner at (549, 199).
        const QRect area = screen->availableGeometry();
        m_window->setPosition(area.center() - QPoint(windowWidth / 2, windowHeight / 2));
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void OnboardingWindowController::watchFooter()
{
    // Told once the window has laid out the change, so the buttons are read where they now stand.
    const auto moved = [this] {
        QTimer::singleShot(0, this, [this] {
            if (isShown())
                Q_EMIT footerButtonsMoved();
        });
    };
    connect(m_window, &QWindow::visibleChanged, this, moved);
    connect(m_window, &QWindow::xChanged, this, moved);
    connect(m_window, &QWindow::yChanged, this, moved);
    connect(m_state, &OnboardingState::stepChanged, this, moved);
}

void OnboardingWindowController::dismiss()
{
    if (m_window)
        m_window->hide();
    // The done step's sign-in form goes with the window.
    m_signIn->dismiss();
    // Emptied before the call: a second dismiss() finds nothing to call, and a handler that shows
    // the window again can store a new one without losing it here.
    if (auto onFinish = std::exchange(m_onFinish, nullptr))
        onFinish();
}

void OnboardingWindowController::finish()
{
    m_state->complete();
    dismiss();
}

bool OnboardingWindowController::isShown() const
{
    return m_window && m_window->isVisible();
}

QList<QRect> OnboardingWindowController::footerButtons() const
{
    QList<QRect> buttons;
    if (!isShown() || !m_window->rootObject())
        return buttons;
    for (const char *name : {"backButton", "primaryButton"}) {
        const auto *button = m_window->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
        // Rounded outwards so no edge is cut off: a button from 10.4 to 90.6 is reported as 10 to
        // 91.
        if (button && button->isVisible())
            buttons.append(QRectF(button->mapToGlobal(QPointF(0, 0)), button->size()).toAlignedRect());
    }
    return buttons;
}

bool OnboardingWindowController::hasKeys() const
{
    return isShown() && m_window->isActive();
}

void OnboardingWindowController::bringToFront()
{
    if (!isShown())
        return;
    m_window->raise();
    m_window->requestActivate();
}
