#pragma once

#include "voice/providers/RerozTranscriptionProvider.h"

#include <QString>

#include <memory>
#include <optional>

// Chooses the companion's streaming speech provider from the "VoiceTranscriptionProvider"
// build setting: "apple", "openai" when OpenAI has its key, otherwise AssemblyAI.
namespace RerozTranscriptionProviderFactory {

// Logs the choice.
std::unique_ptr<RerozTranscriptionProvider> makeDefaultProvider();
std::unique_ptr<RerozTranscriptionProvider> resolveProvider();
// The same with the setting handed in.
std::unique_ptr<RerozTranscriptionProvider> resolveProvider(const std::optional<QString> &setting);

} // namespace RerozTranscriptionProviderFactory
