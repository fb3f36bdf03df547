#pragma once

#include "platform/SecretStore.h"

#include <atomic>
#include <chrono>
#include <functional>

typedef struct _GCancellable GCancellable;
typedef struct _GError GError;

// The Secret Service (gnome-keyring, KWallet…) through libsecret: generic items of the schema
// "com.tovrine.brenvoll" with the attribute "account".
//
// A keyring started on demand can sit behind a prompt nobody sees and never answer, so every call
// runs on a thread of its own and is given up (cancelled) after `timeout`; the caller then gets
// "nothing" and the keyring is not asked again in this run, so no later call waits on it.
class LibsecretSecretStore final : public SecretStore
{
public:
    explicit LibsecretSecretStore(std::chrono::milliseconds timeout = std::chrono::seconds(3));

    bool isAvailable() override;
    std::optional<QByteArray> lookup(const QString &account) override;
    bool store(const QString &account, const QByteArray &secret) override;
    bool remove(const QString &account) override;

    // True once a call went unanswered.
    bool isUnresponsive() const { return m_unresponsive.load(); }

private:
    // What a call gives back: whether it succeeded, and the data it read.
    struct Outcome {
        bool ok = false;
        std::optional<QByteArray> value;
    };
    using Call = std::function<Outcome(GCancellable *)>;
    Outcome run(const char *what, Call call);

    std::chrono::milliseconds m_timeout;
    std::atomic<bool> m_unresponsive{false};
};
