#include "screen/AICommandAnswer.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {
using AICommandAnswer::Delivery;

TEST(AICommandAnswer, SanitizeCases)
{
    struct Case {
        const char *name;
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"preamble paragraph dropped", QStringLiteral("I can see an email from Sam.\n\nHi Sam, thanks."), QStringLiteral("Hi Sam, thanks.")},
        {"several preamble paragraphs", QStringLiteral("I'm looking at a form.\n\nHere's the reply:\n\nDone."), QStringLiteral("Done.")},
        {"only preamble stays whole", QStringLiteral("Here's the answer: 42."), QStringLiteral("Here's the answer: 42.")},
        {"every paragraph preamble stays whole", QStringLiteral("I notice a.\n\nI observe b."), QStringLiteral("I notice a.\n\nI observe b.")},
        {"typographic apostrophe is no preamble", QStringLiteral("I’m looking at it.\n\nReply."), QStringLiteral("I’m looking at it.\n\nReply.")},
        {"empty paragraph stops the walk", QStringLiteral("I can see it.\n\n\n\nI notice it.\n\nReply."),
         QStringLiteral("\n\nI notice it.\n\nReply.")},
        {"kept paragraphs untrimmed", QStringLiteral("Given the thread:\n\n  Hi Ann,\n\nBest,"), QStringLiteral("  Hi Ann,\n\nBest,")},
        {"reasoning above a rule", QStringLiteral("The user wants a reply.\n---\nSure, Friday works."), QStringLiteral("Sure, Friday works.")},
        {"last rule counts", QStringLiteral("a\n---\nb\n***\n  c  "), QStringLiteral("c")},
        {"spaced rule counts", QStringLiteral("thinking\n  ---\t\nanswer"), QStringLiteral("answer")},
        {"em dash rule", QStringLiteral("thinking\n—\nanswer"), QStringLiteral("answer")},
        {"underscore rule", QStringLiteral("thinking\n___\nanswer"), QStringLiteral("answer")},
        {"four hyphens is no rule", QStringLiteral("thinking\n----\nanswer"), QStringLiteral("thinking\n----\nanswer")},
        {"spaced em dash", QStringLiteral("Yes — tomorrow"), QStringLiteral("Yes, tomorrow")},
        {"unspaced em dash", QStringLiteral("Yes—tomorrow"), QStringLiteral("Yes, tomorrow")},
        {"en dash and hyphen", QStringLiteral("Yes –- tomorrow"), QStringLiteral("Yes, tomorrow")},
        {"spaced en dash", QStringLiteral("pages 3 – 5"), QStringLiteral("pages 3, 5")},
        {"unspaced en dash", QStringLiteral("3–5"), QStringLiteral("3, 5")},
        {"bold markers", QStringLiteral("This is **very** good"), QStringLiteral("This is very good")},
        {"bullets", QStringLiteral("* one\n* two"), QStringLiteral("- one\n- two")},
        {"lone asterisk joins digits", QStringLiteral("2*3"), QStringLiteral("23")},
        {"however", QStringLiteral("I tried; however, no."), QStringLiteral("I tried. However, no.")},
        {"therefore", QStringLiteral("It rained; therefore, we left."), QStringLiteral("It rained. Therefore, we left.")},
        {"moreover", QStringLiteral("Good; moreover, cheap."), QStringLiteral("Good. Also, cheap.")},
        {"capitalised Moreover unchanged", QStringLiteral("Good; Moreover, cheap."), QStringLiteral("Good; Moreover, cheap.")},
        {"the fixture's reply", QStringLiteral("I can see a form.\n\nHi Sam — thanks; however, **no**."),
         QStringLiteral("Hi Sam, thanks. However, no.")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AICommandAnswer::sanitizeOutput(c.in), c.out) << c.name;
}

TEST(AICommandAnswer, RulePosition)
{
    EXPECT_EQ(AICommandAnswer::lastIndexOfHorizontalRule(QStringLiteral("a\n---\nb")), 6);
    EXPECT_EQ(AICommandAnswer::lastIndexOfHorizontalRule(QStringLiteral("a\n---")), 5);
    EXPECT_EQ(AICommandAnswer::lastIndexOfHorizontalRule(QStringLiteral("---\n---\n")), 8);
    EXPECT_EQ(AICommandAnswer::lastIndexOfHorizontalRule(QStringLiteral("a\n----\nb")), std::nullopt);
}

TEST(AICommandAnswer, DeliveryByRole)
{
    struct Case {
        const char *role;
        const char *windowClass;
        Delivery expected;
    };
    const Case cases[] = {
        {"AXTextField", "pastetarget", Delivery::Paste},
        {"AXTextArea", "", Delivery::Paste},
        {"AXSearchField", "", Delivery::Paste},
        {"AXComboBox", "", Delivery::Paste},
        {"AXTextEditor", "", Delivery::Paste},
        {"AXWebArea", "firefox", Delivery::Paste},
        {"", "pastetarget", Delivery::Paste},
        {"", "", Delivery::Paste},
        {"AXButton", "pastetarget", Delivery::ClipboardOnly},
        {"AXLink", "", Delivery::ClipboardOnly},
        {"AXTerminal", "", Delivery::ClipboardOnly},
        {"AXTerminal", "XTerm", Delivery::ClipboardOnly},
        {"", "XTerm", Delivery::ClipboardOnly},
        {"", "Gnome-terminal", Delivery::ClipboardOnly},
        {"", "kitty", Delivery::ClipboardOnly},
        {"", "URxvt", Delivery::ClipboardOnly},
        {"AXTextField", "XTerm", Delivery::Paste}, // a real text field wins over the window's class
        // Terminals that expose no role, by the class their windows carry.
        {"", "kgx", Delivery::ClipboardOnly},            // GNOME Console
        {"", "org.gnome.Console", Delivery::ClipboardOnly},
        {"", "Terminator", Delivery::ClipboardOnly},
        {"", "Mate-terminal", Delivery::ClipboardOnly},
        {"", "Tilix", Delivery::ClipboardOnly},
        {"", "com.gexperts.Tilix", Delivery::ClipboardOnly},
        {"", "org.wezfurlong.wezterm", Delivery::ClipboardOnly},
        {"", "Alacritty", Delivery::ClipboardOnly},
        {"", "foot", Delivery::ClipboardOnly},
        {"", "St", Delivery::ClipboardOnly},
        {"", "Lxterminal", Delivery::ClipboardOnly},
        {"", "QTerminal", Delivery::ClipboardOnly},
        {"", "Sakura", Delivery::ClipboardOnly},
        {"", "com.mitchellh.ghostty", Delivery::ClipboardOnly},
        {"", "Konsole", Delivery::ClipboardOnly},
        {"", "Yakuake", Delivery::ClipboardOnly},
        {"", "Guake", Delivery::ClipboardOnly},
        {"", "cool-retro-term", Delivery::ClipboardOnly},
        {"", "some-new-terminal", Delivery::ClipboardOnly}, // says what it is
        {"", "Xiterm", Delivery::ClipboardOnly},
        // Programs that are no terminal keep the paste.
        {"", "firefox", Delivery::Paste},
        {"", "Gedit", Delivery::Paste},
        {"", "Steam", Delivery::Paste},
        {"", "stellarium", Delivery::Paste},
        // A role this code does not know is never pasted into.
        {"AXUnknown", "Gedit", Delivery::ClipboardOnly},
        // Emacs tells the accessibility bus nothing of its text, and pastes on a key of its own.
        {"AXFiller", "Emacs", Delivery::Paste},
        {"", "Emacs", Delivery::Paste},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AICommandAnswer::deliveryFor(QString::fromLatin1(c.role), QString::fromLatin1(c.windowClass)), c.expected)
            << c.role << " in " << c.windowClass;
    }
}
} // namespace
