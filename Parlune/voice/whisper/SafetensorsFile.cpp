/*
 * Maps a safetensors file read-only and exposes its tensors as pointers into that mapping, so
 * opening a large checkpoint parses the header without copying any weights. open() checks each
 * entry's type, shape and byte range against the file, and the later reads rely on those checks
 * instead of repeating them. Lookups by name go through m_tensors; toFloat() builds on tensor()
 * and convert() to produce a float copy. Tensor::data stays valid only while some SafetensorsFile
 * owns the mapping: a move hands it over, while destruction or assignment over the owner unmaps
 * it.
 */
#include "voice/whisper/SafetensorsFile.h"

#include "voice/whisper/CheckpointJson.h"

#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The largest Whisper checkpoints have headers of a few hundred KB. A parsed header takes tens of
// times its text in memory, so a larger one is refused as broken or hostile.
constexpr uint64_t kMaxHeaderBytes = 4ull * 1024 * 1024;

size_t elementSize(SafetensorsFile::DType type)
{
    return type == SafetensorsFile::DType::F32 ? 4 : 2;
}
} // namespace

// An empty shape yields 1, a scalar, and a zero dimension yields 0. The product is not checked
// here because open() has already refused shapes that overflow.
size_t SafetensorsFile::Tensor::elementCount() const
{
    size_t count = 1;
    for (int64_t dim : shape)
        count *= static_cast<size_t>(dim);
    return count;
}

SafetensorsFile SafetensorsFile::open(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error("cannot open " + path.toStdString() + ": " + std::strerror(errno));
    struct stat info {};
    // Nothing owns the descriptor yet, so each early exit has to close it by hand.
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        throw Error("cannot read " + path.toStdString());
    }
    const auto fileSize = static_cast<uint64_t>(info.st_size);
    if (fileSize < 8) {
        ::close(fd);
        throw Error(path.toStdString() + " is too short for a safetensors file");
    }
    // The mapping outlives the descriptor, which is why it can be closed right away, before the
    // result is tested.
    void *map = ::mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        throw Error("cannot map " + path.toStdString());

    // From here on the object owns the mapping, so a throw further down unmaps it through the
    // destructor.
    SafetensorsFile file;
    file.m_map = map;
    file.m_mapSize = fileSize;
    const auto *bytes = static_cast<const unsigned char *>(map);

    // The length is stored little-endian, so the loop starts at the highest byte: 10 01 00 00 00
    // 00 00 00 gives 0x110, or 272.
    uint64_t headerSize = 0;
    for (int i = 7; i >= 0; --i)
        headerSize = (headerSize << 8) | bytes[i];
    // Subtracting from fileSize, known to be at least 8, cannot wrap, whereas adding 8 to an
    // arbitrary headerSize could.
    if (headerSize > kMaxHeaderBytes || headerSize > fileSize - 8)
        throw Error(path.toStdString() + ": header length out of range");

    nlohmann::json header;
    try {
        const auto *text = reinterpret_cast<const char *>(bytes + 8);
        header = CheckpointJson::parse(text, text + headerSize);
    } catch (const CheckpointJson::Error &e) {
        throw Error(path.toStdString() + ": header is not usable JSON: " + e.what());
    }
    if (!header.is_object())
        throw Error(path.toStdString() + ": header is not a JSON object");

    const unsigned char *dataStart = bytes + 8 + headerSize;
    const uint64_t dataSize = fileSize - 8 - headerSize;
    for (const auto &[name, entry] : header.items()) {
        // This entry describes no tensor, so it is kept as parsed and skips the checks below.
        if (name == "__metadata__") {
            file.m_metadata = entry;
            continue;
        }
        const auto fail = [&](const std::string &why) {
            return Error(path.toStdString() + ": tensor " + name + ": " + why);
        };
        if (!entry.is_object() || !entry.contains("dtype") || !entry.contains("shape") || !entry.contains("data_offsets"))
            throw fail("incomplete entry");
        Tensor tensor;
        const auto &dtype = entry["dtype"];
        if (dtype == "F32")
            tensor.dtype = DType::F32;
        else if (dtype == "F16")
            tensor.dtype = DType::F16;
        else if (dtype == "BF16")
            tensor.dtype = DType::BF16;
        else
            throw fail("unsupported type " + (dtype.is_string() ? dtype.get<std::string>() : std::string("(not a string)")));
        if (!entry["shape"].is_array())
            throw fail("bad shape");
        uint64_t count = 1;
        for (const auto &dim : entry["shape"]) {
            // Negative and fractional numbers are refused here.
            if (!dim.is_number_unsigned())
                throw fail("bad shape");
            const auto value = dim.get<uint64_t>();
            if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                throw fail("bad shape");
            // Dividing the limit detects an overflow before the multiplication happens; the zero
            // test keeps the division defined.
            if (value != 0 && count > std::numeric_limits<uint64_t>::max() / value)
                throw fail("shape overflows");
            count *= value;
            tensor.shape.push_back(static_cast<int64_t>(value));
        }
        const auto &offsets = entry["data_offsets"];
        if (!offsets.is_array() || offsets.size() != 2 || !offsets[0].is_number_unsigned() || !offsets[1].is_number_unsigned())
            throw fail("bad data offsets");
        const auto begin = offsets[0].get<uint64_t>();
        const auto end = offsets[1].get<uint64_t>();
        // With begin <= end established, the subtractions below cannot wrap.
        if (begin > end || end > dataSize)
            throw fail("data offsets outside the file");
        // An F16 tensor of shape [2, 3] must span exactly 6 * 2 = 12 bytes. convert() depends on
        // this equality, since it reads by element count and never looks at byteSize.
        if (count > std::numeric_limits<uint64_t>::max() / elementSize(tensor.dtype) || end - begin != count * elementSize(tensor.dtype))
            throw fail("byte size does not match its shape");
        tensor.data = dataStart + begin;
        tensor.byteSize = end - begin;
        file.m_tensors.emplace(name, std::move(tensor));
    }
    return file;
}

SafetensorsFile::SafetensorsFile(SafetensorsFile &&other) noexcept
    : m_map(other.m_map)
    , m_mapSize(other.m_mapSize)
    , m_tensors(std::move(other.m_tensors))
    , m_metadata(std::move(other.m_metadata))
{
    // Without this both objects would unmap the same region. The address itself does not change,
    // so the moved tensors' data pointers stay correct.
    other.m_map = nullptr;
    other.m_mapSize = 0;
}

SafetensorsFile &SafetensorsFile::operator=(SafetensorsFile &&other) noexcept
{
    if (this != &other) {
        // The old mapping must go before its address is overwritten; the self-assignment test
        // keeps this from unmapping the data being moved.
        release();
        m_map = other.m_map;
        m_mapSize = other.m_mapSize;
        m_tensors = std::move(other.m_tensors);
        m_metadata = std::move(other.m_metadata);
        other.m_map = nullptr;
        other.m_mapSize = 0;
    }
    return *this;
}

SafetensorsFile::~SafetensorsFile()
{
    release();
}

void SafetensorsFile::release()
{
    if (m_map)
        ::munmap(m_map, m_mapSize);
    m_map = nullptr;
    m_mapSize = 0;
}

bool SafetensorsFile::contains(const std::string &name) const
{
    return m_tensors.count(name) != 0;
}

// The reference points into m_tensors and is good only as long as this object keeps that entry.
const SafetensorsFile::Tensor &SafetensorsFile::tensor(const std::string &name) const
{
    const auto it = m_tensors.find(name);
    if (it == m_tensors.end())
        throw Error("missing tensor " + name);
    return it->second;
}

std::vector<std::string> SafetensorsFile::names() const
{
    std::vector<std::string> result;
    for (const auto &entry : m_tensors)
        result.push_back(entry.first);
    return result;
}

std::vector<float> SafetensorsFile::toFloat(const std::string &name) const
{
    const Tensor &source = tensor(name);
    std::vector<float> out(source.elementCount());
    convert(source, out.data());
    return out;
}

// The caller provides room for elementCount() floats at out.
void SafetensorsFile::convert(const Tensor &tensor, float *out)
{
    const size_t count = tensor.elementCount();
    // The mapped bytes carry no alignment promise, so every element is copied out bytewise.
    switch (tensor.dtype) {
    case DType::F32:
        std::memcpy(out, tensor.data, count * 4);
        break;
    case DType::F16:
    case DType::BF16:
        for (size_t i = 0; i < count; ++i) {
            // The low byte comes first: 00 3C becomes 0x3C00, which is 1.0 as F16.
            const uint16_t raw = static_cast<uint16_t>(tensor.data[2 * i] | (tensor.data[2 * i + 1] << 8));
            out[i] = tensor.dtype == DType::F16 ? halfToFloat(raw) : bfloat16ToFloat(raw);
        }
        break;
    }
}

// The tensor remains usable afterwards: the mapping is private and never written, so the next
// access reads the dropped pages from the file again.
void SafetensorsFile::evict(const Tensor &tensor) const
{
    if (!m_map || tensor.byteSize == 0)
        return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(tensor.data);
    const auto end = begin + tensor.byteSize;
    // Only whole pages inside the tensor; neighbours may still be needed.
    const uintptr_t first = (begin + page - 1) / page * page;
    // With 4096-byte pages, a tensor at 5000 to 13000 gives first = 8192 and last = 12288, so one
    // page is dropped. A tensor that covers no whole page gives last <= first and is left alone.
    const uintptr_t last = end / page * page;
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
}

float SafetensorsFile::halfToFloat(uint16_t half)
{
    const uint32_t sign = (half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1f;
    uint32_t mantissa = half & 0x3ffu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal half: normalise it into a float.
            exponent = 127 - 15 + 1;
            // Each shift moves the leading one towards bit 10 and lowers the exponent to match.
            // For 0x0001 ten shifts take 113 to 103, giving 2^-24.
            while ((mantissa & 0x400u) == 0) {
                mantissa <<= 1;
                --exponent;
            }
            // A normal float implies the leading one, so it is not stored.
            mantissa &= 0x3ffu;
            bits = sign | (exponent << 23) | (mantissa << 13);
        }
    } else if (exponent == 0x1f) {
        // Infinity has a zero mantissa and stays infinity; a NaN keeps its payload bits.
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        // Moves the exponent from bias 15 to bias 127: 0x3C00 has exponent 15, which becomes 127,
        // so the result is 1.0.
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// A bfloat16 is the upper half of a 32-bit float, so filling the lower half with zeros is exact:
// 0x3F80 becomes 0x3F800000, or 1.0.
float SafetensorsFile::bfloat16ToFloat(uint16_t raw)
{
    const uint32_t bits = static_cast<uint32_t>(raw) << 16;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
