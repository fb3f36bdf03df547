/*
 * Passes key events from the source to a recogniser and turns each change it reports into a
 * callback. install connects handleEvent to the source's signal; m_tap holds that connection and
 * also tells whether the monitor is installed. Callbacks are queued on the event loop, so they do
 * not run inside the delivery of the key event.
 */
#include "voice/keys/PushToTalkMonitor.h"

#include "platform/KeyEventSource.h"
#include "platform/Log.h"

#include <QTimer>

PARLUNE_LOGGING_CATEGORY(lcPushToTalkMonitor, "PushToTalkMonitor")

PushToTalkMonitor::PushToTalkMonitor(KeyEventSource *source, quint64 requiredFlags, QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_recognizer(requiredFlags)
{
}

PushToTalkMonitor::~PushToTalkMonitor()
{
    uninstall();
}

void PushToTalkMonitor::install()
{
    if (m_tap)
        return;
    // reconnect is tried only on a source that exists and is not connected. On failure m_tap stays
    // empty, so a later install tries again.
    if (!m_source || (!m_source->isConnected() && !m_source->reconnect())) {
        const QString reader = m_source ? m_source->readerName() : QStringLiteral("the key reader");
        Log::line(lcPushToTalkMonitor(), QStringLiteral("Brenvoll PTT: ") + reader
                                             + QStringLiteral(" did not start — no connection to the display"));
        Log::warning(lcPushToTalkMonitor(), reader + QStringLiteral(" did not start — push-to-talk hears no keys"));
        return;
    }
    m_tap = connect(m_source, &KeyEventSource::keyEvent, this, &PushToTalkMonitor::handleEvent);
    const QString required = PushToTalkRecognizer::describe(m_recognizer.requiredFlags());
    const QString reader = m_source->readerName();
    Log::line(lcPushToTalkMonitor(), QStringLiteral("Brenvoll PTT: listening through ") + reader + QStringLiteral(" (required=")
                                         + required + QStringLiteral(")"));
    Log::line(lcPushToTalkMonitor(), QStringLiteral("PTT listening through ") + reader + QStringLiteral(" required=") + required);
}

void PushToTalkMonitor::uninstall()
{
    // The recogniser starts from released at the next install. A callback queued before this still
    // runs, because it hangs on the monitor and not on the connection.
    m_recognizer.reset();
    if (m_tap)
        disconnect(m_tap);
    m_tap = {};
}

void PushToTalkMonitor::handleEvent(const KeyEvent &event)
{
    const PushToTalkRecognizer::Step step = m_recognizer.handle(event);
    if (step.change == PushToTalkRecognizer::Change::None)
        return;
    Log::line(lcPushToTalkMonitor(), step.log);
    // The callback is the one set at the time of the change.
    std::function<void()> callback = step.change == PushToTalkRecognizer::Change::Press     ? onPress
                                     : step.change == PushToTalkRecognizer::Change::Release ? onRelease
                                                                                            : onShortcut;
    // With this as context, a call still queued when the monitor is destroyed is dropped.
    QTimer::singleShot(0, this, [callback = std::move(callback)] {
        if (callback)
            callback();
    });
}
