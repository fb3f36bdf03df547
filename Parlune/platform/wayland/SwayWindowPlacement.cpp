#include "platform/wayland/SwayWindowPlacement.h"

#include "platform/PanelWindowSystem.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

SwayWindowPlacement::SwayWindowPlacement(const QString &socket, QObject *parent)
    : QObject(parent)
    , m_commands(socket)
{
    qApp->installEventFilter(this);
    m_keysWatch.setInterval(40);
    connect(&m_keysWatch, &QTimer::timeout, this, &SwayWindowPlacement::giveKeysBackOnceTaken);
}

SwayWindowPlacement::~SwayWindowPlacement()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

namespace {
// sway's criteria naming one X window.
QByteArray forWindow(quint64 window)
{
    return QByteArrayLiteral("[id=") + QByteArray::number(window) + ']';
}
} // namespace

QByteArray SwayWindowPlacement::moveCommand(quint64 window, QPoint topLeft)
{
    return forWindow(window) + QStringLiteral(" move absolute position %1 %2").arg(topLeft.x()).arg(topLeft.y()).toUtf8();
}

QByteArray SwayWindowPlacement::noFocusCommand(quint64 window)
{
    return QByteArrayLiteral("no_focus ") + forWindow(window);
}

bool SwayWindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (auto *window = qobject_cast<QWindow *>(watched))
            keepKeysWhereTheyAre(window);
        break;
    case QEvent::Hide:
        if (watched == m_mappingWithoutKeys)
            stopKeepingKeys();
        break;
    case QEvent::Expose:
        if (watched == m_focusOnceMapped && m_focusOnceMapped->isExposed())
            focusOnceMapped(0);
        Q_FALLTHROUGH();
    case QEvent::Move:
    case QEvent::Resize:
        if (auto *window = qobject_cast<QWindow *>(watched))
            place(window);
        break;
    default:
        break;
    }
    return false;
}

void SwayWindowPlacement::place(QWindow *window)
{
    const QVariant intended = window->property(PanelWindowSystem::intendedPositionProperty);
    if (!intended.isValid() || !window->isExposed() || window->position() == intended.toPoint())
        return;
    m_commands.send(moveCommand(window->winId(), intended.toPoint()));
}

void SwayWindowPlacement::keepKeysWhereTheyAre(QWindow *window)
{
    // The show event comes before the window is mapped: the rule and the mark are with sway
    // before the map reaches it.
    if (!window->property("_q_showWithoutActivating").toBool()) {
        // sway's rule stays with the window: shown to take the keys, it is given them itself.
        if (m_noFocus.contains(window->winId()))
            m_focusOnceMapped = window;
        return;
    }
    if (m_focusOnceMapped == window)
        m_focusOnceMapped = nullptr;
    if (!m_noFocus.contains(window->winId())) {
        m_commands.send(noFocusCommand(window->winId()));
        m_noFocus.insert(window->winId());
    }
    if (m_mappingWithoutKeys)
        stopKeepingKeys();
    m_mappingWithoutKeys = window;
    m_keysChecks = 0;
    m_checking = false;
    const quint64 watch = ++m_watch;
    m_commands.ask(QByteArrayLiteral("mark --add ") + keysMark, [this, watch](bool marked) {
        if (watch != m_watch)
            return;
        if (marked)
            m_keysWatch.start();
        else
            stopKeepingKeys();
    });
}

void SwayWindowPlacement::focusOnceMapped(int tries)
{
    // sway maps the window once its first picture arrives, after Qt saw it exposed; until then
    // the command finds no window.
    constexpr int lastTry = 50; // two seconds
    if (!m_focusOnceMapped || !m_focusOnceMapped->isVisible() || tries > lastTry) {
        m_focusOnceMapped = nullptr;
        return;
    }
    const QByteArray command = forWindow(m_focusOnceMapped->winId()) + QByteArrayLiteral(" focus");
    m_commands.ask(command, [this, window = m_focusOnceMapped, tries](bool focused) {
        if (window != m_focusOnceMapped)
            return;
        if (focused)
            m_focusOnceMapped = nullptr;
        else
            QTimer::singleShot(40, this, [this, window, tries] {
                if (window == m_focusOnceMapped)
                    focusOnceMapped(tries + 1);
            });
    });
}

void SwayWindowPlacement::giveKeysBackOnceTaken()
{
    constexpr int lastCheck = 50; // two seconds
    if (++m_keysChecks > lastCheck) {
        stopKeepingKeys();
        return;
    }
    // One question at a time; a late answer lets the ticks go by meanwhile.
    if (m_checking)
        return;
    m_checking = true;
    const QByteArray ours = QByteArrayLiteral("[id=") + QByteArray::number(m_mappingWithoutKeys->winId()) + QByteArrayLiteral(" con_id=__focused__] ");
    m_commands.ask(ours + QByteArrayLiteral("nop"), [this, watch = m_watch](bool oursHasTheKeys) {
        if (watch != m_watch)
            return;
        m_checking = false;
        if (oursHasTheKeys) {
            m_commands.send(QByteArrayLiteral("[con_mark=\"") + keysMark + QByteArrayLiteral("\"] focus"));
            stopKeepingKeys();
        }
    });
}

void SwayWindowPlacement::stopKeepingKeys()
{
    ++m_watch;
    m_keysWatch.stop();
    m_checking = false;
    m_mappingWithoutKeys = nullptr;
    m_commands.send(QByteArrayLiteral("unmark ") + keysMark);
}
