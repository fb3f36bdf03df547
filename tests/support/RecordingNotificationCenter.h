/*
 * Stands in for the notification centre with authorization that is granted at once and delivery
 * that a test can make fail.
 */
#pragma once

#include "platform/UserNotificationCenter.h"

// Keeps every notification it is asked to show.
class RecordingNotificationCenter final : public UserNotificationCenter
{
    Q_OBJECT

public:
    using UserNotificationCenter::UserNotificationCenter;

    void setCategories(const QList<Category> &) override {}
    QCoro::Task<bool> requestAuthorization() override { co_return true; }
    QCoro::Task<void> add(Request request) override
    {
        // Recorded before the failure check, so `added` also holds requests whose delivery failed.
        added.append(request);
        if (failDelivery)
            throw Error{QStringLiteral("notifications are off")};
        co_return;
    }

    QList<Request> added;
    bool failDelivery = false;
};
