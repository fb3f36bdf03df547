#pragma once

#include <cstdint>
#include <vector>

// A weight matrix [rows][cols] kept in the precision the checkpoint stores it in: 16-bit halves
// (F16 or BF16) stay 16-bit, so a published checkpoint takes its file size in memory, not twice
// that. Products convert on the fly: a matrix-vector product reads the halves directly; a matrix
// product converts a band of rows at a time for BLAS.
class WhisperWeights
{
public:
    enum class Storage { F32, F16, BF16 };
    // Which code runs the products. Auto: the vector kernels (AVX2 with F16C and FMA) where the CPU
    // has them, and matrix products in bfloat16 where it has AVX-512 BF16 (WhisperBf16Products).
    // F32: the same, but matrix products stay in 32-bit floats. Portable: the portable loops, for
    // CPUs without the vector kernels and so that tests can hold one against the other.
    enum class Kernels { Auto, F32, Portable };

    WhisperWeights() = default;
    WhisperWeights(Storage storage, int rows, int cols, std::vector<float> f32, std::vector<uint16_t> halves);

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    Storage storage() const { return m_storage; }
    bool empty() const { return m_rows == 0; }

    // y[r] = row r · x + beta * y[r] for r in [0, rows).
    void multiplyVector(const float *x, float beta, float *y, Kernels kernels) const;
    // The same for r in [begin, end) only, on the calling thread.
    void multiplyRows(const float *x, float beta, float *y, int begin, int end, Kernels kernels) const;
    // Rows per worker below which handing a matrix-vector product out costs more than it saves.
    int vectorGrain() const;
    // Y[n][rows] = X[n][cols] · thisᵀ + beta * Y (row-major, Y's leading dimension ldy).
    void multiplyMatrix(const float *x, int n, float beta, float *y, int ldy, Kernels kernels) const;
    // Row r as 32-bit floats (an embedding lookup).
    void copyRow(int r, float *out) const;

    // Whether the vector kernels can run on this CPU.
    static bool vectorKernelsAvailable();
    // Whether matrix products under `kernels` run in bfloat16 on this CPU.
    static bool bf16Products(Kernels kernels);

private:
    void convertRows(int begin, int end, float *out, Kernels kernels) const;
    void multiplyMatrixBf16(const float *x, int n, float beta, float *y, int ldy) const;

    Storage m_storage = Storage::F32;
    int m_rows = 0;
    int m_cols = 0;
    std::vector<float> m_f32;
    std::vector<uint16_t> m_halves;
};
