#pragma once

#include "platform/UserNotificationCenter.h"

// Records what would be shown; a test answers as the user would with respond().
class FakeUserNotificationCenter : public UserNotificationCenter
{
    Q_OBJECT

public:
    using UserNotificationCenter::UserNotificationCenter;

    void setCategories(const QList<Category> &categories) override { this->categories = categories; }
    QCoro::Task<bool> requestAuthorization() override
    {
        ++authorizationRequests;
        if (!authorizationError.isEmpty())
            throw Error{authorizationError};
        co_return true;
    }
    QCoro::Task<void> add(Request request) override
    {
        posted.append(std::move(request)); // every attempt, also one that fails to deliver
        if (!addError.isEmpty())
            throw Error{addError};
        co_return;
    }

    void withdraw(const QString &identifier) override { withdrawn.append(identifier); }

    void respond(const Response &response) { Q_EMIT responseReceived(response); }

    QList<Category> categories;
    QList<Request> posted;
    QStringList withdrawn;
    int authorizationRequests = 0;
    QString authorizationError;
    QString addError;
};
