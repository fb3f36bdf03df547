/*
 * Runs a table of sentences through the message classifiers, then checks short titles and the
 * sizes of the phrase tables. Each row names its classifier by a Test value, which run turns into
 * a call, so a single loop serves them all. Several rows sit in pairs on either side of a
 * boundary, such as a length or a trailing blank, so that a shifted rule shows up as a failed row.
 */
#include "pill/ClassifierTables.h"
#include "pill/MessageClassifiers.h"

#include "support/QStringPrinter.h"
#include "support/TextCase.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {
using namespace MessageClassifiers;
using namespace Qt::Literals::StringLiterals;

// A failure prints the value as a number, so the order here is what decodes it: 0 is
// BackgroundTask and 6 is TutorialFollowup.
enum class Test { BackgroundTask, ScreenContext, PointingKeyword, Action, Vision, Tutorial, TutorialFollowup };

struct Case {
    Test test;
    QString text;
    bool expected;
    // Read for Vision rows only; the others can leave it out, and a Vision row that does so stands
    // for a screen with no recognized text.
    qsizetype ocrTextLength = 0;
};

// Calls the classifier that the row names. The switch has no default, so a compiler can warn about
// a Test value without a case. Such a value would reach the final return, and its rows expecting
// false would pass without testing anything.
bool run(const Case &c)
{
    switch (c.test) {
    case Test::BackgroundTask: return looksLikeBackgroundTask(c.text);
    case Test::ScreenContext: return messageImpliesScreenContext(c.text);
    case Test::PointingKeyword: return messageImpliesPointingKeyword(c.text);
    case Test::Action: return messageImpliesAction(c.text);
    case Test::Vision: return messageNeedsVision(c.text, c.ocrTextLength);
    case Test::Tutorial: return looksLikeTutorial(c.text);
    case Test::TutorialFollowup: return looksLikeTutorialFollowup(c.text);
    }
    return false;
}

// Close pairs show where a rule turns. For Vision, "help" needs the picture with 79 characters of
// screen text but not with 80, while a file name needs it even with 200. For Action, "click" fails
// and "click " passes, so the blank counts and the text is not trimmed first, unlike "  Where?\n"
// for PointingKeyword. For TutorialFollowup, "why is the sky blue today" has six words and fails;
// with tabs it counts as two and passes.
const Case cases[] = {
    // Thirteen characters are never a job, whatever they say; fourteen can be.
    {Test::BackgroundTask, u"research cats"_s, false},
    {Test::BackgroundTask, u"research cats!"_s, true},
    {Test::BackgroundTask, u"tidy my desktop"_s, true},
    {Test::BackgroundTask, u"what is on my desktop"_s, false},
    {Test::BackgroundTask, u"best mouse under 50"_s, true},
    {Test::BackgroundTask, u"a mouse for my desk"_s, false},
    {Test::BackgroundTask, u"what does $PATH mean here"_s, true},
    {Test::BackgroundTask, u"Organize My Downloads"_s, true},
    {Test::BackgroundTask, u" organize my downloads\n"_s, true},
    // Trimming counts toward the length: 13 characters between the blanks.
    {Test::BackgroundTask, u"   research cats   "_s, false},
    // Writing is a job unless what is written is an answer.
    {Test::BackgroundTask, u"write me a long answer about sorting lines in python"_s, false},
    {Test::BackgroundTask, u"write up an explanation of monads"_s, false},
    {Test::BackgroundTask, u"write me a cover letter for this job"_s, true},

    {Test::ScreenContext, u"what's tls"_s, false},
    {Test::ScreenContext, u"explain this error"_s, true},
    {Test::ScreenContext, u""_s, true},

    {Test::PointingKeyword, u"where"_s, true},
    {Test::PointingKeyword, u"huh?"_s, true},
    {Test::PointingKeyword, u"  Where?\n"_s, true},
    {Test::PointingKeyword, u"somewhere"_s, false},
    {Test::PointingKeyword, u"how do i export"_s, true},

    {Test::Action, u"click"_s, false},
    {Test::Action, u"please click save"_s, true},
    {Test::Action, u"click "_s, true},

    {Test::Vision, u"open report.pdf"_s, true},
    {Test::Vision, u"help"_s, true, 79},
    {Test::Vision, u"help"_s, false, 80},
    {Test::Vision, u"what is a monad"_s, false, 0},
    // A file name in any script: \w and \b are Unicode-aware.
    {Test::Vision, u"résumé.pdf please"_s, true, 200},
    {Test::Vision, u"отчёт.docx"_s, true, 200},
    {Test::Vision, u"report.pdfs please"_s, false, 200},

    {Test::Tutorial, u"how to export a pdf"_s, true},
    {Test::Tutorial, u"teach me"_s, false},

    {Test::TutorialFollowup, u"ok"_s, true},
    {Test::TutorialFollowup, u"done that one"_s, true},
    {Test::TutorialFollowup, u"why is the sky blue today"_s, false},
    {Test::TutorialFollowup, u"i know where the menu went"_s, true},
    // Only single spaces separate the words that are counted.
    {Test::TutorialFollowup, u"why\tis\tthe\tsky\tblue today"_s, true},
};

TEST(MessageClassifiers, AnswerEveryCaseOfTheTable)
{
    for (const Case &c : cases)
        EXPECT_EQ(run(c), c.expected) << "text \"" << c.text.toStdString() << "\", case " << int(c.test);
}

TEST(MessageClassifiers, ShortTitleKeepsEightWordsAndMarksWhatItDropped)
{
    // In these rows the ellipsis appears whenever the result is shorter than the input, even if no
    // word was lost. "rename  the files" shrinks from 17 characters to 16 and gets the mark; a tab
    // and a line feed are each swapped for one blank, so the length holds and no mark is added.
    const TextCase titles[] = {
        {u"one two three four five six seven eight nine ten"_s, u"one two three four five six seven eight…"_s},
        {u"rename the files"_s, u"rename the files"_s},
        {u"rename  the files"_s, u"rename the files…"_s},
        {u" rename the files"_s, u"rename the files…"_s},
        {u"rename\tthe\nfiles"_s, u"rename the files"_s},
        {u""_s, u""_s},
    };
    expectEachCase(shortTitle, titles);
}

TEST(MessageClassifiers, TablesHoldEveryPhrase)
{
    using namespace ClassifierTables;
    // Adding or removing a phrase in a table means changing its number here as well. Only the
    // count is compared, so a misspelt phrase, or one replaced by another, is not noticed.
    const struct {
        qsizetype size;
        qsizetype expected;
    } sizes[] = {
        {qsizetype(std::size(folderNames)), 12},       {qsizetype(std::size(folderVerbs)), 21},
        {qsizetype(std::size(agentJobs)), 52},         {qsizetype(std::size(calendar)), 27},
        {qsizetype(std::size(days)), 14},              {qsizetype(std::size(dayPlans)), 14},
        {qsizetype(std::size(mail)), 16},              {qsizetype(std::size(mailQuestions)), 3},
        {qsizetype(std::size(mailNouns)), 5},          {qsizetype(std::size(currentWebPage)), 14},
        {qsizetype(std::size(pricesShopsMessagesApps)), 28},
        {qsizetype(std::size(researchShoppingFolders)), 89},
        {qsizetype(std::size(writingRequests)), 2},    {qsizetype(std::size(answersInChat)), 2},
        {qsizetype(std::size(gadgets)), 17},           {qsizetype(std::size(screenWords)), 46},
        {qsizetype(std::size(generalKnowledgeOpeners)), 15},
        {qsizetype(std::size(exactReplies)), 13},      {qsizetype(std::size(whereAndHowPhrases)), 33},
        {qsizetype(std::size(actionsOnControls)), 30}, {qsizetype(std::size(visualNouns)), 42},
        {qsizetype(std::size(lookingAndLocating)), 35},
        {qsizetype(std::size(helpWords)), 4},          {qsizetype(std::size(tutorialRequests)), 145},
        {qsizetype(std::size(tutorialFollowups)), 40},
    };
    // Tables are numbered from 1 in the order listed above, row by row from left to right: "table
    // 3" is agentJobs.
    for (std::size_t table = 0; table < std::size(sizes); ++table)
        EXPECT_EQ(sizes[table].size, sizes[table].expected) << "table " << table + 1;
}

} // namespace
