#pragma once

#include "platform/SecretStore.h"
#include "platform/UrlOpener.h"

#include <QHash>
#include <QList>

// A keyring in memory; `available = false` behaves like a desktop without a Secret Service.
class MemorySecretStore final : public SecretStore
{
public:
    bool available = true;
    QHash<QString, QByteArray> items;

    bool isAvailable() override { return available; }
    std::optional<QByteArray> lookup(const QString &account) override
    {
        if (!available || !items.contains(account))
            return std::nullopt;
        return items.value(account);
    }
    bool store(const QString &account, const QByteArray &secret) override
    {
        if (!available)
            return false;
        items.insert(account, secret);
        return true;
    }
    bool remove(const QString &account) override
    {
        items.remove(account);
        return available;
    }
};

// Records the URLs it is asked to open instead of starting a browser.
class RecordingUrlOpener final : public UrlOpener
{
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
};
