#pragma once

#include <QObject>

// The one store of pill conversations, created by the application delegate and shared with the
// pill, the task supervisor and the dashboard.
class ConversationStore : public QObject
{
    Q_OBJECT

public:
    explicit ConversationStore(QObject *parent = nullptr);
};
