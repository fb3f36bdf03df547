#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

// A small tmpfs of its own, which the test can fill to the last byte and free again.
class SmallDisk
{
public:
    // `size` as mount(8) takes it ("512k", "8m"); mounted on a folder of its own, or on `at`.
    explicit SmallDisk(const char *size = "512k", const QString &at = {})
        : m_root(at.isEmpty() ? m_dir.path() : at)
    {
        if (::geteuid() != 0)
            return;
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_root).constData(), "tmpfs", 0,
                            (QByteArray("size=") + size + ",mode=0700").constData())
            == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_root).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString root() const { return m_root; }
    QString filePath(const QString &name) const { return m_root + QLatin1Char('/') + name; }

    // Writes a filler file until the disk refuses another byte.
    void fill()
    {
        QFile filler(filePath(QStringLiteral(".filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("x", 1) == 1) {
        }
    }
    void free() { QFile::remove(filePath(QStringLiteral(".filler"))); }
    // Mounts it again read-only, or writable; whether the system took it.
    bool setReadOnly(bool readOnly)
    {
        return m_mounted
            && ::mount(nullptr, QFile::encodeName(m_root).constData(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                       "mode=0700")
                   == 0;
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
    bool m_mounted = false;
};

