#pragma once

#include "platform/SecretStore.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class PanelWindowSystem;
typedef struct _GCancellable GCancellable;
typedef struct _GError GError;

// The Secret Service (gnome-keyring, KWallet…) through libsecret: generic items of the schema
// "com.tovrine.brenvoll" with the attribute "account".
//
// Two things can keep a call from answering, and each is met differently:
// - A keyring that needs the user first (no default keyring yet, or a locked one) shows a dialog.
//   That call is made once per run, in the background, and left to the user for as long as they
//   take: the caller is told "not stored / not found" at once and uses its own fallback. It is
//   never cancelled and never raised again in this run, however the user answers it.
// - A keyring that does not answer at all: a call is given up (cancelled) after `timeout`. From
//   then on no call waits for it: lookups give what this run last read or stored, stores and
//   removals report failure at once, and a quiet question (one that never shows a dialog) goes out
//   in the background, at most once per `retryAfter`; once it is answered, calls wait again.
class LibsecretSecretStore final : public SecretStore
{
public:
    explicit LibsecretSecretStore(std::chrono::milliseconds timeout = std::chrono::seconds(3),
                                  std::chrono::milliseconds retryAfter = std::chrono::seconds(30));

    bool isAvailable() override;
    std::optional<QByteArray> lookup(const QString &account) override;
    bool store(const QString &account, const QByteArray &secret) override;
    bool remove(const QString &account) override;
    bool keyringDialogWaits() const override;
    void showKeyringDialog() override;

    // True from a call that went unanswered until the keyring answers a question again.
    bool isUnresponsive() const;

    // The keyring's dialog takes the keys; once it has gone (answered or dismissed), they are given
    // back to the window that was active when it was asked for. `panels` must outlive the store.
    void setFocusReturn(PanelWindowSystem *panels);
    // The dialog comes up by itself only while `allowed` answers true (asked on the main thread): it
    // takes the keys of whatever is in front. Without it the dialog comes up at once; a gate that
    // never allows leaves it to showKeyringDialog(), the user's own request.
    void setPromptWhen(std::function<bool()> allowed);

private:
    // What a call gives back: whether it succeeded, the data it read, and whether it stopped
    // short because going on would have shown the keyring's dialog.
    struct Outcome {
        bool ok = false;
        std::optional<QByteArray> value;
        bool needsPrompt = false;
    };
    using Call = std::function<Outcome(GCancellable *)>;
    Outcome run(const char *what, Call call);
    // The one call of this run that may show the keyring's dialog.
    void promptOnce(const char *what, Call call);
    struct State;
    static void showPromptWhenFree(std::shared_ptr<State> state, const char *what, Call call);
    static void showPrompt(const std::shared_ptr<State> &state, const char *what, Call call);
    void probeInBackground();
    void remember(const QString &account, std::optional<QByteArray> value);
    std::optional<QByteArray> cached(const QString &account) const;

    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_retryAfter;
    // Shared with the calls still running on their threads, which may outlive the store.
    std::shared_ptr<State> m_state;
};
