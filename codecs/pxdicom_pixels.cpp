// The DICOM pixel stage: finds the requested frame, decodes it by transfer syntax (uncompressed
// layouts, RLE, baseline JPEG, lossless JPEG, JPEG 2000) and brings grey results into display
// range with the window step, or keeps the rescaled values and sets the display levels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/jpegfilt.h"
#include "codecs/pxcodecs_impl.h"
#include "codecs/pxdicom.h"
#include "codecs/pxdicom_impl.h"
#include "codecs/pxdicom_ljpeg.h"
#include "codecs/pxj2000.h"
#include "core/hypxutils.h"
#include "core/pxxBitmaps.h"
#include "io/pxiometadata.h"
#include "io/pxioparams.h"

using namespace pxcodecs_detail;
using namespace pxdicom_detail;

namespace {

// RLE sits outside the 1.2.840.10008.1.2.4. branch that the JPEG family shares, so it is compared
// as a whole string.
constexpr const char* kRle = "1.2.840.10008.1.2.5";

inline uint16_t Swap16(uint16_t V) { return static_cast<uint16_t>((V >> 8) | (V << 8)); }

bool IsCompressedSyntax(const std::string& T) {
  // rfind limited to position 0 is a prefix test: it matches at the start of the string or not at
  // all.
  return T.rfind("1.2.840.10008.1.2.4.", 0) == 0 || T == kRle;
}

// Decodes one frame. Run has LocateFrame set pos_ and compressed_ and leave the stream at the
// frame's data, then one layout method fills the bitmap, and grey results go through Window and
// Invert8. Failures are reported by setting abort_, not by a return value. The references and p_
// are borrowed, so the stage must not outlive them, and the context is changed on the way: window
// values, BitsStored and the palette tables.
class TPixelStage {
 public:
  TPixelStage(TDicomReadContext& C, TIOParams* P, TPXAbortFlag& A) : c_(C), p_(P), s_(*C.Stream), abort_(A) {}
  void Run(TPXBitmap* Bitmap);

 private:
  // Progress by rows of the frame, reported when the rounded per-cent value changes.
  void RowDone(int64_t Done, int64_t Total) {
    if (!c_.Progress.Event || Total <= 0) return;
    // Done is multiplied in long double, so large row counts cannot overflow. For 1000 rows, rows
    // 5 to 14 round to about 1 per cent and cause one call between them, not ten.
    const auto per = static_cast<int32_t>(Round(Done * 100.0L / Total));
    if (per != last_) {
      last_ = per;
      c_.Progress.Event(c_.Progress.Sender, per);
    }
  }
  // Data may end up to two bytes early: with pos_ 900 and a stream of 1000 bytes, a frame of 102
  // bytes still passes. The row readers clear their buffer before each read, so missing bytes come
  // out as zero.
  bool Fits(int64_t Bytes) const { return pos_ + Bytes <= c_.StreamSize + 2; }
  bool Read(void* Buffer, int64_t Count) { return ReadFully(&s_, Buffer, Count) == Count; }
  // The end of the stream itself is a valid target; a read there then comes up short and fails in
  // Read.
  bool Seek(int64_t P) {
    if (P < 0 || P > c_.StreamSize) return false;
    s_.Seek(P, soBeginning);
    return true;
  }
  bool ReadItem(uint32_t& Length);
  bool LocateFrame();
  void Uncompressed(TPXBitmap* B);
  void Rle(TPXBitmap* B);
  void Jpeg(TPXBitmap* B);
  void Jpeg2000(TPXBitmap* B);
  void Lossless(TPXBitmap* B);
  // Bytes of one uncompressed frame.
  int64_t FrameBytes() const {
    // One-bit and packed 12-bit samples run on across rows: no row ends on a byte.
    if (c_.BitsAllocated == 1 || c_.BitsAllocated == 12)
      return (int64_t(c_.Columns) * c_.Rows * c_.SamplesPerPixel * c_.BitsAllocated + 7) / 8;
    // Here each row is rounded up to whole bytes on its own. 512 columns and 512 rows of one
    // 16-bit sample give 1024 * 512 = 524288 bytes.
    return ((int64_t(c_.Columns) * c_.BitsAllocated + 7) / 8) * c_.Rows * c_.SamplesPerPixel;
  }
  bool IsPalette() const { return c_.Photometric == "PALETTE COLOR"; }
  bool Mono1() const { return c_.Photometric == "MONOCHROME1"; }
  void PaletteColour(uint32_t Index, bool Wide, uint8_t* Bgr, uint16_t* Rgb48) const;
  void EnsureLuts();

  // Reads the low BitsStored bits as two's complement. With 12 bits, 4095 has bit 11 set and
  // becomes 4095 - 4096 = -1, while 2047 stays as it is. 32 bits are left out because the value
  // already fills the int and the shift would be out of range.
  int32_t Signed(int32_t V) const {
    const int32_t bs = std::clamp(c_.BitsStored, 1, 32);
    if (c_.PixelRepresentation == 1 && bs < 32 && (V >> (bs - 1)) & 1) return V - (1 << bs);
    return V;
  }
  void Window8(TPXBitmap* B) { Window(B, false); }
  void Window16(TPXBitmap* B) { Window(B, true); }
  void Window(TPXBitmap* B, bool Wide);
  void Invert8(TPXBitmap* B);

  TDicomReadContext& c_;
  TIOParams* p_;
  TPXBufferedReadStream& s_;
  TPXAbortFlag& abort_;
  int64_t pos_ = 0;         // where the frame's data starts
  int64_t compressed_ = 0;  // its size in encapsulated data
  // Last percentage reported; -1 matches no real value, so the first call gets through even at 0
  // per cent.
  int32_t last_ = -1;
};

// Reads an item header: tag (FFFE,E000) and a 32-bit length, leaving the stream at the item's
// value. Encapsulated data is little endian by the standard, so LittleEndian plays no part. A
// sequence delimiter has another element number and gives false, which ends a walk past the last
// fragment.
bool TPixelStage::ReadItem(uint32_t& Length) {
  uint8_t b[8];
  if (!Read(b, 8) || GetLE16(b) != 0xFFFE || GetLE16(b + 2) != 0xE000) return false;
  Length = GetLE32(b + 4);
  return true;
}

// Expects the stream at the start of the pixel data value. An item tag there means encapsulated
// fragments; anything else is taken as bare data. On success the stream stands at pos_.
bool TPixelStage::LocateFrame() {
  const int32_t index = p_->ImageIndex;
  uint8_t b[4];
  if (!Read(b, 4)) return false;
  uint16_t g = GetLE16(b), e = GetLE16(b + 2);
  if (!c_.LittleEndian) g = Swap16(g), e = Swap16(e);
  if (!(g == 0xFFFE && e == 0xE000)) {
    // The four bytes were already pixel data or code stream, so they are given back before pos_ is
    // taken.
    if (!Seek(s_.Position() - 4)) return false;
    pos_ = s_.Position();
    // Every syntax read as uncompressed data (also a data set without file meta) skips frames.
    if (!IsCompressedSyntax(c_.TransferSyntax)) {
      const int64_t frame = FrameBytes();
      // Dividing the remaining bytes avoids overflow in frame * index. With 1000 bytes left,
      // frames of 600 and index 2, 600 > 500 refuses the frame before the multiplication below is
      // made.
      if (index > 0 && frame > (c_.StreamSize - pos_) / index) return false;
      pos_ += frame * index;
      Seek(pos_);
    }
    // Zero stands for no known size: Jpeg2000 and Lossless then take the rest of the stream, while
    // Rle refuses the frame because it needs at least its 64-byte header.
    compressed_ = 0;
    return true;
  }
  // The first item is the offset table, which may be empty; the frame data starts in the items
  // after it.
  uint32_t tableLength;
  uint8_t l[4];
  if (!Read(l, 4)) return false;
  tableLength = GetLE32(l);
  const int64_t tableStart = s_.Position();
  if (int64_t(tableLength) > c_.StreamSize - tableStart) return false;
  const int64_t afterTable = tableStart + tableLength;
  // The table is trusted for no more entries than there are frames, which also bounds the
  // allocation below. A table of 12 bytes with 5 frames gives 3 entries, so index 3 takes the walk
  // instead.
  int64_t entries = std::min<int64_t>(tableLength / 4, c_.FrameCount);
  if (tableLength > 0 && index < entries) {
    std::vector<uint8_t> table(size_t(entries) * 4);
    if (!Read(table.data(), int64_t(table.size()))) return false;
    // Table offsets count from the first byte after the table, at the item tag of the frame's
    // fragment. ReadItem below must therefore find a header there, or the frame is refused.
    if (!Seek(afterTable + GetLE32(table.data() + 4 * size_t(index)))) return false;
  } else {
    // No table, or one that does not reach the frame: one fragment per preceding frame.
    if (!Seek(afterTable)) return false;
    for (int32_t i = 0; i < index; ++i) {
      uint32_t length;
      if (!ReadItem(length) || !Seek(s_.Position() + length)) return false;
    }
  }
  uint32_t length;
  if (!ReadItem(length)) return false;
  pos_ = s_.Position();
  compressed_ = length;
  return true;
}

// Fills just the tables that are empty, so those read from the data set stay. Must run before
// PaletteColour, which is const and reads missing entries as 0.
void TPixelStage::EnsureLuts() {
  // A palette picture without tables reads through a grey ramp.
  const int32_t bits = std::clamp(c_.BitsAllocated, 1, 16);
  const size_t n = size_t(1) << bits;
  for (std::vector<uint16_t>* lut : {&c_.RedLut, &c_.GreenLut, &c_.BlueLut}) {
    if (!lut->empty()) continue;
    lut->resize(n);
    // Spreads the indices over the full 16-bit range. With 8 bits, n is 256 and index 128 gives
    // 128 * 65535 / 255 = 32896, which PaletteColour narrows back to 128.
    for (size_t i = 0; i < n; ++i) (*lut)[i] = uint16_t(n == 1 ? 0 : i * 65535 / (n - 1));
  }
}

// Looks up one index in the three tables; an index past the end of a table gives 0 for that
// channel. Wide writes 16-bit values in red, green, blue order to Rgb48, otherwise bytes go to Bgr
// in blue, green, red order, and the pointer not in use may be null.
void TPixelStage::PaletteColour(uint32_t Index, bool Wide, uint8_t* Bgr, uint16_t* Rgb48) const {
  const auto at = [&](const std::vector<uint16_t>& L) -> uint16_t { return Index < L.size() ? L[Index] : 0; };
  const uint16_t r = at(c_.RedLut), g = at(c_.GreenLut), b = at(c_.BlueLut);
  if (Wide) {
    Rgb48[0] = r, Rgb48[1] = g, Rgb48[2] = b;
  } else {
    // 257 is 65535 / 255, so full scale 65535 becomes exactly 255.
    Bgr[0] = uint8_t(b / 257), Bgr[1] = uint8_t(g / 257), Bgr[2] = uint8_t(r / 257);
  }
}

// Takes the window from the data set, else from the smallest and largest pixel values, else from a
// scan of the samples. DICOM_Range 0 then stretches the window over the whole sample range; 1
// keeps the values and sets display levels. It rewrites the bitmap in place, so it must run once
// per decoded frame.
void TPixelStage::Window(TPXBitmap* B, bool Wide) {
  if (B->IsEmpty()) return;
  const uint8_t range = p_->DICOM_Range;
  // Windows belong to grey pictures; colour ones keep their values.
  if (range > 1 || c_.SamplesPerPixel != 1) return;
  const int32_t w = B->Width(), h = B->Height();
  const int32_t perRow = Wide ? w : w * std::min(c_.SamplesPerPixel, B->PixelFormat() == px24RGB ? 3 : 1);
  const auto sample = [&](int32_t y, int32_t x) -> int32_t {
    const uint8_t* r = B->Scanline(y);
    return Wide ? reinterpret_cast<const uint16_t*>(r)[x] : r[x];
  };
  double center = c_.WindowCenter, width = c_.WindowWidth;
  const double slope = c_.RescaleSlope, intercept = c_.RescaleIntercept;
  // A width of 0 counts as no window at all, and the centre is dropped with it so that the
  // fallbacks below supply both.
  if (width == 0) center = width = kNotSet;
  if ((center == kNotSet || width == kNotSet) && c_.SmallestPixel != kIntNotSet && c_.LargestPixel != kIntNotSet) {
    center = (double(c_.SmallestPixel) + c_.LargestPixel) / 2;
    width = double(c_.LargestPixel) - c_.SmallestPixel;
  }
  // Reached with real values, this is skipped. It runs when either value is still unset, or when
  // both are 0, as when the smallest and largest pixel are both 0.
  if (!(center != kNotSet && width != kNotSet && !(center == 0 && width == 0))) {
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < perRow; ++x) {
        const int32_t v = Signed(sample(y, x));
        lo = std::min(lo, v), hi = std::max(hi, v);
      }
    const double low = intercept + slope * lo;
    // The 1 makes the width count both end values. Samples 0 to 4095 with slope 1 and intercept
    // -1024 give low -1024, width 4096 and centre 1024, and the limits below become -1024 and
    // 3071, exactly the ends of the data.
    width = (slope * hi + intercept) - low + 1;
    center = low + width / 2;
  }
  const bool mono1 = Mono1();
  if (range == 0) {
    // Window limits in rescaled units. Centre 40 and width 400 give a = -160 and b = 239, so d is
    // 399 and the value 40 maps to 200 / 399 of full scale: 128 in 8 bits, 32850 in 16.
    const double a = double(Round(center - 0.5 - (width - 1) / 2));
    const double b = double(Round(center - 0.5 + (width - 1) / 2));
    // A one-value window would divide by zero, so the divisor becomes 2.
    const double d = a == b ? 2 : b - a;
    const double top = Wide ? 65535.0 : 255.0;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* r = B->Scanline(y);
      for (int32_t x = 0; x < perRow; ++x) {
        // A negative width puts b below a, and std::clamp needs its bounds in order, hence the min
        // and max.
        const double e = std::clamp(Signed(sample(y, x)) * slope + intercept, std::min(a, b), std::max(a, b));
        const auto v = static_cast<int32_t>(Round((e - a) / d * top));
        if (Wide) {
          const int32_t clamped = std::clamp(v, 0, 65535);
          reinterpret_cast<uint16_t*>(r)[x] = uint16_t(mono1 ? 65535 - clamped : clamped);
        } else {
          // MONOCHROME1 is not turned round here, as it is for 16-bit samples; the callers run
          // Invert8 after Window8 for that.
          r[x] = uint8_t(std::clamp(v, 0, 255));
        }
      }
    }
    return;
  }
  // Display levels: the samples keep their (rescaled) values.
  const int32_t bs = std::clamp(c_.BitsStored, 1, Wide ? 16 : 8);
  const bool isSigned = c_.PixelRepresentation == 1;
  const int32_t half = 1 << (bs - 1);
  const uint32_t full = (uint32_t(1) << bs) - 1;
  if (Wide && mono1)
    for (int32_t y = 0; y < h; ++y) {
      auto* r = reinterpret_cast<uint16_t*>(B->Scanline(y));
      for (int32_t x = 0; x < perRow; ++x) r[x] = uint16_t(full - std::min<uint32_t>(r[x], full));
    }
  // What must be added to a rescaled value to find it in the bitmap. Unsigned samples keep their
  // stored form, so the offset just undoes the intercept. Signed ones are also moved up by half:
  // 16 bits, slope 1, intercept -1024 give 33792, and stored -1000, rescaled -2024, lies at 31768.
  const double offset = isSigned ? half - intercept : -intercept;
  // Unsigned 16-bit samples with slope 1 would come out unchanged, so the pass is skipped for
  // them.
  if (isSigned || slope != 1 || !Wide) {
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* r = B->Scanline(y);
      for (int32_t x = 0; x < perRow; ++x) {
        int64_t v = sample(y, x);
        if (isSigned) {
          v = Wide ? int16_t(uint16_t(v)) : int8_t(uint8_t(v));
          // Moves signed values into the unsigned range, whether or not the sign was extended to
          // the whole word. With 12 bits, -1 stored as 0x0FFF gives 4095 - 2048 = 2047, and stored
          // as 0xFFFF it gives -1 + 2048 = 2047 too.
          v = v < half ? v + half : v - half;
        }
        const int64_t out = Round(v * slope);
        if (Wide) reinterpret_cast<uint16_t*>(r)[x] = uint16_t(std::clamp<int64_t>(out, 0, 65535));
        else r[x] = uint8_t(std::clamp<int64_t>(out, 0, 255));
      }
    }
  }
  p_->DICOM_ValueOffset = offset;
  // The levels are in bitmap values, so the centre moves by the same offset. Centre 40, width 400
  // and offset 1024 give a range from 864 to 1264.
  center += offset;
  B->SetDisplayRange(center - double(Round(width / 2)), double(Round(width / 2)) + center);
}

// In MONOCHROME1 the lowest value is white, so each byte is replaced by 255 minus itself. It comes
// after Window8, which works on the values as stored, and like Window it leaves pictures alone for
// DICOM_Range above 1.
void TPixelStage::Invert8(TPXBitmap* B) {
  if (!Mono1() || p_->DICOM_Range > 1 || B->IsEmpty()) return;
  const int32_t n = B->Width() * std::min(c_.SamplesPerPixel, B->PixelFormat() == px24RGB ? 3 : 1);
  for (int32_t y = 0; y < B->Height(); ++y) {
    uint8_t* r = B->Scanline(y);
    for (int32_t x = 0; x < n; ++x) r[x] = uint8_t(~r[x]);
  }
}

// Reads the frame from the stream position LocateFrame left, choosing the layout by samples per
// pixel and bits. Sizes are checked with Fits before the bitmap is allocated, so a header cannot
// ask for far more memory than the stream has data. Data that does not fit and failed allocations
// set abort_; layouts with no branch return without a bitmap.
void TPixelStage::Uncompressed(TPXBitmap* B) {
  const int32_t w = c_.Columns, h = c_.Rows, spp = c_.SamplesPerPixel, bs = c_.BitsStored, ba = c_.BitsAllocated;
  const int64_t frame = FrameBytes();
  if (!Fits(frame)) {
    abort_ = true;
    return;
  }
  const bool big = !c_.LittleEndian;
  std::vector<uint8_t> row;
  if (spp == 1 && bs == 1) {
    // One bit per pixel, packed across rows with the first pixel in the lowest bit.
    const int64_t bytes = (int64_t(w) * h + 7) / 8;
    if (!Fits(bytes)) return void(abort_ = true);
    std::vector<uint8_t> bits(size_t(bytes), 0);
    Read(bits.data(), bytes);
    if (!B->Allocate(w, h, px1g)) return void(abort_ = true);
    int64_t i = 0;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* r = B->Scanline(y);
      // The loop below only sets bits, so the row has to start at zero.
      std::memset(r, 0, size_t((w + 7) / 8));
      // The index i runs over the whole frame while x starts again on each row. With 10 columns,
      // pixel 1 of row 1 is i = 11: bit 3 of source byte 1, written to mask 0x40 of the row's
      // first byte, since the bitmap has its first pixel in the highest bit.
      for (int32_t x = 0; x < w; ++x, ++i)
        if ((bits[size_t(i >> 3)] >> (i & 7)) & 1) r[x >> 3] |= uint8_t(0x80 >> (x & 7));
      RowDone(y + 1, h);
    }
    return;
  }
  if (spp == 1 && bs == 12 && ba == 12 && !IsPalette()) {
    if (!Fits((int64_t(w) * h * 3 + 1) / 2)) return void(abort_ = true);
    if (!B->Allocate(w, h, px16g)) return void(abort_ = true);
    // Packed pairs run on across rows; they start at the frame.
    uint8_t t[3];
    // Second sample of the last pair read, or -1 for none, as 0 is a valid sample. It is kept
    // outside the row loop because with an odd width a pair spans two rows.
    int32_t pending = -1;
    int64_t i = 0;
    for (int32_t y = 0; y < h && !abort_; ++y) {
      auto* r = reinterpret_cast<uint16_t*>(B->Scanline(y));
      for (int32_t x = 0; x < w; ++x, ++i) {
        if (pending >= 0) {
          r[x] = uint16_t(pending);
          pending = -1;
          continue;
        }
        std::memset(t, 0, 3);
        Read(t, 3);
        // Three bytes hold two samples. 0x34 0x12 0xAB give 0x234 here, from the low nibble of the
        // middle byte, and 0xAB1 for the pending one, from its high nibble.
        r[x] = uint16_t(((t[1] << 8) & 0x0F00) | t[0]);
        pending = ((t[1] >> 4) & 0x0F) | (t[2] << 4);
      }
      RowDone(y + 1, h);
    }
    Window16(B);
    return;
  }
  if (spp == 1 && bs >= 9 && bs <= 16) {
    // FrameBytes went by BitsAllocated, but this branch reads two bytes per pixel whatever that
    // says, so the real amount is checked as well.
    if (!Fits(int64_t(w) * h * 2)) return void(abort_ = true);
    const bool palette = IsPalette();
    if (palette) EnsureLuts();
    if (!B->Allocate(w, h, palette ? pxRGB48 : px16g)) return void(abort_ = true);
    row.assign(size_t(w) * 2, 0);
    for (int32_t y = 0; y < h && !abort_; ++y) {
      // Clearing per row keeps a short read from repeating the previous row's samples.
      std::fill(row.begin(), row.end(), 0);
      Read(row.data(), int64_t(row.size()));
      auto* r = reinterpret_cast<uint16_t*>(B->Scanline(y));
      for (int32_t x = 0; x < w; ++x) {
        uint16_t v = GetLE16(row.data() + 2 * x);
        if (big) v = Swap16(v);
        if (palette) PaletteColour(v, true, nullptr, r + 3 * x);
        else r[x] = v;
      }
      RowDone(y + 1, h);
    }
    // Palette results are already colours, so no window is applied to them.
    if (!palette) Window16(B);
    return;
  }
  if (spp == 1 && bs >= 17 && bs <= 32) {
    if (!Fits(int64_t(w) * h * 4)) return void(abort_ = true);
    // Any other photometric interpretation ends here without a bitmap and without setting abort_.
    if (c_.Photometric != "MONOCHROME2") return;
    if (!B->Allocate(w, h, px32f)) return void(abort_ = true);
    row.assign(size_t(w) * 4, 0);
    for (int32_t y = 0; y < h && !abort_; ++y) {
      std::fill(row.begin(), row.end(), 0);
      Read(row.data(), int64_t(row.size()));
      auto* r = reinterpret_cast<float*>(B->Scanline(y));
      for (int32_t x = 0; x < w; ++x) {
        uint32_t v = GetLE32(row.data() + 4 * x);
        if (big) v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
        // A float holds whole numbers exactly up to 2^24; larger samples are rounded to the
        // nearest value it can hold.
        r[x] = float(v);
      }
      RowDone(y + 1, h);
    }
    return;
  }
  if (bs < 1 || bs > 8 || (spp != 1 && spp != 3)) return;  // nothing this reader can show
  // Fewer than 8 stored bits are moved to the top of the byte: with 6 bits, 63 becomes 252.
  const int32_t shift = 8 - bs;
  const int32_t step = ba == 16 ? 2 : 1;
  // The rows read below, whatever the bits allocated claim.
  if (!Fits(int64_t(w) * h * (spp == 1 ? step : 3))) return void(abort_ = true);
  if (spp == 1) {
    const bool palette = IsPalette();
    if (palette) EnsureLuts();
    if (!B->Allocate(w, h, palette ? px24RGB : px8g)) return void(abort_ = true);
    row.assign(size_t(w) * step, 0);
    for (int32_t y = 0; y < h && !abort_; ++y) {
      std::fill(row.begin(), row.end(), 0);
      Read(row.data(), int64_t(row.size()));
      uint8_t* r = B->Scanline(y);
      for (int32_t x = 0; x < w; ++x) {
        // With 16 bits allocated the sample lies in the low byte of each word, which is the second
        // byte in big-endian data.
        const uint8_t v = uint8_t(row[size_t(x) * step + (big && step == 2 ? 1 : 0)] << shift);
        if (palette) PaletteColour(v, false, r + 3 * x, nullptr);
        else r[x] = v;
      }
      RowDone(y + 1, h);
    }
    if (!palette) {
      Window8(B);
      Invert8(B);
    }
    return;
  }
  if (!B->Allocate(w, h, px24RGB)) return void(abort_ = true);
  if (c_.PlanarConfiguration == 1) {
    row.assign(size_t(w), 0);
    for (int32_t plane = 0; plane < 3 && !abort_; ++plane)
      for (int32_t y = 0; y < h && !abort_; ++y) {
        std::fill(row.begin(), row.end(), 0);
        Read(row.data(), w);
        uint8_t* r = B->Scanline(y);
        // Planes come in the order red, green, blue and the bitmap stores blue first, so plane 0
        // goes to byte 2 of each pixel and plane 2 to byte 0.
        for (int32_t x = 0; x < w; ++x) r[3 * x + 2 - plane] = uint8_t(row[size_t(x)] << shift);
        RowDone(int64_t(plane) * h + y + 1, int64_t(3) * h);
      }
  } else {
    row.assign(size_t(w) * 3, 0);
    // Conversion is limited to full 8-bit samples, which is why that path applies no shift.
    const bool ybr = bs == 8 && c_.Photometric == "YBR_FULL";
    for (int32_t y = 0; y < h && !abort_; ++y) {
      std::fill(row.begin(), row.end(), 0);
      Read(row.data(), int64_t(row.size()));
      uint8_t* r = B->Scanline(y);
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* s = row.data() + 3 * x;
        if (ybr) {
          TRGB c;
          YCbCrToRGB(c, s[0], s[1], s[2]);
          r[3 * x] = c.b, r[3 * x + 1] = c.g, r[3 * x + 2] = c.r;
        } else {
          r[3 * x] = uint8_t(s[2] << shift), r[3 * x + 1] = uint8_t(s[1] << shift), r[3 * x + 2] = uint8_t(s[0] << shift);
        }
      }
      RowDone(y + 1, h);
    }
    if (ybr) {
      Window8(B);
      Invert8(B);
      return;
    }
  }
  Window8(B);
}

// The frame opens with a 64-byte header: a segment count and up to 15 offsets, counted from the
// header's start at pos_. Each segment decodes to one byte plane, and the branches below combine
// one, two or three of them; other layouts set abort_.
void TPixelStage::Rle(TPXBitmap* B) {
  const int32_t w = c_.Columns, h = c_.Rows, spp = c_.SamplesPerPixel, bs = c_.BitsStored;
  if (compressed_ < 64 || pos_ + compressed_ > c_.StreamSize) return void(abort_ = true);
  uint8_t header[64];
  if (!Read(header, 64)) return void(abort_ = true);
  const uint32_t segments = GetLE32(header);
  if (segments < 1 || segments > 15) return void(abort_ = true);
  const int64_t plane = int64_t(w) * h;
  if (w <= 0 || h <= 0) return void(abort_ = true);
  // A run of two bytes gives at most 128: no plane is larger than that of the whole frame.
  if (plane / 64 > compressed_) return void(abort_ = true);
  uint32_t offsets[16];
  for (uint32_t i = 0; i < segments; ++i) {
    offsets[i] = GetLE32(header + 4 + 4 * i);
    if (offsets[i] < 64 || offsets[i] > compressed_) return void(abort_ = true);
  }
  offsets[segments] = uint32_t(compressed_);
  // One buffer per segment the layout uses.
  const auto segment = [&](uint32_t Index, std::vector<uint8_t>& Out) -> bool {
    Out.assign(size_t(plane), 0);
    if (Index >= segments) return false;
    const int64_t start = pos_ + offsets[Index];
    // A segment ends where the next begins. If the next offset does not lie further on, the end of
    // the frame is used, so the size passed on is never negative.
    const int64_t end = Index + 1 < segments && offsets[Index + 1] > offsets[Index] ? pos_ + offsets[Index + 1]
                                                                                    : pos_ + compressed_;
    if (!Seek(start)) return false;
    DecodeDicomRleSegment(&s_, Out.data(), plane, end - start);
    return true;
  };
  std::vector<uint8_t> s1, s2, s3;
  const bool palette = IsPalette();
  if (palette) EnsureLuts();
  if (spp == 1 && bs <= 8) {
    if (!segment(0, s1)) return void(abort_ = true);
    if (!B->Allocate(w, h, palette ? px24RGB : px8g)) return void(abort_ = true);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* r = B->Scanline(y);
      const uint8_t* s = s1.data() + int64_t(y) * w;
      for (int32_t x = 0; x < w; ++x)
        if (palette) PaletteColour(s[x], false, r + 3 * x, nullptr);
        else r[x] = s[x];
      RowDone(y + 1, h);
    }
    if (!palette) {
      Window8(B);
      Invert8(B);
    }
    return;
  }
  if (spp == 1 && bs <= 16) {
    if (!segment(0, s1) || !segment(1, s2)) return void(abort_ = true);
    if (!B->Allocate(w, h, palette ? px24RGB : px16g)) return void(abort_ = true);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* r = B->Scanline(y);
      const int64_t o = int64_t(y) * w;
      for (int32_t x = 0; x < w; ++x) {
        // The first segment holds the high bytes and the second the low ones: 0x01 and 0x2C make
        // 300.
        const uint16_t v = uint16_t((s1[size_t(o + x)] << 8) | s2[size_t(o + x)]);
        if (palette) PaletteColour(v, false, r + 3 * x, nullptr);
        else reinterpret_cast<uint16_t*>(r)[x] = v;
      }
      RowDone(y + 1, h);
    }
    if (!palette) Window16(B);
    return;
  }
  if (spp == 3 && bs <= 8) {
    if (!segment(0, s1) || !segment(1, s2) || !segment(2, s3)) return void(abort_ = true);
    if (!B->Allocate(w, h, px24RGB)) return void(abort_ = true);
    const bool ybr = bs == 8 && c_.Photometric == "YBR_FULL";
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* r = B->Scanline(y);
      const int64_t o = int64_t(y) * w;
      for (int32_t x = 0; x < w; ++x) {
        const size_t i = size_t(o + x);
        if (ybr) {
          TRGB c;
          YCbCrToRGB(c, s1[i], s2[i], s3[i]);
          r[3 * x] = c.b, r[3 * x + 1] = c.g, r[3 * x + 2] = c.r;
        } else {
          r[3 * x] = s3[i], r[3 * x + 1] = s2[i], r[3 * x + 2] = s1[i];
        }
      }
      RowDone(y + 1, h);
    }
    Window8(B);
    Invert8(B);
    return;
  }
  abort_ = true;
}

// Gives the decoder the stream itself at the current position. It works with its own parameters,
// so what it stores there does not reach the caller's, and its abort flag is a local one that is
// passed on to abort_ afterwards.
void TPixelStage::Jpeg(TPXBitmap* B) {
  TIOParams params;
  TPXProgressRecord progress = c_.Progress;
  TPXAbortFlag own{false};
  progress.Aborting = &own;
  DecodeJpegStream(&s_, nullptr, B, &params, progress, false, false, false, false, false, false, -1,
                   c_.SamplesPerPixel == 1);
  if (own) return void(abort_ = true);
  Window8(B);
  if (c_.SamplesPerPixel == 1) Invert8(B);
}

// Copies the frame into memory, which bounds the decoder to the frame's bytes and lets it run
// twice: first for the header alone, then, after a rewind and the size checks, for the picture.
void TPixelStage::Jpeg2000(TPXBitmap* B) {
  const int64_t size = compressed_ > 0 ? compressed_ : c_.StreamSize - pos_;
  if (size <= 0) return void(abort_ = true);
  TMemoryStream data;
  data.SetSize(size);
  if (!Read(data.Memory(), size)) return void(abort_ = true);
  data.Seek(0, soBeginning);
  TIOParams params;
  params.NativePixelFormat = true;
  TPXProgressRecord progress = c_.Progress;
  TPXAbortFlag own{false};
  progress.Aborting = &own;
  // The code stream's header first: a frame must have the data set's size, and a frame far
  // larger than its bytes could plausibly code (over 1024 samples per byte beyond a few
  // megapixels) is refused before the decoder allocates and walks it.
  DecodeJpeg2000Stream(&data, nullptr, &params, true, progress);
  if (own || params.Width != c_.Columns || params.Height != c_.Rows) return void(abort_ = true);
  const uint64_t samples = uint64_t(params.Width) * uint64_t(params.Height) * uint64_t(std::max(1, params.SamplesPerPixel));
  if (samples > (uint64_t{1} << 22) && samples / 1024 > uint64_t(size)) return void(abort_ = true);
  data.Seek(0, soBeginning);
  DecodeJpeg2000Stream(&data, B, &params, false, progress);
  if (own || B->IsEmpty()) return void(abort_ = true);
  // The code stream's depth replaces the data set's, because the scaling below and Window must
  // work with the bits actually decoded.
  c_.BitsStored = params.BitsPerSample;
  const int32_t bs = c_.BitsStored;
  if (c_.SamplesPerPixel == 1 && c_.BitsAllocated == 16 && bs < 16 && B->PixelFormat() == px16g) {
    const int32_t full = (1 << bs) - 1;
    // Largest value the scaled samples should reach: the data set's largest pixel if it is known
    // and below full scale, else full scale. With 12 bits and a largest pixel of 3000, the
    // unsigned case below maps 65535 to 3000 and 32768 to 1500.
    const int32_t m = c_.LargestPixel != kIntNotSet && c_.LargestPixel < full ? c_.LargestPixel : full;
    for (int32_t y = 0; y < B->Height(); ++y) {
      auto* r = reinterpret_cast<uint16_t*>(B->Scanline(y));
      for (int32_t x = 0; x < B->Width(); ++x) {
        if (c_.PixelRepresentation == 1) {
          r[x] = uint16_t(Round(double(m) * int16_t(r[x]) / 16383.0));
        } else if (m == full) {
          // The reader put the samples at the top of the word: back to their stored bits.
          r[x] = uint16_t(r[x] >> (16 - bs));
        } else {
          r[x] = uint16_t(Round(double(m) * r[x] / 65535.0));
        }
      }
    }
  }
  if (bs <= 8) Window8(B);
  if (c_.SamplesPerPixel == 1) {
    if (bs <= 8) Invert8(B);
    else Window16(B);
  }
}

// Picks the bitmap format from samples and stored bits, then decodes by one of two routes:
// straight into the bitmap, or through a sample buffer copied row by row. Colour takes the buffer
// route, since its samples must be reordered.
void TPixelStage::Lossless(TPXBitmap* B) {
  const int64_t size = compressed_ > 0 ? compressed_ : c_.StreamSize - pos_;
  const int32_t w = c_.Columns, h = c_.Rows, spp = c_.SamplesPerPixel, bs = c_.BitsStored;
  if (w <= 0 || h <= 0 || size <= 0) return void(abort_ = true);
  TPXPixelFormat f;
  if (spp == 1 && bs <= 8) f = px8g;
  else if (spp == 1 && bs <= 16) f = px16g;
  else if (spp == 3 && bs <= 8) f = px24RGB;
  else return void(abort_ = true);
  const int64_t samples = int64_t(w) * h * spp;
  // The frame is bounded by the data: a lossless sample takes at least one bit.
  if (samples > size * 8 + 64) return void(abort_ = true);
  // Grey frames whose bitmap rows lie one after the other, top down and unpadded, are decoded
  // straight into the bitmap; others go through a sample buffer.
  if (f != px24RGB && h > 0) {
    if (!B->Allocate(w, h, f)) return void(abort_ = true);
    const int64_t rowBytes = int64_t(w) * (f == px16g ? 2 : 1);
    // The signed difference also rules out bottom-up bitmaps, where it is negative, and padded
    // rows, such as 10 one-byte pixels stored in 12 bytes. A single row has no Scanline(1) to
    // compare.
    const bool contiguous = h == 1 || B->Scanline(1) - B->Scanline(0) == rowBytes;
    if (contiguous) {
      uint8_t* first = B->Scanline(0);
      std::memset(first, 0, size_t(rowBytes * h));  // what a short or non-lossless frame leaves
      if (!DecodeLosslessJpeg(&s_, f == px16g ? reinterpret_cast<uint16_t*>(first) : nullptr,
                              f == px8g ? first : nullptr, samples, c_.Progress.Event, c_.Progress.Sender, size))
        return void(abort_ = true);
      if (f == px8g) {
        Window8(B);
        Invert8(B);
      } else {
        Window16(B);
      }
      return;
    }
  }
  std::vector<uint8_t> s8;
  std::vector<uint16_t> s16;
  // Only one vector is filled; the other stays empty and is passed as nullptr, which tells the
  // decoder which sample size to write.
  if (f == px16g) s16.assign(size_t(samples), 0);
  else s8.assign(size_t(samples), 0);
  if (!DecodeLosslessJpeg(&s_, s16.empty() ? nullptr : s16.data(), s8.empty() ? nullptr : s8.data(), samples,
                          c_.Progress.Event, c_.Progress.Sender, size))
    return void(abort_ = true);
  if (!B->Allocate(w, h, f)) return void(abort_ = true);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* r = B->Scanline(y);
    // Counted in samples, not bytes; the pointer arithmetic on s16 supplies the factor of two.
    const int64_t o = int64_t(y) * w * spp;
    if (f == px16g) std::memcpy(r, s16.data() + o, size_t(w) * 2);
    else if (f == px8g) std::memcpy(r, s8.data() + o, size_t(w));
    else
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* s = s8.data() + o + 3 * x;
        // The stream gives red, green, blue; the bitmap wants blue first.
        r[3 * x] = s[2], r[3 * x + 1] = s[1], r[3 * x + 2] = s[0];
      }
  }
  if (f == px8g) {
    Window8(B);
    Invert8(B);
  } else if (f == px16g) {
    Window16(B);
  } else {
    Window8(B);
  }
}

void TPixelStage::Run(TPXBitmap* Target) {
  // Must precede LocateFrame, which reads ImageIndex back. An index of 7 with 5 frames becomes 4,
  // and a frame count of 0 gives index 0. The caller sees the corrected value.
  p_->ImageIndex = std::clamp(p_->ImageIndex, 0, std::max(c_.FrameCount - 1, 0));
  // Window sets this only when it prepares display levels, so a value from an earlier decode is
  // cleared first.
  p_->DICOM_ValueOffset = 0;
  if (!LocateFrame()) return void(abort_ = true);
  if (pos_ + compressed_ > c_.StreamSize) return void(abort_ = true);
  // A window centre (0028,1050) or width (0028,1051) inside this sequence overrides the one in the
  // context. This has to happen before decoding, as the decoders call Window themselves.
  if (TPXDicomItems* voi = c_.Params->GetDicomTags()->GetChildren(0x0028, 0x3110)) {
    int32_t i;
    if (TPXDicomTags* t = TPXDicomTags::FindTagInItems(0x0028, 0x1050, voi, i))
      c_.WindowCenter = DicomTextToFloat(t->GetTagText(i), c_.WindowCenter);
    if (TPXDicomTags* t = TPXDicomTags::FindTagInItems(0x0028, 0x1051, voi, i))
      c_.WindowWidth = DicomTextToFloat(t->GetTagText(i), c_.WindowWidth);
  }
  // Frames no bigger than the data could describe: at most 2^31 - 1 pixels a side, and
  // uncompressed ones are checked against the stream.
  if (c_.Columns <= 0 || c_.Rows <= 0 || c_.SamplesPerPixel <= 0 || c_.SamplesPerPixel > 4) return;
  const std::string& t = c_.TransferSyntax;
  const std::string base = "1.2.840.10008.1.2.4.";
  if (t == base + "50" || t == base + "51") Jpeg(Target);
  else if (t == base + "90" || t == base + "91") Jpeg2000(Target);
  else if (t == base + "70" || t == base + "57") Lossless(Target);
  else if (t == base + "100" || t == base + "101" || t == base + "102" || t == base + "103") abort_ = true;
  else if (t == kRle) Rle(Target);
  else Uncompressed(Target);
}

}  // namespace

namespace pxdicom_detail {

// Fills in the picture's description first, so a preview or a call without a bitmap still gets it,
// then decodes. A data set without a pixel position returns there, without setting Aborting.
void DecodeDicomPixels(TDicomReadContext& C, TPXBitmap* Bitmap, TIOParams* Params, bool PreviewOnly,
                       TPXAbortFlag& Aborting) {
  Params->BitsPerSample = C.BitsStored;
  Params->SamplesPerPixel = C.SamplesPerPixel;
  Params->Width = C.Columns;
  Params->Height = C.Rows;
  Params->OriginalWidth = C.Columns;
  Params->OriginalHeight = C.Rows;
  Params->SetImageCount(C.FrameCount);
  // An unset window is reported as 0, not as the internal marker; C itself keeps the marker, which
  // Window tests for.
  Params->DICOM_RangeValues = {C.RescaleIntercept, C.RescaleSlope, C.WindowCenter == kNotSet ? 0 : C.WindowCenter,
                               C.WindowWidth == kNotSet ? 0 : C.WindowWidth};
  if (PreviewOnly || !Bitmap) return;
  const int64_t at = C.PixelPos >= 0 ? C.PixelPos : C.JpegPixelPos;
  if (at < 0) return;
  // LocateFrame reads from the current position, so the stream must stand at the pixel data before
  // Run.
  C.Stream->Seek(at, soBeginning);
  std::unique_ptr<TPXBitmap> temporary;
  TPXBitmap* target = Bitmap;
  // For this location the frame is decoded into a bitmap in memory and handed over at the end. If
  // nothing was decoded, the caller's bitmap stays as it was.
  if (Bitmap->Location() == pxTBitmap) {
    temporary = std::make_unique<TPXBitmap>();
    temporary->SetLocation(pxMemory);
    target = temporary.get();
  }
  TPixelStage stage(C, Params, Aborting);
  stage.Run(target);
  if (temporary && !temporary->IsEmpty()) {
    if (temporary->PixelFormat() != px1g && temporary->PixelFormat() != px24RGB) temporary->SetPixelFormat(px24RGB);
    Bitmap->AssignFrom(temporary.get(), false);
  }
}

}  // namespace pxdicom_detail

// Expands one run-length segment into at most Count bytes, reading at most Size bytes, and returns
// the bytes consumed, not those written. A control of 0 to 127 copies the next control + 1 bytes,
// -1 to -127 repeats the next byte 1 - control times, and -128 does nothing. The bytes 02 0A 0B 0C
// FE 07 give 0A 0B 0C 07 07 07 and return 6.
int64_t DecodeDicomRleSegment(TStream* Stream, uint8_t* Buffer, int64_t Count, int64_t Size) {
  int64_t filled = 0, used = 0;
  uint8_t n, v;
  while (filled < Count && used < Size) {
    if (Stream->Read(&n, 1) != 1) break;
    ++used;
    const auto control = static_cast<int8_t>(n);
    if (control >= 0) {
      const int64_t run = std::min<int64_t>(control + 1, Size - used);
      // The run is cut first to the bytes left in the segment, then to the room left in the
      // buffer.
      const int64_t keep = std::min(run, Count - filled);
      const int64_t got = ReadFully(Stream, Buffer + filled, keep);
      filled += got;
      used += got;
      if (got < keep) break;
      // What the buffer could not take is skipped, so the stream position and the returned count
      // still agree.
      if (run > keep) {
        Stream->Seek(run - keep, soCurrent);
        used += run - keep;
      }
    } else if (control != -128) {
      // A repeat control may be the segment's last byte; its value would then belong to the next
      // segment and is not read.
      if (used >= Size || Stream->Read(&v, 1) != 1) break;
      ++used;
      const int64_t run = std::min<int64_t>(1 - control, Count - filled);
      std::memset(Buffer + filled, v, size_t(run));
      filled += run;
    }
  }
  return used;
}
