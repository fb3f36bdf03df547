#include "pill-ui/PillTypeAhead.h"

#include "pill-ui/PillWindowController.h"
#include "pill-ui/kit/CarriedKeyFilter.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>

PARLUNE_LOGGING_CATEGORY(lcPillTypeAhead, "PillTypeAhead")

namespace {
// A text item has the focus within the window.
bool fieldFocused(QQuickWindow *window)
{
    QQuickItem *focus = window ? window->activeFocusItem() : nullptr;
    return focus && (focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit"));
}
} // namespace

PillTypeAhead::PillTypeAhead(KeyboardHold *hold, PillWindowController *pill, QObject *parent)
    : QObject(parent)
    , m_hold(hold)
    , m_window(pill ? pill->panel() : nullptr)
    , m_carriedKeys(pill ? pill->carriedKeys() : nullptr)
{
    if (pill) {
        connect(pill, &PillWindowController::focusArrived, this, [this] {
            m_activeUnknown = false;
            if (!m_watch.isEmpty())
                handOverWhenReady(false);
        });
    }
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (!m_watch.isEmpty())
            handOverWhenReady(true);
    });
    if (!m_hold || !m_window)
        return;
    // While the pill is hidden, or shown without the keys, its key brings it to the front: the
    // keys typed right after the key are the pill's.
    const auto follow = [this] {
        if (m_hold && m_window)
            m_hold->holdOnHotKey(!m_window->isVisible() || !m_window->isActive());
    };
    follow();
    connect(m_window, &QWindow::visibleChanged, this, follow);
    connect(m_window, &QWindow::activeChanged, this, follow);
}

PillTypeAhead::~PillTypeAhead()
{
    stop();
}

void PillTypeAhead::begin()
{
    if (!m_hold || !m_window || !m_watch.isEmpty() || !m_hold->begin())
        return;
    // A pill that went while it had the focus may still count itself active: the toolkit takes a
    // focus that leaves and comes back within a moment for none, and says nothing when it shows.
    m_activeUnknown = !m_window->isVisible() && m_window->isActive();
    const auto check = [this] { handOverWhenReady(false); };
    m_watch << connect(m_window, &QWindow::activeChanged, this,
                       [this] {
                           m_activeUnknown = false;
                           handOverWhenReady(false);
                       })
            // The hold gave the keyboard back (the pill had not shown for so long that the
            // application may hang): what it kept is still the pill's, for when it shows. A pill
            // in front by then with no text field takes the keys as its window.
            << connect(m_hold, &KeyboardHold::expired, this, [this] { handOverWhenReady(true); })
            << connect(m_window, &QQuickWindow::activeFocusItemChanged, this, check)
            << connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
                   if (!visible)
                       stop();
               });
}

void PillTypeAhead::handOverWhenReady(bool windowWillDo)
{
    const bool front = inFront();
    if (!front || (!fieldFocused(m_window) && !windowWillDo)) {
        // In front with no text field focused (its quick guide over the chat): once the view has
        // settled, the window takes the keys as a key typed then would reach it.
        if (front && !m_settle.isActive())
            m_settle.start();
        return;
    }
    m_settle.stop();
    const QList<KeyboardHold::Press> presses = m_hold ? m_hold->end() : QList<KeyboardHold::Press>();
    // A key the server still holds down from before lets only its release through when pressed
    // again: the window tells it from one carried into it by what the hold saw.
    if (m_carriedKeys && m_hold)
        m_carriedKeys->handedOn(m_hold->keysStillDown(), !presses.isEmpty());
    stop();
    // How many, never which: they may be a password's.
    if (!presses.isEmpty())
        Log::line(lcPillTypeAhead(), QStringLiteral("Brenvoll PillTypeAhead: %1 keys typed before the pill had the keys go to it").arg(presses.size()));
    for (const KeyboardHold::Press &press : presses) {
        // The text goes into the field, where the user sees it; what they had not seen yet is
        // never sent: they send it with a Return of their own once the pill is there.
        if (press.key == Qt::Key_Return || press.key == Qt::Key_Enter)
            continue;
        QKeyEvent down(QEvent::KeyPress, press.key, press.modifiers, press.text);
        QCoreApplication::sendEvent(m_window, &down);
        QKeyEvent up(QEvent::KeyRelease, press.key, press.modifiers, press.text);
        QCoreApplication::sendEvent(m_window, &up);
    }
}

bool PillTypeAhead::inFront() const
{
    return m_window && m_window->isVisible() && m_window->isActive() && !m_activeUnknown;
}

void PillTypeAhead::notOpening()
{
    // A press the hold began by itself, for a key that did not open the pill after all.
    if (m_watch.isEmpty() && m_hold && m_hold->isHolding())
        m_hold->end();
}

void PillTypeAhead::stop()
{
    m_settle.stop();
    const bool watching = !m_watch.isEmpty();
    for (const QMetaObject::Connection &connection : std::as_const(m_watch))
        disconnect(connection);
    m_watch.clear();
    // The pill hid first: what was held is dropped.
    if (m_hold && (watching || m_hold->isHolding()))
        m_hold->end();
}
