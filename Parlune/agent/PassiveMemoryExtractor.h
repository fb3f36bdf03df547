#pragma once

#include "agent/AgentRequest.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class MemoryStore;

// Learns durable facts about the user from finished exchanges (pill turns, agent tasks): a
// small model is asked which facts the exchange reveals, and the first five go to memory.md.
// The caller never waits, and every failure is silent.
class PassiveMemoryExtractor : public QObject
{
    Q_OBJECT

public:
    struct ConversationSample {
        QString userText;
        QString assistantText;
        QString source; // the caller's label ("pill", "agent"), for the log lines
    };

    struct Services {
        MemoryStore *store = nullptr; // null: MemoryStore::shared()
        AgentRequest::Options request;
    };

    static PassiveMemoryExtractor &shared();
    explicit PassiveMemoryExtractor(Services services, QObject *parent = nullptr);

    static const QString instructionText;
    static inline const QString model = QStringLiteral("claude-haiku-4-5-20251001");
    static constexpr int maxTokens = 400;
    static constexpr int timeoutMs = 30 * 1000;
    static constexpr qsizetype maxSampleLength = 2000;
    static constexpr int maxFactsPerExtraction = 5;

    bool enabled = true;

    // Starts one extraction and returns at once; a blank user text starts nothing.
    void extractInBackground(ConversationSample sample);
    // One extraction: ask, clean the reply, remember the first five facts.
    QCoro::Task<void> extract(ConversationSample sample);
    // The model's reply text, or nothing on any failure.
    QCoro::Task<std::optional<QString>> callExtractor(QString prompt);

    static QString prompt(const ConversationSample &sample);
    static QByteArray requestBody(const QString &prompt);
    // Whether the reply says there is nothing: its first word is "none" in any letter case.
    static bool saysNone(const QString &reply);
    // The facts of a reply, without bullets and list numbers, in the reply's order.
    static QStringList facts(const QString &reply);

Q_SIGNALS:
    // An extraction has ended, whichever way (for the tests of the background road).
    void extractionEnded();

private:
    MemoryStore &store() const;

    Services m_services;
    AgentRequest m_request;
};
