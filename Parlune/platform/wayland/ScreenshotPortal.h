#pragma once

#include "platform/DesktopDialogParent.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

#include <QCoro/QCoroTask>

// The desktop's Screenshot portal (org.freedesktop.portal.Screenshot), which GNOME and KDE offer
// on Wayland: a picture of the whole desktop, asked without the interactive dialog. The desktop
// may ask the user once whether Parlune may take screenshots; a refusal comes back as such, and
// only the user's: a portal that failed to take the picture is no refusal.
class ScreenshotPortal : public QObject
{
    Q_OBJECT

public:
    // Longest wait for the portal's answer (a first consent dialog waits for the user).
    static constexpr int kTimeoutMs = 60000;

    struct Result {
        QImage image;  // null when none came
        bool refused = false;
        QString error; // why there is no image
    };

    explicit ScreenshotPortal(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // The bus has a portal that offers screenshots.
    bool isOffered();
    // The user's answer for the app `appId` as the portal keeps it (its permission store's
    // "screenshot" table, which newer portals fill at the first request); nothing when the store
    // does not run or holds no answer.
    enum class KeptAnswer {
        Yes,
        No,
        Ask, // the desktop asks at every request
    };
    std::optional<KeptAnswer> keptAnswer(const QString &appId);
    // `from`: the window the user asked from, which the desktop's dialog belongs to and which steps
    // aside until the answer; none for a picture no window asked for.
    QCoro::Task<Result> take(DesktopDialogParent from = {});

private Q_SLOTS:
    void response(uint code, const QVariantMap &results);

Q_SIGNALS:
    void answered(uint code, const QVariantMap &results);

private:
    QDBusConnection m_bus;
    int m_serial = 0;
};
