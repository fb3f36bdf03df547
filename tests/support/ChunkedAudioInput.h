#pragma once

#include <QByteArray>
#include <QIODevice>

// An audio input that hands out exactly the chunks a test pushes, one readyRead each, the way a
// sound server may split a 16-bit frame across two reads.
class ChunkedAudioInput final : public QIODevice
{
public:
    ChunkedAudioInput() { open(QIODevice::ReadOnly); }

    void push(const QByteArray &chunk)
    {
        m_pending += chunk;
        Q_EMIT readyRead();
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_pending.size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, m_pending.size());
        memcpy(data, m_pending.constData(), size_t(n));
        m_pending.remove(0, n);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_pending;
};
