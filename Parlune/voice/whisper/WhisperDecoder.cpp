/*
 * Turns one window of encoder output into text. decodeWindow builds a token prefix from the
 * prompt, language and task, then calls attempt at rising temperatures until the result passes the
 * quality thresholds or the attempts run out. Each attempt generates tokens one by one through the
 * model and scores them. One decoder cache serves the whole window: language detection and every
 * attempt reset its length before decoding. The suppression table is filled in the constructor and
 * only read afterwards.
 */
#include "voice/whisper/WhisperDecoder.h"

#include "voice/whisper/WhisperModel.h"
#include "voice/whisper/WhisperTokenizer.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
// log Σ exp(logits) over the finite logits: a token's log-probability is its logit minus this.
double logSumExp(const float *logits, int count)
{
    // Subtracting the largest logit keeps each exponential at or below 1. Two logits of 1000 give
    // log(2) + 1000, where exp(1000) itself would overflow.
    float maxValue = -INFINITY;
    for (int i = 0; i < count; ++i)
        maxValue = std::max(maxValue, logits[i]);
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        if (std::isfinite(logits[i]))
            sum += std::exp(static_cast<double>(logits[i]) - maxValue);
    return std::log(sum) + maxValue;
}
} // namespace

WhisperDecoder::WhisperDecoder(const WhisperModel &model, const WhisperTokenizer &tokenizer)
    : m_model(model)
    , m_tokenizer(tokenizer)
{
    const auto &config = model.config();
    m_suppressed.assign(config.vocabSize, false);
    // Without timestamps every added token (control tokens and timestamps) is kept out of the
    // text except the end of text; the checkpoint's own suppression list applies as well.
    for (int id : tokenizer.addedTokenIds())
        if (id < config.vocabSize && id != config.eosTokenId)
            m_suppressed[id] = true;
    // Ids outside the vocabulary are skipped because they would index past the table. The end of
    // text stays allowed even if the checkpoint lists it, as it is what ends an attempt early.
    for (int id : config.suppressTokens)
        if (id < config.vocabSize && id != config.eosTokenId)
            m_suppressed[id] = true;
    // The first of the two names found wins. attempt() leaves out the no-speech probability while
    // this id is negative.
    for (const char *name : {"<|nospeech|>", "<|nocaptions|>"}) {
        if (const auto id = tokenizer.tokenId(name); id && *id < config.vocabSize) {
            m_noSpeechTokenId = *id;
            break;
        }
    }
}

double WhisperDecoder::compressionRatio(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return 0.0;
    // zlib at its default level, as the thresholds were tuned with; qCompress prefixes the
    // stream with a 4-byte length.
    const qsizetype compressed = qCompress(bytes).size() - 4;
    // Repetitive text compresses well and so scores high: 200 bytes packed into 50 give 4.0. The
    // lower bound of 1 rules out a division by zero.
    return static_cast<double>(bytes.size()) / static_cast<double>(std::max<qsizetype>(1, compressed));
}

// Feeds only the start token and picks the language token with the highest logit, without
// computing probabilities. Returns -1 if the model lists no languages. The cache is left holding
// that token, which attempt() discards.
int WhisperDecoder::detectLanguage(WhisperModel::DecoderCache &cache) const
{
    const auto &config = m_model.config();
    cache.length = 0;
    const std::vector<float> logits = m_model.decode(cache, {config.decoderStartTokenId}, 0);
    int best = -1;
    for (const auto &entry : config.langToId)
        if (best < 0 || logits[entry.second] > logits[best])
            best = entry.second;
    return best;
}

WhisperDecoder::Attempt WhisperDecoder::attempt(WhisperModel::DecoderCache &cache, const std::vector<int> &prefix,
                                                int sotIndex, double temperature,
                                                const WhisperDecodingOptions &options, std::mt19937 &rng) const
{
    const auto &config = m_model.config();
    const int vocab = config.vocabSize;
    Attempt result;
    result.temperature = temperature;

    // The cross-attention keys/values stay; only the self-attention cache starts over.
    cache.length = 0;
    // The front of `rows` belongs to the start token at sotIndex and gives the no-speech
    // probability. The last `vocab` values follow the whole prefix and predict the first text
    // token.
    const std::vector<float> rows = m_model.decode(cache, prefix, sotIndex);
    if (m_noSpeechTokenId >= 0) {
        result.noSpeechProb = std::exp(rows[m_noSpeechTokenId] - logSumExp(rows.data(), vocab));
    }
    std::vector<float> logits(rows.end() - vocab, rows.end());

    double sumLogProb = 0.0;
    // Prefix and output share the decoder's positions: with 448 positions, a prefix of 230 and a
    // sampleLength of 224, at most 218 tokens are generated.
    const int maxTokens = std::min(options.sampleLength, config.maxTargetPositions - static_cast<int>(prefix.size()));
    for (int step = 0; step < maxTokens; ++step) {
        // Repeated at every step because each decode call replaces the logits. A masked token can
        // then neither be chosen nor count in logSumExp.
        for (int id = 0; id < vocab; ++id)
            if (m_suppressed[id])
                logits[id] = -INFINITY;
        // A window may not open with a blank or end its text before saying anything: an empty
        // transcript would pass for success without fallback or the no-speech decision.
        if (step == 0)
            for (int id : config.beginSuppressTokens)
                logits[id] = -INFINITY;
        int next;
        if (temperature <= 0.0) {
            next = static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
        } else {
            // Keeps topK between 1 and the vocabulary size, since partial_sort must not run past
            // the end and the distribution needs at least one candidate.
            const int k = std::clamp(options.topK, 1, vocab);
            std::vector<int> order(vocab);
            std::iota(order.begin(), order.end(), 0);
            std::partial_sort(order.begin(), order.begin() + k, order.end(),
                              [&](int a, int b) { return logits[a] > logits[b]; });
            std::vector<double> weights(k);
            // Measured from the best logit, so the top weight is 1 and none can overflow. At
            // temperature 0.5, a token 1.0 behind gets exp(-2), about 0.135. Masked tokens get 0,
            // and the distribution normalises the rest.
            for (int i = 0; i < k; ++i)
                weights[i] = std::isfinite(logits[order[i]])
                                 ? std::exp((logits[order[i]] - logits[order[0]]) / temperature)
                                 : 0.0;
            std::discrete_distribution<int> pick(weights.begin(), weights.end());
            next = order[pick(rng)];
        }
        // Temperature is left out here, so scores from attempts at different temperatures can be
        // held against the same thresholds.
        const double logProb = logits[next] - logSumExp(logits.data(), vocab);
        sumLogProb += logProb;
        if (step == 0)
            result.firstTokenLogProb = logProb;
        if (next == config.eosTokenId)
            break;
        result.tokens.push_back(next);
        // The last permitted token needs no further decode, as its logits would go unused.
        if (step + 1 == maxTokens)
            break;
        logits = m_model.decode(cache, {next}, 0);
    }
    // The extra 1 counts the end token, whose log-probability is in the sum too. Three tokens and
    // the end totalling -2.0 average -0.5, and an attempt without text still has a nonzero
    // divisor.
    result.avgLogProb = sumLogProb / static_cast<double>(result.tokens.size() + 1);
    result.text = m_tokenizer.decode(result.tokens, true);
    result.compressionRatio = compressionRatio(result.text);
    return result;
}

WhisperDecoder::WindowResult WhisperDecoder::decodeWindow(const std::vector<float> &encoderOutput,
                                                          const WhisperDecodingOptions &options, int languageTokenId,
                                                          std::mt19937 &rng) const
{
    const auto &config = m_model.config();
    WindowResult window;
    // Built once per window, so the retries do not repeat the work on the encoder output.
    auto cache = m_model.startDecoder(encoderOutput);

    std::vector<int> prefix;
    const std::vector<int> promptTokens = options.prompt.trimmed().isEmpty() || config.prevSotTokenId < 0
                                              ? std::vector<int> {}
                                              : m_tokenizer.encode(QLatin1Char(' ') + options.prompt.trimmed());
    if (!promptTokens.empty()) {
        // The previous-text context may fill at most half of the decoder's positions.
        const size_t keep = std::min(promptTokens.size(), static_cast<size_t>(config.maxTargetPositions / 2 - 1));
        // The end of the prompt is kept, being nearest to the new text. With 448 positions, that
        // is up to 223 tokens plus this marker, 224 in all.
        prefix.push_back(config.prevSotTokenId);
        prefix.insert(prefix.end(), promptTokens.end() - static_cast<std::ptrdiff_t>(keep), promptTokens.end());
    }
    const int sotIndex = static_cast<int>(prefix.size());
    prefix.push_back(config.decoderStartTokenId);
    if (config.isMultilingual) {
        if (languageTokenId < 0)
            languageTokenId = detectLanguage(cache);
        window.languageTokenId = languageTokenId;
        prefix.push_back(languageTokenId);
        // A task token the model does not list is simply left out of the prefix.
        const auto task = config.taskToId.find(options.task == WhisperDecodingOptions::Task::Translate ? "translate" : "transcribe");
        if (task != config.taskToId.end())
            prefix.push_back(task->second);
    }
    if (config.noTimestampsTokenId >= 0)
        prefix.push_back(config.noTimestampsTokenId);

    const int attempts = 1 + std::max(0, options.temperatureFallbackCount);
    // From 0.0 with an increment of 0.2 the temperatures run 0.0, 0.2, 0.4 and so on. If no
    // attempt passes, the last one stands, not the best.
    for (int i = 0; i < attempts; ++i) {
        const double temperature = options.temperature + i * options.temperatureIncrementOnFallback;
        window.final = attempt(cache, prefix, sotIndex, temperature, options, rng);
        window.fallbacks = i;
        const Attempt &a = window.final;
        bool needsFallback = a.compressionRatio > options.compressionRatioThreshold
                             || a.avgLogProb < options.logProbThreshold
                             || a.firstTokenLogProb < options.firstTokenLogProbThreshold;
        // A silent window is not retried: more randomness would only invent words.
        if (a.noSpeechProb > options.noSpeechThreshold)
            needsFallback = false;
        if (!needsFallback)
            break;
    }
    const Attempt &a = window.final;
    // Confident text overrides the silence signal. With thresholds 0.6 and -1.0, a no-speech
    // probability of 0.8 drops text averaging -1.3 but keeps text averaging -0.4. The dropped text
    // remains in window.final.
    window.noSpeech = a.noSpeechProb > options.noSpeechThreshold && !(a.avgLogProb > options.logProbThreshold);
    window.text = window.noSpeech ? QString() : a.text;
    return window;
}
