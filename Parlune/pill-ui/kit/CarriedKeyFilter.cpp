#include "pill-ui/kit/CarriedKeyFilter.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QKeyEvent>

PARLUNE_LOGGING_CATEGORY(lcCarriedKeyFilter, "CarriedKeyFilter")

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
        m_dropped = 0;
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<const QKeyEvent *>(event);
        const bool press = event->type() == QEvent::KeyPress;
        const bool keptBack = m_keys.isWaiting();
        const CarriedKeys::Verdict verdict
            = m_keys.accept(key->nativeScanCode(), press, std::uint32_t(key->timestamp()), key->isAutoRepeat());
        if (m_keys.takeTyped()) {
            if (!keptBack) {
                // Only its release came through: the press is made from it.
                m_kept = std::make_unique<QKeyEvent>(QEvent::KeyPress, key->key(), key->modifiers(), key->nativeScanCode(),
                                                     key->nativeVirtualKey(), key->nativeModifiers(), key->text());
                m_keptFor = watched;
            }
            deliverKept();
        }
        // Which key, never: it may be a password's.
        if (verdict == CarriedKeys::Verdict::Wait) {
            // A release kept back stands for the press the server did not let through.
            m_kept.reset(press ? key->clone()
                               : new QKeyEvent(QEvent::KeyPress, key->key(), key->modifiers(), key->nativeScanCode(),
                                               key->nativeVirtualKey(), key->nativeModifiers(), key->text()));
            m_keptFor = watched;
            m_settle.start();
            Log::line(lcCarriedKeyFilter(), QStringLiteral("Brenvoll CarriedKeyFilter: a press that repeats a key not pressed here is "
                                                           "kept back until the next key"));
        } else if (!m_keys.isWaiting()) {
            // The press kept back was a repeat.
            m_settle.stop();
            if (m_kept)
                Log::line(lcCarriedKeyFilter(), QStringLiteral("Brenvoll CarriedKeyFilter: the press kept back repeats; dropped"));
            m_kept.reset();
        }
        if (press && verdict == CarriedKeys::Verdict::Drop && m_dropped++ == 0)
            Log::line(lcCarriedKeyFilter(), QStringLiteral("Brenvoll CarriedKeyFilter: a key held from before repeats; its presses "
                                                           "are dropped"));
        if (press && verdict == CarriedKeys::Verdict::Pass)
            m_dropped = 0;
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
    Log::line(lcCarriedKeyFilter(), QStringLiteral("Brenvoll CarriedKeyFilter: the press kept back was typed"));
    m_delivering = true;
    QCoreApplication::sendEvent(m_keptFor, kept.get());
    m_delivering = false;
}
