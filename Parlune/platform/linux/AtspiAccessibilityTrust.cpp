#include "platform/linux/AtspiAccessibilityTrust.h"

#include "platform/AccessibilityAdvice.h"

#include "platform/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

PARLUNE_LOGGING_CATEGORY(lcAccessibility, "AccessibilityTrust")

namespace {
const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIsEnabled = QStringLiteral("IsEnabled");
} // namespace

AtspiAccessibilityTrust::AtspiAccessibilityTrust(QDBusConnection bus, QObject *parent)
    : AccessibilityTrust(parent)
    , m_bus(std::move(bus))
{
    m_bus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(statusChanged(QString, QVariantMap, QStringList)));
    m_launcherWatcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_launcherWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        m_enabled.reset();
        Q_EMIT trustChanged();
    });
}

bool AtspiAccessibilityTrust::isTrusted() const
{
    if (m_enabled)
        return *m_enabled;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get << kStatus << kIsEnabled;
    const QDBusReply<QDBusVariant> reply = m_bus.call(get, QDBus::Block, 1000);
    const bool enabled = reply.isValid() && reply.value().variant().toBool();
    // A launcher that did not answer in time is asked again next time; a missing one is a "no"
    // until it appears on the bus.
    const QDBusError::ErrorType error = reply.error().type();
    if (error != QDBusError::NoReply && error != QDBusError::Timeout && error != QDBusError::TimedOut)
        m_enabled = enabled;
    return enabled;
}

void AtspiAccessibilityTrust::statusChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
{
    if (interface != kStatus)
        return;
    if (changed.contains(kIsEnabled))
        m_enabled = changed.value(kIsEnabled).toBool();
    else if (invalidated.contains(kIsEnabled))
        m_enabled.reset();
    else
        return;
    Q_EMIT trustChanged();
}

bool AtspiAccessibilityTrust::promptIfNeeded()
{
    if (isTrusted())
        return true;
    Log::line(lcAccessibility(), QStringLiteral("Brenvoll AccessibilityTrust: accessibility is off, so Parlune cannot read "
                                                "other windows' text. ")
                                     + AccessibilityAdvice::howToTurnOn(qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
    return false;
}

bool AtspiAccessibilityTrust::requestAccess()
{
    if (isTrusted())
        return true;
    // Not waited for: Allow is often pressed by a key, and a call blocking inside that key's
    // handling, while Qt's own accessibility bridge comes up with the bus, left the bridge
    // holding every later key of the window. The answer, or the bus's change, tells the rest.
    QDBusMessage set = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
    set << kStatus << kIsEnabled << QVariant::fromValue(QDBusVariant(true));
    auto *answer = new QDBusPendingCallWatcher(m_bus.asyncCall(set, 1000), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        m_enabled.reset();
        Q_EMIT trustChanged();
    });
    return false;
}
