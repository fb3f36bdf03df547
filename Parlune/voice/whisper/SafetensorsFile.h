#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// A read-only, memory-mapped .safetensors file: an 8-byte little-endian header length, a JSON
// header naming each tensor's type, shape and byte range, then the raw tensor bytes.
// Only the float types Whisper checkpoints use are accepted (F32, F16, BF16).
class SafetensorsFile
{
public:
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    enum class DType { F32, F16, BF16 };

    struct Tensor
    {
        DType dtype = DType::F32;
        std::vector<int64_t> shape;
        const unsigned char *data = nullptr;
        size_t byteSize = 0;

        size_t elementCount() const;
    };

    // Maps the file and checks its header; throws Error on any inconsistency.
    static SafetensorsFile open(const QString &path);

    SafetensorsFile(SafetensorsFile &&other) noexcept;
    SafetensorsFile &operator=(SafetensorsFile &&other) noexcept;
    SafetensorsFile(const SafetensorsFile &) = delete;
    SafetensorsFile &operator=(const SafetensorsFile &) = delete;
    ~SafetensorsFile();

    bool contains(const std::string &name) const;
    // Throws Error when the tensor is missing.
    const Tensor &tensor(const std::string &name) const;
    std::vector<std::string> names() const;
    const nlohmann::json &metadata() const { return m_metadata; }

    // The tensor's values as 32-bit floats (converted from F16/BF16).
    std::vector<float> toFloat(const std::string &name) const;
    static void convert(const Tensor &tensor, float *out);
    // Lets the kernel drop the tensor's mapped pages once they have been copied out, so that
    // loading does not hold the file and its converted copy in memory at once.
    void evict(const Tensor &tensor) const;

    static float halfToFloat(uint16_t half);
    static float bfloat16ToFloat(uint16_t value);

private:
    SafetensorsFile() = default;
    void release();

    void *m_map = nullptr;
    size_t m_mapSize = 0;
    std::map<std::string, Tensor> m_tensors;
    nlohmann::json m_metadata;
};
