/*
 * Checks the text builders behind the pill's prompts by comparing their output with wording pinned
 * here character by character. Small factories make profiles, dictations, conversations and a bare
 * application state; each test feeds these to a builder and compares either the whole result or
 * the pieces that matter. The state block and the profile block are first checked alone, then as
 * the closing part of the full system prompt, and the interview prompts are checked separately.
 * Since the fixed passages are repeated here as literals, a change to the prompt wording has to be
 * made in both places.
 */
#include "pill/MemoryFile.h"
#include "pill/PillPrompts.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {
using namespace Qt::Literals::StringLiterals;
using namespace PillPrompts;

// Starts with two newlines because the block is appended straight after other prompt text; the
// matching tail does the same after the last data line, so data lines carry no trailing newline of
// their own.
const QString appStateHead = u"\n\n## YOUR APP STATE (use this to answer \"what / how many / when did I…\" questions "
                             "about the app itself)\n\n"_s;
const QString appStateTail = u"\n\nWhen the user asks ANY question about the app's own state — counts, settings, "
                             "history, what they've done before — answer from the data above. Never say \"I don't "
                             "have access to that\" — the data is right here. If the answer isn't above, say so "
                             "honestly: \"I don't see that in your recent activity.\""_s;
// Ends without a newline: the active-profile or no-active-profile passage that follows brings its
// own leading one.
const QString profilesHead = u"\n\n## USER'S SAVED PROFILES\n\nThe user manages interview profiles in the dashboard's "
                             "Profiles tab. Each profile holds résumé + job description + company info + prep notes. "
                             "EXACTLY ONE is active at a time and gets loaded as their working context."_s;
// The two leading newlines also end the last line of the profile list, which the excerpt test
// relies on.
const QString profilesTail = u"\n\nWhen the user asks \"which profile mentioned X\" or \"what's in my Acme profile\" "
                             "— answer from the data above. Don't claim you can't see profiles; you have them right "
                             "here."_s;
// Stands in the place of the active-profile passage, directly after the head, when no saved
// profile matches the chosen identifier.
const QString noActiveProfile = u"\nNO ACTIVE PROFILE — the user hasn't picked one. If they ask interview-related "
                                "questions, suggest they pick one in Profiles."_s;
// Ends with a newline, so the first list entry can be matched directly behind it.
const QString othersHead = u"\nOTHER PROFILES the user has saved (not currently active):\n"_s;

// Each call draws a new random identifier, so two profiles made with the same arguments still
// differ. A test that wants a profile to be active must keep the object and pass its own id.
InterviewProfile profile(const QString &name, const QString &resume = {}, const QString &job = {},
                         const QString &company = {}, const QString &notes = {})
{
    return {QUuid::createUuid(), name, resume, job, company, notes, {}, {}};
}

// 3:04 PM on 5 January 2026 in the local zone, whatever the zone is.
QDateTime jan5()
{
    return QDateTime(QDate(2026, 1, 5), QTime(15, 4), Qt::LocalTime);
}

// All entries get the same time, so the order expected in the output is simply the order of the
// list. Without a target application the "in Mail" part of the line is left out.
DictationLog::Entry dictation(const QString &text, std::optional<QString> pastedInto = std::nullopt)
{
    return {QUuid::createUuid(), jan5(), text, 2.0, std::move(pastedInto)};
}

// The messages are default-constructed because the tests look at their number, not their content.
// A title of nullopt is what makes the output say "untitled".
Conversation conversation(std::optional<QString> title, int messages)
{
    Conversation c;
    c.id = QUuid::createUuid();
    c.title = std::move(title);
    c.createdAt = jan5();
    c.updatedAt = jan5();
    for (int i = 0; i < messages; ++i)
        c.messages.append(ChatMessage{});
    return c;
}

// The locale is fixed to US English so that dates come out as "Jan 5, 2026, 3:04 PM" on a machine
// with any regional settings. The other fields keep their defaults, which stand for a fresh
// install.
AppState emptyState()
{
    AppState state;
    state.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return state;
}

// The app-state lines of `state`, as one text between the block's fixed head and tail.
QString appStateLines(const AppState &state)
{
    // The checks on head and tail are EXPECT and not ASSERT, since ASSERT needs a function
    // returning void. After a failure the cut below therefore still runs, and the returned lines
    // may be shifted.
    const QString block = appStateBlock(state);
    EXPECT_TRUE(block.startsWith(appStateHead));
    EXPECT_TRUE(block.endsWith(appStateTail));
    return block.mid(appStateHead.size(), block.size() - appStateHead.size() - appStateTail.size());
}

// Compares the complete text, so it also proves that an empty state yields four lines and no
// headings for recent dictations or conversations.
TEST(PillPrompts, AppStateOfAFreshInstall)
{
    EXPECT_EQ(appStateLines(emptyState()),
              u"- Activation key (the hotkey that opens you): Menu key.\n"
              "- Saved interview profiles: none yet (the user can create them in the Profiles tab).\n"
              "- Voice dictation: never used yet (hold the activation key to dictate).\n"
              "- Durable memory: nothing saved yet — tell the user to teach you facts about themselves."_s);
    // With no profiles the block vanishes altogether, heading included, instead of saying that the
    // list is empty.
    EXPECT_EQ(profileContextBlock({}, std::nullopt), u""_s);
}

TEST(PillPrompts, AppStateDataLines)
{
    // Exactly at the excerpt limit for dictations: 60 characters are shown whole, while the same
    // text with one more character is cut back to 60 and gets an ellipsis.
    const QString a60(60, u'a');
    // One more conversation than the block shows. The untitled one comes first, then "Chat 2" to
    // "Chat 9" with as many messages as their number, so the eight shown end at "Chat 8".
    QList<Conversation> nine;
    nine.append(conversation(std::nullopt, 2));
    for (int i = 2; i <= 9; ++i)
        nine.append(conversation(u"Chat %1"_s.arg(i), i));

    // Each case changes a bare state through its setter and names the lines that must then appear.
    // The match is a substring search, so lines about other fields may surround it.
    const struct {
        const char *name;
        std::function<void(AppState &)> set;
        QString lines;
    } cases[] = {
        {"activation key", [](AppState &s) { s.activationKey = ActivationKey::RightOption; },
         u"- Activation key (the hotkey that opens you): Right Alt."_s},
        {"two profiles", [](AppState &s) { s.profiles = {profile(u"Acme"_s), profile(u"Globex"_s)}; },
         u"- Saved interview profiles: 2 — \"Acme\", \"Globex\"."_s},
        {"statistics, halves rounded away from zero",
         [](AppState &s) {
             // The speed of 12.5 tells the rounding rules apart: away from zero gives 13, while
             // rounding halves to even would give 12.
             s.dictationSessions = 3;
             s.totalWords = 40;
             s.lifetimeWPM = 12.5;
         },
         u"- Voice dictation: 3 sessions, 40 total words spoken, lifetime WPM ≈ 13."_s},
        {"no statistics while the log has entries",
         [a60](AppState &s) { s.dictations = {dictation(a60 + u'b', u"Mail"_s), dictation(a60)}; },
         u"- Voice dictation: never used yet (hold the activation key to dictate).\n"
         "- Recent dictations (newest first):\n"
         "  · Jan 5, 2026, 3:04 PM in Mail: \""_s
             + a60 + u"…\"\n  · Jan 5, 2026, 3:04 PM: \""_s + a60 + u"\""_s},
        {"five dictations at most",
         [](AppState &s) {
             // Six entries go in and five must come out. The expected text runs on into "- Durable
             // memory" right after the fifth, so a sixth line in between would break the match.
             for (int i = 1; i <= 6; ++i)
                 s.dictations.append(dictation(QString::number(i)));
         },
         u"- Recent dictations (newest first):\n  · Jan 5, 2026, 3:04 PM: \"1\"\n  · Jan 5, 2026, 3:04 PM: \"2\"\n"
         "  · Jan 5, 2026, 3:04 PM: \"3\"\n  · Jan 5, 2026, 3:04 PM: \"4\"\n  · Jan 5, 2026, 3:04 PM: \"5\"\n"
         "- Durable memory"_s},
        {"memory size", [](AppState &s) { s.memoryBytes = 1234; },
         u"- Durable memory: 1234 bytes saved in memory.md."_s},
        {"empty memory file", [](AppState &s) { s.memoryBytes = 0; },
         u"- Durable memory: nothing saved yet — tell the user to teach you facts about themselves."_s},
        {"eight conversations, untitled ones named so", [nine](AppState &s) { s.conversations = nine; },
         u"- Recent conversations (newest first):\n  · Jan 5, 2026 — \"untitled\" (2 msgs)\n"
         "  · Jan 5, 2026 — \"Chat 2\" (2 msgs)\n  · Jan 5, 2026 — \"Chat 3\" (3 msgs)\n"
         "  · Jan 5, 2026 — \"Chat 4\" (4 msgs)\n  · Jan 5, 2026 — \"Chat 5\" (5 msgs)\n"
         "  · Jan 5, 2026 — \"Chat 6\" (6 msgs)\n  · Jan 5, 2026 — \"Chat 7\" (7 msgs)\n"
         "  · Jan 5, 2026 — \"Chat 8\" (8 msgs)"_s},
    };
    for (const auto &c : cases) {
        // A new state for each case keeps the setting of one from leaking into the next.
        AppState state = emptyState();
        c.set(state);
        const QString lines = appStateLines(state);
        EXPECT_TRUE(lines.contains(c.lines)) << c.name << "\n" << lines.toStdString();
    }
    // The case above would still match if a ninth line followed, because its expected text ends
    // with the eighth. The limit is therefore checked separately by the absence of "Chat 9".
    AppState state = emptyState();
    state.conversations = nine;
    EXPECT_FALSE(appStateLines(state).contains(u"Chat 9"_s));
}

TEST(PillPrompts, ProfilesBlockWithoutAnActiveProfile)
{
    // Line breaks in a field must not break the one-line list entry. The excerpt shows two spaces
    // between "ten years" and "staff engineer", one for the join of the fields and one for the job
    // text's own leading newline; the trailing newline is dropped.
    const QList<InterviewProfile> profiles = {profile(u"Acme"_s, u"ten years"_s, u"\nstaff engineer\n"_s),
                                              profile(u"Globex"_s)};
    // With nobody active, all profiles are listed as others, and one without any content is marked
    // "(empty)".
    const QString expected = profilesHead + noActiveProfile + othersHead
        + u"  - \"Acme\" — ten years  staff engineer\n  - \"Globex\" — (empty)"_s + profilesTail;
    EXPECT_EQ(profileContextBlock(profiles, std::nullopt), expected);
    // An identifier that names no profile is no choice.
    EXPECT_EQ(profileContextBlock(profiles, QUuid::createUuid()), expected);
}

TEST(PillPrompts, ProfilesBlockWithAnActiveProfile)
{
    // Named objects, because the calls below need their random ids to mark one as active.
    const InterviewProfile acme = profile(u"Acme"_s, u"ten years of C++"_s);
    const InterviewProfile blank = profile(u"Blank"_s);
    const InterviewProfile other = profile(u"Globex"_s, {}, {}, {}, u"ask about on-call"_s);

    // The active profile is given with its section heading and full text and is missing from the
    // list of others. The other profile has notes alone, which shows that the excerpt is not tied
    // to the résumé.
    EXPECT_EQ(profileContextBlock({acme, other}, acme.id),
              profilesHead + u"\nACTIVE PROFILE — \"Acme\" (loaded as the user's current context):\n\n## RÉSUMÉ\n\nten years of C++"_s
                  + othersHead + u"  - \"Globex\" — ask about on-call"_s + profilesTail);
    // The only profile, active and empty: no list of others.
    EXPECT_EQ(profileContextBlock({blank}, blank.id),
              profilesHead + u"\nACTIVE PROFILE — \"Blank\" (no content saved yet)"_s + profilesTail);
}

TEST(PillPrompts, ProfileExcerptIsCutAfter140Characters)
{
    // 69 + 1 + 70 characters make 140, with the newline counted as one since it turns into a
    // space. Adding a single "c" makes 141, which must show the same 140 characters and an
    // ellipsis.
    const QString text140 = QString(69, u'a') + u'\n' + QString(70, u'b');
    const QString shown140 = QString(69, u'a') + u' ' + QString(70, u'b');
    const struct {
        QString resume;
        QString line;
    } cases[] = {
        {text140, u"  - \"P\" — "_s + shown140 + u"\n"_s},
        {text140 + u'c', u"  - \"P\" — "_s + shown140 + u"…\n"_s},
    };
    for (const auto &c : cases) {
        // The random id matches no profile, so this one lands in the list of others, where
        // excerpts are used.
        const QString block = profileContextBlock({profile(u"P"_s, c.resume)}, QUuid::createUuid());
        // The newline closing each expected line matters: it comes from the start of the tail and
        // proves that nothing, such as an unwanted ellipsis, follows the excerpt.
        EXPECT_TRUE(block.contains(othersHead + c.line)) << block.toStdString();
    }
}

TEST(PillPrompts, SystemPromptPiecesInOrder)
{
    // The order is memory file, identity file, runtime map; three different names let the passage
    // below reveal a swap.
    const Paths paths{u"/home/u/.local/share/Parlune/memory.md"_s, u"/home/u/.local/share/Parlune/SOUL.md"_s,
                      u"/home/u/.local/share/Parlune/RuntimeMap.md"_s};
    AppState state = emptyState();
    state.profiles = {profile(u"Acme"_s)};
    // Both prompts must end with this: profiles first, application state last. It is built with
    // the same functions, so wording is left to the tests above and the position is what counts
    // here.
    const QString tail = profileContextBlock(state.profiles, std::nullopt) + appStateBlock(state);

    // The image hint is inserted after the word "the", which is why the missing screenshot reads
    // "the (no screenshot available)." and a known size reads "the image dimensions: 1280x800
    // pixels."
    const QString plain = systemPrompt(paths, imageDimsHint(std::nullopt), {}, state);
    EXPECT_TRUE(plain.startsWith(u"You are Lune Agent, made by Parlune"_s));
    EXPECT_TRUE(plain.contains(
        u"\n\n## PERSISTENT MEMORY — never claim you can't remember\nParlune writes a persistent memory file at "
        "`/home/u/.local/share/Parlune/memory.md` and an operating-identity file at "
        "`/home/u/.local/share/Parlune/SOUL.md`. A runtime map listing every storage path is at "
        "`/home/u/.local/share/Parlune/RuntimeMap.md`. The background agent can read all of these when needed.\n\n"
        "NEVER say \"I don't remember outside this conversation\", \"I can't recall past sessions\", or \"each "
        "conversation starts fresh\" — those are FALSE."_s));
    // Without memory there is no ambient-memory paragraph.
    EXPECT_TRUE(plain.endsWith(u"\n\nthe (no screenshot available).\n"_s + tail)) << plain.right(400).toStdString();
    EXPECT_FALSE(plain.contains(u"ambient memory"_s));

    // The memory block brings its own heading and goes between the ambient-memory paragraph and
    // the profile block.
    const QString block = MemoryFile::memoryBlock(u"- likes tea\n"_s);
    const QString withMemory = systemPrompt(paths, imageDimsHint(QSize(1280, 800)), block, state);
    const qsizetype dims = withMemory.indexOf(u"\n\nthe image dimensions: 1280x800 pixels.\n\nambient memory below — "
                                              "these are real captures of what the user was doing, in chronological "
                                              "order."_s);
    // Fatal on purpose: with an index of -1, left() would return the whole string and the
    // comparison at the end would mislead.
    ASSERT_GE(dims, 0);
    EXPECT_TRUE(withMemory.endsWith(u"\n\n## Durable memory (memory.md)\n- likes tea\n"_s + tail));
    // Everything before the image sentence must be identical, so neither memory nor a screenshot
    // may alter the persona.
    EXPECT_EQ(withMemory.left(dims), plain.left(plain.indexOf(u"\n\nthe (no screenshot"_s)));
}

TEST(PillPrompts, PersonaKeepsItsHeadingsInOrder)
{
    // Empty paths are enough here, as the headings do not depend on them.
    const QString prompt = systemPrompt({}, imageDimsHint(std::nullopt), {}, emptyState());
    const QString headings[] = {
        u"## IDENTITY — never break this"_s,
        u"## NEVER LEAK INTERNAL ARCHITECTURE"_s,
        u"## REPLY FORMAT (most important)"_s,
        u"## STYLE"_s,
        u"## STAY ON THE QUESTION — most important rule"_s,
        u"## FOLLOW-UPS — read the prior turns, do NOT default to the screen"_s,
        u"## SCREEN POINTING — the cursor is handled separately"_s,
        u"## YOUR REAL CAPABILITIES — never lie about what you can do"_s,
        u"## PERSISTENT MEMORY — never claim you can't remember"_s,
    };
    // Each search starts at the previous heading's position, so a heading that comes too early is
    // not found and gives -1, which fails the check. Keeping the larger value then lets the
    // remaining headings be tested from the last good position.
    qsizetype at = 0;
    for (const QString &heading : headings) {
        const qsizetype found = prompt.indexOf(u"\n\n"_s + heading + u'\n', at);
        EXPECT_GT(found, at) << heading.toStdString();
        at = std::max(at, found);
    }
    // These replies are matched with their quotation marks, anywhere in the prompt, as their place
    // is not part of the check.
    for (const QString &phrase : {u"\"I'm Lune Agent, made by Parlune.\""_s,
                                  u"\"On it — I'll work on this and ping you here as I go.\""_s,
                                  u"\"I don't see that on your screen — could you scroll to it or open it first?\""_s})
        EXPECT_TRUE(prompt.contains(phrase)) << phrase.toStdString();
}

TEST(PillPrompts, TutorialAddition)
{
    const QString text = tutorialAddition();
    EXPECT_TRUE(text.startsWith(u"\n\n\nTUTORIAL MODE — the user asked you to walk them through a multi-step task.\n"_s));
    // A missing piece gives -1, so the chain of comparisons below checks presence and order at
    // once: verification, step format, then the done marker and the click message.
    const qsizetype verify = text.indexOf(u"\n## VERIFY THE SCREEN BEFORE EVERY STEP — most important rule\n"_s);
    const qsizetype format = text.indexOf(u"\n## STEP FORMAT\n"_s);
    EXPECT_GT(verify, 0);
    EXPECT_GT(format, verify);
    EXPECT_GT(text.indexOf(u"[TUTORIAL_DONE]"_s), format);
    EXPECT_GT(text.indexOf(u"\"(I just clicked. What's next?)\""_s), format);
}

TEST(PillPrompts, InterviewPromptWithAndWithoutBackground)
{
    const QString opening = u"you ARE the candidate. the user is in a live interview RIGHT NOW. they tap \"How do I "
                            "answer this?\" and your reply IS what they will read aloud to the interviewer, "
                            "word-for-word, in first person."_s;
    const QString brackets = u"## BRACKETS — when, and how few\n\n"_s;
    // One of two notes follows the brackets heading: this one when a background is given, the
    // other when there is none.
    const QString withNote = u"You have the user's background below — anchor every answer in it. Use real names, "
                             "numbers, outcomes from it. Only use [brackets] for facts that aren't in the background."_s;
    const QString withoutNote = u"The user has NOT given you their background yet — go to Profiles in the dashboard and "
                                "create one. For now, use [bracket placeholders] like [your school], [your last role] "
                                "for any personal facts."_s;
    // The background is the last thing in the prompt, directly behind this heading.
    const QString backgroundHead = u"\n\n## YOUR BACKGROUND (use these as your actual experience)\n\nSpeak as if these "
                                   "are YOUR memories. The candidate is YOU.\nWhere the background lists a job "
                                   "description or company info,\ntreat that as the role you're interviewing FOR — "
                                   "anchor your\nanswers to that role's responsibilities and that company's\n"
                                   "mission/values when relevant.\n\n"_s;

    const QString with = interviewSystemPrompt(u"## RÉSUMÉ\n\nten years of C++"_s);
    // Whitespace alone counts as no background, so a blank file does not produce an empty
    // background section.
    const QString without = interviewSystemPrompt(u" \n"_s);
    // The rules and their order are the same for both variants; only the note and the closing
    // section differ.
    for (const QString &prompt : {with, without}) {
        EXPECT_TRUE(prompt.startsWith(opening));
        const qsizetype rule = prompt.indexOf(u"\n## THE ONE RULE\n"_s);
        const qsizetype bracket = prompt.indexOf(brackets);
        const qsizetype bracketRule = prompt.indexOf(u"\n\nBracket rule:"_s);
        const qsizetype screen = prompt.indexOf(u"\n## WHEN THE QUESTION IS ON THE SCREEN (technical interviews)\n"_s);
        const qsizetype other = prompt.indexOf(u"\n## OTHER RULES\n"_s);
        EXPECT_GT(rule, 0);
        EXPECT_GT(bracket, rule);
        EXPECT_GT(bracketRule, bracket);
        EXPECT_GT(screen, bracketRule);
        EXPECT_GT(other, screen);
    }
    // Matching heading, note and "Bracket rule:" as one string proves that nothing else, such as
    // the other note, stands between them.
    EXPECT_TRUE(with.contains(brackets + withNote + u"\n\nBracket rule:"_s));
    EXPECT_TRUE(with.endsWith(backgroundHead + u"## RÉSUMÉ\n\nten years of C++"_s));
    EXPECT_TRUE(without.contains(brackets + withoutNote + u"\n\nBracket rule:"_s));
    EXPECT_FALSE(without.contains(u"## YOUR BACKGROUND"_s));
}

TEST(PillPrompts, InterviewBackgroundPrefersTheActiveProfile)
{
    const QString briefing = u"## Résumé\nbriefing text"_s;
    // A profile with content wins over the briefing. The trailing newline is trimmed, but the two
    // leading spaces stay, since they are behind the heading and no longer at the edge of the
    // text.
    EXPECT_EQ(interviewBackground(profile(u"A"_s, u"  résumé text\n"_s), briefing), u"## RÉSUMÉ\n\n  résumé text"_s);
    // An active profile without content does not hide the briefing; it is used as if no profile
    // were active.
    EXPECT_EQ(interviewBackground(profile(u"Empty"_s), briefing), briefing);
    // The briefing is trimmed at both ends, and with neither source the result is an empty string,
    // which the interview prompt treats as no background.
    EXPECT_EQ(interviewBackground(std::nullopt, u"\n"_s + briefing + u"\n"_s), briefing);
    EXPECT_EQ(interviewBackground(std::nullopt, {}), u""_s);
}

TEST(PillPrompts, InterviewUserText)
{
    const QString ask = u"\n\nWrite the verbatim answer I should say next. First person, as me. The interviewer's most "
                        "recent question is the one to address."_s;
    // Full equality shows that the second argument leaves no trace in the text, with a transcript
    // or without one.
    EXPECT_EQ(buildInterviewPrompt(u"Interviewer: why us?"_s, u"ignored"_s),
              u"Live transcript (most recent at the bottom):\nInterviewer: why us?"_s + ask);
    // An empty transcript is replaced by a pointer to the screenshot, while the closing request
    // stays the same.
    EXPECT_EQ(buildInterviewPrompt({}, u"ignored"_s),
              u"(No live audio transcript yet — read the interviewer's question directly from the attached screenshot.)"_s
                  + ask);
}

} // namespace
