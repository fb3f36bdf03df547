#include "pill-ui/kit/CarriedKeyFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {
// Longer than a repeating key's interval: a second pair comes well within it.
constexpr int kSettleMs = 300;
} // namespace

CarriedKeyFilter::CarriedKeyFilter(QObject *parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (m_keys.flush())
            deliverKept();
    });
}

CarriedKeyFilter::~CarriedKeyFilter() = default;

bool CarriedKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (m_delivering)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // A press kept back was typed here all the same.
        if (m_keys.flush())
            deliverKept();
        m_kept.reset();
        m_keys.reset();
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<const QKeyEvent *>(event);
        const CarriedKeys::Verdict verdict = m_keys.accept(key->nativeScanCode(), event->type() == QEvent::KeyPress,
                                                           std::uint32_t(key->timestamp()), key->isAutoRepeat());
        if (m_keys.takeTyped())
            deliverKept();
        if (verdict == CarriedKeys::Verdict::Wait) {
            m_kept.reset(key->clone());
            m_keptFor = watched;
            m_settle.start();
        } else if (!m_keys.isWaiting()) {
            // The press kept back was a repeat.
            m_settle.stop();
            m_kept.reset();
        }
        return verdict != CarriedKeys::Verdict::Pass;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CarriedKeyFilter::deliverKept()
{
    const std::unique_ptr<QKeyEvent> kept = std::move(m_kept);
    m_settle.stop();
    if (!kept || !m_keptFor)
        return;
    m_delivering = true;
    QCoreApplication::sendEvent(m_keptFor, kept.get());
    m_delivering = false;
}
