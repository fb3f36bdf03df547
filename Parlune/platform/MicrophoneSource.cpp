/*
 * Holds one factory for the whole process; makeDefault() calls it anew each time and gives null
 * while none is set.
 */
#include "platform/MicrophoneSource.h"

namespace {
MicrophoneSource::Factory &factory()
{
    static MicrophoneSource::Factory instance;
    return instance;
}
} // namespace

void MicrophoneSource::setDefaultFactory(Factory make)
{
    factory() = std::move(make);
}

std::unique_ptr<MicrophoneSource> MicrophoneSource::makeDefault()
{
    const Factory &make = factory();
    return make ? make() : nullptr;
}
