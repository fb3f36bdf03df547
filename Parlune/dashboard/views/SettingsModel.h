#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AccessibilityTrust;
class ActivationKeyPickerModel;
class ConversationStore;
class MemoryStore;
class SecretStore;
class UserDefaults;

// The state behind the settings page (SettingsTab.qml): the activation-key picker, the appearance
// and stealth choices, and the privacy actions. Clearing conversations or memory goes through a
// confirmation the page shows; nothing is cleared until it is confirmed.
class SettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *activationKeyPicker READ activationKeyPicker CONSTANT)
    // Follows the process's accessibility trust while the page is shown.
    Q_PROPERTY(bool accessibilityTrusted READ accessibilityTrusted NOTIFY accessibilityTrustedChanged)
    // "system", "light" or "dark"; read once when the page is built.
    Q_PROPERTY(QString appearanceMode READ appearanceMode WRITE setAppearanceMode NOTIFY appearanceModeChanged)
    // "auto", "alwaysOn" or "alwaysOff"; read once when the page is built.
    Q_PROPERTY(QString stealthMode READ stealthMode WRITE setStealthMode NOTIFY stealthModeChanged)
    // The confirmation waiting for an answer: "", "clearConversations" or "clearMemory".
    Q_PROPERTY(QString pendingConfirmation READ pendingConfirmation NOTIFY pendingConfirmationChanged)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY pendingConfirmationChanged)
    Q_PROPERTY(QString confirmationDetail READ confirmationDetail NOTIFY pendingConfirmationChanged)
    Q_PROPERTY(QString confirmationButton READ confirmationButton NOTIFY pendingConfirmationChanged)
    // The privacy section's text: the files conversations and memory are kept in, as their stores
    // name them, and what leaves the computer.
    Q_PROPERTY(QString privacyText READ privacyText CONSTANT)
    // The dictation section's text: where speech is recognised, read when the page is built (it is
    // on-device and offline only once the speech model is on this computer).
    Q_PROPERTY(QString dictationText READ dictationText CONSTANT)
    // The keyring needs its own dialog before it keeps the sign-in (the sign-in stays in Parlune's
    // private file meanwhile): the page offers the dialog, which never comes by itself.
    Q_PROPERTY(bool keyringDialogWaits READ keyringDialogWaits NOTIFY keyringDialogWaitsChanged)

public:
    struct Services {
        // The delegate's store; null: clearing conversations does nothing.
        ConversationStore *conversations = nullptr;
        MemoryStore *memory = nullptr;            // null: MemoryStore::shared()
        UserDefaults *defaults = nullptr;         // null: UserDefaults::standard()
        AccessibilityTrust *accessibility = nullptr; // null: never trusted
        std::function<void()> replayOnboarding;   // empty: the button does nothing
        SecretStore *secrets = nullptr;           // null: SecretStore::shared()
        std::function<void()> closeDashboard = {}; // empty: the dashboard stays as it is
    };

    static constexpr int trustPollMs = 1500;

    // Over the application delegate's objects (DashboardServices).
    explicit SettingsModel(QObject *parent = nullptr);
    explicit SettingsModel(Services services, QObject *parent = nullptr);
    ~SettingsModel() override;

    QObject *activationKeyPicker() const;
    bool accessibilityTrusted() const { return m_accessibilityTrusted; }
    QString appearanceMode() const { return m_appearanceMode; }
    // A change stores the mode and applies it to the whole application at once.
    void setAppearanceMode(const QString &raw);
    QString stealthMode() const { return m_stealthMode; }
    // A change stores the mode and applies it to the pill panel, when there is one.
    void setStealthMode(const QString &raw);
    QString pendingConfirmation() const { return m_pending; }
    // The alert's texts: message, informative text and the confirming (first) button.
    struct Confirmation {
        QString message;
        QString detail;
        QString button;
    };
    Confirmation confirmation() const;
    QString confirmationMessage() const { return confirmation().message; }
    QString confirmationDetail() const { return confirmation().detail; }
    QString confirmationButton() const { return confirmation().button; }
    QString privacyText() const;
    static QString dictationText();
    bool isTrustPollRunning() const { return m_trustPoll.isActive(); }
    bool keyringDialogWaits() const { return m_keyringDialogWaits; }

    // The page appeared or went: the trust poll runs only in between.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void replayOnboarding();
    // The keyring's own dialog, at the user's word.
    Q_INVOKABLE void showKeyringDialog();
    Q_INVOKABLE void requestClearConversations();
    Q_INVOKABLE void requestClearMemory();
    // The answer to the pending confirmation.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void accessibilityTrustedChanged();
    void appearanceModeChanged();
    void stealthModeChanged();
    void pendingConfirmationChanged();
    void keyringDialogWaitsChanged();

private:
    void refreshTrust();
    void refreshKeyring();
    SecretStore &secrets() const;
    void setPending(const QString &pending);
    UserDefaults &defaults() const;

    Services m_services;
    QPointer<ConversationStore> m_conversations;
    ActivationKeyPickerModel *m_picker;
    QTimer m_trustPoll;
    bool m_accessibilityTrusted = false;
    bool m_keyringDialogWaits = false;
    QString m_appearanceMode;
    QString m_stealthMode;
    QString m_pending;
};
