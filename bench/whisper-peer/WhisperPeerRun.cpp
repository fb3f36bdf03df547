// Our side of the side-by-side run with whisper.cpp: loads a checkpoint, then times one 30 s
// encoder window, the decoder per token and a clip from WAV to text, and prints one JSON object
// with the greedy token ids and the process's peak resident memory.
// Usage: whisper_peer_run CHECKPOINT_FOLDER CLIP.wav [PEER_TOKEN_IDS]
// With the other engine's greedy token ids (comma-separated), it also reports where the two
// sequences first part and by how much our logits prefer our token there.
#include "voice/whisper/WhisperBlasKernels.h"
#include "voice/whisper/WhisperEngine.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace {
double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

template<typename F>
double fastest(int runs, F &&body)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        best = std::min(best, seconds(start));
    }
    return best;
}
} // namespace

int main(int argc, char **argv)
{
    WhisperBlasKernels::pinKnownKernels(argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s CHECKPOINT_FOLDER CLIP.wav [PEER_TOKEN_IDS]\n", argv[0]);
        return 2;
    }
    try {
        auto start = std::chrono::steady_clock::now();
        const WhisperEngine engine(QString::fromLocal8Bit(argv[1]));
        engine.prewarm();
        const double loadSeconds = seconds(start);
        const QString clip = QString::fromLocal8Bit(argv[2]);

        // The decoding options of every transcription, greedy without fallback so that the token
        // ids can be compared with the other engine's greedy decode.
        WhisperDecodingOptions options;
        options.language = QStringLiteral("en");
        options.temperatureFallbackCount = 0;
        WhisperEngine::Transcription result;
        const double clipSeconds = fastest(2, [&] { result = engine.transcribeFile(clip, options); });

        const auto pcm = WhisperEngine::readWav(clip, engine.config().samplingRate);
        const auto features = engine.features(pcm.data(), pcm.size());
        std::vector<float> encoded;
        const double encoderSeconds = fastest(2, [&] { encoded = engine.model().encode(features, engine.config().nbMaxFrames); });

        constexpr int kSteps = 32;
        auto cache = engine.model().startDecoder(encoded);
        (void)engine.model().decode(cache, {engine.config().decoderStartTokenId}, 0);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSteps; ++i)
            (void)engine.model().decode(cache, {1000 + i}, 0);
        const double perToken = seconds(start) / kSteps;

        std::vector<int> tokens;
        if (!result.windows.empty())
            tokens = result.windows.front().final.tokens;
        nlohmann::json divergence = nullptr;
        if (argc == 4) {
            std::vector<int> peer;
            for (const QString &id : QString::fromLatin1(argv[3]).split(QLatin1Char(','), Qt::SkipEmptyParts))
                peer.push_back(id.toInt());
            const size_t common = std::min(peer.size(), tokens.size());
            size_t at = 0;
            while (at < common && peer[at] == tokens[at])
                ++at;
            if (at < common) {
                // The logits at the first disagreement, with the peer's tokens as the context.
                const auto &config = engine.config();
                std::vector<int> prefix = {config.decoderStartTokenId, config.langToId.at("<|en|>"),
                                           config.taskToId.at("transcribe"), config.noTimestampsTokenId};
                prefix.insert(prefix.end(), peer.begin(), peer.begin() + static_cast<std::ptrdiff_t>(at));
                auto forced = engine.model().startDecoder(encoded);
                const auto logits = engine.model().decode(forced, prefix, static_cast<int>(prefix.size()) - 1);
                float scale = 0.0f;
                for (float v : logits)
                    scale = std::max(scale, std::abs(v));
                divergence = {{"index", at},
                              {"ours", tokens[at]},
                              {"peer", peer[at]},
                              {"margin", logits[tokens[at]] - logits[peer[at]]},
                              {"max_abs_logit", scale}};
            }
            divergence = divergence.is_null() ? nlohmann::json {{"index", common}} : divergence;
        }
        const bool bf16 = WhisperWeights::bf16Products(engine.model().options().kernels);
        const std::string blas = std::string("OpenBLAS ") + WhisperBlasKernels::coreName();
        const std::string encoderKernels = bf16 ? "AVX-512 BF16 (products), " + blas + " (attention)" : blas;
        const std::string decoderKernels = WhisperWeights::vectorKernelsAvailable() ? "AVX2/F16C/FMA" : "portable";
        const nlohmann::json out = {{"divergence", divergence},
                                    {"kernels", encoderKernels + " in the encoder, " + decoderKernels + " (decoder)"},
                                    {"load_s", loadSeconds},
                                    {"encoder_s", encoderSeconds},
                                    {"ms_per_token", perToken * 1000},
                                    {"clip_s", clipSeconds},
                                    {"tokens", tokens},
                                    {"peak_MB", peakMegabytes()}};
        std::printf("%s\n", out.dump().c_str());
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "whisper_peer_run: %s\n", e.what());
        return 1;
    }
}
