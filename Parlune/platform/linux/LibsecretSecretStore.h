#pragma once

#include "platform/SecretStore.h"

// The Secret Service (gnome-keyring, KWallet…) through libsecret: generic items of the schema
// "com.tovrine.brenvoll" with the attribute "account".
class LibsecretSecretStore final : public SecretStore
{
public:
    bool isAvailable() override;
    std::optional<QByteArray> lookup(const QString &account) override;
    bool store(const QString &account, const QByteArray &secret) override;
    bool remove(const QString &account) override;
};
