/*
 * Checks the interview pieces that work purely in memory: the prompt text built from a profile,
 * the lookup of the active profile, the briefing joined from résumé documents, and a session that
 * tracks its running state but yields no transcript.
 */
#include "interview/InterviewProfile.h"
#include "interview/InterviewProfileStore.h"
#include "interview/ResumeStore.h"
#include "interview/SilentInterviewSession.h"

#include "support/ManualClock.h"
#include "support/QStringPrinter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
using namespace Qt::Literals::StringLiterals;

// Only the four prompt texts vary. Each call draws a new id, so two results never share one.
InterviewProfile profile(const QString &resume, const QString &job, const QString &company, const QString &notes)
{
    return {QUuid::createUuid(), u"Name"_s, resume, job, company, notes, {}, {}};
}

TEST(InterviewProfile, PromptBlockHoldsTheFilledSections)
{
    // Sections are joined by a blank line without trimming. In the last case the résumé's own
    // newline adds to the two of the separator, giving three before the next heading.
    const struct {
        InterviewProfile profile;
        QString block;
    } cases[] = {
        {profile({}, {}, {}, {}), u""_s},
        {profile({}, u"Build things."_s, {}, {}), u"## JOB DESCRIPTION\n\nBuild things."_s},
        // Emptiness is tested untrimmed, and texts go in as they stand.
        {profile({}, {}, {}, u" "_s), u"## PREP NOTES\n\n "_s},
        {profile(u"r\n"_s, u"j"_s, u"c"_s, u"n"_s),
         u"## RÉSUMÉ\n\nr\n\n\n## JOB DESCRIPTION\n\nj\n\n## COMPANY\n\nc\n\n## PREP NOTES\n\nn"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.profile.promptBlock(), c.block);
}

TEST(InterviewProfileStore, ActiveProfileIsTheOneItsIdentifierNames)
{
    const InterviewProfile a = profile(u"a"_s, {}, {}, {});
    const InterviewProfile b = profile(u"b"_s, {}, {}, {});
    // Naming the second profile rules out a store that simply returns the first.
    EXPECT_EQ(InterviewProfileStore({a, b}, b.id).activeProfile(), b);
    EXPECT_EQ(InterviewProfileStore({a, b}, std::nullopt).activeProfile(), std::nullopt);
    const QUuid stale = QUuid::createUuid();
    const InterviewProfileStore store({a, b}, stale);
    EXPECT_EQ(store.activeProfileID(), stale);
    EXPECT_EQ(store.activeProfile(), std::nullopt);
}

TEST(ResumeStore, BriefingOfTheEnabledDocuments)
{
    // Here the contents are trimmed, unlike in the prompt block, and a document left blank by that
    // is dropped along with the disabled one. Titles are not trimmed: " Projects" yields two
    // spaces after the hashes.
    const ResumeStore store({
        {QUuid::createUuid(), u"Résumé"_s, u"  ten years of C++ \n"_s, true},
        {QUuid::createUuid(), u"Hidden"_s, u"secret"_s, false},
        {QUuid::createUuid(), u"Blank"_s, u" \n\t"_s, true},
        {QUuid::createUuid(), u" Projects"_s, u"a compiler"_s, true},
    });
    EXPECT_EQ(store.enabledBriefing(), u"## Résumé\nten years of C++\n\n##  Projects\na compiler"_s);
    EXPECT_EQ(ResumeStore().enabledBriefing(), u""_s);
}

TEST(SilentInterviewSession, StartsAndStopsWithAnEmptyTranscript)
{
    ManualClock clock;
    SilentInterviewSession session(&clock);
    // Attached before the first start, so that the count at the end covers the whole run.
    QSignalSpy changed(&session, &InterviewSession::changed);
    EXPECT_FALSE(session.isRunning());

    session.start();
    EXPECT_TRUE(session.isRunning());
    EXPECT_EQ(session.startedAt(), clock.now());
    clock.advanceMs(5000);
    // Starting a running session changes nothing: five seconds later the start time is still the
    // first one.
    session.start();
    EXPECT_EQ(session.startedAt(), clock.now().addMSecs(-5000));
    EXPECT_EQ(session.fullTranscript(), u""_s);
    EXPECT_EQ(session.lastError(), std::nullopt);

    session.stop();
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(session.startedAt(), std::nullopt);
    // One signal for the first start and one for the stop; the repeated start emits none.
    EXPECT_EQ(changed.size(), 2);
}

} // namespace
