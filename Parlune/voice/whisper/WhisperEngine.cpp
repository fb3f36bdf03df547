/*
 * Loads a Whisper checkpoint folder and turns a clip of samples, or a WAV file, into text. The
 * clip is cut into windows of nSamples; a window passes through the front end and the model's
 * encoder, and the decoder then returns its text. The model's own copy of the configuration is
 * what later steps read, so it has to be complete before the model is built. Windows run in order,
 * as the detected language and the random generator's state carry over to the next.
 */
#include "voice/whisper/WhisperEngine.h"

#include "voice/whisper/SafetensorsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <random>

namespace {
// Builds the value from the highest byte down, so bytes 80 3E 00 00 give 0x3E80, which is 16000.
// The caller keeps size at or below 4 and the bytes inside the array; the unsigned char cast
// prevents sign extension.
uint32_t readLe(const QByteArray &bytes, qsizetype at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
} // namespace

WhisperEngine::WhisperEngine(const QString &folder)
{
    try {
        WhisperModelConfig loaded = WhisperModelConfig::load(folder);
        m_tokenizer = WhisperTokenizer::load(QDir(folder).filePath(QStringLiteral("tokenizer.json")));
        const QString weights = QDir(folder).filePath(QStringLiteral("model.safetensors"));
        if (!QFileInfo::exists(weights))
            throw Error("missing model.safetensors");
        // Older generation configs lack some control-token ids; the tokenizer names them too. They
        // are filled before the model takes its copy of the configuration, which the decoder reads.
        const auto fillFromTokenizer = [&](int &id, const char *content) {
            // An id the configuration already has is kept, and one from the tokenizer is taken
            // only if it lies inside the model's vocabulary.
            if (id < 0)
                if (const auto found = m_tokenizer.tokenId(content); found && *found < loaded.vocabSize)
                    id = *found;
        };
        fillFromTokenizer(loaded.prevSotTokenId, "<|startofprev|>");
        fillFromTokenizer(loaded.noTimestampsTokenId, "<|notimestamps|>");
        const SafetensorsFile file = SafetensorsFile::open(weights);
        // The encoder's products run in bfloat16 where the CPU has it; "f32" keeps them in 32-bit
        // floats, as on CPUs without it.
        WhisperModel::Options options;
        if (qEnvironmentVariable("PARLUNE_WHISPER_PRODUCTS").compare(QLatin1String("f32"), Qt::CaseInsensitive) == 0)
            options.kernels = WhisperWeights::Kernels::F32;
        m_model = std::make_unique<WhisperModel>(loaded, file, options);
    } catch (const Error &) {
        throw;
    } catch (const std::exception &e) {
        throw Error(e.what());
    }
    // config() reads the model, so this check has to follow its construction. A larger tokenizer
    // could yield ids beyond the embedding's rows.
    if (m_tokenizer.size() > config().vocabSize)
        throw Error("tokenizer.json has more tokens than the model's vocabulary");
    if (config().isMultilingual && config().taskToId.empty())
        throw Error("generation_config.json names languages but no tasks");
    m_frontEnd = std::make_unique<LogMelFilterbank>(config());
    // The decoder keeps references to the model and the tokenizer; as the last member declared it
    // is destroyed before them.
    m_decoder = std::make_unique<WhisperDecoder>(*m_model, m_tokenizer);
}

std::vector<float> WhisperEngine::features(const float *samples, size_t count) const
{
    return m_frontEnd->compute(samples, count);
}

void WhisperEngine::prewarm() const
{
    // One decoder step over a one-position stand-in for the audio: it starts the BLAS threads
    // and touches every decoder weight for a fraction of the encoder's cost.
    const std::vector<float> audio(static_cast<size_t>(config().dModel), 0.0f);
    // dModel values make one audio position, and the cache is local, so nothing of this step
    // reaches a later transcription.
    auto cache = m_model->startDecoder(audio);
    (void)m_model->decode(cache, {config().decoderStartTokenId}, 0);
}

WhisperEngine::Transcription WhisperEngine::transcribe(const std::vector<float> &pcm,
                                                       const WhisperDecodingOptions &options) const
{
    int languageTokenId = -1;
    if (config().isMultilingual && !options.language.trimmed().isEmpty()) {
        const auto id = config().languageTokenId(options.language);
        if (!id)
            throw Error("unknown language \"" + options.language.toStdString() + "\"");
        languageTokenId = *id;
    }
    std::mt19937 rng(options.seed ? *options.seed : std::random_device {}());

    Transcription result;
    const size_t window = static_cast<size_t>(config().nSamples);
    const size_t minimum = static_cast<size_t>(std::max(0.0, options.windowClipTime) * config().samplingRate);
    QStringList texts;
    // With 30-second windows, 60.5 seconds at 16 kHz start windows at 0, 480000 and 960000; the
    // last holds 8000 samples, under the default minimum of 16000, and is dropped. A first window
    // is decoded however short it is, and empty input gives an empty result.
    for (size_t start = 0; start < pcm.size(); start += window) {
        const size_t count = std::min(window, pcm.size() - start);
        // A short tail after a full window is too little audio to say anything reliable.
        if (start > 0 && count < minimum)
            break;
        const std::vector<float> encoded = m_model->encode(features(pcm.data() + start, count), m_frontEnd->frames());
        auto windowResult = m_decoder->decodeWindow(encoded, options, languageTokenId, rng);
        // The language found in the first window holds for the rest of the clip.
        if (languageTokenId < 0)
            languageTokenId = windowResult.languageTokenId;
        const QString text = windowResult.text.trimmed();
        if (!text.isEmpty())
            texts << text;
        // The result is moved away here, so its text and language are read above. A window without
        // text is still recorded.
        result.windows.push_back(std::move(windowResult));
    }
    result.text = texts.join(QLatin1Char(' '));
    return result;
}

WhisperEngine::Transcription WhisperEngine::transcribeFile(const QString &wavPath,
                                                           const WhisperDecodingOptions &options) const
{
    return transcribe(readWav(wavPath, config().samplingRate), options);
}

// Walks the RIFF chunks from offset 12, remembering the format until the data chunk arrives, and
// averages the channels into one.
std::vector<float> WhisperEngine::readWav(const QString &path, int expectedRate)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error("cannot read " + path.toStdString());
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        throw Error("not a WAV file");
    int format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = readLe(bytes, at + 4, 4);
        const qsizetype body = at + 8;
        // A chunk size larger than the file, as in a truncated recording, is cut to the bytes that
        // are there.
        const qsizetype available = std::min<qsizetype>(size, bytes.size() - body);
        if (id == "fmt " && available >= 16) {
            format = static_cast<int>(readLe(bytes, body, 2));
            channels = static_cast<int>(readLe(bytes, body + 2, 2));
            rate = readLe(bytes, body + 4, 4);
            bits = static_cast<int>(readLe(bytes, body + 14, 2));
            if (format == 0xFFFE && available >= 26)
                format = static_cast<int>(readLe(bytes, body + 24, 2)); // extensible: the sub-format
        } else if (id == "data") {
            // Zero channels would also make the frame size zero and the division below fail.
            if (channels <= 0)
                throw Error("WAV data before its format");
            if (static_cast<int>(rate) != expectedRate)
                throw Error("WAV sample rate " + std::to_string(rate) + " Hz, expected " + std::to_string(expectedRate));
            const bool pcm16 = format == 1 && bits == 16;
            const bool float32 = format == 3 && bits == 32;
            if (!pcm16 && !float32)
                throw Error("WAV is neither 16-bit PCM nor 32-bit float");
            const int frameBytes = channels * bits / 8;
            // 16-bit stereo has 4-byte frames, so 10 bytes give 2 frames and the 2 bytes left over
            // are ignored.
            const qsizetype frames = available / frameBytes;
            std::vector<float> samples(static_cast<size_t>(frames));
            for (qsizetype f = 0; f < frames; ++f) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c) {
                    const qsizetype p = body + f * frameBytes + c * bits / 8;
                    if (pcm16) {
                        // The int16_t cast restores the sign: 0x8000 becomes -32768 and then -1.0.
                        sum += static_cast<int16_t>(readLe(bytes, p, 2)) / 32768.0f;
                    } else {
                        const uint32_t raw = readLe(bytes, p, 4);
                        float value;
                        std::memcpy(&value, &raw, 4);
                        sum += value;
                    }
                }
                samples[static_cast<size_t>(f)] = sum / channels;
            }
            return samples;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 6 bytes after the header.
        at = body + size + (size & 1);
    }
    throw Error("WAV file has no audio data");
}
