/*
 * Names the companion's voice states and gives each a lowercase text.
 */
#pragma once

#include <QString>

/* CompanionManager exposes these as ints, so their order matters: Idle is 0, Responding 3. */
enum class CompanionVoiceState { Idle, Listening, Processing, Responding };

inline QString toString(CompanionVoiceState state)
{
    switch (state) {
    case CompanionVoiceState::Idle: return QStringLiteral("idle");
    case CompanionVoiceState::Listening: return QStringLiteral("listening");
    case CompanionVoiceState::Processing: return QStringLiteral("processing");
    case CompanionVoiceState::Responding: return QStringLiteral("responding");
    }
    return {};
}
