/*
 * Converts between text and token ids with the tables read from a tokenizer.json. Encoding cuts
 * the text into pieces, spells each piece's UTF-8 bytes as printable characters, merges those by
 * rank and looks the results up; decoding maps the characters of each token back to bytes and
 * reads the whole as UTF-8. The byte map is shared by both directions and by the loader, which
 * refuses a vocabulary lacking any of its 256 characters.
 */
#include "voice/whisper/WhisperTokenizer.h"

#include "voice/whisper/CheckpointJson.h"

#include <QChar>
#include <QFile>

#include <nlohmann/json.hpp>

#include <array>
#include <climits>

namespace {
using nlohmann::json;

// GPT-2's reversible map from bytes to printable code points (as UTF-8 strings), and back.
struct ByteMap
{
    // The strings are UTF-8, so an entry may be two bytes long, while toByte is keyed by the code
    // point itself.
    std::array<std::string, 256> toUnicode;
    std::unordered_map<char32_t, unsigned char> toByte;

    ByteMap()
    {
        std::array<bool, 256> printable {};
        for (int b = '!'; b <= '~'; ++b)
            printable[b] = true;
        for (int b = 0xA1; b <= 0xAC; ++b)
            printable[b] = true;
        for (int b = 0xAE; b <= 0xFF; ++b)
            printable[b] = true;
        int next = 0;
        for (int b = 0; b < 256; ++b) {
            // Bytes outside the printable ranges take code points from 256 up, in byte order: byte
            // 0 becomes 256, and the space (32), with 32 such bytes before it, becomes 288,
            // U+0120.
            const char32_t cp = printable[b] ? static_cast<char32_t>(b) : static_cast<char32_t>(256 + next++);
            toUnicode[b] = QString::fromUcs4(&cp, 1).toStdString();
            toByte[cp] = static_cast<unsigned char>(b);
        }
    }
};

const ByteMap &byteMap()
{
    // Built on first use; the language makes that initialization safe when several threads arrive
    // at once.
    static const ByteMap map;
    return map;
}

bool isLetter(char32_t c) { return QChar::isLetter(c); }
bool isNumber(char32_t c) { return QChar::isNumber(c); }
bool isSpace(char32_t c) { return QChar::isSpace(c); }

// Splits text as GPT-2's pattern does:
// 's|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+
std::vector<std::u32string> pretokenize(const std::u32string &s)
{
    std::vector<std::u32string> pieces;
    size_t i = 0;
    const size_t n = s.size();
    // The alternatives are tried in the pattern's order, and end == i means that none has matched
    // yet.
    while (i < n) {
        size_t end = i;
        if (s[i] == U'\'') {
            for (const char32_t *suffix : {U"s", U"t", U"re", U"ve", U"m", U"ll", U"d"}) {
                const std::u32string tail(suffix);
                // i + 1 is at most n, a position compare() accepts, so an apostrophe at the very
                // end simply fails to match. What follows the suffix is not looked at: "'say"
                // splits into "'s" and "ay".
                if (s.compare(i + 1, tail.size(), tail) == 0) {
                    end = i + 1 + tail.size();
                    break;
                }
            }
        }
        if (end == i) {
            // One plain space joins the run after it, so "a b" gives "a" and " b". Tabs and
            // newlines never join this way.
            const size_t start = (s[i] == U' ' && i + 1 < n) ? i + 1 : i;
            const auto run = [&](auto predicate) {
                size_t j = start;
                while (j < n && predicate(s[j]))
                    ++j;
                // An empty run returns i, not start, or the optional space would be taken as a
                // match by itself.
                return j > start ? j : i;
            };
            end = run(isLetter);
            if (end == i)
                end = run(isNumber);
            if (end == i)
                end = run([](char32_t c) { return !isSpace(c) && !isLetter(c) && !isNumber(c); });
        }
        if (end == i) {
            // With three spaces in "a   b", the run is 3 long and gives back one: the pieces are
            // "a", two spaces, and " b". A run that reaches the end of the text is kept whole.
            size_t j = i;
            while (j < n && isSpace(s[j]))
                ++j;
            // \s+(?!\S): leave the last blank to the word that follows it.
            if (j < n && j - i > 1)
                --j;
            end = j;
        }
        if (end == i)
            end = i + 1;
        pieces.push_back(s.substr(i, end - i));
        i = end;
    }
    return pieces;
}
} // namespace

WhisperTokenizer WhisperTokenizer::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error("cannot read " + path.toStdString());
    return fromJson(file.readAll().toStdString());
}

WhisperTokenizer WhisperTokenizer::fromJson(const std::string &text)
{
    json root;
    try {
        root = CheckpointJson::parse(text.data(), text.data() + text.size());
    } catch (const CheckpointJson::Error &e) {
        throw Error(std::string("tokenizer.json is not valid JSON: ") + e.what());
    }
    const auto model = root.find("model");
    if (model == root.end() || !model->is_object() || !model->contains("vocab") || !(*model)["vocab"].is_object())
        throw Error("tokenizer.json has no BPE vocabulary");
    // A model without a type counts as BPE.
    if (model->value("type", std::string("BPE")) != "BPE")
        throw Error("tokenizer.json is not a BPE tokenizer");

    WhisperTokenizer t;
    // Ids are read as 64 bits so that 4294967301 is refused rather than taken for 5.
    const auto addToken = [&t](const std::string &content, int64_t wideId, bool added) {
        if (wideId < 0 || wideId > (1 << 24))
            throw Error("tokenizer.json has a token id out of range");
        const auto id = static_cast<int>(wideId);
        // Ids may come in any order and leave gaps, which stay empty strings. Both tables grow
        // together so that one bounds check serves either; the limit above keeps a stray id from
        // forcing a huge allocation.
        if (static_cast<size_t>(id) >= t.m_idToToken.size()) {
            t.m_idToToken.resize(id + 1);
            t.m_added.resize(id + 1, false);
        }
        t.m_idToToken[id] = content;
        t.m_vocab[content] = id;
        // The flag check keeps a token listed twice from entering m_addedIds twice.
        if (added && !t.m_added[id]) {
            t.m_added[id] = true;
            t.m_addedIds.push_back(id);
        }
    };
    for (const auto &[content, id] : (*model)["vocab"].items()) {
        if (!id.is_number_integer())
            throw Error("tokenizer.json has a non-integer token id");
        addToken(content, id.get<int64_t>(), false);
    }
    // Read after the vocabulary, so an added token that repeats an id or a content replaces the
    // earlier entry and marks the id as added.
    if (root.contains("added_tokens") && root["added_tokens"].is_array()) {
        for (const auto &token : root["added_tokens"]) {
            if (!token.is_object() || !token.contains("id") || !token.contains("content") || !token["id"].is_number_integer() || !token["content"].is_string())
                throw Error("tokenizer.json has a malformed added token");
            addToken(token["content"].get<std::string>(), token["id"].get<int64_t>(), true);
        }
    }
    int rank = 0;
    if (model->contains("merges") && (*model)["merges"].is_array()) {
        for (const auto &merge : (*model)["merges"]) {
            std::string key;
            if (merge.is_string()) {
                key = merge.get<std::string>();
            } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
                key = merge[0].get<std::string>() + " " + merge[1].get<std::string>();
            } else {
                throw Error("tokenizer.json has a malformed merge");
            }
            // A merge's rank is its position in the list, lower going first. emplace keeps the
            // first rank of a repeated pair.
            t.m_mergeRanks.emplace(key, rank++);
        }
    }
    // encode() relies on this check: its fallback looks up single characters with at(), which
    // would throw for a missing one.
    for (int b = 0; b < 256; ++b)
        if (!t.m_vocab.count(byteMap().toUnicode[b]))
            throw Error("tokenizer.json lacks the byte-level base vocabulary");
    return t;
}

// Expects text already spelled through the byte map. Each round joins the adjacent pair with the
// lowest rank, until no pair has one: with "l o" ranked 0 and "lo w" ranked 1, "low" goes from l,
// o, w to lo, w and then low.
std::vector<std::string> WhisperTokenizer::bpe(const std::string &word) const
{
    // Split the byte-level word into its code points (each a UTF-8 string).
    std::vector<std::string> parts;
    for (size_t i = 0; i < word.size();) {
        const unsigned char lead = static_cast<unsigned char>(word[i]);
        // The lead byte tells the length. The byte map ends at code point 323, so its characters
        // take one or two bytes.
        const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        parts.push_back(word.substr(i, len));
        i += len;
    }
    while (parts.size() > 1) {
        int best = INT_MAX;
        size_t at = 0;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const auto it = m_mergeRanks.find(parts[i] + " " + parts[i + 1]);
            if (it != m_mergeRanks.end() && it->second < best) {
                best = it->second;
                at = i;
            }
        }
        if (best == INT_MAX)
            break;
        const std::string first = parts[at];
        const std::string second = parts[at + 1];
        std::vector<std::string> merged;
        merged.reserve(parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            // Joins every occurrence of the pair in one pass, left to right without overlap: for
            // the pair (a, a), three a's become aa, a.
            if (i + 1 < parts.size() && parts[i] == first && parts[i + 1] == second) {
                merged.push_back(first + second);
                ++i;
            } else {
                merged.push_back(parts[i]);
            }
        }
        parts = std::move(merged);
    }
    return parts;
}

std::vector<int> WhisperTokenizer::encode(const QString &text) const
{
    std::vector<int> ids;
    // Code points rather than UTF-16 units, so that a character outside the basic plane is
    // classified whole instead of as two surrogates.
    const QList<uint> ucs4 = text.toUcs4();
    const std::u32string codepoints(ucs4.begin(), ucs4.end());
    for (const std::u32string &piece : pretokenize(codepoints)) {
        const std::string utf8 = QString::fromUcs4(piece.data(), static_cast<qsizetype>(piece.size())).toStdString();
        std::string mapped;
        for (unsigned char byte : utf8)
            mapped += byteMap().toUnicode[byte];
        for (const std::string &part : bpe(mapped)) {
            const auto it = m_vocab.find(part);
            // A merge result that spells an added token is not given its id; it goes through the
            // single-byte fallback instead.
            if (it != m_vocab.end() && !isAdded(it->second)) {
                ids.push_back(it->second);
                continue;
            }
            // A merge result missing from the vocabulary: fall back to its single bytes.
            const QList<uint> cps = QString::fromStdString(part).toUcs4();
            for (uint cp : cps) {
                const char32_t c = cp;
                ids.push_back(m_vocab.at(QString::fromUcs4(&c, 1).toStdString()));
            }
        }
    }
    return ids;
}

QString WhisperTokenizer::decode(const std::vector<int> &tokens, bool skipSpecial) const
{
    std::string bytes;
    for (int id : tokens) {
        // Unknown ids are dropped silently rather than failing the whole text.
        if (id < 0 || static_cast<size_t>(id) >= m_idToToken.size())
            continue;
        if (isAdded(id)) {
            // Added tokens hold plain text, not byte-map spelling, so they are copied as they are.
            if (!skipSpecial)
                bytes += m_idToToken[id];
            continue;
        }
        const QList<uint> cps = QString::fromStdString(m_idToToken[id]).toUcs4();
        for (uint cp : cps) {
            const auto it = byteMap().toByte.find(cp);
            if (it != byteMap().toByte.end())
                bytes += static_cast<char>(it->second);
        }
    }
    // Tokens can split a character; invalid sequences become replacement characters.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Finds ordinary and added tokens alike. Ordinary ones must be given in byte-map spelling, with
// U+0120 for a space.
std::optional<int> WhisperTokenizer::tokenId(const std::string &content) const
{
    const auto it = m_vocab.find(content);
    if (it == m_vocab.end())
        return std::nullopt;
    return it->second;
}

bool WhisperTokenizer::isAdded(int id) const
{
    // Ids out of range, negative ones included, answer false.
    return id >= 0 && static_cast<size_t>(id) < m_added.size() && m_added[id];
}
