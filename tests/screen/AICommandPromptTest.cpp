#include "screen/AICommandPrompt.h"

#include "support/ManualClock.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {
using ScreenContextCapture::Snapshot;

AICommandPrompt::RandomSource fixed(int value)
{
    return [value](int) { return value; };
}

Snapshot mailSnapshot()
{
    Snapshot ax;
    ax.appName = QStringLiteral("Thunderbird");
    ax.appBundleID = QStringLiteral("thunderbird");
    ax.focusedRole = QStringLiteral("AXTextArea");
    ax.windowText = QStringLiteral("From: Sam\nCan you send the report by Friday?");
    return ax;
}

TEST(AICommandPrompt, DestinationLinesFollowTheSnapshot)
{
    struct Case {
        const char *name;
        Snapshot ax;
        bool screen;
        QStringList present;
        QStringList absent;
    };
    Snapshot roleOnly;
    roleOnly.focusedRole = QStringLiteral("AXTextField");
    const Case cases[] = {
        {"mail with screenshot", mailSnapshot(), true,
         {QStringLiteral("\nDestination app: Thunderbird (bundle: thunderbird)\nFocused field role: AXTextArea\n"
                         "A screenshot of the user's screen is attached.\n\n")},
         {}},
        {"role only", roleOnly, false,
         {QStringLiteral("\nFocused field role: AXTextField\n\n")},
         {QStringLiteral("Destination app: "), QStringLiteral("A screenshot of the user's screen is attached.")}},
        {"nothing", Snapshot{}, false, {},
         {QStringLiteral("Destination app: "), QStringLiteral("Focused field role: "), QStringLiteral("A screenshot")}},
    };
    for (const Case &c : cases) {
        const QString prompt = AICommandPrompt::buildSystemPrompt(c.ax, false, c.screen, fixed(0));
        for (const QString &line : c.present)
            EXPECT_TRUE(prompt.contains(line)) << c.name << ": " << line.toStdString();
        for (const QString &line : c.absent)
            EXPECT_FALSE(prompt.contains(line)) << c.name << ": " << line.toStdString();
        EXPECT_TRUE(prompt.startsWith(QStringLiteral("You are Parlune — the user's personal assistant for whatever is on their screen. ")))
            << c.name;
    }
}

TEST(AICommandPrompt, VoiceAndSilentTails)
{
    const QString voice = AICommandPrompt::buildSystemPrompt(mailSnapshot(), true, true, fixed(0));
    EXPECT_TRUE(voice.contains(QStringLiteral(
        "\n\nThe user spoke an instruction. Use it as the directive. Use the screenshot + accessibility data to figure out tone "
        "and context. Rewrite, don't transcribe.\n\nCRITICAL — VOICE + EMAIL APP:")));
    EXPECT_TRUE(voice.contains(QStringLiteral("\n  Example — voice:")));
    EXPECT_FALSE(voice.contains(QStringLiteral("THE USER DID NOT SPEAK.")));
    for (const QString &placeholder : AICommandPrompt::placeholders())
        EXPECT_FALSE(voice.contains(placeholder));

    const QString silent = AICommandPrompt::buildSystemPrompt(mailSnapshot(), false, true, fixed(0));
    EXPECT_TRUE(silent.contains(QStringLiteral("\n\nTHE USER DID NOT SPEAK.")));
    EXPECT_TRUE(silent.contains(QStringLiteral("\nDecision rules — act on these without asking:\n")));
    EXPECT_TRUE(silent.contains(QStringLiteral("\nABSOLUTELY DO NOT DO ANY OF THESE:\n  ✗ ")));
    EXPECT_TRUE(silent.endsWith(QStringLiteral(
        "\n\nWhen in doubt between act and ask: ACT. The user can always undo. Asking is the wrong default and breaks the assistant illusion.")));
    EXPECT_FALSE(silent.contains(QStringLiteral("The user spoke an instruction.")));
}

TEST(AICommandPrompt, FallbackLineEndsWithTheSeededPlaceholder)
{
    for (int pick = 0; pick < 3; ++pick) {
        const QString prompt = AICommandPrompt::buildSystemPrompt(Snapshot{}, false, false, fixed(pick));
        const QString expected = QStringLiteral("In the rare truly-blank case, output EXACTLY this and nothing else: ")
                                 + AICommandPrompt::placeholders().at(pick) + QLatin1Char('\n');
        EXPECT_TRUE(prompt.contains(expected)) << pick;
        EXPECT_TRUE(prompt.contains(QStringLiteral("\nOnly fall back to the editorial placeholder when the screen genuinely has NOTHING actionable")));
    }
    // Pasted into the user's document: in this desktop's key names.
    EXPECT_EQ(AICommandPrompt::randomPlaceholder(fixed(2)),
              QStringLiteral("Give me a nudge — what should I do with this? A line or two will do, then press Shift+Menu and I'll take it from there."));
    for (const QString &placeholder : AICommandPrompt::placeholders())
        EXPECT_FALSE(placeholder.contains(QStringLiteral("Fn"))) << placeholder.toStdString();
}

TEST(AICommandPrompt, FixedSectionsInOrder)
{
    const QString prompt = AICommandPrompt::buildSystemPrompt(mailSnapshot(), false, false, fixed(1));
    const QStringList headings{
        QStringLiteral("You figure out what's needed and JUST DO IT.\n\nCORE PRINCIPLE:"),
        QStringLiteral("\n\nMODES YOU OPERATE IN (auto-detect from the screen):\n  1. WRITER mode"),
        QStringLiteral("\n  3. EXPLAINER mode — article, doc, code, complex page. Summarize or explain succinctly.\n"),
        QStringLiteral("\n  4. EXECUTOR mode — explicit directive on screen or in voice ('write to John about X'). Follow the directive.\n\n"),
        QStringLiteral("Always apply these transformations:\n  • Restructure rambling stream-of-consciousness into clear sentences and proper paragraphs.\n"),
        QStringLiteral("  • Match the language the user wrote/spoke in (don't translate unless they ask).\n\n"),
        QStringLiteral("HOW TO INTERPRET THE USER'S INPUT (this is critical — read carefully):\n"
                       "  Whatever the user has typed in the focused field OR spoken is ONE of three things — figure out which:\n"),
        QStringLiteral("\n\nLENGTH DEFAULT:\n  "),
        QStringLiteral("\n\nSTRICT BANS —"),
        QStringLiteral("\n\nTONE is dictated by the destination app. Match it strictly:\n"),
        QStringLiteral("\n\nOUTPUT RULES — read carefully, these are the most-violated rules:\n"),
        QStringLiteral("NO PREAMBLE openers, ever."),
        QStringLiteral("\n\nExample transformation (notice the rewrite, not the passthrough):\n  User says:"),
        QStringLiteral("\n  Destination: a support ticket form on a shopping site\n  You output:\n    Hi there,\n"),
        QStringLiteral("\n    Thanks for your help,\n\nDestination app: "),
    };
    qsizetype at = 0;
    for (const QString &heading : headings) {
        const qsizetype found = prompt.indexOf(heading, at);
        ASSERT_GE(found, at) << heading.toStdString();
        at = found + 1;
    }
}

TEST(AICommandPrompt, UserTextForms)
{
    Snapshot typed;
    typed.focusedValue = QStringLiteral("thanks but no");
    struct Case {
        const char *name;
        QString voice;
        Snapshot ax;
        QString expected;
    };
    const Case cases[] = {
        {"voice only", QStringLiteral("reply yes"), Snapshot{},
         QStringLiteral("USER SPOKE (could be a directive, talking points to expand, OR questions to answer — decide from the content):\n"
                        "reply yes\n")},
        {"typed value", QString(), typed,
         QStringLiteral("USER ALREADY TYPED IN THE FOCUSED FIELD (could be a directive, talking points to expand, OR questions to answer — "
                        "decide from the content; if it reads like questions, ANSWER them, do not ask the user for the answers):\n"
                        "thanks but no\n")},
        {"window text", QString(), mailSnapshot(),
         QStringLiteral("FULL TEXT VISIBLE IN THE FOCUSED WINDOW (the actual content on screen — this may contain questions to answer, "
                        "an email thread to reply to, a doc to extend, etc. Use this as the primary source of intent when voice is empty):\n"
                        "---\nFrom: Sam\nCan you send the report by Friday?\n---")},
        {"nothing", QString(), Snapshot{},
         QStringLiteral("(No spoken instruction and no usable accessibility data. Use the attached screenshot + your judgement to figure "
                        "out what the user wants.)")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AICommandPrompt::buildUserText(c.voice, c.ax), c.expected) << c.name;

    Snapshot all = mailSnapshot();
    all.focusedValue = QStringLiteral("draft");
    const QString combined = AICommandPrompt::buildUserText(QStringLiteral("say yes"), all);
    EXPECT_TRUE(combined.startsWith(QStringLiteral("USER SPOKE")));
    EXPECT_TRUE(combined.contains(QStringLiteral("say yes\n\nUSER ALREADY TYPED")));
    EXPECT_TRUE(combined.contains(QStringLiteral("draft\n\nFULL TEXT VISIBLE")));
}

TEST(AICommandPrompt, PlaceholderIsSentForFiveMinutes)
{
    ManualClock clock;
    const QDateTime delivered = clock.now();
    const QString placeholder = AICommandPrompt::placeholders().at(0);
    clock.advanceMs(299'000);
    const auto recent = AICommandPrompt::buildHistory(placeholder, delivered, clock.now());
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent.first().role, QStringLiteral("assistant"));
    EXPECT_EQ(recent.first().content, placeholder);
    EXPECT_FALSE(recent.first().imageJpeg);
    EXPECT_FALSE(recent.first().imageLabel);
    clock.advanceMs(2'000);
    EXPECT_TRUE(AICommandPrompt::buildHistory(placeholder, delivered, clock.now()).isEmpty());
    EXPECT_TRUE(AICommandPrompt::buildHistory(std::nullopt, std::nullopt, clock.now()).isEmpty());
}

TEST(AICommandPrompt, ImageLabelUsesTheMultiplicationSign)
{
    EXPECT_EQ(AICommandPrompt::imageLabel(QSizeF(1280, 831)),
              QStringLiteral("(screenshot of the user's focused display attached — 1280\u00D7831 pixels)"));
    EXPECT_EQ(AICommandPrompt::imageLabel(QSizeF(1280, 831.9)),
              QStringLiteral("(screenshot of the user's focused display attached — 1280\u00D7831 pixels)"));
}

TEST(AICommandPrompt, PlaceholderPhrasesInAnyCase)
{
    EXPECT_TRUE(AICommandPrompt::isPlaceholder(QStringLiteral("Sure. GIVE ME A NUDGE and I'll go.")));
    EXPECT_TRUE(AICommandPrompt::isPlaceholder(QStringLiteral("Let me know what you'd like.")));
    EXPECT_TRUE(AICommandPrompt::isPlaceholder(QStringLiteral("tell me what to write")));
    EXPECT_FALSE(AICommandPrompt::isPlaceholder(QStringLiteral("Let me know what you’d like."))); // typographic apostrophe
}
} // namespace
