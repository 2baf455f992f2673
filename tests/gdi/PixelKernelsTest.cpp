// The vector row kernels of the pixel core against plain loops, over every start 0-7 pixels (or
// bytes) off a 16-byte boundary and widths 0-33 and beyond: rows are only 4-byte aligned, and a
// kernel must neither fault on them nor touch memory outside its row (each case gets buffers of
// exactly its size, so the address sanitizer sees any access past them).
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "platform/gdi/GdiInternal.h"

namespace {

// count values of T starting off values past a 16-byte boundary, in memory of exactly
// off + count values, filled from a linear congruential sequence.
template <class T>
class ExactRow {
 public:
  ExactRow(int32_t off, int32_t count, uint32_t seed) : size_(static_cast<size_t>(off + count)), off_(off) {
    base_ = static_cast<T*>(::operator new(size_ * sizeof(T), std::align_val_t(16)));
    for (size_t i = 0; i < size_; ++i) {
      seed = seed * 1664525u + 1013904223u;
      base_[i] = static_cast<T>(seed >> 7);
    }
  }
  ~ExactRow() { ::operator delete(base_, std::align_val_t(16)); }
  ExactRow(const ExactRow&) = delete;
  ExactRow& operator=(const ExactRow&) = delete;
  T* Row() { return base_ + off_; }
  // Everything, the values before the row included.
  std::vector<T> All() const { return std::vector<T>(base_, base_ + size_); }

 private:
  T* base_;
  size_t size_;
  int32_t off_;
};

// Widths 0-33 (every vector step and tail), then rows long enough for the wide and block fills.
std::vector<int32_t> Widths(bool longRows) {
  std::vector<int32_t> w;
  for (int32_t n = 0; n <= 33; ++n) w.push_back(n);
  if (longRows)
    for (int32_t n : {47, 63, 64, 255, 256, 257, 600, 1100}) w.push_back(n);
  return w;
}

std::string Case(int32_t off, int32_t n) { return "offset " + std::to_string(off) + ", width " + std::to_string(n); }

}  // namespace

TEST(GdiPixelKernels, FillsMatchAPlainLoop) {
  const uint32_t v = 0xA5C3E70Fu;
  for (bool run : {false, true})
    for (int32_t off = 0; off < 8; ++off)
      for (int32_t n : Widths(run)) {
        ExactRow<uint32_t> row(off, n, static_cast<uint32_t>(off * 100 + n));
        std::vector<uint32_t> want = row.All();
        for (int32_t i = 0; i < n; ++i) want[static_cast<size_t>(off + i)] = v;
        if (run) GdiFillRun32(row.Row(), n, v);
        else GdiFill32(row.Row(), n, v);
        ASSERT_EQ(row.All(), want) << (run ? "GdiFillRun32 " : "GdiFill32 ") << Case(off, n);
      }
}

TEST(GdiPixelKernels, RopRowsMatchAPlainLoop) {
  struct Rop {
    uint8_t code;
    uint32_t (*f)(uint32_t d, uint32_t s);
  };
  const Rop rops[] = {{0x88, [](uint32_t d, uint32_t s) { return d & s; }},
                      {0x66, [](uint32_t d, uint32_t s) { return d ^ s; }},
                      {0xEE, [](uint32_t d, uint32_t s) { return d | s; }},
                      {0x44, [](uint32_t d, uint32_t s) { return s & ~d; }},
                      {0xCC, [](uint32_t, uint32_t s) { return s; }}};
  for (const Rop& rop : rops)
    for (int32_t dOff = 0; dOff < 8; ++dOff)
      for (int32_t sOff = 0; sOff < 8; ++sOff)
        for (int32_t n : Widths(false)) {
          ExactRow<uint32_t> d(dOff, n, static_cast<uint32_t>(n)), s(sOff, n, static_cast<uint32_t>(n + 1000));
          std::vector<uint32_t> want = d.All();
          const std::vector<uint32_t> src = s.All();
          for (int32_t i = 0; i < n; ++i) {
            uint32_t& w = want[static_cast<size_t>(dOff + i)];
            w = rop.f(w, src[static_cast<size_t>(sOff + i)]);
          }
          GdiRopRow32(rop.code, d.Row(), s.Row(), n);
          ASSERT_EQ(d.All(), want) << "rop " << int(rop.code) << ", source " << Case(sOff, n) << ", destination "
                                   << Case(dOff, n);
          ASSERT_EQ(s.All(), src);
        }
}

TEST(GdiPixelKernels, MaskXorRowsMatchAPlainLoop) {
  for (int32_t dOff = 0; dOff < 8; ++dOff)
    for (int32_t mOff = 0; mOff < 8; ++mOff)
      for (int32_t sOff = 0; sOff < 8; ++sOff)
        for (int32_t n : Widths(false)) {
          ExactRow<uint32_t> d(dOff, n, 1), m(mOff, n, 2), s(sOff, n, 3);
          std::vector<uint32_t> want = d.All();
          const std::vector<uint32_t> mv = m.All(), sv = s.All();
          for (int32_t i = 0; i < n; ++i) {
            uint32_t& w = want[static_cast<size_t>(dOff + i)];
            w = (w & mv[static_cast<size_t>(mOff + i)]) ^ sv[static_cast<size_t>(sOff + i)];
          }
          GdiMaskXorRow32(d.Row(), m.Row(), s.Row(), n);
          ASSERT_EQ(d.All(), want) << "destination " << Case(dOff, n) << ", mask " << Case(mOff, n) << ", picture "
                                   << Case(sOff, n);
        }
}

// 1-bit rows may start at any byte (a DIB's bits follow a header of three-byte colours), and the
// first pixel at any bit: the row buffer ends at the byte holding the last pixel drawn.
TEST(GdiPixelKernels, MonoExpansionMatchesAPlainLoopAndStaysInTheRow) {
  const uint32_t c0 = 0x00112233u, c1 = 0xF0E1D2C3u;
  for (int32_t rowOff = 0; rowOff < 8; ++rowOff)
    for (int32_t x = 0; x < 17; ++x)
      for (int32_t outOff = 0; outOff < 8; ++outOff)
        for (int32_t n : Widths(false)) {
          ExactRow<uint8_t> row(rowOff, n == 0 ? 0 : (x + n + 7) / 8, static_cast<uint32_t>(x * 7 + n));
          ExactRow<uint32_t> out(outOff, n, 5);
          std::vector<uint32_t> want = out.All();
          const uint8_t* bits = row.Row();
          for (int32_t i = 0; i < n; ++i)
            want[static_cast<size_t>(outOff + i)] = (bits[(x + i) / 8] >> (7 - (x + i) % 8)) & 1 ? c1 : c0;
          GdiExpandMono(bits, x, n, c0, c1, out.Row());
          ASSERT_EQ(out.All(), want) << "row byte " << rowOff << ", first bit " << x << ", out " << Case(outOff, n);
        }
}
