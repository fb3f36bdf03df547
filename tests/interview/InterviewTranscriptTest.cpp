/*
 * Checks how a transcript turns two streams of text into speaker turns. The user's side arrives as
 * one ever-growing live text, from which the part already promoted to finished turns is cut off;
 * the interviewer's side arrives in pieces that are merged or start new turns. Times are passed in
 * by the caller, so no clock is needed.
 */
#include "interview/InterviewTranscript.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {
using namespace Qt::Literals::StringLiterals;

// An arbitrary fixed instant; the tests depend only on offsets from it.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// Flattens each turn to role, colon and text, with a trailing asterisk while the turn is still
// live, so one list comparison covers order, speaker and state.
QStringList texts(const InterviewTranscript &transcript)
{
    QStringList out;
    for (const InterviewTurn &turn : transcript.turns())
        out << toString(turn.role) + u':' + turn.text + (turn.isLive ? u"*"_s : u""_s);
    return out;
}

TEST(InterviewTranscript, TheGrowingLiveTextIsCutIntoMeTurns)
{
    InterviewTranscript transcript;
    EXPECT_TRUE(transcript.handleLiveMeText(u"hello"_s, t0));
    // The longer text replaces the live turn's text, trimmed, and the turn keeps its first start
    // time.
    EXPECT_TRUE(transcript.handleLiveMeText(u" hello there "_s, t0.addMSecs(300)));
    EXPECT_EQ(texts(transcript), QStringList{u"Me:hello there*"_s});
    EXPECT_EQ(transcript.turns().at(0).startedAt, t0);

    // The trailing space is dropped from the promoted text as well, since later live texts are
    // matched against it.
    transcript.finalizeLiveMeTurn(u"hello there "_s);
    EXPECT_EQ(texts(transcript), QStringList{u"Me:hello there"_s});
    EXPECT_EQ(transcript.lastPromotedMeText(), u"hello there"_s);

    // Nothing new after what was promoted: no change, no timer restart.
    EXPECT_FALSE(transcript.handleLiveMeText(u"hello there"_s, t0));
    EXPECT_FALSE(transcript.handleLiveMeText(u"   "_s, t0));
    // Cutting the promoted "hello there" off the front leaves " how are you", which is trimmed and
    // opens a new live turn.
    EXPECT_TRUE(transcript.handleLiveMeText(u"hello there how are you"_s, t0));
    EXPECT_EQ(texts(transcript), (QStringList{u"Me:hello there"_s, u"Me:how are you*"_s}));
}

TEST(InterviewTranscript, ALiveTextThatNoLongerContinuesThePromotedOne)
{
    const struct {
        QString live;
        QString turn;
        QString promotedAfter;
    } cases[] = {
        // Under half the promoted length (23 → 11): forgotten.
        {u"okay"_s, u"okay"_s, u""_s},
        // As long, but not a continuation: taken whole, the promoted text kept.
        {u"hello where are you now"_s, u"hello where are you now"_s, u"hello there how are you"_s},
    };
    for (const auto &c : cases) {
        InterviewTranscript transcript;
        // No live turn comes before this, yet the text is still recorded as promoted, which is all
        // these cases need.
        transcript.finalizeLiveMeTurn(u"hello there how are you"_s);
        EXPECT_TRUE(transcript.handleLiveMeText(c.live, t0));
        EXPECT_EQ(transcript.turns().last().text, c.turn);
        EXPECT_EQ(transcript.lastPromotedMeText(), c.promotedAfter);
    }
}

TEST(InterviewTranscript, PromotedTextIsCountedInUserPerceivedCharacters)
{
    InterviewTranscript transcript;
    // The thumb with its skin tone is one character to a reader but four QChar units. Using a
    // count of one kind as an index of the other would cut inside the emoji and leave debris
    // before "next".
    transcript.finalizeLiveMeTurn(u"café 👍🏽"_s);
    EXPECT_TRUE(transcript.handleLiveMeText(u"café 👍🏽 next"_s, t0));
    EXPECT_EQ(transcript.turns().last().text, u"next"_s);
}

TEST(InterviewTranscript, InterviewerTextsMergeWithinFourSecondsOfTheTurnStart)
{
    InterviewTranscript transcript;
    transcript.handleLiveMeText(u"hi"_s, t0);
    // The second argument is the user's live text at that moment; it closes the open "Me" turn
    // before the interviewer's turn is added.
    EXPECT_TRUE(transcript.addInterviewerText(u"Tell me"_s, u"hi"_s, t0.addSecs(1)));
    EXPECT_TRUE(transcript.addInterviewerText(u"about yourself."_s, u"hi"_s, t0.addSecs(3)));
    // The window runs from the turn's start at 1 s, not from its latest piece. The text at 3 s is
    // 2 s in and merges; this one is exactly 4 s in, which is already too late.
    EXPECT_TRUE(transcript.addInterviewerText(u"Take your time."_s, u"hi"_s, t0.addSecs(5)));
    EXPECT_EQ(texts(transcript),
              (QStringList{u"Me:hi"_s, u"Interviewer:Tell me about yourself."_s, u"Interviewer:Take your time."_s}));
    EXPECT_EQ(transcript.lastPromotedMeText(), u"hi"_s);

    // After a "Me" turn the interviewer always starts a new turn.
    transcript.handleLiveMeText(u"hi sure"_s, t0.addMSecs(5500));
    // Only 1 s after the interviewer's last turn began, so the time window alone would have merged
    // it.
    transcript.addInterviewerText(u"Great."_s, u"hi sure"_s, t0.addSecs(6));
    EXPECT_EQ(texts(transcript).mid(3), (QStringList{u"Me:sure"_s, u"Interviewer:Great."_s}));
    EXPECT_EQ(transcript.fullTranscript(),
              u"Me: hi\n\nInterviewer: Tell me about yourself.\n\nInterviewer: Take your time.\n\nMe: sure\n\nInterviewer: Great."_s);
}

TEST(InterviewTranscript, PhantomPhrases)
{
    // The whole text has to match, not a part of it: "You" is dropped but "You know" stays.
    // Punctuation can decide too, as "Thank you" is dropped while "Thank you." is kept.
    const struct {
        QString text;
        bool dropped;
    } cases[] = {
        {u"Thanks for watching!"_s, true}, {u"♪"_s, true},        {u"You"_s, true},
        {u"."_s, true},                    {u"Bon Appétit"_s, true}, {u"Thank you"_s, true},
        {u"Thank you."_s, false},          {u"You know"_s, false}, {u"Thanks a lot"_s, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(InterviewTranscript::isKnownHallucination(c.text), c.dropped) << c.text.toStdString();
        InterviewTranscript transcript;
        EXPECT_EQ(transcript.addInterviewerText(c.text, {}, t0), !c.dropped);
    }
    InterviewTranscript empty;
    // Empty text is turned away like a phantom phrase and leaves no turn behind.
    EXPECT_FALSE(empty.addInterviewerText(u""_s, {}, t0));
    EXPECT_EQ(empty.fullTranscript(), u""_s);
}
} // namespace
