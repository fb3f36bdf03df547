// Bounded random mutation of the files a checkpoint brings: the safetensors header and the JSON
// configs. Every mutant must either load or be refused with the engine's error; none may crash,
// hang or ask for an unbounded allocation. A fixed seed and count keep the run repeatable.
#include "voice/whisper/WhisperEngine.h"

#include "support/WhisperCheckpoints.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cblas.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

namespace {
// Far above what the small checkpoint needs at any accepted setting, far below what a crafted
// size would ask for.
constexpr std::size_t kMaxAllocation = 256u << 20;
std::atomic<std::size_t> largestRefused {0};
} // namespace

// Refuses (and remembers) any single allocation above the bound, so that an unbounded request
// fails the test instead of the machine.
void *operator new(std::size_t size)
{
    if (size > kMaxAllocation) {
        std::size_t seen = largestRefused.load();
        while (size > seen && !largestRefused.compare_exchange_weak(seen, size)) {
        }
        throw std::bad_alloc();
    }
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void *memory) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {
// The checkpoint's files, kept in memory so that each round writes only the file it mutates.
QHash<QString, QByteArray> filesOf(const QString &folder)
{
    QHash<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.insert(name, file.readAll());
    }
    return files;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

class Mutator
{
public:
    explicit Mutator(uint32_t seed)
        : m_rng(seed)
    {
    }

    QByteArray mutate(QByteArray text)
    {
        const int rounds = pick(1, 4);
        for (int i = 0; i < rounds; ++i)
            text = once(std::move(text));
        return text;
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }

private:
    QByteArray once(QByteArray text)
    {
        static const QByteArray tokens[] = {
            "4294967295", "-1", "0", "30000", "4096", "2147483647", "9223372036854775807", "18446744073709551615",
            "1e308", "-0", "0.5", "null", "true", "\"\"", "[]", "{}", "\"F16\"", QByteArray(40, '['),
            QByteArray(5000, '['), "{\"a\":", "\"", "\\u0000", ",", ":",
        };
        const int at = text.isEmpty() ? 0 : pick(0, static_cast<int>(text.size()) - 1);
        switch (pick(0, 5)) {
        case 0: // one bit
            if (!text.isEmpty())
                text[at] = static_cast<char>(text[at] ^ (1 << pick(0, 7)));
            break;
        case 1: // a number replaced by an awkward one
            if (const qsizetype start = nextNumber(text, at); start >= 0) {
                qsizetype end = start;
                while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-'))
                    ++end;
                text.replace(start, end - start, tokens[pick(0, 10)]);
            }
            break;
        case 2: // a token inserted
            text.insert(at, tokens[pick(0, static_cast<int>(std::size(tokens)) - 1)]);
            break;
        case 3: // a span removed
            text.remove(at, pick(1, 64));
            break;
        case 4: // a span repeated
            text.insert(at, text.mid(at, pick(1, 256)));
            break;
        default: // a byte replaced
            if (!text.isEmpty())
                text[at] = static_cast<char>(pick(0, 255));
            break;
        }
        return text;
    }

    static qsizetype nextNumber(const QByteArray &text, qsizetype from)
    {
        for (qsizetype i = from; i < text.size(); ++i)
            if (std::isdigit(static_cast<unsigned char>(text[i])))
                return i;
        return -1;
    }

    std::mt19937 m_rng;
};

// A safetensors file as its 8-byte length, header and data.
QByteArray safetensors(const QByteArray &header, const QByteArray &data)
{
    QByteArray bytes;
    const auto size = static_cast<uint64_t>(header.size());
    for (int i = 0; i < 8; ++i)
        bytes.append(static_cast<char>((size >> (8 * i)) & 0xff));
    return bytes + header + data;
}
} // namespace

TEST(CheckpointFuzzTest, MutatedCheckpointsLoadOrAreRefused)
{
    // Thousands of tiny products: BLAS threads would only spin.
    openblas_set_num_threads(1);
    const QHash<QString, QByteArray> originals = filesOf(WhisperCheckpoints::checkpoint(QStringLiteral("random")));
    QTemporaryDir dir;
    for (auto it = originals.begin(); it != originals.end(); ++it)
        writeFile(dir.filePath(it.key()), it.value());

    const QByteArray weights = originals.value(QStringLiteral("model.safetensors"));
    uint64_t headerSize = 0;
    for (int i = 7; i >= 0; --i)
        headerSize = (headerSize << 8) | static_cast<unsigned char>(weights[i]);
    const QByteArray header = weights.mid(8, static_cast<qsizetype>(headerSize));
    const QByteArray data = weights.mid(8 + static_cast<qsizetype>(headerSize));

    const QString targets[] = {QStringLiteral("config.json"), QStringLiteral("generation_config.json"),
                               QStringLiteral("preprocessor_config.json"), QStringLiteral("tokenizer.json"),
                               QStringLiteral("model.safetensors")};
    Mutator mutator(0x5eed2111u);
    constexpr int kIterations = 1500;
    int loaded = 0;
    for (int i = 0; i < kIterations; ++i) {
        const QString &target = targets[i % std::size(targets)];
        const QString path = dir.filePath(target);
        if (target.endsWith(QLatin1String(".safetensors"))) {
            QByteArray bytes = safetensors(mutator.mutate(header), data);
            // Now and then the length prefix itself lies.
            if (mutator.pick(0, 9) == 0)
                bytes[mutator.pick(0, 7)] = static_cast<char>(mutator.pick(0, 255));
            writeFile(path, bytes);
        } else {
            writeFile(path, mutator.mutate(originals.value(target)));
        }

        try {
            const WhisperEngine engine(dir.path());
            // The front end and one decoder step run on whatever numbers were accepted.
            const std::vector<float> silence(1600, 0.0f);
            const std::vector<float> features = engine.features(silence.data(), silence.size());
            EXPECT_EQ(features.size(), static_cast<size_t>(engine.config().numMelBins) * engine.config().nbMaxFrames);
            engine.prewarm();
            ++loaded;
        } catch (const WhisperEngine::Error &) {
        } catch (const WhisperModel::Error &) {
        }
        ASSERT_EQ(largestRefused.load(), 0u) << "iteration " << i << " mutating " << target.toStdString();

        writeFile(path, originals.value(target));
    }
    // The mutations are small enough that some checkpoints still load.
    EXPECT_GT(loaded, 0);
}
