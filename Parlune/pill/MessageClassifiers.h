#pragma once

#include <QString>

// What the words of a pill message alone say about it: where it goes and what its turn needs.
// Plain substring tests against the phrase lists of ClassifierTables, without word boundaries,
// on the message lower-cased ("lowered") or lower-cased and trimmed ("normalised"). Lengths
// count user-perceived characters. Pure functions.
namespace MessageClassifiers {

// A job for the background agent rather than a chat turn.
bool looksLikeBackgroundTask(const QString &text);
// The first eight words of the prompt; "…" when that is shorter than the prompt as given.
QString shortTitle(const QString &prompt);
// The turn should look at the screen.
bool messageImpliesScreenContext(const QString &text);
// The message asks where something is on screen.
bool messageImpliesPointingKeyword(const QString &text);
// The message asks for an action on an on-screen control.
bool messageImpliesAction(const QString &text);
// The screenshot itself must go to the vision-capable model, not only its recognised text.
bool messageNeedsVision(const QString &text, qsizetype ocrTextLength);
// The part of messageNeedsVision that does not depend on the recognised text: when it holds,
// the turn needs no text recognition to decide.
bool messageNeedsVisionWithoutOcr(const QString &text);
// The message asks to be walked through a task step by step.
bool looksLikeTutorial(const QString &text);
// During a tutorial, the message still belongs to it.
bool looksLikeTutorialFollowup(const QString &text);

} // namespace MessageClassifiers
