#pragma once

#include "agent/BackgroundTaskAgent.h"
#include "agent/MemoryStore.h"
#include "agent/MessageLogStore.h"
#include "agent/PassiveMemoryExtractor.h"
#include "app/account/AuthSession.h"
#include "platform/Clock.h"
#include "support/FakePlatform.h"
#include "support/FakeProxy.h"
#include "tools/LocalTools.h"

#include <QDir>

// What a real agent runs with, every file below `folder` and every request to `proxy`: memory,
// message log, passive extractor, tools and a signed-out session with a keyring in memory.
struct AgentStores {
    AgentStores(const QString &folder, FakeProxy &proxy)
        : auth{AuthSession::Services{nullptr, &keyring, nullptr, QDir(folder).filePath(QStringLiteral("tokens.json"))}}
        , memory{MemoryStore::Services{QDir(folder).filePath(QStringLiteral("Parlune")), &Clock::system(), nullptr, QStringList{}}}
        , log{QDir(folder).filePath(QStringLiteral("Parlune/logs")), &Clock::system()}
        , options{proxy.url(QStringLiteral("/v1/messages")), {}, &auth, nullptr}
        , extractor{PassiveMemoryExtractor::Services{&memory, options}}
        , tools{LocalTools::Services{&memory}}
    {
    }

    BackgroundTaskAgent::Services services() { return {&memory, &log, &extractor, nullptr, &tools, options}; }

    MemorySecretStore keyring;
    AuthSession auth;
    MemoryStore memory;
    MessageLogStore log;
    AgentRequest::Options options;
    PassiveMemoryExtractor extractor;
    LocalTools tools;
};
