/*
 * Builds small safetensors files byte by byte, writes them to a temporary folder and opens them
 * with SafetensorsFile. build() joins a JSON header and raw tensor bytes, and writeFile() stores
 * the result and returns the path that open() takes. The first test reads tensors of three element
 * types back as floats. The second runs a table of malformed files, where open() itself must throw
 * SafetensorsFile::Error.
 */
#include "voice/whisper/SafetensorsFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {
QByteArray build(const std::string &header, const QByteArray &data)
{
    QByteArray bytes;
    // The length is written as eight bytes, lowest first, so a 300-byte header (0x12c) starts the
    // file with 2c 01 and six zero bytes. The data_offsets in the headers count from the first
    // byte after the header, not from the start of the file.
    uint64_t size = header.size();
    for (int i = 0; i < 8; ++i)
        bytes.append(static_cast<char>((size >> (8 * i)) & 0xff));
    bytes.append(header.data(), static_cast<qsizetype>(header.size()));
    bytes.append(data);
    return bytes;
}

QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("model.safetensors"));
    // The file is closed when this local goes out of scope, so the bytes are on disk before the
    // caller passes the returned path to open().
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

QByteArray floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float v : values) {
        char raw[4];
        // Copies the bytes in the machine's own order, which is the order safetensors uses on a
        // little-endian host.
        std::memcpy(raw, &v, 4);
        out.append(raw, 4);
    }
    return out;
}
} // namespace

TEST(SafetensorsFileTest, ReadsFloat32Float16AndBFloat16Tensors)
{
    QTemporaryDir dir;
    // F16: 1.0 = 0x3c00, -2.0 = 0xc000, 65504 = 0x7bff, smallest subnormal 0x0001.
    // BF16: 1.5 = 0x3fc0, -0.15625 = 0xbe20.
    QByteArray data = floats({1.0f, -2.5f, 3.25f, 0.0f});
    // Halves are stored low byte first, so 003c is 0x3c00. Four floats fill bytes 0 to 16, these
    // four halves 16 to 24 and the two bfloat16 values 24 to 28, as the offsets below say.
    data.append(QByteArray::fromHex("003c00c0ff7b0100"));
    data.append(QByteArray::fromHex("c03f20be"));
    const std::string header = R"({"__metadata__":{"format":"pt"},)"
                               R"("a":{"dtype":"F32","shape":[2,2],"data_offsets":[0,16]},)"
                               R"("h":{"dtype":"F16","shape":[4],"data_offsets":[16,24]},)"
                               R"("b":{"dtype":"BF16","shape":[1,2],"data_offsets":[24,28]}})";
    const auto file = SafetensorsFile::open(writeFile(dir, build(header, data)));
    EXPECT_EQ(file.tensor("a").shape, (std::vector<int64_t> {2, 2}));
    EXPECT_EQ(file.toFloat("a"), (std::vector<float> {1.0f, -2.5f, 3.25f, 0.0f}));
    const auto h = file.toFloat("h");
    EXPECT_EQ(h[0], 1.0f);
    EXPECT_EQ(h[1], -2.0f);
    EXPECT_EQ(h[2], 65504.0f);
    EXPECT_FLOAT_EQ(h[3], 5.9604645e-8f);
    EXPECT_EQ(file.toFloat("b"), (std::vector<float> {1.5f, -0.15625f}));
    EXPECT_EQ(file.metadata().value("format", ""), "pt");
    EXPECT_FALSE(file.contains("__metadata__"));
    EXPECT_THROW(file.tensor("missing"), SafetensorsFile::Error);
}

TEST(SafetensorsFileTest, RefusesInconsistentFiles)
{
    // One float gives four data bytes, and the cases are measured against that: offsets [0,8]
    // reach past them, and shape [2] needs eight. The I64 case passes eight bytes so that its size
    // is right and only the type is wrong. 4294967296 squared is 2^64, which wraps to 0 in 64
    // bits. The dimension 2^63 stands beside a 0, so the empty range fits the shape and only the
    // dimension itself can be refused.
    const QByteArray four = floats({1.0f});
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"too short", QByteArray("abc")},
        {"header length beyond the file", QByteArray::fromHex("ff00000000000000") + "{}"},
        {"header not JSON", build("{nope", four)},
        {"offsets beyond the data", build(R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,8]}})", four)},
        {"size does not match shape", build(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,4]}})", four)},
        {"reversed offsets", build(R"({"a":{"dtype":"F32","shape":[0],"data_offsets":[4,0]}})", four)},
        {"unsupported type", build(R"({"a":{"dtype":"I64","shape":[1],"data_offsets":[0,8]}})", four + four)},
        {"negative dimension", build(R"({"a":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})", four)},
        {"overflowing shape", build(R"({"a":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,4]}})", four)},
        {"dimension beyond 64-bit signed", build(R"({"a":{"dtype":"F32","shape":[0,9223372036854775808],"data_offsets":[0,0]}})", four)},
        {"shape not a list", build(R"({"a":{"dtype":"F32","shape":1,"data_offsets":[0,4]}})", four)},
        // Copying this metadata once overflowed the stack at every launch.
        {"deeply nested metadata",
         build(R"({"__metadata__":)" + std::string(200000, '[') + std::string(200000, ']') + "}", four)},
        {"deeply nested type", build(R"({"a":{"dtype":)" + std::string(200000, '[') + std::string(200000, ']')
                                         + R"(,"shape":[1],"data_offsets":[0,4]}})",
                                     four)},
        // Far more than any checkpoint's header, which a parse would blow up tens of times over.
        {"header above the cap", build(R"({"__metadata__":{"x":")" + std::string(5 << 20, 'a') + R"("}})", four)},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        EXPECT_THROW(SafetensorsFile::open(writeFile(dir, c.bytes)), SafetensorsFile::Error) << c.name;
    }
    // A file that cannot be opened is reported with the same error type as a malformed one.
    EXPECT_THROW(SafetensorsFile::open(QStringLiteral("/nonexistent/model.safetensors")), SafetensorsFile::Error);
}
