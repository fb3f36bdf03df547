#include "platform/SecretStore.h"

#include <atomic>

namespace {
class NoSecretStore final : public SecretStore
{
public:
    bool isAvailable() override { return false; }
    std::optional<QByteArray> lookup(const QString &) override { return std::nullopt; }
    bool store(const QString &, const QByteArray &) override { return false; }
    bool remove(const QString &) override { return false; }
};

NoSecretStore noStore;
std::atomic<SecretStore *> installed{nullptr};
} // namespace

SecretStore &SecretStore::shared()
{
    SecretStore *store = installed.load();
    return store ? *store : noStore;
}

void SecretStore::install(SecretStore *store)
{
    installed.store(store);
}
