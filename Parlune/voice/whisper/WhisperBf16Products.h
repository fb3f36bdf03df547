#pragma once

#include <cstdint>

// Matrix products in bfloat16 with 32-bit sums, on the processor's BF16 dot-product instructions
// (AVX-512 BF16): twice the multiply-adds per cycle of 32-bit floats. The encoder's products run
// here when the CPU has them; inputs are rounded to bfloat16 (8 significant bits), every sum stays
// 32-bit.
//
// Layouts, with K rounded up to an even `pairs` count (a zero pads an odd K):
// - activations: row-major [rows][2 × pairs] bfloat16;
// - a panel: kPanelColumns weight rows side by side, pair by pair:
//   panel[p][c] = (w[c][2p], w[c][2p + 1]) as two bfloat16 in one 32-bit word.
namespace WhisperBf16Products {

constexpr int kPanelColumns = 64;
// Activation rows one pass of the kernel takes (fewer only at the end).
constexpr int kBlockRows = 6;

// Whether this CPU runs the instructions (checked once).
bool available();

// Rounds rows of 32-bit floats to bfloat16 (to nearest, ties to even), padding each row to
// `paddedCols` with zeros.
void convertRows(const float *x, int rows, int cols, int paddedCols, uint16_t *out);

// Writes `count` weight rows of `cols` 32-bit floats each, `ldw` apart, as the panel's columns
// from `first` on, in `pairs` pairs. Columns a panel leaves unwritten must be zero.
void packColumns(const float *w, int ldw, int first, int count, int cols, int pairs, uint32_t *panel);

// Packs `columns` (≤ kPanelColumns) consecutive columns of `keys` rows of floats, `ldv` apart, as
// one panel of (keys + 1) / 2 pairs: panel[p][c] = (v[2p][c], v[2p + 1][c]), an odd last row paired
// with a zero. The panel's other columns are zero. (The values of an attention head, so that the
// weights of the keys multiply them as activations.)
void packTransposed(const float *v, int ldv, int keys, int columns, uint32_t *panel);

// y[r][c] = a[r] · panel column c + beta × y[r][c] for r < rows and c < columns, where `a` holds
// `rows` activation rows of 2 × `pairs` bfloat16 and y is row-major with leading dimension ldy.
void multiplyPanel(const uint16_t *a, int rows, int pairs, const uint32_t *panel, int columns, float beta, float *y,
                   int ldy);

} // namespace WhisperBf16Products
