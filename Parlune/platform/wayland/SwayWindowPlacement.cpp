#include "platform/wayland/SwayWindowPlacement.h"

#include "platform/PanelWindowSystem.h"
#include "platform/linux/X11ToolkitConnection.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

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
// sway's criteria naming one X window, for a command about it now (never for a rule: X gives the
// id to another program's window once ours is gone).
QByteArray forWindow(quint64 window)
{
    return QByteArrayLiteral("[id=") + QByteArray::number(window) + ']';
}

// Where the window's WM_CLASS as the toolkit set it is kept while the window carries ours.
constexpr const char *toolkitClassProperty = "_parlune_toolkit_wm_class";

// WM_CLASS: the instance and the class, each ended by a null.
QByteArray readWmClass(xcb_connection_t *connection, quint64 window)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, xcb_window_t(window), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    QByteArray value;
    if (reply && reply->format == 8)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

void writeWmClass(xcb_connection_t *connection, quint64 window, const QByteArray &value)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        quint32(value.size()), value.constData());
    xcb_flush(connection);
}

// Before the window maps, on the toolkit's connection so that sway reads it at the map: the
// instance that the rule names while `withoutKeys`, the toolkit's own otherwise.
void nameForTheRule(QWindow *window, bool withoutKeys)
{
    xcb_connection_t *connection = x11ToolkitConnection();
    if (!connection)
        return;
    QByteArray toolkitClass = window->property(toolkitClassProperty).toByteArray();
    if (!withoutKeys) {
        if (!toolkitClass.isEmpty())
            writeWmClass(connection, window->winId(), toolkitClass);
        return;
    }
    if (toolkitClass.isEmpty()) {
        toolkitClass = readWmClass(connection, window->winId());
        window->setProperty(toolkitClassProperty, toolkitClass);
    }
    // The class stays the toolkit's: it tells Parlune's windows from other programs'.
    const qsizetype instanceEnd = toolkitClass.indexOf('\0');
    const QByteArray className = instanceEnd < 0 ? QByteArray() : toolkitClass.mid(instanceEnd + 1);
    writeWmClass(connection, window->winId(), SwayWindowPlacement::withoutKeysInstance + QByteArray(1, '\0') + className);
}
} // namespace

QByteArray SwayWindowPlacement::moveCommand(quint64 window, QPoint topLeft)
{
    return forWindow(window) + QStringLiteral(" move absolute position %1 %2").arg(topLeft.x()).arg(topLeft.y()).toUtf8();
}

QByteArray SwayWindowPlacement::noFocusCommand()
{
    // sway keeps the rule until it ends, and keeps it once however often it is sent.
    return QByteArrayLiteral("no_focus [instance=\"^") + withoutKeysInstance + QByteArrayLiteral("$\"]");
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
    // The show event comes before the window is mapped: the window's name, the rule and the mark
    // are with sway before the map reaches it.
    const bool withoutKeys = window->property("_q_showWithoutActivating").toBool();
    nameForTheRule(window, withoutKeys);
    if (!withoutKeys)
        return;
    if (!m_noFocusSent) {
        m_commands.send(noFocusCommand());
        m_noFocusSent = true;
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
