/*
 * Keeps the process-wide secret store in an atomic pointer and falls back to a store that refuses
 * everything, so callers always get a usable reference.
 */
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
std::atomic<SecretStore *> installedStore{nullptr};
} // namespace

SecretStore &SecretStore::shared()
{
    SecretStore *store = installedStore.load();
    return store ? *store : noStore;
}

void SecretStore::install(SecretStore *store)
{
    // The store replaced here is not deleted; its owner must keep it alive while callers may hold
    // its reference.
    installedStore.store(store);
}
