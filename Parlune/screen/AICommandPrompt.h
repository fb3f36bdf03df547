#pragma once

#include "app/cloud/ClaudeClient.h"
#include "screen/ScreenContextCapture.h"

#include <QDateTime>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the AI command sends to the model: the system prompt, the user text, the history and the
// label of the screenshot. Pure except for the placeholder picked by the random source.
namespace AICommandPrompt {

// 0 ≤ result < bound.
using RandomSource = std::function<int(int bound)>;
RandomSource systemRandom();

// The three answers that ask the user for direction instead of doing work.
const QStringList &placeholders();
QString randomPlaceholder(const RandomSource &random);
// An answer that asks for direction: it holds one of the placeholder phrases, in any case.
bool isPlaceholder(const QString &answer);

// `screenUnreadable`: why a screenshot was taken but could not be used (empty when there was
// none to take); the model is told, so that it says so where the task needs the screen.
QString buildSystemPrompt(const ScreenContextCapture::Snapshot &ax, bool hasVoice, bool screenAttached,
                          const RandomSource &random, const QString &screenUnreadable = {});
// What the command delivers when it had only the screen to go on and the screen could not be read.
QString unreadableScreenAnswer(const QString &why);
QString buildUserText(const QString &voiceInstruction, const ScreenContextCapture::Snapshot &ax);
// The placeholder delivered at `deliveredAt` as an earlier assistant turn, while it is recent.
QList<ClaudeClient::Message> buildHistory(const std::optional<QString> &placeholderPasted,
                                          const std::optional<QDateTime> &deliveredAt, const QDateTime &now);
QString imageLabel(QSizeF imagePixelSize);

inline constexpr qint64 historyWindowSeconds = 300;

} // namespace AICommandPrompt
