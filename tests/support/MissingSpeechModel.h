#pragma once

#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/FakeModelHub.h"
#include "voice/whisper/ModelHubDownloader.h"

#include <QTemporaryDir>

#include <optional>

// A home without the speech model, whose model hub has none to give (every file answers 404),
// as for a user whose download cannot get through. For the life of the object.
class MissingSpeechModel
{
public:
    // `repository`: the model asked for instead of the default one.
    explicit MissingSpeechModel(const QString &repository = {})
    {
        if (!repository.isEmpty())
            m_model.emplace("PARLUNE_WHISPER_MODEL", repository);
    }

    // Downloads `repository` and returns once the download has failed (false if it did not).
    bool failDownload(const QString &repository)
    {
        ModelHubDownloader downloader;
        try {
            EventLoop::await(downloader.resolve(repository), 30000);
        } catch (const ModelHubDownloader::Error &) {
            return true;
        }
        return false;
    }

private:
    QTemporaryDir m_cache;
    EnvironmentGuard m_cacheHome{"XDG_CACHE_HOME", m_cache.path()};
    FakeModelHub m_hub;
    EnvironmentGuard m_hubUrl{"PARLUNE_MODEL_HUB_URL", m_hub.url().toString()};
    std::optional<EnvironmentGuard> m_model;
};
