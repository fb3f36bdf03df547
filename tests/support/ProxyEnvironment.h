#pragma once

#include "support/FakeProxy.h"

// While it lives, the model clients find `proxy` as the proxy service (BRENVOLL_WORKER_URL) and
// no developer key (ANTHROPIC_API_KEY in neither the environment nor the user defaults), so
// their requests take the proxy route unless a test sets a key itself.
class ProxyEnvironment
{
public:
    explicit ProxyEnvironment(FakeProxy &proxy);
    ~ProxyEnvironment();
    ProxyEnvironment(const ProxyEnvironment &) = delete;
    ProxyEnvironment &operator=(const ProxyEnvironment &) = delete;
};
