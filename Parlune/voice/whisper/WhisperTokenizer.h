#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// Whisper's byte-level BPE tokenizer, read from a Hugging Face tokenizer.json: the vocabulary,
// the ranked merges and the added (special and timestamp) tokens.
class WhisperTokenizer
{
public:
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    static WhisperTokenizer load(const QString &tokenizerJsonPath);
    static WhisperTokenizer fromJson(const std::string &text);

    // Encodes plain text. Text that looks like a special token is encoded as ordinary text, so
    // outside words can never smuggle control tokens into the decoder.
    std::vector<int> encode(const QString &text) const;
    // Decodes tokens to text; with skipSpecial, added tokens (special tokens, timestamps) are left out.
    QString decode(const std::vector<int> &tokens, bool skipSpecial = true) const;

    std::optional<int> tokenId(const std::string &content) const;
    bool isAdded(int id) const;
    const std::vector<int> &addedTokenIds() const { return m_addedIds; }
    int size() const { return static_cast<int>(m_idToToken.size()); }

private:
    std::vector<std::string> bpe(const std::string &word) const;

    std::unordered_map<std::string, int> m_vocab;
    std::vector<std::string> m_idToToken;
    std::vector<bool> m_added;
    std::vector<int> m_addedIds;
    std::unordered_map<std::string, int> m_mergeRanks;
};
