// TIFF writer: one page of a classic little-endian TIFF, new or inserted into an existing file.
// The layout (samples, bits, photometric, compression) follows the bitmap's pixel format and the
// TIFF group of the parameters; a one-sample bitmap keeps its own layout. Layout of a page:
// strips, then (at an even position) the directory, then its out-of-line values and
// sub-directories. Every offset counts from the start of the TIFF data.
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "codecs/jpegfilt.h"
#include "codecs/pxcodecs_impl.h"
#include "codecs/tifccitt.h"
#include "codecs/tiffilt.h"
#include "codecs/tiffilt_exif.h"
#include "codecs/tiffilt_impl.h"
#include "core/hypxutils.h"
#include "core/neurquant.h"
#include "core/pxicc.h"
#include "core/pxinflate.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pxioparams.h"
#include "io/pxmakernote.h"
#include "io/pxtiffifd.h"
#include "proc/pixoranproc_reduce.h"

using namespace tiffilt_detail;

namespace {

// Reports transparency only when the alpha plane has the bitmap's own size and at least one sample
// differs from 255. A fully opaque plane counts as none, so Decide drops it, and the scan stops at
// the first pixel that is not opaque.
bool HasTransparency(TPXBitmap* B) {
  if (!B->HasAlphaChannel()) return false;
  TPXBitmap* a = B->AlphaChannel();
  if (a->Width() != B->Width() || a->Height() != B->Height()) return false;
  for (int32_t y = 0; y < a->Height(); ++y) {
    const uint8_t* r = a->Scanline(y);
    for (int32_t x = 0; x < a->Width(); ++x)
      if (r[x] != 255) return true;
  }
  return false;
}

// Packs values (one per byte, already reduced to Bits bits) from the most significant bit on.
void Pack(const uint8_t* In, int32_t Count, int32_t Bits, uint8_t* Out) {
  const int32_t bytes = int32_t((int64_t(Count) * Bits + 7) / 8);
  std::memset(Out, 0, size_t(bytes));
  int64_t bit = 0;
  for (int32_t i = 0; i < Count; ++i, bit += Bits) {
    const uint32_t v = In[i] & ((1u << Bits) - 1);
    // Each value is placed in a 16-bit window whose high half is the current output byte, so it
    // may straddle two bytes. With Bits = 3 and bit = 6, shift is 7 and v = 5 gives 0x0280: the
    // current byte receives binary 10, the next one a 1 at its top.
    const int32_t shift = 16 - Bits - int32_t(bit & 7);
    const uint32_t w = v << shift;
    Out[bit >> 3] |= uint8_t(w >> 8);
    // The window of the last value can reach past the row even when its low half is zero, so the
    // second byte is touched only inside the cleared range.
    if ((bit >> 3) + 1 < bytes) Out[(bit >> 3) + 1] |= uint8_t(w);
  }
}

// Packs one row on its own, replacing what Out held. Runs of four or more equal bytes become a
// two-byte packet; shorter runs stay in the pending literal that starts at litStart, since
// splitting a literal for them would gain little or nothing.
void PackBitsRow(const uint8_t* Row, int64_t N, std::vector<uint8_t>& Out) {
  Out.clear();
  int64_t i = 0, litStart = 0;
  auto flushLiteral = [&](int64_t End) {
    while (litStart < End) {
      const int64_t n = std::min<int64_t>(End - litStart, 128);
      Out.push_back(uint8_t(n - 1));
      Out.insert(Out.end(), Row + litStart, Row + litStart + n);
      litStart += n;
    }
  };
  while (i < N) {
    int64_t run = 1;
    while (i + run < N && run < 128 && Row[i + run] == Row[i]) ++run;
    if (run >= 4) {
      flushLiteral(i);
      // A repeat packet's count byte is 1 - run as a signed byte: a run of 4 gives 253 and the
      // longest, 128, gives 129. The value 128, which PackBits reserves as a no-op, cannot occur
      // because run is at least 4 here.
      Out.push_back(uint8_t(1 - run));
      Out.push_back(Row[i]);
      i += run;
      litStart = i;
    } else {
      i += run;
      // A short run can carry the pending literal past 128 bytes, for example from 127 to 130.
      // Writing exactly 128 keeps the count byte within 0 to 127 and leaves 2 bytes pending.
      if (i - litStart >= 128) flushLiteral(litStart + 128);
    }
  }
  flushLiteral(N);
}

// State of one page. Decide must come first, because it fixes the working bitmap and the layout
// that RowOf and RowBytes read; WriteStrips or WriteJpeg then fills the strip lists, and
// AddPageTags turns all of it into directory entries. Nothing is reset between pages, so each page
// needs a fresh instance.
struct TWriter {
  TStream* S = nullptr;
  TIOParams* P = nullptr;
  TPXProgressRecord* Progress = nullptr;
  TPXAbortFlag* Aborting = nullptr;
  TPXBitmap* Source = nullptr;  // the caller's bitmap (its alpha channel is written)
  bool Error = false;
  int64_t Start = 0;  // the TIFF data's start: offsets count from here

  // Layout.
  TPXBitmap* W = nullptr;
  // Holds the converted copy when the source is not written in its own format. W points either
  // here or at the caller's bitmap, so this must stay alive until the page's tags have been added.
  std::unique_ptr<TPXBitmap> Owned;
  int32_t Compression = 1;
  bool T4TwoDim = false;
  uint32_t FillOrder = 1;
  uint8_t PhotometricCode = 2;
  int32_t Predictor = 1;
  int32_t Bits = 8;
  int32_t Samples = 3;  // colour samples written
  bool WithAlpha = false;
  TPXTiffLzwCompressProc Lzw = nullptr;
  std::vector<TRGB> Palette;
  std::unique_ptr<TPXQuantizer> Quantizer;

  TPXTIFFIFDWriter Ifd;
  // Entries that refer to this stream hold offsets from its start until RelocateEntries shifts
  // them, as the directory's place is not known while the tags are gathered.
  TMemoryStream Data;  // out-of-line values, placed after the directory
  std::vector<uint32_t> StripOffsets, StripCounts;
  int32_t RowsPerStrip = 0;

  int64_t Rel() { return S->Position() - Start; }
  // A failed write also raises the abort flag, so the row loops, which test only that flag, stop
  // at the next row.
  void Put(const void* B, int64_t N) {
    if (N > 0) StreamWriteChecked(S, Error, B, N);
    if (Error) *Aborting = true;
  }

  void Decide(TPXBitmap* Bitmap);
  void WriteStrips();
  bool DeflateWhole();
  int64_t RowBytes() const;
  void RowOf(int32_t Y, uint8_t* Out);
  void WriteJpeg();
  void AddPageTags();
};

// Reconciles the requested layout with the pixel format, step by step: C, Sm, B and Ph are working
// copies that later rules may override, so the order of the rules matters. The final sample and
// bit counts are then derived from the format really held by W and written back to the parameters.
void TWriter::Decide(TPXBitmap* Bitmap) {
  int32_t C = P->TIFF_Compression, Sm = P->SamplesPerPixel, B = P->BitsPerSample, Ph = P->TIFF_Photometric;
  W = Bitmap;
  TPXPixelFormat f = W->PixelFormat();
  // Formats the writer does not take go through 24-bit RGB.
  if (f != px1g && f != px8p && f != px8g && f != px16g && f != px24RGB && f != px32f && f != pxCMYK && f != pxRGB48) {
    Owned = std::make_unique<TPXBitmap>();
    Owned->Allocate(W->Width(), W->Height(), px24RGB);
    Owned->ConvertPixelFormat(W);
    W = Owned.get();
    f = px24RGB;
  }
  const bool alpha = HasTransparency(Bitmap);
  if (C == 7) {
    B = 8;
    if (Sm != 1 && Sm != 3) Sm = 3;
  }
  if ((f == px1g || f == px24RGB) && Sm == 1 && B == 1) Ph = 1;
  // An opaque 24-bit bitmap asked for as one or two 8-bit samples becomes a palette candidate.
  // With transparency it becomes uncompressed RGB instead, because alpha is only written beside
  // three or four colour samples. Sm = 4 is cut to 3 further down, and WithAlpha then brings the
  // total back to four.
  if (f == px24RGB && Sm <= 2 && B == 8) {
    if (!alpha) {
      Ph = 3;
      Sm = 1;
    } else {
      Ph = 2;
      Sm = 4;
      B = 8;
      C = 0;
    }
  }
  const bool oneSample = f == px8p || f == px8g || f == px16g || f == px32f;
  if (oneSample) {
    // One sample in the bitmap's own layout.
    Sm = 1;
    if (f == px8p) {
      Ph = 3;
      B = std::clamp(B, 1, 8);
      // Only widths of 1, 2, 4 and 8 bits are kept for palette indices: a request for 3 or 5 bits
      // gives 8, while 16 is first clamped to 8.
      if (B != 1 && B != 2 && B != 4 && B != 8) B = 8;
    } else if (f == px32f) {
      Ph = 1;
      B = 32;
    } else {
      Ph = 1;
      if (B != 1 && B != 2 && B != 4 && B != 8 && B != 16) B = f == px16g ? 16 : 8;
    }
  } else if (B == 1 && Sm == 1 && (Ph == 0 || Ph == 1)) {
    if (f != px1g) {
      TRGB c0, c1;
      Owned = ConvertBiColorTo1Bit(W, c0, c1);
      if (!Owned) {
        Owned = std::make_unique<TPXBitmap>();
        Owned->Allocate(W->Width(), W->Height(), px1g);
        Owned->ConvertPixelFormat(W);
      }
      W = Owned.get();
      f = px1g;
    }
  } else if (f == px1g) {
    // The one-bit bitmap was requested in some other layout, so it is widened to 24-bit RGB and
    // the rules below treat it like a colour bitmap.
    Owned = std::make_unique<TPXBitmap>();
    Owned->Allocate(W->Width(), W->Height(), px24RGB);
    Owned->ConvertPixelFormat(W);
    W = Owned.get();
    f = px24RGB;
  }
  if (f == px24RGB && Sm == 1 && (B <= 8 || B == 16) && (B > 1 || Ph == 3)) {
    // The palette size follows the bit depth but stops at 256: 4 bits give 16 entries, and both 8
    // and 16 bits give 256.
    const int32_t n = std::min(1 << std::min(B, 8), 256);
    Palette.assign(size_t(n), TRGB{});
    Quantizer = std::make_unique<TPXQuantizer>(W, Palette.data(), 0, n);
    if (Quantizer->Grey()) {
      Ph = 1;
    } else {
      Ph = 3;
      // Palette pages keep LZW, PackBits and deflate (of either code, as read).
      if (C != 5 && C != 8 && C != 9 && C != 10) C = 0;
      // A palette index never needs more than 8 bits here, since the palette has at most 256
      // entries. Grey pages skip this and may keep 16 bits.
      if (B == 16) B = 8;
    }
  } else if (f == px24RGB && (Sm == 1 || Sm == 4) && !(Sm == 4 && alpha && Ph == 2)) {
    if (Sm == 1 || Ph != 5) {
      Sm = 3;
      Ph = Ph == 5 ? 5 : 2;
      B = 8;
    }
  }
  if (Ph == 3 && Sm > 1) Ph = 2;
  if (B > 8 && Sm != 1) {
    Sm = 3;
    B = 8;
    Ph = 2;
  }
  if ((Ph == 0 || Ph == 1) && B == 8 && Sm == 3) Ph = 2;
  if (Ph == 2 && Sm == 1 && B == 1) Ph = 1;
  if (Ph == 6 && C != 7) Ph = 2;
  if (Ph == 2 && Sm > 3) Sm = 3;
  // These two formats have a fixed layout, so they are settled after the general rules. In
  // particular this restores the 16 bits that the rule for several samples has just cut to 8.
  if (f == pxRGB48) {
    Sm = 3;
    B = 16;
    Ph = 2;
  }
  if (f == pxCMYK) {
    Sm = 4;
    B = 8;
    Ph = 5;
  }
  if (f == px24RGB && B != 8 && Ph != 3 && Ph != 1) B = 8;
  switch (Ph) {
    // Both grey polarities are written as black-is-zero. Fax-coded pages are switched back to code
    // 0 below, together with the inversion in RowOf.
    case 0: case 1: PhotometricCode = 1; break;
    case 3: PhotometricCode = 3; break;
    case 5: PhotometricCode = 5; Sm = 4; break;
    case 7: PhotometricCode = 7; break;
    default: PhotometricCode = 2;
  }
  bool bilevel = f == px1g;
  switch (C) {
    case 1: Compression = 2; break;
    case 2: Compression = 3; break;
    case 3: Compression = 3; T4TwoDim = true; break;
    case 4: Compression = 4; break;
    case 5:
      Compression = 5;
      Predictor = 2;
      // A compressor given in the parameters takes precedence over the global one. With neither,
      // the page is stored uncompressed and the predictor is switched off with it.
      Lzw = P->TIFF_LZWCompress ? P->TIFF_LZWCompress : GlobalSettingsInstance()->FTIFFLZWCompress;
      if (!Lzw) {
        Compression = 1;
        Predictor = 1;
      }
      break;
    case 6:
    case 7: {
      Compression = C;
      uint8_t cs = P->TIFF_JPEGColorSpace;
      if (cs == 4) cs = 0;
      PhotometricCode = cs == 0 ? 2 : cs == 1 ? 1 : cs == 3 ? 5 : 6;
      if (f == px1g || f == px32f || f == px16g || f == pxRGB48 || f == px8p) {
        Owned = std::make_unique<TPXBitmap>();
        Owned->Allocate(W->Width(), W->Height(), px24RGB);
        Owned->ConvertPixelFormat(W);
        W = Owned.get();
        f = px24RGB;
      }
      // The colour code must agree with the samples the JPEG encoder receives, so the bitmap's
      // format overrides the requested colour space. For example, a 24-bit bitmap with cs = 1
      // first gets code 1, and the last of these rules turns that into 6.
      if (f == px8g) PhotometricCode = 1;
      if (f == pxCMYK) PhotometricCode = 5;
      if (PhotometricCode == 5 && f != pxCMYK) PhotometricCode = 2;
      if (PhotometricCode == 1 && f != px8g) PhotometricCode = f == px24RGB ? 6 : 2;
      Bits = 8;
      bilevel = false;
      break;
    }
    case 8: Compression = 32773; break;
    case 9: case 10: Compression = 32946; break;
    default: Compression = 1;
  }
  FillOrder = P->TIFF_FillOrder == 2 ? 2 : 1;
  // The fax codings take one-bit rows only, so any other bitmap that asks for them is stored
  // uncompressed.
  if (!bilevel && Compression >= 2 && Compression <= 4) Compression = 1;
  // Code 0 declares white as zero. RowOf inverts the rows under the same compression test, and the
  // two must change together or the page would come out negative.
  if (bilevel && Compression >= 2 && Compression <= 4) PhotometricCode = 0;
  if (!(B == 8 && (Sm == 1 || Sm == 3) && PhotometricCode != 1 && PhotometricCode != 3 && !alpha) || f != px24RGB)
    Predictor = 1;
  if (Compression != 5) Predictor = 1;
  // Samples and bits as written.
  if (f == px1g) {
    Samples = 1;
    Bits = 1;
  } else if (oneSample) {
    Samples = 1;
    Bits = B;
  } else if (f == pxCMYK) {
    Samples = 4;
    Bits = 8;
  } else if (f == pxRGB48) {
    Samples = 3;
    Bits = 16;
  } else if (PhotometricCode == 1 || PhotometricCode == 3) {
    Samples = 1;
    Bits = B;
  } else if (PhotometricCode == 5) {
    Samples = 4;
    Bits = 8;
  } else {
    Samples = 3;
    Bits = 8;
  }
  if (Compression == 6 || Compression == 7) {
    Samples = PhotometricCode == 1 ? 1 : PhotometricCode == 5 ? 4 : 3;
    Bits = 8;
  }
  // Alpha goes only with compressions whose rows pass through RowOf, where it is interleaved; the
  // JPEG path hands W straight to the encoder. When this is false, the page has no extra sample
  // and no tag 338.
  WithAlpha = alpha && (Samples == 3 || Samples == 4) && f != pxRGB48 &&
              (Compression == 1 || Compression == 5 || Compression == 32773 || Compression == 32946);
  // The caller's parameters now describe what is really written, alpha included, so RGB with alpha
  // reports 4 samples. Reusing them for another page starts from these values, not from the
  // original request.
  P->BitsPerSample = Bits;
  P->SamplesPerPixel = Samples + (WithAlpha ? 1 : 0);
  P->TIFF_Photometric = PhotometricCode == 7 ? 7 : PhotometricCode;
}

// Rows start on a byte boundary, so the bit count is rounded up: 10 one-bit pixels take 2 bytes,
// and 100 pixels of 8-bit RGB with alpha take 400.
int64_t TWriter::RowBytes() const {
  return (int64_t(W->Width()) * (Samples + (WithAlpha ? 1 : 0)) * Bits + 7) / 8;
}

// Row Y as the file holds it, in RowBytes() bytes at Out.
void TWriter::RowOf(int32_t Y, uint8_t* Out) {
  const int32_t w = W->Width();
  const TPXPixelFormat f = W->PixelFormat();
  const int32_t total = Samples + (WithAlpha ? 1 : 0);
  const int64_t len = RowBytes();
  const uint8_t* in = W->Scanline(Y);
  const TRGB* rgb = reinterpret_cast<const TRGB*>(in);
  // Alpha is read from the caller's bitmap because W may be a converted copy. Row Y matches in
  // both: HasTransparency required equal sizes and the conversions keep the dimensions.
  const uint8_t* alpha = WithAlpha ? Source->AlphaChannel()->Scanline(Y) : nullptr;
  // The common case, plain 8-bit RGB, in a loop of its own.
  if (f == px24RGB && total == 3 && Bits == 8 && PhotometricCode == 2) {
    // B, G, R and the next pixel's first byte, read as one little-endian word, byte-swapped and
    // shifted give R, G, B and a 0 that the next pixel overwrites; the last pixel goes by bytes.
    int32_t x = 0;
    if constexpr (std::endian::native == std::endian::little)
      for (; x + 1 < w; ++x) {
        uint32_t v;
        std::memcpy(&v, in + size_t(x) * 3, 4);
        // Example: bytes 1, 2, 3 and a following 9 load as 0x09030201, swap to 0x01020309 and
        // shift to 0x00010203, which is stored as 3, 2, 1, 0.
        v = __builtin_bswap32(v) >> 8;
        std::memcpy(Out + size_t(x) * 3, &v, 4);
      }
    for (; x < w; ++x) {
      Out[size_t(x) * 3] = rgb[x].r;
      Out[size_t(x) * 3 + 1] = rgb[x].g;
      Out[size_t(x) * 3 + 2] = rgb[x].b;
    }
    // Each sample becomes its difference from the same sample one pixel to the left, modulo 256.
    // Going from the end backwards keeps the left neighbour unchanged until it has been used: reds
    // of 10, 12, 15 become 10, 2, 3. The first pixel stays as it is.
    if (Predictor == 2)
      for (int64_t k = len - 1; k >= total; --k) Out[k] = uint8_t(Out[k] - Out[k - total]);
    return;
  }
  // The caller may reuse one buffer for all rows, so clearing it keeps a branch that writes
  // nothing, such as Lab without a conversion hook, from repeating the previous row.
  std::memset(Out, 0, size_t(len));
  switch (f) {
    case px1g:
      std::memcpy(Out, in, size_t(len));
      if (Compression >= 2 && Compression <= 4)
        for (int64_t k = 0; k < len; ++k) Out[k] = uint8_t(~Out[k]);
      break;
    case px8p:
    case px8g:
      if (Bits == 8) {
        std::memcpy(Out, in, size_t(w));
      } else if (Bits == 16) {
        for (int32_t x = 0; x < w; ++x) {
          // Multiplying by 257 repeats the byte in both halves, so the full range is covered: 0
          // stays 0 and 255 becomes 65535.
          const uint16_t v = uint16_t(in[x] * 257);
          std::memcpy(&Out[size_t(x) * 2], &v, 2);
        }
      } else {
        std::vector<uint8_t> v(static_cast<size_t>(w));
        // Grey is scaled down by dropping low bits, so 200 at 4 bits becomes 12. A palette index
        // is not scaled, as that would select another colour; Pack keeps its low bits.
        for (int32_t x = 0; x < w; ++x) v[size_t(x)] = f == px8g ? uint8_t(in[x] >> (8 - Bits)) : in[x];
        Pack(v.data(), w, Bits, Out);
      }
      break;
    case px16g: {
      const auto* g = reinterpret_cast<const uint16_t*>(in);
      if (Bits == 16) {
        std::memcpy(Out, in, size_t(w) * 2);
      } else {
        std::vector<uint8_t> v(static_cast<size_t>(w));
        // Reducing 16-bit grey keeps the high byte, and the narrower depths then keep that byte's
        // top bits: 0xABCD becomes 0xAB at 8 bits and 0xA at 4.
        for (int32_t x = 0; x < w; ++x) v[size_t(x)] = uint8_t(g[x] >> 8);
        if (Bits == 8)
          std::memcpy(Out, v.data(), size_t(w));
        else {
          for (auto& b : v) b = uint8_t(b >> (8 - Bits));
          Pack(v.data(), w, Bits, Out);
        }
      }
      break;
    }
    case px32f:
      std::memcpy(Out, in, size_t(w) * 4);
      break;
    case pxRGB48:
      std::memcpy(Out, in, size_t(w) * 6);
      break;
    case pxCMYK: {
      const uint8_t* a = alpha;
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* o = &Out[size_t(x) * size_t(total)];
        // The bitmap's CMYK samples run opposite to the file's, so each one is complemented: 255
        // is written as 0. Rows converted from RGB below are complemented in the same way, while
        // alpha is copied unchanged.
        for (int k = 0; k < 4; ++k) o[k] = uint8_t(255 - in[size_t(x) * 4 + size_t(k)]);
        if (a) o[4] = a[x];
      }
      break;
    }
    case px24RGB: {
      const auto* rgb = reinterpret_cast<const TRGB*>(in);
      const uint8_t* a = alpha;
      if (PhotometricCode == 5) {
        std::vector<TCMYK> c(static_cast<size_t>(w));
        TPXConvertColorRowsProc hook = GlobalSettingsInstance()->FConvertColorRows;
        if (hook) hook(rgb, iccfBGR, c.data(), P, w, iccfCMYK);
        for (int32_t x = 0; x < w; ++x) {
          uint8_t* o = &Out[size_t(x) * size_t(total)];
          o[0] = uint8_t(255 - c[size_t(x)].c);
          o[1] = uint8_t(255 - c[size_t(x)].m);
          o[2] = uint8_t(255 - c[size_t(x)].y);
          o[3] = uint8_t(255 - c[size_t(x)].k);
          if (a) o[4] = a[x];
        }
      } else if (PhotometricCode == 7) {
        TPXConvertColorRowsProc hook = GlobalSettingsInstance()->FConvertColorRows;
        if (hook) hook(rgb, iccfBGR, Out, P, w, iccfLab);
      } else if (PhotometricCode == 1 || PhotometricCode == 3) {
        std::vector<uint8_t> v(static_cast<size_t>(w));
        // With a quantizer the value is an index that must match the Palette it filled, which
        // AddPageTags writes as the colour map. Without one, the green sample serves as the grey
        // level.
        for (int32_t x = 0; x < w; ++x) v[size_t(x)] = uint8_t(Quantizer ? Quantizer->RGBToIndex(rgb[x]) : rgb[x].g);
        if (Bits == 8)
          std::memcpy(Out, v.data(), size_t(w));
        else if (Bits == 16)
          for (int32_t x = 0; x < w; ++x) {
            const uint16_t g = uint16_t(v[size_t(x)] * 257);
            std::memcpy(&Out[size_t(x) * 2], &g, 2);
          }
        else
          Pack(v.data(), w, Bits, Out);
      } else {
        for (int32_t x = 0; x < w; ++x) {
          uint8_t* o = &Out[size_t(x) * size_t(total)];
          o[0] = rgb[x].r;
          o[1] = rgb[x].g;
          o[2] = rgb[x].b;
          if (a) o[3] = a[x];
        }
        if (Predictor == 2)
          for (int64_t k = len - 1; k >= total; --k) Out[size_t(k)] = uint8_t(Out[size_t(k)] - Out[size_t(k - total)]);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

namespace {

// The compressor of one strip.
class TStripCoder {
 public:
  // The deflate stream is opened only for the compression that uses it, and FZOpen tells the
  // destructor whether there is one to close. Copying is disabled because zlib's stream state must
  // not be duplicated by a plain copy.
  TStripCoder(TWriter& Wr) : FW(Wr) {
    if (Wr.Compression == 32946) {
      const int32_t lv = Wr.P->TIFF_ZipLevel;
      deflateInit(&FZ, lv == 0 ? Z_BEST_SPEED : lv == 2 ? Z_BEST_COMPRESSION : Z_DEFAULT_COMPRESSION);
      FZOpen = true;
    }
  }
  ~TStripCoder() {
    if (FZOpen) deflateEnd(&FZ);
  }
  TStripCoder(const TStripCoder&) = delete;
  TStripCoder& operator=(const TStripCoder&) = delete;

  // Codes one row from RowOf with the page's compression. FPartial and FBits are handed back to
  // the Group 3 and Group 4 coders on each call, and FLzw to the LZW procedure, so rows must
  // arrive in order, with a single Finish after the last.
  void Row(const std::vector<uint8_t>& R, int32_t Width) {
    switch (FW.Compression) {
      case 2: EncodeCcittMHRow(R.data(), Width, FW.S, *FW.Aborting, int32_t(FW.FillOrder)); break;
      case 3:
        if (FW.T4TwoDim)
          EncodeCcittG3Row(R.data(), Width, FW.S, FPartial, FBits, FRef, *FW.Aborting, int32_t(FW.FillOrder));
        else
          EncodeCcittG3Row1D(R.data(), Width, FW.S, FPartial, FBits, *FW.Aborting, int32_t(FW.FillOrder));
        break;
      case 4: EncodeCcittG4Row(R.data(), Width, FW.S, FPartial, FBits, FRef, *FW.Aborting, int32_t(FW.FillOrder)); break;
      case 5: FW.Lzw(R.data(), int32_t(R.size()), FW.S, FLzw); break;
      case 32773:
        PackBitsRow(R.data(), int64_t(R.size()), FPack);
        FW.Put(FPack.data(), int64_t(FPack.size()));
        break;
      case 32946: Deflate(R.data(), R.size(), Z_NO_FLUSH); break;
      default: FW.Put(R.data(), int64_t(R.size()));
    }
  }
  // Ends the strip for the coders that keep state between rows, passing a null row in place of
  // data. The other compressions complete each row by themselves and need nothing here.
  void Finish(int32_t Width) {
    switch (FW.Compression) {
      case 3:
        if (FW.T4TwoDim)
          EncodeCcittG3Row(nullptr, Width, FW.S, FPartial, FBits, FRef, *FW.Aborting, int32_t(FW.FillOrder));
        else
          EncodeCcittG3Row1D(nullptr, Width, FW.S, FPartial, FBits, *FW.Aborting, int32_t(FW.FillOrder));
        break;
      case 4: EncodeCcittG4Row(nullptr, Width, FW.S, FPartial, FBits, FRef, *FW.Aborting, int32_t(FW.FillOrder)); break;
      case 5: FW.Lzw(nullptr, 0, FW.S, FLzw); break;
      case 32946: Deflate(nullptr, 0, Z_FINISH); break;
      default: break;
    }
  }

 private:
  void Deflate(const uint8_t* In, size_t N, int Flush) {
    FZ.next_in = const_cast<uint8_t*>(In);
    FZ.avail_in = uInt(N);
    uint8_t buf[65536];
    int rc;
    // A full output buffer means zlib may hold more, so the loop goes on until a call leaves room.
    // When finishing, Z_OK means the stream has not ended yet, and the loop runs until zlib
    // reports another result.
    do {
      FZ.next_out = buf;
      FZ.avail_out = sizeof(buf);
      rc = deflate(&FZ, Flush);
      FW.Put(buf, int64_t(sizeof(buf) - FZ.avail_out));
    } while (FZ.avail_out == 0 || (Flush == Z_FINISH && rc == Z_OK));
  }

  TWriter& FW;
  z_stream FZ{};
  bool FZOpen = false;
  uint8_t FPartial = 0;
  int32_t FBits = 0;
  std::vector<uint8_t> FRef, FPack;
  void* FLzw = nullptr;
};

}  // namespace

namespace tiffilt_detail {
// The largest uncompressed page, 268435456 bytes, that is deflated in one piece. DeflateWhole
// holds the raw page and an output buffer of at least similar size at once, so this also bounds
// its memory use.
int64_t WholeDeflateLimit = int64_t{256} << 20;
}  // namespace tiffilt_detail

// Compresses the page as a single strip from memory. Each false return comes before anything is
// written or recorded, so WriteStrips can fall back to row-by-row zlib with the stream and the
// strip lists untouched.
bool TWriter::DeflateWhole() {
  const int32_t h = W->Height();
  const int64_t len = RowBytes(), raw = len * h;
  if (raw <= 0 || raw > WholeDeflateLimit) return false;
  const int32_t zl = P->TIFF_ZipLevel;
  // The parameter's 0, 2 and other values select levels 1, 9 and 6, the counterparts of the zlib
  // settings chosen in TStripCoder.
  const TPXDeflateCompressor coder = MakeDeflateCompressor(zl == 0 ? 1 : zl == 2 ? 9 : 6);
  if (!coder) return false;  // without libdeflate: zlib streams the page
  const size_t bound = libdeflate_zlib_compress_bound(coder.get(), size_t(raw));
  std::unique_ptr<uint8_t[]> in, out;
  try {
    in = std::make_unique_for_overwrite<uint8_t[]>(size_t(raw));
    out = std::make_unique_for_overwrite<uint8_t[]>(bound);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int32_t y = 0; y < h && !*Aborting; ++y) {
    if (Progress->Event) Progress->Event(Progress->Sender, pxcodecs_detail::PerCentOf(*Progress, y));
    RowOf(y, in.get() + len * y);
  }
  // An aborted page counts as handled; returning false would send WriteStrips on to its streaming
  // path.
  if (*Aborting) return true;
  const size_t n = libdeflate_zlib_compress(coder.get(), in.get(), size_t(raw), out.get(), bound);
  if (n == 0) return false;  // cannot happen within the bound
  StripOffsets.push_back(uint32_t(Rel()));
  Put(out.get(), int64_t(n));
  StripCounts.push_back(uint32_t(Rel() - StripOffsets.back()));
  return true;
}

void TWriter::WriteStrips() {
  const int32_t w = W->Width(), h = W->Height();
  int32_t strips = 1;
  if (Compression == 32946 || Compression == 8) {
    RowsPerStrip = h;
  } else {
    strips = P->TIFF_RowsPerStrip;
    // TIFF_RowsPerStrip is used as a number of strips, not of rows. When it is not positive,
    // strips of about 512 KiB of bitmap data are aimed at: 2000 rows of 6000 bytes give 12000000 /
    // 524288, so 22.
    if (strips <= 0) strips = int32_t(std::max<int64_t>(int64_t(h) * W->RowLen() / 524288, 1));
    strips = std::clamp(strips, 1, std::max(h, 1));
    // The division rounds down, so the rows left over form extra strips: 1000 rows in 3 strips
    // gives 333 rows each and a fourth strip with the last row.
    RowsPerStrip = std::max(h / strips, 1);
  }
  Progress->PerCentPerUnit = 100.0 / double(std::max(h, 1));
  if (Compression == 32946 && DeflateWhole()) return;
  std::vector<uint8_t> row(static_cast<size_t>(RowBytes()));
  for (int32_t first = 0; first < h && !*Aborting; first += RowsPerStrip) {
    StripOffsets.push_back(uint32_t(Rel()));
    {
      // A new coder for each strip starts with empty state, so every strip can be decoded without
      // the one before it. Finish has to run before the strip's byte count is taken, because it
      // may still write data.
      TStripCoder coder(*this);
      for (int32_t y = first; y < std::min(h, first + RowsPerStrip) && !*Aborting; ++y) {
        if (Progress->Event) Progress->Event(Progress->Sender, pxcodecs_detail::PerCentOf(*Progress, y));
        RowOf(y, row.data());
        coder.Row(row, w);
      }
      if (!*Aborting) coder.Finish(w);
    }
    StripCounts.push_back(uint32_t(Rel() - StripOffsets.back()));
  }
}

void TWriter::WriteJpeg() {
  TIOParams jp;
  jp.JPEG_Quality = P->TIFF_JPEGQuality;
  jp.JPEG_ColorSpace = PhotometricCode == 6 ? 2 : PhotometricCode == 1 ? 1 : PhotometricCode == 5 ? 3 : 0;
  // The encoder gets its own progress record that shares just the abort flag, so cancelling still
  // reaches it.
  TPXProgressRecord silent;
  silent.Aborting = Aborting;
  RowsPerStrip = W->Height();
  if (Compression == 7) {
    StripOffsets.push_back(uint32_t(Rel()));
    EncodeJpegStream(S, W, &jp, silent);
    StripCounts.push_back(uint32_t(Rel() - StripOffsets.back()));
    return;
  }
  // For compression 6 the JPEG stream is built in memory first, because the strip must point at
  // its scan, found by the FF DA marker. Tags 513 and 514 describe the whole stream instead: with
  // the stream at 8 and the marker 600 bytes in, the strip starts at 608.
  TMemoryStream m;
  EncodeJpegStream(&m, W, &jp, silent);
  const uint32_t at = uint32_t(Rel());
  Put(m.Memory(), m.Size());
  const auto* b = static_cast<const uint8_t*>(m.Memory());
  int64_t k = 0;
  while (k + 1 < m.Size() && !(b[k] == 0xFF && b[k + 1] == 0xDA)) ++k;
  StripOffsets.push_back(at + uint32_t(k));
  StripCounts.push_back(uint32_t(m.Size() - k));
  Ifd.AddShort(512, 1);
  Ifd.AddLong(513, at);
  Ifd.AddLong(514, uint32_t(m.Size()));
  const uint16_t sub[2] = {2, 2};
  Ifd.WriteShortArray(&Data, 530, Error, 1, sub);
}

// Runs after the page data is written, since the strip offsets and counts are only known then.
// Tags may be added in any order, because WritePage sorts the entries before it writes the
// directory.
void TWriter::AddPageTags() {
  const int32_t w = W->Width(), h = W->Height();
  const TPXPixelFormat f = W->PixelFormat();
  const int32_t total = Samples + (WithAlpha ? 1 : 0);
  Ifd.AddLong(254, uint32_t(P->TIFF_NewSubfileType));
  Ifd.AddLong(256, uint32_t(w));
  Ifd.AddLong(257, uint32_t(h));
  const std::vector<uint16_t> bits(static_cast<size_t>(total), static_cast<uint16_t>(Bits));
  // The short-array calls pass the index of the last value, here total - 1, whereas the long-array
  // calls below pass the number of values. Mixing the two up would drop or add an element.
  Ifd.WriteShortArray(&Data, 258, Error, total - 1, bits.data());
  Ifd.AddShort(259, uint16_t(Compression));
  // The writer's internal code for Lab is 7; the file's code for it is 8.
  Ifd.AddShort(262, uint16_t(PhotometricCode == 7 ? 8 : PhotometricCode));
  const bool ccitt = Compression >= 2 && Compression <= 4;
  if (ccitt) {
    Ifd.AddShort(266, uint16_t(FillOrder));
    Ifd.AddShort(284, 1);
    Ifd.AddShort(327, 0);
  }
  // Group 3 and Group 4 pages carry both option tags, as our reader and the files it shares
  // expect (it takes Group 4's tag-bit flag from T4Options); libtiff reads the one that does not
  // belong to the page's compression as an unknown field.
  if (Compression == 3 || Compression == 4) {
    Ifd.AddLong(292, Compression == 3 && T4TwoDim ? 1 : 0);
    Ifd.AddLong(293, 0);
  }
  Ifd.WriteAscii(&Data, 269, Error, P->TIFF_DocumentName);
  Ifd.WriteAscii(&Data, 285, Error, P->TIFF_PageName);
  // One offset fits in the entry itself, while several go to Data. In both cases the numbers are
  // final positions in the file, so relocation moves only the place of the array and not its
  // contents.
  if (StripOffsets.size() == 1) {
    Ifd.AddLong(273, StripOffsets[0]);
    Ifd.AddLong(279, StripCounts[0]);
  } else {
    Ifd.WriteLongArray(&Data, 273, Error, uint32_t(StripOffsets.size()), StripOffsets.data());
    Ifd.WriteLongArray(&Data, 279, Error, uint32_t(StripCounts.size()), StripCounts.data());
  }
  Ifd.AddShort(277, uint16_t(total));
  Ifd.AddLong(278, uint32_t(RowsPerStrip));
  if (P->TIFF_XPos != 0) Ifd.WriteRational(&Data, 286, nullptr, Error, P->TIFF_XPos);
  if (P->TIFF_YPos != 0) Ifd.WriteRational(&Data, 287, nullptr, Error, P->TIFF_YPos);
  // A negative number means not set. If just one of the pair is known, the other is written as 0.
  if (P->TIFF_PageNumber >= 0 || P->TIFF_PageCount >= 0) {
    const uint16_t pn[2] = {uint16_t(std::max(P->TIFF_PageNumber, 0)), uint16_t(std::max(P->TIFF_PageCount, 0))};
    Ifd.WriteShortArray(&Data, 297, Error, 1, pn);
  }
  if (Predictor == 2) Ifd.AddShort(317, 2);
  if (PhotometricCode == 3 && Compression != 6 && Compression != 7) {
    // The colour map holds all reds, then all greens, then all blues, as 16-bit values. At 4 bits,
    // n is 16 and the 48 entries put greens at 16 and blues at 32. Indices beyond the quantizer's
    // palette stay black.
    const int32_t n = 1 << std::min(Bits, 8);
    std::vector<uint16_t> map(size_t(n) * 3, 0);
    for (int32_t i = 0; i < n; ++i) {
      TRGB c{};
      if (f == px8p)
        W->GetPaletteColor(i, c);
      else if (size_t(i) < Palette.size())
        c = Palette[size_t(i)];
      map[size_t(i)] = uint16_t(c.r * 257);
      map[size_t(i + n)] = uint16_t(c.g * 257);
      map[size_t(i + 2 * n)] = uint16_t(c.b * 257);
    }
    Ifd.WriteShortArray(&Data, 320, Error, 3 * n - 1, map.data());
  }
  // Value 2 marks the extra sample as unassociated alpha, meaning the colours are not
  // premultiplied; value 3 in tag 339 marks the samples as floating point.
  if (WithAlpha) Ifd.AddShort(338, 2);
  if (f == px32f) Ifd.AddShort(339, 3);
}

namespace {

// Moves the out-of-line values of the directory at DirAt (inside Mem) and of its
// sub-directories by Amount; the entries are rewritten in place.
void RelocateDirectory(TMemoryStream& Mem, uint32_t Amount, uint32_t DirAt, int32_t Depth = 0) {
  auto* m = static_cast<uint8_t*>(Mem.Memory());
  const int64_t size = Mem.Size();
  // The depth limit ends the recursion if sub-directories refer back to each other, and a
  // directory whose entry count lies outside the stream is left alone.
  if (Depth > 4 || int64_t(DirAt) + 2 > size) return;
  const uint16_t n = uint16_t(m[DirAt] | (m[DirAt + 1] << 8));
  for (uint32_t k = 0; k < n && int64_t(DirAt) + 2 + 12 * (k + 1) <= size; ++k) {
    uint8_t* e = m + DirAt + 2 + 12 * k;
    const uint16_t tag = uint16_t(e[0] | (e[1] << 8)), type = uint16_t(e[2] | (e[3] << 8));
    uint32_t count, value;
    std::memcpy(&count, e + 4, 4);
    std::memcpy(&value, e + 8, 4);
    const bool pointer = tag == 34665 || tag == 34853 || tag == 40965;
    // The sub-directory and the maker note are located by the old value, which is still a position
    // inside Mem, so both must be handled before Amount is added. With Amount = 1186, a
    // sub-directory at 40 is processed there and its entry then reads 1226.
    if (pointer) RelocateDirectory(Mem, Amount, value, Depth + 1);
    if (tag == 37500 && !TiffEntryIsInline(type, count)) TPXTagsHandlerRelocator(&Mem, true, Amount, value, count).Relocate();
    if (pointer || !TiffEntryIsInline(type, count)) {
      value += Amount;
      std::memcpy(e + 8, &value, 4);
    }
  }
}

}  // namespace

namespace tiffilt_detail {
// Turns positions inside Data into file offsets, for the top-level entries still held by the
// writer and for the directories nested in Data. It must run exactly once, after the directory's
// place is known; a second run would shift everything again.
void RelocateEntries(TPXTIFFIFDWriter& Ifd, TMemoryStream& Data, uint32_t Amount) {
  for (int32_t i = 0; i < Ifd.GetEntryCount(); ++i) {
    TPXTIFFWriterEntry& e = Ifd.EntryAt(i);
    const bool pointer = e.Tag == 34665 || e.Tag == 34853 || e.Tag == 40965;
    if (pointer) RelocateDirectory(Data, Amount, e.Value);
    if (e.Tag == 37500 && !TiffEntryIsInline(e.Type, e.Count))
      TPXTagsHandlerRelocator(&Data, true, Amount, e.Value, e.Count).Relocate();
    if (pointer || !TiffEntryIsInline(e.Type, e.Count)) e.Value += Amount;
  }
}
}  // namespace tiffilt_detail

namespace {

// Writes the page's data, then its directory and values, and links it into the file last. When
// appending, a failure before that final link leaves the existing chain of directories as it was.
// Returns the resulting number of pages, or 0 on failure, with the stream left at the end of the
// written page on success.
int32_t WritePage(TStream* Stream, bool Append, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress,
                  TPXAbortFlag& Aborting, bool ExifBlock) {
  TWriter wr;
  wr.S = Stream;
  wr.P = Params;
  wr.Progress = &Progress;
  wr.Aborting = &Aborting;
  wr.Source = Bitmap;
  wr.Start = Stream->Position();
  int32_t pages = 1;
  int64_t linkPos = 4;
  uint32_t linkValue = 0;
  if (Append) {
    const int64_t size = Stream->Size();
    uint8_t h[8] = {};
    // Appending expects the stream to stand at the start of the TIFF data, and accepts only the
    // classic little-endian signature.
    if (pxcodecs_detail::ReadFully(Stream, h, 8) != 8 || h[0] != 'I' || h[1] != 'I' || h[2] != 42 || h[3] != 0) {
      Aborting = true;
      return 0;
    }
    const int32_t index = Params->TIFF_ImageIndex;
    uint32_t link = pxcodecs_detail::GetLE32(h + 4);
    int64_t at = 4;
    int32_t i = 0;
    bool remembered = false;
    std::unordered_set<uint32_t> visited;
    // Walks the chain, remembering where the link to page index is stored and what it holds. With
    // two pages A and B and index 1, that is the field at the end of A, holding B: the new page
    // will point to B and A to the new page. An index not met before the chain ends selects its
    // last link. The walk goes on afterwards to count the pages.
    for (;;) {
      // A chain that comes back to a directory is damaged: inserting would keep (or make) a loop.
      if (link != 0 && visited.count(link)) {
        Aborting = true;
        return 0;
      }
      // A link into the 8-byte header or beyond the stream is treated as the end of the chain.
      if (link != 0 && (link < 8 || wr.Start + int64_t(link) + 2 > size)) link = 0;
      if (link != 0) visited.insert(link);
      if (!remembered && (i == index || link == 0)) {
        linkPos = at;
        linkValue = link;
        remembered = true;
      }
      if (link == 0) break;
      Stream->Seek(wr.Start + link, soBeginning);
      uint8_t nb[2] = {};
      pxcodecs_detail::ReadFully(Stream, nb, 2);
      // The next link follows the two-byte count and the 12-byte entries: a directory at 8 with 10
      // entries has it at 8 + 2 + 120 = 130.
      const int64_t next = int64_t(link) + 2 + 12 * int64_t(nb[0] | (nb[1] << 8));
      ++i;
      if (wr.Start + next + 4 > size) break;
      Stream->Seek(wr.Start + next, soBeginning);
      uint8_t lb[4] = {};
      pxcodecs_detail::ReadFully(Stream, lb, 4);
      at = next;
      link = pxcodecs_detail::GetLE32(lb);
    }
    pages = i + 1;
    Stream->Seek(0, soEnd);
    wr.Error = false;
    if (Stream->Position() & 1) wr.Put("\0", 1);
  } else {
    // Reserves the header with zeros; the real one is written last, once the directory's offset is
    // known.
    const uint8_t zero[8] = {};
    wr.Put(zero, 8);
  }
  // Without a bitmap, or with an empty one, the page has no image tags and its directory carries
  // only the resolution unit, descriptions and metadata.
  if (Bitmap && Bitmap->Width() > 0 && Bitmap->Height() > 0) {
    wr.Decide(Bitmap);
    if (wr.Compression == 6 || wr.Compression == 7)
      wr.WriteJpeg();
    else
      wr.WriteStrips();
    if (Aborting) return 0;
    wr.AddPageTags();
  }
  if (Params->EXIF_HasEXIFData) {
    WriteExifDirectory(wr.Ifd, wr.Data, Params, wr.Error);
  } else {
    wr.Ifd.WriteAscii(&wr.Data, 270, wr.Error, Params->TIFF_ImageDescription);
    wr.Ifd.WriteRational(&wr.Data, 282, nullptr, wr.Error, Params->DpiX);
    wr.Ifd.WriteRational(&wr.Data, 283, nullptr, wr.Error, Params->DpiY);
  }
  wr.Ifd.AddShort(296, 2);
  if (!ExifBlock) WriteMetadataTags(wr.Ifd, wr.Data, Params, wr.Error);
  if (wr.Error) Aborting = true;
  if (Aborting) return 0;
  // The directory at an even position, its values right after it.
  if (Stream->Position() & 1) wr.Put("\0", 1);
  const uint32_t ifdAt = uint32_t(wr.Rel());
  wr.Ifd.SortEntries();
  // The entry count must be final here, as a tag added later would move the values. With the
  // directory at 1000 and 15 entries, they start at 1000 + 2 + 180 + 4 = 1186, and Data has to be
  // written directly after the directory for that to hold.
  const uint32_t dataAt = ifdAt + 2 + 12 * uint32_t(wr.Ifd.GetEntryCount()) + 4;
  RelocateEntries(wr.Ifd, wr.Data, dataAt);
  wr.Ifd.WriteDirectory(Stream, wr.Error, Append ? linkValue : 0);
  wr.Put(wr.Data.Memory(), wr.Data.Size());
  if (wr.Error) {
    Aborting = true;
    return 0;
  }
  const int64_t end = Stream->Position();
  // Makes the page reachable: an appended page is stored in the link found above, a new file gets
  // its header. The stream then goes back to the page's end for whatever the caller writes next.
  Stream->Seek(wr.Start + (Append ? linkPos : 0), soBeginning);
  if (Append) {
    uint8_t v[4];
    pxcodecs_detail::PutLE32(v, ifdAt);
    wr.Put(v, 4);
  } else {
    uint8_t hdr[8] = {'I', 'I', 42, 0};
    pxcodecs_detail::PutLE32(hdr + 4, ifdAt);
    wr.Put(hdr, 8);
  }
  Stream->Seek(end, soBeginning);
  if (wr.Error) {
    Aborting = true;
    return 0;
  }
  return pages;
}

}  // namespace

// Runs WritePage under the shared guard, which is given the test that both the stream and the
// parameters exist. The result stays 0 unless WritePage returns a page count; a null bitmap is
// accepted and gives a page without image data.
int32_t EncodeTiffStream(TStream* Stream, bool Append, TPXBitmap* Bitmap, TIOParams* Params,
                         TPXProgressRecord& Progress, bool ExifBlock) {
  int32_t pages = 0;
  pxcodecs_detail::RunGuarded(Progress, Stream && Params, [&](TPXAbortFlag& aborting) {
    pages = WritePage(Stream, Append, Bitmap, Params, Progress, aborting, ExifBlock);
  });
  return pages;
}
