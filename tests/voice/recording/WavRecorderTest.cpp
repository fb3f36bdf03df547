// The WAV file the recorder writes from what its audio input hands out.
#include "support/ChunkedAudioInput.h"
#include "voice/recording/WavRecorder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

TEST(WavRecorder, AFrameSplitAcrossTwoReadsKeepsEverySampleInPlace)
{
    const QList<qint16> samples = {1000, -2000, 32767, -32768, 12345, -1, 0, 257, -258, 7};
    QByteArray pcm(samples.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], pcm.data() + 2 * i);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("split.wav"));
    ChunkedAudioInput input;
    WavRecorder recorder(path, 16000, 1);
    ASSERT_EQ(recorder.recordFrom(&input), QString());
    // Odd cuts: every chunk boundary but the last falls inside a sample.
    for (const auto &[from, length] : {std::pair{0, 3}, {3, 1}, {4, 7}, {11, 9}})
        input.push(pcm.mid(from, length));
    recorder.stop();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    EXPECT_EQ(wav.mid(WavRecorder::headerSize), pcm);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(pcm.size()));
    EXPECT_DOUBLE_EQ(recorder.currentTime(), samples.size() / 16000.0);
}
