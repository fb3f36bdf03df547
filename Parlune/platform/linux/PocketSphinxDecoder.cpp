#include "platform/linux/PocketSphinxDecoder.h"

#include "platform/linux/HelperSocket.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>

namespace {
using namespace PocketSphinxProtocol;
using HelperSocket::Clock;

// A hypothesis is a line of words; anything longer is not one.
constexpr std::uint32_t kMaxAnswerBytes = 1 << 20;

QString acousticModel() { return QDir(PocketSphinxDecoder::modelDir()).filePath(QStringLiteral("en-us")); }
QString languageModel() { return QDir(PocketSphinxDecoder::modelDir()).filePath(QStringLiteral("en-us.lm.bin")); }
QString dictionary() { return QDir(PocketSphinxDecoder::modelDir()).filePath(QStringLiteral("cmudict-en-us.dict")); }

Clock::time_point answerDeadline()
{
    return Clock::now() + std::chrono::milliseconds(PocketSphinxDecoder::answerTimeoutMs);
}
} // namespace

QString PocketSphinxDecoder::modelDir()
{
    const QString custom = qEnvironmentVariable("PARLUNE_POCKETSPHINX_MODEL");
    return custom.isEmpty() ? QStringLiteral("/usr/share/pocketsphinx/model/en-us") : custom;
}

bool PocketSphinxDecoder::modelFilesPresent()
{
    return QFileInfo(QDir(acousticModel()).filePath(QStringLiteral("mdef"))).isFile()
        && QFileInfo(languageModel()).isFile() && QFileInfo(dictionary()).isFile();
}

QString PocketSphinxDecoder::helperPath()
{
    return HelperProcess::locate(QStringLiteral("parlune-sphinx"), "PARLUNE_POCKETSPHINX_HELPER");
}

PocketSphinxDecoder::PocketSphinxDecoder() = default;

PocketSphinxDecoder::~PocketSphinxDecoder()
{
    stop();
}

void PocketSphinxDecoder::unload()
{
    stop();
}

void PocketSphinxDecoder::stop()
{
    m_helper.stop();
    m_inSpeech = false;
    m_loaded = false;
}

bool PocketSphinxDecoder::helperAlive()
{
    // Asked, not looked up: a helper killed a moment ago may still look alive from here.
    return call(Op::Ping);
}

QString PocketSphinxDecoder::load()
{
    // A helper that went while idle (killed, out of memory) is replaced.
    if (m_helper.running() && helperAlive())
        return {};
    stop();
    if (!modelFilesPresent())
        return QStringLiteral("no PocketSphinx model in ") + modelDir();
    const QString helper = helperPath();
    if (!QFileInfo(helper).isExecutable())
        return QStringLiteral("PocketSphinx's helper %1 is missing").arg(helper);

    const QString failed = m_helper.start(helper, {acousticModel(), languageModel(), dictionary()});
    if (!failed.isEmpty())
        return QStringLiteral("PocketSphinx's helper %1 could not be started: %2").arg(helper, failed);

    Answer answer{};
    if (!receive(answer, nullptr)) {
        stop();
        return QStringLiteral("PocketSphinx's helper stopped while loading the model in ") + modelDir();
    }
    switch (answer.status) {
    case Status::Ok:
        m_loaded = true;
        return {};
    case Status::BadConfiguration:
        stop();
        return QStringLiteral("PocketSphinx rejected its configuration");
    default:
        stop();
        return QStringLiteral("PocketSphinx could not load the model in ") + modelDir();
    }
}

bool PocketSphinxDecoder::receive(Answer &answer, QString *text)
{
    const Clock::time_point deadline = answerDeadline();
    if (!HelperSocket::receiveAll(m_helper.socket(), &answer, sizeof answer, deadline) || answer.size > kMaxAnswerBytes)
        return false;
    QByteArray bytes(qsizetype(answer.size), Qt::Uninitialized);
    if (!HelperSocket::receiveAll(m_helper.socket(), bytes.data(), size_t(bytes.size()), deadline))
        return false;
    if (text)
        *text = QString::fromUtf8(bytes);
    return true;
}

bool PocketSphinxDecoder::call(Op op, const void *data, size_t size, QString *text)
{
    if (!m_helper.running() || size > maxRequestBytes)
        return false;
    Request request{};
    request.op = op;
    request.size = std::uint32_t(size);
    const Clock::time_point deadline = answerDeadline();
    Answer answer{};
    if (!HelperSocket::sendAll(m_helper.socket(), &request, sizeof request, deadline)
        || (size > 0 && !HelperSocket::sendAll(m_helper.socket(), data, size, deadline))
        || !receive(answer, text)) {
        // Gone, or hung: either way this decoder is over; the next load() starts another.
        stop();
        return false;
    }
    m_inSpeech = answer.inSpeech != 0;
    return answer.status == Status::Ok;
}

bool PocketSphinxDecoder::begin()
{
    return call(Op::Begin);
}

bool PocketSphinxDecoder::feed(const qint16 *samples, qsizetype count, bool wholeUtterance)
{
    return call(wholeUtterance ? Op::FeedWhole : Op::Feed, samples, size_t(count) * sizeof(qint16));
}

void PocketSphinxDecoder::end()
{
    call(Op::End);
}

QString PocketSphinxDecoder::hypothesis()
{
    QString text;
    return call(Op::Hypothesis, nullptr, 0, &text) ? text.simplified() : QString();
}

bool PocketSphinxDecoder::inSpeech()
{
    return m_inSpeech;
}
