#pragma once

#include <QObject>
#include <QVariantMap>

#include <QCoro/QCoroTask>

// Local desktop notifications: banners with actions, one of which may take a typed reply.
class UserNotificationCenter : public QObject
{
    Q_OBJECT

public:
    // The action a plain click on the banner reports.
    static inline const QString defaultActionIdentifier = QStringLiteral("DEFAULT");

    struct Action {
        QString identifier;
        QString title;
        bool textInput = false;
        QString textInputButtonTitle;
        QString textInputPlaceholder;
    };
    struct Category {
        QString identifier;
        QList<Action> actions;
    };
    struct Request {
        QString identifier;
        QString title;
        QString body;
        QString categoryIdentifier;
        QVariantMap userInfo;
        bool playsSound = true; // the desktop's message sound; a quiet notice turns it off
    };
    struct Response {
        QString requestIdentifier;
        QString actionIdentifier;
        QString userText; // the typed reply of a text-input action, else empty
        QVariantMap userInfo;
        // The answer came from a text field (possibly empty). A text-input action the server could
        // only show as a plain button arrives without it.
        bool isTextInput = false;
    };
    struct Error {
        QString message;
    };

    using QObject::QObject;

    virtual void setCategories(const QList<Category> &categories) = 0;
    // Resolves whether notifications may be shown; throws Error when the service cannot be asked.
    virtual QCoro::Task<bool> requestAuthorization() = 0;
    // Shows the notification; throws Error when it cannot be delivered.
    virtual QCoro::Task<void> add(Request request) = 0;
    // Takes back every notification of this request identifier that was shown or is on its way;
    // an answer to one that arrives later is not reported.
    virtual void withdraw(const QString &identifier) = 0;

Q_SIGNALS:
    void responseReceived(const UserNotificationCenter::Response &response);
};
