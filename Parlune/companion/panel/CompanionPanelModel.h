#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class AccessibilityTrust;
class LoginItem;
class CompanionManager;
class MicrophoneAccess;
class PointerSource;
class ScreenGrabber;

// What the companion's status-bar panel shows, derived from the companion manager at every
// change, and the panel's actions. The view only lays it out.
class CompanionPanelModel : public QObject
{
    Q_OBJECT
    // "Setup", "Ready", "Active", "Listening", "Processing" or "Responding".
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QColor statusDotColor READ statusDotColor NOTIFY changed)
    // 1 talk hint, 2 e-mail request, 3 ready to start, 4 permissions revoked, 5 welcome.
    Q_PROPERTY(int copyVariant READ copyVariant NOTIFY changed)
    Q_PROPERTY(bool showsModelPicker READ showsModelPicker NOTIFY changed)
    Q_PROPERTY(bool showsPermissions READ showsPermissions NOTIFY changed)
    Q_PROPERTY(bool showsEmailCapture READ showsEmailCapture NOTIFY changed)
    Q_PROPERTY(bool showsStartButton READ showsStartButton NOTIFY changed)
    Q_PROPERTY(bool showsReplay READ showsReplay NOTIFY changed)
    Q_PROPERTY(QString selectedModel READ selectedModel NOTIFY changed)
    Q_PROPERTY(QString emailInput READ emailInput WRITE setEmailInput NOTIFY emailInputChanged)
    Q_PROPERTY(bool canSubmitEmail READ canSubmitEmail NOTIFY emailInputChanged)
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission NOTIFY changed)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY changed)
    Q_PROPERTY(bool hasScreenRecordingPermission READ hasScreenRecordingPermission NOTIFY changed)
    Q_PROPERTY(bool hasScreenContentPermission READ hasScreenContentPermission NOTIFY changed)
    Q_PROPERTY(QString screenRecordingSubtitle READ screenRecordingSubtitle NOTIFY changed)
    // Which grant buttons have something to do on this desktop (a prompt or a settings panel).
    Q_PROPERTY(bool offersMicrophoneGrant READ offersMicrophoneGrant NOTIFY changed)
    Q_PROPERTY(bool offersScreenRecordingGrant READ offersScreenRecordingGrant NOTIFY changed)
    Q_PROPERTY(bool offersFindApp READ offersFindApp CONSTANT)
    // Why the last voice turn failed; empty when it did not.
    Q_PROPERTY(QString voiceTurnError READ voiceTurnError NOTIFY changed)
    // Why the arrow cannot follow the pointer on this desktop; empty where it can.
    Q_PROPERTY(QString pointerNote READ pointerNote CONSTANT)
    // Whether the companion starts at login; there is no login item until the user turns it on.
    Q_PROPERTY(bool startsAtLogin READ startsAtLogin WRITE setStartsAtLogin NOTIFY startsAtLoginChanged)
    Q_PROPERTY(bool offersStartAtLogin READ offersStartAtLogin CONSTANT)
    // The companion's colour tokens by name ("background", "textPrimary", …).
    Q_PROPERTY(QVariantMap palette READ palette CONSTANT)

public:
    static inline const QString sonnet = QStringLiteral("claude-sonnet-4-6");
    static inline const QString opus = QStringLiteral("claude-opus-4-6");

    struct Platform {
        AccessibilityTrust *accessibility = nullptr;
        std::shared_ptr<MicrophoneAccess> microphone;
        ScreenGrabber *screenGrabber = nullptr; // none: ScreenGrabber::shared()
        std::shared_ptr<LoginItem> loginItem;   // none: no start-at-login switch
        PointerSource *pointer = nullptr;       // none: the shared pointer tracker's
    };

    explicit CompanionPanelModel(CompanionManager *companion, QObject *parent = nullptr);
    CompanionPanelModel(CompanionManager *companion, Platform platform, QObject *parent = nullptr);

    QString statusText() const;
    QColor statusDotColor() const;
    int copyVariant() const;
    bool showsModelPicker() const { return onboarded() && allGranted(); }
    bool showsPermissions() const { return !allGranted(); }
    bool showsEmailCapture() const;
    bool showsStartButton() const;
    bool showsReplay() const { return onboarded(); }
    QString selectedModel() const;
    QString emailInput() const { return m_emailInput; }
    void setEmailInput(const QString &text);
    bool canSubmitEmail() const;
    bool hasMicrophonePermission() const;
    bool hasAccessibilityPermission() const;
    bool hasScreenRecordingPermission() const;
    bool hasScreenContentPermission() const;
    QString screenRecordingSubtitle() const;
    QString voiceTurnError() const;
    QString pointerNote() const;
    bool offersMicrophoneGrant() const;
    bool offersScreenRecordingGrant() const;
    bool offersFindApp() const;
    QVariantMap palette() const;
    bool startsAtLogin() const;
    void setStartsAtLogin(bool on);
    bool offersStartAtLogin() const { return bool(m_platform.loginItem); }

    Q_INVOKABLE void close();
    Q_INVOKABLE void chooseModel(const QString &model);
    Q_INVOKABLE void submitEmail();
    Q_INVOKABLE void startCompanion();
    Q_INVOKABLE void quit();
    Q_INVOKABLE void watchOnboardingAgain();
    Q_INVOKABLE void grantMicrophone();
    Q_INVOKABLE void grantAccessibility();
    Q_INVOKABLE void findApp();
    Q_INVOKABLE void grantScreenRecording();
    Q_INVOKABLE void grantScreenContent();

Q_SIGNALS:
    void changed();
    void emailInputChanged();
    void startsAtLoginChanged();

private:
    bool onboarded() const;
    bool allGranted() const;
    // Where the desktop lets any program read the screen (X11, a compositor's screen copy) or
    // already said yes, the test capture behind "Screen Content" asks nobody: it runs once by
    // itself, so that row does not offer a grant beside a granted "Screen Recording". A capture
    // that fails leaves the row's Grant for the user.
    void testScreenContentWhereNobodyIsAsked();
    ScreenGrabber *screenGrabber() const;

    QPointer<CompanionManager> m_companion;
    Platform m_platform;
    QString m_emailInput;
    bool m_screenContentTested = false;
};
