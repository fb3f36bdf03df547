/*
 * Checks that text becomes the same token ids as in the reference, survives the way back, and
 * stays apart from control tokens. The tests share one tokenizer loaded on first use, while the
 * broken inputs are parsed separately from strings.
 */
#include "voice/whisper/WhisperTokenizer.h"

#include "support/WhisperCheckpoints.h"

#include <gtest/gtest.h>

namespace {
const WhisperTokenizer &tokenizer()
{
    static const WhisperTokenizer t = WhisperTokenizer::load(WhisperCheckpoints::checkpoint(QStringLiteral("random/tokenizer.json")));
    return t;
}
} // namespace

TEST(WhisperTokenizerTest, EncodesAsTheReferenceBpe)
{
    for (const auto &sample : WhisperCheckpoints::expected()["encodings"]) {
        const QString text = QString::fromStdString(sample["text"].get<std::string>());
        EXPECT_EQ(tokenizer().encode(text), sample["ids"].get<std::vector<int>>()) << text.toStdString();
    }
}

TEST(WhisperTokenizerTest, RoundTripsMultiByteText)
{
    // Byte-level tokens may cover only part of a character: an accented letter takes two bytes in
    // UTF-8 and an emoji four. Decoding must therefore join the bytes of neighbouring tokens
    // before turning them into text.
    const QString samples[] = {
        QStringLiteral("hello world"),
        QString::fromUtf8("caf\u00e9 na\u00efve \u00fcber"),
        QString::fromUtf8("\u6771\u4eac\u3067\u8a71\u3059"),
        QString::fromUtf8("\U0001F642 ok \U0001F44D\U0001F3FD"),
        QStringLiteral("  leading, trailing  \n\tand\r\nbreaks "),
        QStringLiteral("it's we'll they're 42x"),
    };
    for (const QString &text : samples)
        EXPECT_EQ(tokenizer().decode(tokenizer().encode(text)), text) << text.toStdString();
}

TEST(WhisperTokenizerTest, KeepsControlTokensOutOfTextBothWays)
{
    const auto &ids = WhisperCheckpoints::expected()["ids"];
    const int eot = ids["<|endoftext|>"].get<int>();
    const int sot = ids["<|startoftranscript|>"].get<int>();
    const int timestamp = ids["<|0.02|>"].get<int>();

    // Typed text that looks like a control token is still just text.
    const auto encoded = tokenizer().encode(QStringLiteral("<|endoftext|>"));
    EXPECT_EQ(std::find(encoded.begin(), encoded.end(), eot), encoded.end());
    EXPECT_EQ(tokenizer().decode(encoded), QStringLiteral("<|endoftext|>"));

    std::vector<int> withSpecials = {sot, timestamp};
    // The leading space belongs to the encoded text, so it must still be there after decoding.
    const auto hello = tokenizer().encode(QStringLiteral(" hello"));
    withSpecials.insert(withSpecials.end(), hello.begin(), hello.end());
    withSpecials.push_back(eot);
    // The flag decides what happens to added tokens: true drops them, false writes them out by
    // name. Timestamps count as added tokens too.
    EXPECT_EQ(tokenizer().decode(withSpecials, true), QStringLiteral(" hello"));
    EXPECT_EQ(tokenizer().decode(withSpecials, false), QStringLiteral("<|startoftranscript|><|0.02|> hello<|endoftext|>"));
    EXPECT_TRUE(tokenizer().isAdded(timestamp));
    EXPECT_FALSE(tokenizer().isAdded(hello.front()));
}

TEST(WhisperTokenizerTest, RefusesBrokenTokenizerFiles)
{
    // The cases are text that is not JSON, a model of another type, and a model with neither type
    // nor merges. The first also requires that a parse failure surface as the tokenizer's own
    // error type.
    for (const char *text : {"not json", R"({"model":{"type":"Unigram","vocab":{}}})", R"({"model":{"vocab":{"a":0}}})"})
        EXPECT_THROW(WhisperTokenizer::fromJson(text), WhisperTokenizer::Error) << text;
}
