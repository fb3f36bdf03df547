/*
 * Changes process-wide variables and a stored default in the constructor; the destructor unsets
 * both variables and brings back no earlier value.
 */
#include "support/ProxyEnvironment.h"

#include "platform/UserDefaults.h"

ProxyEnvironment::ProxyEnvironment(FakeProxy &proxy)
{
    proxy.installContract();
    qputenv("BRENVOLL_WORKER_URL", proxy.url().toString().toUtf8());
    qunsetenv("ANTHROPIC_API_KEY");
    UserDefaults::standard().remove(QStringLiteral("ANTHROPIC_API_KEY"));
}

ProxyEnvironment::~ProxyEnvironment()
{
    qunsetenv("BRENVOLL_WORKER_URL");
    qunsetenv("ANTHROPIC_API_KEY");
}
