/*
 * Turns the wording of one message into yes-or-no answers that decide where it goes, and cuts a
 * prompt down to a title. The public functions lower-case the text, mostly trim it as well, and
 * combine substring tests against phrase lists with a few length limits. Nothing is remembered
 * between calls, so their order does not matter.
 */
#include "pill/MessageClassifiers.h"

#include "pill/ClassifierTables.h"
#include "platform/Graphemes.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <span>

namespace MessageClassifiers {

namespace {
using namespace ClassifierTables;

QString lowered(const QString &text)
{
    return text.toLower();
}

QString normalised(const QString &text)
{
    return text.toLower().trimmed();
}

// An empty list gives false, but an empty phrase in a list would match every text.
bool containsAny(const QString &text, std::span<const QStringView> phrases)
{
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](QStringView phrase) { return text.contains(phrase); });
}

bool equalsAny(const QString &text, std::span<const QStringView> phrases)
{
    return std::any_of(phrases.begin(), phrases.end(), [&](QStringView phrase) { return text == phrase; });
}

// Unicode-aware \d, \w and \b, as the platform's own expressions are.
bool matches(const QString &text, const QString &pattern)
{
    const QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    return expression.match(text).hasMatch();
}

bool mentionsPrice(const QString &text)
{
    // A dollar sign counts anywhere, the other two signs only after "under ". The expression adds
    // bare numbers, as in "under 50".
    return text.contains(u"$") || text.contains(u"under £") || text.contains(u"under €")
        || matches(text, QStringLiteral(R"(under \$?\d)"));
}
} // namespace

bool looksLikeBackgroundTask(const QString &text)
{
    const QString t = normalised(text);
    if (Graphemes::count(t) < 14)
        return false;
    // Lists joined by && need a hit from each, so a folder name without a folder verb is not
    // enough. A writing request is turned away again by a phrase from answersInChat.
    return (containsAny(t, folderNames) && containsAny(t, folderVerbs)) || containsAny(t, agentJobs)
        || containsAny(t, calendar) || (containsAny(t, days) && containsAny(t, dayPlans)) || containsAny(t, mail)
        || (containsAny(t, mailQuestions) && containsAny(t, mailNouns)) || containsAny(t, currentWebPage)
        || containsAny(t, pricesShopsMessagesApps) || containsAny(t, researchShoppingFolders)
        || (containsAny(t, writingRequests) && !containsAny(t, answersInChat))
        || (containsAny(t, gadgets) && mentionsPrice(t));
}

QString shortTitle(const QString &prompt)
{
    const QStringList words = prompt.split(
        QRegularExpression(QStringLiteral(R"(\s+)"), QRegularExpression::UseUnicodePropertiesOption), Qt::SkipEmptyParts);
    // Runs of white space become one space, which also makes the title shorter than the prompt: "a
    // b" gives "a b…".
    QString title = words.mid(0, 8).join(u' ');
    if (Graphemes::count(title) < Graphemes::count(prompt))
        title += u'…';
    return title;
}

bool messageImpliesScreenContext(const QString &text)
{
    const QString t = normalised(text);
    if (containsAny(t, screenWords))
        return true;
    // The default is yes: only a general-knowledge phrase without a screen word keeps the screen
    // out.
    return !containsAny(t, generalKnowledgeOpeners);
}

bool messageImpliesPointingKeyword(const QString &text)
{
    const QString t = normalised(text);
    return equalsAny(t, exactReplies) || containsAny(t, whereAndHowPhrases);
}

bool messageImpliesAction(const QString &text)
{
    return containsAny(lowered(text), actionsOnControls);
}

bool messageNeedsVisionWithoutOcr(const QString &text)
{
    const QString t = lowered(text);
    // The closing \b stops a short extension from matching the start of a longer one: "main.c"
    // matches, "main.cat" does not.
    static const QString fileName = QStringLiteral(
        R"(\b\w+\.(?:txt|md|pdf|doc|docx|mp3|mp4|mov|wav|png|jpg|jpeg|gif|svg|html|css|js|ts|tsx|swift|py|rs|go|java|cpp|c|h|json|yaml|yml|csv|xlsx|zip|dmg|app)\b)");
    return matches(t, fileName) || containsAny(t, visualNouns) || containsAny(t, lookingAndLocating);
}

bool messageNeedsVision(const QString &text, qsizetype ocrTextLength)
{
    // PillModel::runTurn() makes the same test beforehand to skip text recognition, so it must
    // stay independent of the length.
    if (messageNeedsVisionWithoutOcr(text))
        return true;
    // With little text recognised, a plea for help can only be answered from the picture.
    return ocrTextLength < 80 && containsAny(lowered(text), helpWords);
}

bool looksLikeTutorial(const QString &text)
{
    const QString t = normalised(text);
    return Graphemes::count(t) >= 10 && containsAny(t, tutorialRequests);
}

bool looksLikeTutorialFollowup(const QString &text)
{
    const QString t = normalised(text);
    // Every short message counts as part of a running tutorial.
    if (t.split(u' ', Qt::SkipEmptyParts).size() < 5)
        return true;
    return containsAny(t, tutorialFollowups);
}

} // namespace MessageClassifiers
