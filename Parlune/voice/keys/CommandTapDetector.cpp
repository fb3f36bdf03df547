/*
 * Passes each event of the key source to the recognizer and runs the callback when that reports a
 * finished tap. The subscription lasts from install() to uninstall() or destruction.
 */
#include "voice/keys/CommandTapDetector.h"

#include "platform/KeyEventSource.h"
#include "platform/Log.h"

#include <cmath>

PARLUNE_LOGGING_CATEGORY(lcCommandTapDetector, "CommandTapDetector")

CommandTapDetector::CommandTapDetector(KeyEventSource *source, double tapWindowSeconds, QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_recognizer(qint64(std::lround(tapWindowSeconds * 1000.0)))
{
}

CommandTapDetector::~CommandTapDetector()
{
    uninstall();
}

void CommandTapDetector::install(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    if (!m_source || (!m_source->isConnected() && !m_source->reconnect())) {
        Log::line(lcCommandTapDetector(), QStringLiteral("CommandTapDetector: ")
                                              + (m_source ? m_source->readerName() : QStringLiteral("the key reader"))
                                              + QStringLiteral(" did not start (no connection to the display)"));
        return;
    }
    // This overwrites m_tap, so an earlier connection has to be gone by now; otherwise it would
    // stay live and each event would reach the recognizer twice.
    m_tap = connect(m_source, &KeyEventSource::keyEvent, this, [this](const KeyEvent &event) {
        if (m_recognizer.handle(event) && m_onTap) {
            // The copy keeps the function alive if the callback calls install() and so replaces
            // m_onTap.
            const std::function<void()> callback = m_onTap;
            callback();
        }
    });
}

void CommandTapDetector::uninstall()
{
    if (m_tap)
        disconnect(m_tap);
    m_tap = {};
}
