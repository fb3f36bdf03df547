#pragma once

#include <QObject>

// Streaming client of the Anthropic Messages API.
class ClaudeClient : public QObject
{
    Q_OBJECT

public:
    explicit ClaudeClient(QObject *parent = nullptr);
};
