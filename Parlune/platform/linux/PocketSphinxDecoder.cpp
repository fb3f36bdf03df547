#include "platform/linux/PocketSphinxDecoder.h"

#include "platform/FreedMemory.h"

#include <QDir>
#include <QFileInfo>

#include <pocketsphinx.h>

namespace {
QString acousticModel() { return QDir(PocketSphinxDecoder::modelDir()).filePath(QStringLiteral("en-us")); }
QString languageModel() { return QDir(PocketSphinxDecoder::modelDir()).filePath(QStringLiteral("en-us.lm.bin")); }
QString dictionary() { return QDir(PocketSphinxDecoder::modelDir()).filePath(QStringLiteral("cmudict-en-us.dict")); }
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

PocketSphinxDecoder::PocketSphinxDecoder() = default;

PocketSphinxDecoder::~PocketSphinxDecoder()
{
    if (m_decoder)
        ps_free(m_decoder);
}

void PocketSphinxDecoder::unload()
{
    if (!m_decoder)
        return;
    ps_free(m_decoder);
    m_decoder = nullptr;
    m_loaded = false;
    FreedMemory::returnToSystem();
}

QString PocketSphinxDecoder::load()
{
    if (m_decoder)
        return {};
    if (!modelFilesPresent())
        return QStringLiteral("no PocketSphinx model in ") + modelDir();
    const QByteArray hmm = acousticModel().toLocal8Bit();
    const QByteArray lm = languageModel().toLocal8Bit();
    const QByteArray dict = dictionary().toLocal8Bit();
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-logfn", "/dev/null", nullptr);
    if (!config)
        return QStringLiteral("PocketSphinx rejected its configuration");
    m_decoder = ps_init(config);
    cmd_ln_free_r(config);
    if (!m_decoder)
        return QStringLiteral("PocketSphinx could not load the model in ") + modelDir();
    m_loaded = true;
    return {};
}

bool PocketSphinxDecoder::begin()
{
    return m_decoder && ps_start_utt(m_decoder) >= 0;
}

bool PocketSphinxDecoder::feed(const qint16 *samples, qsizetype count, bool wholeUtterance)
{
    return m_decoder && ps_process_raw(m_decoder, samples, size_t(count), FALSE, wholeUtterance ? TRUE : FALSE) >= 0;
}

void PocketSphinxDecoder::end()
{
    if (m_decoder)
        ps_end_utt(m_decoder);
}

QString PocketSphinxDecoder::hypothesis()
{
    if (!m_decoder)
        return {};
    int32 score = 0;
    const char *text = ps_get_hyp(m_decoder, &score);
    return text ? QString::fromUtf8(text).simplified() : QString();
}

bool PocketSphinxDecoder::inSpeech()
{
    return m_decoder && ps_get_in_speech(m_decoder) != 0;
}
