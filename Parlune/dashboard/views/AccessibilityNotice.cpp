/*
 * Works out the notice on each read from the trust service's present state, so there is no stored
 * text to keep in step, and passes the user's consent on to that service.
 */
#include "dashboard/views/AccessibilityNotice.h"

#include "dashboard/DashboardServices.h"
#include "platform/AccessibilityAdvice.h"
#include "platform/AccessibilityTrust.h"

AccessibilityNotice::AccessibilityNotice(QObject *parent)
    : AccessibilityNotice(DashboardServices::shared().accessibility, parent)
{
}

AccessibilityNotice::AccessibilityNotice(AccessibilityTrust *trust, QObject *parent)
    : QObject(parent)
    , m_trust(trust)
{
    // The service may be null; then text() stays empty and allow() does nothing.
    if (m_trust)
        connect(m_trust, &AccessibilityTrust::trustChanged, this, &AccessibilityNotice::textChanged);
}

QString AccessibilityNotice::text() const
{
    // Without a trust service (a build without the accessibility bus) nothing can be turned on.
    if (!m_trust || m_trust->isTrusted())
        return {};
    return AccessibilityAdvice::whatIsLost();
}

void AccessibilityNotice::allow()
{
    if (m_trust)
        m_trust->requestAccess();
}
