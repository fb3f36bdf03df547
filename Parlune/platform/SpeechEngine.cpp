#include "platform/SpeechEngine.h"

namespace {
SpeechEngine::Factory &factory()
{
    static SpeechEngine::Factory instance;
    return instance;
}
} // namespace

void SpeechEngine::setDefaultFactory(Factory make)
{
    factory() = std::move(make);
}

SpeechEngine::Factory SpeechEngine::defaultFactory()
{
    return factory();
}
