/*
 * Decides from the URL's text alone whether it is https or loopback http.
 */
#include "platform/SecureUrl.h"

#include <QHostAddress>

namespace SecureUrl {

bool isHttpsOrLoopbackHttp(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    // A host name that is no literal address gives a null address; no name lookup happens.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace SecureUrl
