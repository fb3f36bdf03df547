#pragma once

#include "dictation/DictationLog.h"
#include "interview/InterviewProfile.h"
#include "pill/Conversation.h"
#include "voice/keys/ActivationKey.h"

#include <QList>
#include <QLocale>
#include <QSize>
#include <QString>
#include <QUuid>

#include <optional>

// The system prompts of the pill's turns and the data blocks inside them, built fresh for every
// turn from values the caller reads out of the live stores. The instruction prose lives in the
// resource files under pill/prompts/; every line that carries data is built here. Pure.
namespace PillPrompts {

// Where the agent's files are, named in the persona's memory paragraph.
struct Paths {
    QString memoryFile;
    QString soulFile;
    QString runtimeMap;
};

// What the application-state and profiles blocks report.
struct AppState {
    ActivationKey activationKey = ActivationKey::Fn;
    QList<InterviewProfile> profiles; // stored order
    std::optional<QUuid> activeProfileID;
    // Dictation statistics: number of samples, their words, lifetime words per minute.
    qsizetype dictationSessions = 0;
    int totalWords = 0;
    double lifetimeWPM = 0;
    QList<DictationLog::Entry> dictations; // newest first
    // Size of memory.md; absent when it cannot be read.
    std::optional<qint64> memoryBytes;
    QList<Conversation> conversations; // most recently used first
    // Dates and times are written in this locale, in the local time zone.
    QLocale locale;
};

// "image dimensions: WxH pixels", or "(no screenshot available)" without a screenshot.
QString imageDimsHint(std::optional<QSize> screenshotPixels);

// The system prompt of an ordinary turn. `memoryBlock` is MemoryFile::memoryBlock() of the
// memory text, or "" (then the ambient-memory paragraph is left out too).
QString systemPrompt(const Paths &paths, const QString &imageDimsHint, const QString &memoryBlock,
                     const AppState &state);

// The user's interview profiles, or "" when there are none.
QString profileContextBlock(const QList<InterviewProfile> &profiles, std::optional<QUuid> activeProfileID);
// A live summary of the application's own state.
QString appStateBlock(const AppState &state);

// Appended to the system prompt while a tutorial runs.
QString tutorialAddition();
// Appended when the turn wanted the screen and the screenshot could not be used, with why.
QString unreadableScreenNote(const QString &why);

// The candidate's background: the active profile's block, or the briefing documents when there
// is no active profile or its block is empty; trimmed.
QString interviewBackground(const std::optional<InterviewProfile> &activeProfile, const QString &enabledBriefing);
// The system prompt of an interview answer.
QString interviewSystemPrompt(const QString &background);
// The user text that asks for the interview answer. The background reaches the model through
// the system prompt, so `resume` is not used.
QString buildInterviewPrompt(const QString &transcript, const QString &resume);

} // namespace PillPrompts
