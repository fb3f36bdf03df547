#include "pill-ui/PillTypeAhead.h"

#include "pill-ui/PillWindowController.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>

namespace {
// The field can take the keys: the window is active and a text item has the focus.
bool readyForKeys(QQuickWindow *window)
{
    if (!window || !window->isVisible() || !window->isActive())
        return false;
    QQuickItem *focus = window->activeFocusItem();
    return focus && (focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit"));
}
} // namespace

PillTypeAhead::PillTypeAhead(KeyboardHold *hold, PillWindowController *pill, QObject *parent)
    : QObject(parent)
    , m_hold(hold)
    , m_window(pill ? pill->panel() : nullptr)
{
    if (!m_hold || !m_window)
        return;
    // While the pill is hidden its key opens it: the keys typed right after the key are the pill's.
    m_hold->holdOnHotKey(!m_window->isVisible());
    connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (m_hold)
            m_hold->holdOnHotKey(!visible);
    });
}

PillTypeAhead::~PillTypeAhead()
{
    stop();
}

void PillTypeAhead::begin()
{
    if (!m_hold || !m_window || !m_watch.isEmpty() || !m_hold->begin())
        return;
    const auto check = [this] { handOverWhenReady(false); };
    m_watch << connect(m_window, &QWindow::activeChanged, this, check)
            // Held to the end: the pill has the keys but no text field shows, so the window takes
            // them. A pill not in front by then did not take them: they are dropped, never typed
            // into it later, when the user may have typed on for another window.
            << connect(m_hold, &KeyboardHold::expired, this, [this] {
                   handOverWhenReady(true);
                   stop();
               })
            << connect(m_window, &QQuickWindow::activeFocusItemChanged, this, check)
            << connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
                   if (!visible)
                       stop();
               });
}

void PillTypeAhead::handOverWhenReady(bool windowWillDo)
{
    if (!readyForKeys(m_window) && !(windowWillDo && m_window && m_window->isVisible() && m_window->isActive()))
        return;
    const QList<KeyboardHold::Press> presses = m_hold ? m_hold->end() : QList<KeyboardHold::Press>();
    stop();
    for (const KeyboardHold::Press &press : presses) {
        QKeyEvent down(QEvent::KeyPress, press.key, press.modifiers, press.text);
        QCoreApplication::sendEvent(m_window, &down);
        QKeyEvent up(QEvent::KeyRelease, press.key, press.modifiers, press.text);
        QCoreApplication::sendEvent(m_window, &up);
    }
}

void PillTypeAhead::notOpening()
{
    // A press the hold began by itself, for a key that did not open the pill after all.
    if (m_watch.isEmpty() && m_hold && m_hold->isHolding())
        m_hold->end();
}

void PillTypeAhead::stop()
{
    const bool watching = !m_watch.isEmpty();
    for (const QMetaObject::Connection &connection : std::as_const(m_watch))
        disconnect(connection);
    m_watch.clear();
    // Also after the hold ran out: what it kept is dropped.
    if (m_hold && (watching || m_hold->isHolding()))
        m_hold->end();
}
