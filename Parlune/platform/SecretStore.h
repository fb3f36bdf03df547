#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The user's keyring: secrets stored under the application's service name and an account name.
// Calls are synchronous and may block briefly while the keyring answers.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // Whether a keyring answers at all; when it does not, callers choose their own fallback.
    virtual bool isAvailable() = 0;
    // The item's data, or nothing when there is no item or the keyring refuses.
    virtual std::optional<QByteArray> lookup(const QString &account) = 0;
    // Returns false when the keyring did not take the item.
    virtual bool store(const QString &account, const QByteArray &secret) = 0;
    virtual bool remove(const QString &account) = 0;

    // Whether the keyring needs its own dialog (a new default keyring's password, or its unlock)
    // before it takes what Parlune keeps: the dialog then waits for the user's word.
    virtual bool keyringDialogWaits() const { return false; }
    // The user asked for that dialog: it comes now, over the window they are at.
    virtual void showKeyringDialog() {}

    // The process-wide store: the one installed at launch, or one that holds nothing.
    static SecretStore &shared();
    // Installs `store` (not owned; nullptr restores the empty one).
    static void install(SecretStore *store);
};
