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
    int failingRemovals = 0; // how many removals fail next although the keyring answers
    int failingStores = 0;   // how many stores fail next: a keyring that pauses for a moment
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
        if (failingStores > 0) {
            --failingStores;
            return false;
        }
        items.insert(account, secret);
        return true;
    }
    bool remove(const QString &account) override
    {
        if (!available)
            return false;
        if (failingRemovals > 0) {
            --failingRemovals; // an unlock prompt dismissed: the item stays
            return false;
        }
        items.remove(account);
        return true;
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
