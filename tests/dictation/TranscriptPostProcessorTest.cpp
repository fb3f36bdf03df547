#include "dictation/TranscriptPostProcessor.h"

#include <gtest/gtest.h>

TEST(TranscriptPostProcessor, StripsSelfCorrections)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"I want pizza, scratch that, I want pasta.", "I want pasta."},
        {"Send it to Tom. No wait, send it to Anna.", "Send it to Tom. Send it to Anna."},
        {"Dial 555, I mean 556.", "556."},
        {"I meant it.", "I meant it."},
        {"Scratch thatch, scratch that, fine.", "Scratch thatch, scratch that, fine."},
        {"Wait no wait, go.", "Wait, go."},
        {"Actually no sorry, fine.", "Sorry, fine."},
        {"Call me, no sorry: call Anna!", "Call Anna!"},
        {"Ok no wait ok", "Ok"},
        // A remainder of nothing but terminators is empty.
        {"Scratch that.", ""},
        {"scratch that", ""},
        {"Scratch that?!", ""},
        {"Sure, I mean it, no I mean that.", "It, no I mean that."},
        // No marker counts: the text comes back as it was, trimmed.
        {"It costs 3.50 dollars.", "It costs 3.50 dollars."},
        {"Hello...", "Hello..."},
        {"  One.   Two.\nThree?  ", "One.   Two.\nThree?"},
        {"Version 2.0.1 is out. I mean 2.0.2.", "Version 2.0.1 is out. 2.0.2."},
        {"Wait... no wait, stop.", "Wait... Stop."},
        {"", ""},
        // A sentence also ends at a terminator inside closing quotes or brackets, and where a
        // correction follows a terminator directly: the correction stays in its own sentence.
        {"He said, \"I'll be there.\" Actually no, he said he'd call.", "He said, \"I'll be there.\" He said he'd call."},
        {"He said, \u201cI'll be there.\u201d Actually no, he said he'd call.", "He said, \u201cI'll be there.\u201d He said he'd call."},
        {"It was (sharp.) I mean blunt.", "It was (sharp.) Blunt."},
        {"She asked 'why?' I mean how.", "She asked 'why?' How."},
        {"Ends (here.)", "Ends (here.)"},
        {"Buy milk.I mean bread.", "Buy milk. Bread."},
        {"Buy milk.Scratch that, eggs.", "Buy milk. Eggs."},
        {"Buy milk.Imeant bread, I mean eggs.", "Eggs."},
        {"It costs 3.50, I mean 4.50 dollars.", "4.50 dollars."},
        {"Hello... I mean hi.", "Hello... Hi."},
        // Case-insensitive search on the original, where lower-casing would change lengths.
        {"İİ SCRATCH THAT then go.", "Then go."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TranscriptPostProcessor::stripSelfCorrections(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(TranscriptPostProcessor, ProcessTrims)
{
    EXPECT_EQ(TranscriptPostProcessor::process(QStringLiteral("  hello there \n")), QStringLiteral("hello there"));
    EXPECT_EQ(TranscriptPostProcessor::process(QStringLiteral("scratch that")), QString());
}
