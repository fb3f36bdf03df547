/*
 * Assembles prompt text by joining fixed prose, read from Qt resources, with lines formatted from
 * the caller's values. Each prose piece is loaded on first use and kept in a function-local
 * static, while the data lines are formatted anew on every call. systemPrompt is the ordinary
 * path: persona, file paths, image hint and optional memory come first, then the profiles block,
 * then the application state. The interview functions form a separate path with their own prose,
 * and share only the profile type and its promptBlock(). Separating blank lines are written in the
 * code, because loaded prose arrives without them.
 */
#include "pill/PillPrompts.h"

#include "platform/DesktopTerms.h"
#include "platform/Graphemes.h"

#include <QFile>
#include <QStringList>

#include <cmath>

namespace PillPrompts {

namespace {
// One of the prose files, trimmed: the pieces around it are joined in code, byte for byte.
QString prose(const char *name)
{
    // The path points into the compiled-in Qt resources, so a failed open means the build lacks
    // the file, not that the user's disk has a problem. qFatal ends the program there instead of
    // letting a prompt go out with a part missing.
    QFile file(QStringLiteral(":/Parlune/pill/prompts/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("pill prompt resource %s is missing", name);
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The static is filled on the first call, and C++ makes that initialisation thread-safe. The
// returned reference stays valid until static objects are destroyed at exit. The two functions
// below work the same way.
const QString &persona()
{
    static const QString text = prose("persona.md");
    return text;
}

const QString &memoryParagraph()
{
    static const QString text = prose("memory-paragraph.md");
    return text;
}

const QString &ambientMemoryParagraph()
{
    static const QString text = prose("ambient-memory.md");
    return text;
}

// "Jan 5, 2026" in the locale's words for the month.
QString shortDate(const QDateTime &at, const QLocale &locale)
{
    // Conversion to local time has to come before date() is taken, or an event near midnight gets
    // the wrong day: 23:30 UTC on Jan 5 is already Jan 6 at UTC+2.
    return locale.toString(at.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}

QString shortDateTime(const QDateTime &at, const QLocale &locale)
{
    return shortDate(at, locale) + QStringLiteral(", ") + locale.toString(at.toLocalTime().time(), QLocale::ShortFormat);
}

// The first `limit` user-perceived characters, with "…" when there were more.
QString excerpt(const QString &text, qsizetype limit)
{
    QString head = Graphemes::left(text, limit);
    // The count is taken on the whole text, so a text of exactly `limit` characters gets no
    // ellipsis. One that is cut comes out one character longer than `limit`.
    if (Graphemes::count(text) > limit)
        head += u'…';
    return head;
}

QString otherProfileLine(const InterviewProfile &profile)
{
    // Four empty fields join to three spaces, which trimmed() reduces to nothing, so such a
    // profile reads "(empty)". Line feeds become spaces after the cut, which keeps the summary on
    // its one list line without changing its length.
    const QString joined = QStringList{profile.resumeText, profile.jobDescription, profile.companyInfo, profile.notes}
                               .join(u' ')
                               .trimmed();
    const QString summary = joined.isEmpty() ? QStringLiteral("(empty)") : excerpt(joined, 140).replace(u'\n', u' ');
    return QStringLiteral("  - \"") + profile.name + QStringLiteral("\" — ") + summary;
}

QString dictationLine(const DictationLog::Entry &entry, const QLocale &locale)
{
    QString line = QStringLiteral("  · ") + shortDateTime(entry.recordedAt, locale);
    // The target is optional: with one the line reads "date, time in Target: …", without one the "
    // in " part is dropped altogether.
    if (entry.pastedInto)
        line += QStringLiteral(" in ") + *entry.pastedInto;
    return line + QStringLiteral(": \"") + excerpt(entry.text, 60) + u'"';
}

QString conversationLine(const Conversation &conversation, const QLocale &locale)
{
    // Only an absent title becomes "untitled"; a title that is present but empty is shown as empty
    // quotes.
    return QStringLiteral("  · ") + shortDate(conversation.createdAt, locale) + QStringLiteral(" — \"")
        + conversation.title.value_or(QStringLiteral("untitled")) + QStringLiteral("\" (")
        + QString::number(conversation.messages.size()) + QStringLiteral(" msgs)");
}
} // namespace

QString imageDimsHint(std::optional<QSize> screenshotPixels)
{
    if (!screenshotPixels)
        return QStringLiteral("(no screenshot available)");
    return QStringLiteral("image dimensions: %1x%2 pixels").arg(screenshotPixels->width()).arg(screenshotPixels->height());
}

QString systemPrompt(const Paths &paths, const QString &imageDimsHint, const QString &memoryBlock,
                     const AppState &state)
{
    // The paths are spliced directly into running prose. The literal after the memory path starts
    // with the backtick that closes it, so the last characters of persona.md and the first of
    // memory-paragraph.md are part of these sentences; editing either file's edge changes the
    // join. `imageDimsHint` here is the parameter, which hides the function of that name, so the
    // caller passes in the finished text.
    QString prompt = persona() + paths.memoryFile + QStringLiteral("` and an operating-identity file at `")
        + paths.soulFile + QStringLiteral("`. A runtime map listing every storage path is at `") + paths.runtimeMap
        + memoryParagraph() + QStringLiteral("\n\nthe ") + imageDimsHint + QStringLiteral(".\n");
    if (!memoryBlock.isEmpty())
        prompt += u'\n' + ambientMemoryParagraph() + u'\n' + memoryBlock;
    // Both blocks start with their own blank line, so nothing is added between them. With no
    // profiles the first is empty and leaves no gap.
    return prompt + profileContextBlock(state.profiles, state.activeProfileID) + appStateBlock(state);
}

QString profileContextBlock(const QList<InterviewProfile> &profiles, std::optional<QUuid> activeProfileID)
{
    if (profiles.isEmpty())
        return {};

    // Points into the caller's list, which is const and outlives this call, so no profile is
    // copied. It stays null both when no id is set and when the id matches no stored profile; the
    // two cases give the same text below.
    const InterviewProfile *active = nullptr;
    if (activeProfileID) {
        for (const InterviewProfile &profile : profiles) {
            if (profile.id == *activeProfileID) {
                active = &profile;
                break;
            }
        }
    }

    QString activePart;
    if (!active) {
        activePart = QStringLiteral("\nNO ACTIVE PROFILE — the user hasn't picked one. If they ask interview-related "
                                    "questions, suggest they pick one in Profiles.");
    } else if (const QString block = active->promptBlock(); !block.isEmpty()) {
        activePart = QStringLiteral("\nACTIVE PROFILE — \"") + active->name
            + QStringLiteral("\" (loaded as the user's current context):\n\n") + block;
    } else {
        activePart = QStringLiteral("\nACTIVE PROFILE — \"") + active->name + QStringLiteral("\" (no content saved yet)");
    }

    QStringList others;
    for (const InterviewProfile &profile : profiles) {
        // Compares with the id and not with `active`, so an id that matches nothing excludes
        // nothing. With profiles A and B, active A lists only B here, while an unknown id reports
        // no active profile and lists both.
        if (!activeProfileID || profile.id != *activeProfileID)
            others.append(otherProfileLine(profile));
    }
    const QString otherPart = others.isEmpty()
        ? QString()
        : QStringLiteral("\nOTHER PROFILES the user has saved (not currently active):\n") + others.join(u'\n');

    return QStringLiteral("\n\n## USER'S SAVED PROFILES\n\nThe user manages interview profiles in the dashboard's "
                          "Profiles tab. Each profile holds résumé + job description + company info + prep notes. "
                          "EXACTLY ONE is active at a time and gets loaded as their working context.")
        + activePart + otherPart
        + QStringLiteral("\n\nWhen the user asks \"which profile mentioned X\" or \"what's in my Acme profile\" — "
                         "answer from the data above. Don't claim you can't see profiles; you have them right here.");
}

QString appStateBlock(const AppState &state)
{
    QStringList lines;
    lines.append(QStringLiteral("- Activation key (the hotkey that opens you): ") + DesktopTerms::say(displayLabel(state.activationKey))
                 + u'.');

    if (state.profiles.isEmpty()) {
        lines.append(QStringLiteral("- Saved interview profiles: none yet (the user can create them in the Profiles tab)."));
    } else {
        QStringList names;
        for (const InterviewProfile &profile : state.profiles)
            names.append(u'"' + profile.name + u'"');
        // arg() fills in the count before the names are appended, so a profile name that happens
        // to contain "%1" is left as it is.
        lines.append(QStringLiteral("- Saved interview profiles: %1 — ").arg(state.profiles.size()) + names.join(QStringLiteral(", "))
                     + u'.');
    }

    if (state.dictationSessions > 0) {
        // The three arguments are numbers, so a replaced value can't bring in a new placeholder
        // for the next arg(). The rate is rounded to a whole number, halves away from zero: 131.5
        // is written as 132.
        lines.append(QStringLiteral("- Voice dictation: %1 sessions, %2 total words spoken, lifetime WPM ≈ %3.")
                         .arg(state.dictationSessions)
                         .arg(state.totalWords)
                         .arg(std::llround(state.lifetimeWPM)));
    } else {
        lines.append(QStringLiteral("- Voice dictation: never used yet (hold the activation key to dictate)."));
    }

    if (!state.dictations.isEmpty()) {
        QStringList recent;
        // mid() takes from the front and stops at the end of a shorter list, so 12 entries give 5
        // and 3 give 3. Nothing is sorted here: the "newest first" heading holds only if the
        // caller keeps that order. The conversations below depend on it in the same way, with a
        // limit of 8.
        for (const DictationLog::Entry &entry : state.dictations.mid(0, 5))
            recent.append(dictationLine(entry, state.locale));
        lines.append(QStringLiteral("- Recent dictations (newest first):\n") + recent.join(u'\n'));
    }

    // An unreadable memory file and an empty one are reported alike, as nothing saved. The test
    // also guarantees that the optional holds a value when it is dereferenced in the next line.
    if (state.memoryBytes.value_or(0) > 0) {
        lines.append(QStringLiteral("- Durable memory: %1 bytes saved in memory.md.").arg(*state.memoryBytes));
    } else {
        lines.append(QStringLiteral("- Durable memory: nothing saved yet — tell the user to teach you facts about themselves."));
    }

    if (!state.conversations.isEmpty()) {
        QStringList recent;
        for (const Conversation &conversation : state.conversations.mid(0, 8))
            recent.append(conversationLine(conversation, state.locale));
        lines.append(QStringLiteral("- Recent conversations (newest first):\n") + recent.join(u'\n'));
    }

    return QStringLiteral("\n\n## YOUR APP STATE (use this to answer \"what / how many / when did I…\" questions about "
                          "the app itself)\n\n")
        + lines.join(u'\n')
        + QStringLiteral("\n\nWhen the user asks ANY question about the app's own state — counts, settings, history, "
                         "what they've done before — answer from the data above. Never say \"I don't have access to "
                         "that\" — the data is right here. If the answer isn't above, say so honestly: \"I don't see "
                         "that in your recent activity.\"");
}

QString tutorialAddition()
{
    // prose() strips white space at both ends, so the gap before the tutorial text has to be added
    // here; blank lines at the top of tutorial.md would have no effect.
    static const QString text = QStringLiteral("\n\n\n") + prose("tutorial.md");
    return text;
}

QString unreadableScreenNote(const QString &why)
{
    return QStringLiteral("\n\nParlune could not read the user's screen for this message (%1), so no screenshot is "
                          "attached. Do not guess what is on the screen: tell the user in one short sentence that the "
                          "screen could not be read and why, then help with what the text alone allows.")
        .arg(why);
}

QString interviewBackground(const std::optional<InterviewProfile> &activeProfile, const QString &enabledBriefing)
{
    // A missing profile and a profile without content both yield an empty block, so a single test
    // covers the two cases that fall back to the briefing.
    const QString block = activeProfile ? activeProfile->promptBlock() : QString();
    return (block.isEmpty() ? enabledBriefing : block).trimmed();
}

QString interviewSystemPrompt(const QString &untrimmedBackground)
{
    // Trimmed here too, so that the result doesn't depend on the caller having done it. Both the
    // note and the background section test this trimmed copy: a background of only spaces asks for
    // bracket placeholders and adds no section, so the two can't contradict each other.
    const QString background = untrimmedBackground.trimmed();
    static const QString head = prose("interview-head.md") + QStringLiteral("\n\n");
    static const QString rules = QStringLiteral("\n\n") + prose("interview-rules.md");
    const QString bracketNote = background.isEmpty()
        ? QStringLiteral("The user has NOT given you their background yet — go to Profiles in the dashboard and create "
                         "one. For now, use [bracket placeholders] like [your school], [your last role] for any personal "
                         "facts.")
        : QStringLiteral("You have the user's background below — anchor every answer in it. Use real names, numbers, "
                         "outcomes from it. Only use [brackets] for facts that aren't in the background.");
    QString prompt = head + bracketNote + rules;
    if (!background.isEmpty()) {
        prompt += QStringLiteral("\n\n## YOUR BACKGROUND (use these as your actual experience)\n\nSpeak as if these are "
                                 "YOUR memories. The candidate is YOU.\nWhere the background lists a job description "
                                 "or company info,\ntreat that as the role you're interviewing FOR — anchor your\n"
                                 "answers to that role's responsibilities and that company's\nmission/values when "
                                 "relevant.\n\n")
            + background;
    }
    return prompt;
}

QString buildInterviewPrompt(const QString &transcript, const QString &resume)
{
    Q_UNUSED(resume);
    // The empty case does more than leave out the heading: it directs the model to the screenshot
    // for the question. Both openings are followed by the same closing request.
    const QString opening = transcript.isEmpty()
        ? QStringLiteral("(No live audio transcript yet — read the interviewer's question directly from the attached "
                         "screenshot.)")
        : QStringLiteral("Live transcript (most recent at the bottom):\n") + transcript;
    return opening
        + QStringLiteral("\n\nWrite the verbatim answer I should say next. First person, as me. The interviewer's most "
                         "recent question is the one to address.");
}

} // namespace PillPrompts
