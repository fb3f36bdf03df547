/*
 * Names a window to the desktop's portal and keeps an always-on-top window out of the way of
 * dialogs. The StepAside guards of one window share a count in its dynamic property: the first
 * clears the on-top hint, and the last to end restores it.
 */
#include "platform/DesktopDialogParent.h"

#include <QGuiApplication>

#include <utility>

namespace {
// How many dialogs a window stepped aside for: it comes back after the last.
const char *const kAsideFor = DesktopDialogParent::steppedAsideProperty;
} // namespace

DesktopDialogParent::DesktopDialogParent(QWindow *window)
    : m_window(window)
{
}

bool DesktopDialogParent::isSteppedAside(const QWindow *window)
{
    return window && window->property(kAsideFor).isValid();
}

QString DesktopDialogParent::portalHandle() const
{
    // Only an X window has an id another program can name; Parlune's windows are X windows on
    // Xwayland too.
    if (!m_window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return QStringLiteral("x11:") + QString::number(quint64(m_window->winId()), 16);
}

DesktopDialogParent::StepAside::StepAside(QWindow *window)
{
    if (!window)
        return;
    const int asideFor = window->property(kAsideFor).toInt();
    // With a count above zero an earlier guard has already cleared the hint, so the hint decides
    // only for the first. Returning before m_window is set leaves this guard nothing to undo.
    if (asideFor == 0 && !window->flags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    m_window = window;
    m_window->setProperty(kAsideFor, asideFor + 1);
    if (asideFor > 0)
        return;
    m_window->setFlag(Qt::WindowStaysOnTopHint, false);
    if (m_window->isVisible())
        m_window->lower();
}

DesktopDialogParent::StepAside::~StepAside()
{
    comeBack();
}

DesktopDialogParent::StepAside::StepAside(StepAside &&other) noexcept
    : m_window(std::exchange(other.m_window, nullptr))
{
}

DesktopDialogParent::StepAside &DesktopDialogParent::StepAside::operator=(StepAside &&other) noexcept
{
    if (this != &other) {
        // The window held so far is released first; the other guard's count moves over unchanged.
        comeBack();
        m_window = std::exchange(other.m_window, nullptr);
    }
    return *this;
}

void DesktopDialogParent::StepAside::comeBack()
{
    if (!m_window)
        return;
    QPointer<QWindow> window = std::exchange(m_window, nullptr);
    const int asideFor = window->property(kAsideFor).toInt() - 1;
    // An invalid QVariant removes the property, which is what isSteppedAside() tests; a stored 0
    // would still read as stepped aside.
    window->setProperty(kAsideFor, asideFor > 0 ? QVariant(asideFor) : QVariant());
    if (asideFor > 0)
        return;
    window->setFlag(Qt::WindowStaysOnTopHint, true);
    if (window->isVisible())
        window->raise();
}
