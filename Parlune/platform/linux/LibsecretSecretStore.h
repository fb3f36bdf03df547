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
// "nothing", and the keyring is left alone for `retryAfter`, so calls meanwhile do not wait on it.
// After that it is asked again: a locked keyring gets unlocked, a stalled one recovers.
class LibsecretSecretStore final : public SecretStore
{
public:
    explicit LibsecretSecretStore(std::chrono::milliseconds timeout = std::chrono::seconds(3),
                                  std::chrono::milliseconds retryAfter = std::chrono::seconds(30));

    bool isAvailable() override;
    std::optional<QByteArray> lookup(const QString &account) override;
    bool store(const QString &account, const QByteArray &secret) override;
    bool remove(const QString &account) override;

    // True from a call that went unanswered until the keyring is asked again.
    bool isUnresponsive() const;

private:
    // What a call gives back: whether it succeeded, and the data it read.
    struct Outcome {
        bool ok = false;
        std::optional<QByteArray> value;
    };
    using Call = std::function<Outcome(GCancellable *)>;
    Outcome run(const char *what, Call call);

    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_retryAfter;
    // steady_clock time, in its ticks, before which the keyring is not asked; 0: ask.
    std::atomic<std::chrono::steady_clock::rep> m_quietUntil{0};
};
