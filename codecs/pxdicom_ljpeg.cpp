/*
 * Decodes a lossless JPEG held in a stretch of a stream into the caller's 8-bit or 16-bit samples.
 * DecodeLosslessJpeg loads the stretch, walks the marker segments up to the scan header for size,
 * tables and restart interval, removes the byte stuffing and passes the rest to DecodeScan. There
 * each sample is a prediction, usually from decoded neighbours, plus a Huffman-coded difference
 * drawn from one shared TBitReader, so samples must be decoded strictly in file order. Rows clear
 * of restarts take a faster loop picked once per scan.
 */
#include "codecs/pxdicom_ljpeg.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "codecs/pxcodecs_impl.h"
#include "platform/rtl/System.h"

using namespace pxcodecs_detail;

namespace {

// A canonical Huffman table of difference categories with an 8-bit fast lookup.
struct THuffTable {
  std::array<uint8_t, 17> Counts{};  // codes of length 1..16
  // Seventeen entries suffice for categories 0 to 16; the segment parser refuses longer tables.
  std::array<uint8_t, 17> Values{};
  int32_t ValueCount = 0;
  int32_t MaxLength = 0;
  std::array<int32_t, 17> MinCode{}, MaxCode{}, FirstIndex{};
  std::array<uint8_t, 256> Fast{};     // value, 255: longer than 8 bits
  std::array<uint8_t, 256> FastLen{};  // its code length
  // The next kDiffBits bits decoded whole where a code and its extra bits fit in them: the
  // difference times 256 plus the bits taken; 0 where they do not fit.
  static constexpr int32_t kDiffBits = 12;
  std::array<int32_t, 1 << kDiffBits> Diff{};

  // Needs Counts and Values filled in. Codes are consecutive within a length and doubled on the
  // way to the next: two codes of length 2 and one of length 3 become 00, 01 and 100.
  void Build() {
    Fast.fill(255);
    FastLen.fill(0);
    Diff.fill(0);
    int32_t code = 0, k = 0;
    for (int32_t len = 1; len <= 16; ++len) {
      FirstIndex[size_t(len)] = k;
      MinCode[size_t(len)] = code;
      for (int32_t i = 0; i < Counts[size_t(len)]; ++i, ++k, ++code) {
        if (len <= 8) {
          // A short code fills every slot that begins with it: the 3-bit code 100 gives first = 4
          // << 5 = 128 and n = 32, so slots 128 to 159.
          const int32_t first = code << (8 - len), n = 1 << (8 - len);
          for (int32_t j = 0; j < n && first + j < 256; ++j) {
            Fast[size_t(first + j)] = Values[size_t(k)];
            FastLen[size_t(first + j)] = uint8_t(len);
          }
        }
        const int32_t cat = Values[size_t(k)], extra = cat >= 16 ? 0 : cat;
        // Entries left at 0 send DecodeDifference to the slower path. The code test keeps counts
        // that ask for more codes than a length can hold from indexing past Diff.
        if (len + extra > kDiffBits || code >= (1 << len)) continue;
        for (int32_t e = 0; e < (1 << extra); ++e) {
          // The lower half of the extra-bit values is negative: category 2 maps 0, 1, 2, 3 to -3,
          // -2, 2, 3. After a 2-bit code, -3 is stored as -3 * 256 + 4 = -764, whose low byte is 4
          // and which shifts back to -3. Category 16 has no extra bits and means 32768.
          const int32_t diff = cat == 0 ? 0 : cat >= 16 ? 32768 : e >= (1 << (cat - 1)) ? e : e - ((1 << cat) - 1);
          const int32_t free = kDiffBits - len - extra;
          const int32_t first = ((code << extra) | e) << free;
          for (int32_t j = 0; j < (1 << free); ++j) Diff[size_t(first + j)] = diff * 256 + len + extra;
        }
      }
      // -1 marks a length without codes, which DecodeCategory then passes over.
      MaxCode[size_t(len)] = Counts[size_t(len)] ? code - 1 : -1;
      if (Counts[size_t(len)]) MaxLength = len;
      code <<= 1;
    }
  }
};

// Bits of the unstuffed scan data, most significant first, through a 64-bit window; past the
// end reads zeros. Fill before each sample guarantees the 32 bits one difference can take.
class TBitReader {
 public:
  explicit TBitReader(const std::vector<uint8_t>& Data) : d_(Data) {}
  void Fill() {
    // More than 32 bits still cover the longest case, a 16-bit code with 15 extra bits.
    if (bits_ > 32) return;
    if (next_ + 8 <= d_.size()) {
      // Eight bytes at once; the bytes beyond those counted land where the next fill puts them.
      uint64_t v;
      std::memcpy(&v, d_.data() + next_, 8);
      v = __builtin_bswap64(v);
      buf_ |= v >> bits_;
      // Counts whole bytes only: with 25 bits held, (63 - 25) >> 3 = 4 bytes are added, making 57.
      const int32_t add = (63 - bits_) >> 3;
      next_ += size_t(add);
      bits_ += add * 8;
      return;
    }
    while (bits_ <= 56) {
      const uint64_t b = next_ < d_.size() ? d_[next_] : 0u;
      // Advances past the end too, so that next_ * 8 - bits_ stays the number of bits consumed.
      ++next_;
      buf_ |= b << (56 - bits_);
      bits_ += 8;
    }
  }
  // Count 1..32 bits; Fill must have run since 32 bits were last consumed.
  uint32_t Peek(int32_t Count) const { return static_cast<uint32_t>(buf_ >> (64 - Count)); }
  void Skip(int32_t Count) {
    buf_ <<= Count;
    bits_ -= Count;
  }
  uint32_t Get(int32_t Count) {
    // Peek(0) would shift a 64-bit value by 64, which C++ leaves undefined.
    if (Count == 0) return 0;
    const uint32_t v = Peek(Count);
    Skip(Count);
    return v;
  }
  // The byte holding the next unread bit.
  size_t Index() const { return static_cast<size_t>((uint64_t(next_) * 8 - uint64_t(bits_)) >> 3); }
  // Moves past the next restart marker, to a byte boundary.
  void Restart() {
    const uint64_t consumed = uint64_t(next_) * 8 - uint64_t(bits_);
    // Rounds up to drop the padding bits: with next_ 10 and bits_ 13, 67 bits are consumed and the
    // search starts at byte 9. If no marker follows, reading resumes at the end and yields zeros.
    size_t i = static_cast<size_t>((consumed + 7) >> 3);
    while (i + 1 < d_.size() && !(d_[i] == 0xFF && d_[i + 1] >= 0xD0 && d_[i + 1] <= 0xD7)) ++i;
    next_ = std::min(i + 2, d_.size());
    // Must be cleared, because Fill ORs new bytes into the window.
    buf_ = 0;
    bits_ = 0;
  }

 private:
  // Held by reference: the vector must outlive the reader and keep its size.
  const std::vector<uint8_t>& d_;
  uint64_t buf_ = 0;
  int32_t bits_ = 0;
  size_t next_ = 0;
};

int32_t DecodeCategory(TBitReader& R, const THuffTable& T) {
  const uint32_t peek = R.Peek(8);
  // 255 cannot be a real entry, since categories above 16 are refused when the table is read.
  if (T.Fast[peek] != 255) {
    R.Skip(T.FastLen[peek]);
    return T.Fast[peek];
  }
  for (int32_t len = 9; len <= T.MaxLength; ++len) {
    const auto code = static_cast<int32_t>(R.Peek(len));
    if (T.MaxCode[size_t(len)] >= 0 && code >= T.MinCode[size_t(len)] && code <= T.MaxCode[size_t(len)]) {
      R.Skip(len);
      return T.Values[size_t(T.FirstIndex[size_t(len)] + code - T.MinCode[size_t(len)])];
    }
  }
  // No code matches: some bits are still consumed and the table's last value stands in, so damaged
  // data cannot stall the decoder.
  R.Skip(std::max(T.MaxLength, 1));
  return T.ValueCount > 0 ? T.Values[size_t(T.ValueCount - 1)] : 0;
}

inline int32_t DecodeDifference(TBitReader& R, const THuffTable& T) {
  R.Fill();
  const int32_t whole = T.Diff[R.Peek(THuffTable::kDiffBits)];
  // The low byte is the bit count, at least 1 in a filled entry, so 0 there means the difference
  // needs more than the 12 bits looked at or matches no code.
  if (whole & 255) {
    R.Skip(whole & 255);
    return whole >> 8;
  }
  const int32_t cat = DecodeCategory(R, T);
  if (cat == 0) return 0;
  if (cat >= 16) return 32768;
  const auto v = static_cast<int32_t>(R.Get(cat));
  return v >= (1 << (cat - 1)) ? v : v - ((1 << cat) - 1);
}

// The lossless predictors 1..7 from the left (Ra), upper (Rb) and upper-left (Rc) samples.
inline int32_t Predict(int32_t Predictor, int32_t Ra, int32_t Rb, int32_t Rc) {
  // The halving shift rounds down for negative values too: predictor 5 with Ra 100, Rb 103, Rc 106
  // gives 100 + (-3 >> 1) = 98.
  switch (Predictor) {
    case 1: return Ra;
    case 2: return Rb;
    case 3: return Rc;
    case 4: return Ra + Rb - Rc;
    case 5: return Ra + ((Rb - Rc) >> 1);
    case 6: return Rb + ((Ra - Rc) >> 1);
    default: return (Ra + Rb) >> 1;
  }
}

// Interval counts pixels (one sample of each component) between restarts, 0 for none; Initial is
// the prediction where no neighbour may be used.
struct TScanLayout {
  int32_t Lines, Columns, Comps, Predictor, Interval, Initial;
};

// One row away from restarts and the first row: every sample predicted by Predictor.
template <int32_t Predictor, typename T>
void DecodePlainRow(TBitReader& Reader, const std::array<const THuffTable*, 4>& Use, T* Row, const T* Above,
                    int32_t Comps, int64_t RowSamples) {
  // The first pixel has no left neighbour, so it is predicted from above whatever the predictor.
  for (int32_t c = 0; c < Comps; ++c) Row[c] = T(Above[c] + DecodeDifference(Reader, *Use[size_t(c)]));
  if (Comps == 1) {
    const THuffTable& table = *Use[0];
    for (int64_t k = 1; k < RowSamples; ++k)
      Row[k] = T(Predict(Predictor, Row[k - 1], Above[k], Above[k - 1]) + DecodeDifference(Reader, table));
    return;
  }
  for (int64_t i = Comps; i < RowSamples; i += Comps)
    for (int32_t c = 0; c < Comps; ++c) {
      const int64_t k = i + c;
      Row[k] = T(Predict(Predictor, Row[k - Comps], Above[k], Above[k - Comps]) + DecodeDifference(Reader, *Use[size_t(c)]));
    }
}

template <typename T>
using TPlainRow = void (*)(TBitReader&, const std::array<const THuffTable*, 4>&, T*, const T*, int32_t, int64_t);

// Turns the run-time predictor into a template argument, so that the choice is not made again for
// each sample.
template <typename T>
TPlainRow<T> PlainRowFor(int32_t Predictor) {
  switch (Predictor) {
    case 1: return DecodePlainRow<1, T>;
    case 2: return DecodePlainRow<2, T>;
    case 3: return DecodePlainRow<3, T>;
    case 4: return DecodePlainRow<4, T>;
    case 5: return DecodePlainRow<5, T>;
    case 6: return DecodePlainRow<6, T>;
    default: return DecodePlainRow<7, T>;
  }
}

// Decodes the scan into Out (rows one after the other, components interleaved); sums wrap to
// the sample type.
template <typename T>
void DecodeScan(TBitReader& Reader, const TScanLayout& L, const std::array<const THuffTable*, 4>& Use, T* Out,
                const TPXProgressEvent& ProgressEvent, TObject* ProgressSender, size_t ScanSize) {
  const int32_t comps = L.Comps, columns = L.Columns;
  const int64_t rowSamples = int64_t(columns) * comps;
  int64_t mcusLeft = L.Interval;
  const TPlainRow<T> plainRow = PlainRowFor<T>(L.Predictor);
  bool firstLine = true;  // the row that starts the scan or follows a restart
  int32_t lastPerCent = -1;
  for (int32_t y = 0; y < L.Lines; ++y) {
    T* row = Out + int64_t(y) * rowSamples;
    const T* above = y > 0 ? row - rowSamples : nullptr;
    int32_t x = 0;
    // Rows without a restart inside, away from the first row of an interval: the plain loop.
    if (!firstLine && above && (L.Interval == 0 || mcusLeft >= columns)) {
      plainRow(Reader, Use, row, above, comps, rowSamples);
      // May reach 0 exactly; the next row then fails the test above and its restart is handled by
      // the general loop.
      if (L.Interval > 0) mcusLeft -= columns;
      x = columns;
    }
    for (; x < columns; ++x) {
      bool restartHere = false;
      // Checked before the pixel is decoded, so no marker is looked for after the last pixel of
      // the scan.
      if (L.Interval > 0 && mcusLeft == 0) {
        Reader.Restart();
        mcusLeft = L.Interval;
        restartHere = true;
        firstLine = true;
      }
      for (int32_t c = 0; c < comps; ++c) {
        const int64_t k = int64_t(x) * comps + c;
        int32_t prediction;
        // After a restart every component of the pixel starts from Initial, as at the very start
        // of the scan.
        if ((y == 0 && x == 0) || restartHere) {
          prediction = L.Initial;
        } else if (x == 0) {
          prediction = above[k];
        } else if (firstLine || y == 0) {
          // Until the row ends, only the left neighbour is used after a restart, because the row
          // above belongs to the previous interval.
          prediction = row[k - comps];
        } else {
          const int32_t ra = row[k - comps], rb = above[k], rc = above[k - comps];
          prediction = Predict(L.Predictor, ra, rb, rc);
        }
        row[k] = T(prediction + DecodeDifference(Reader, *Use[size_t(c)]));
      }
      if (L.Interval > 0) --mcusLeft;
    }
    firstLine = false;
    if (ProgressEvent && ScanSize > 0) {
      // Index can run past the end on truncated data, so it is capped to keep the value at 100 or
      // below.
      const auto per = static_cast<int32_t>(std::min(Reader.Index(), ScanSize) * 100 / ScanSize);
      if (per != lastPerCent) {
        lastPerCent = per;
        ProgressEvent(ProgressSender, per);
      }
    }
  }
}

}  // namespace

bool DecodeLosslessJpeg(TStream* Stream, uint16_t* Samples16, uint8_t* Samples8, int64_t BufferSamples,
                        const TPXProgressEvent& ProgressEvent, TObject* ProgressSender, int64_t Size) {
  if (!Stream || Size < 32 || (!Samples16 && !Samples8)) return false;
  // Refuses a Size beyond the stream's remaining bytes before memory is allocated for it.
  if (Size > Stream->Size() - Stream->Position()) return false;
  std::vector<uint8_t> data(static_cast<size_t>(Size));
  if (ReadFully(Stream, data.data(), Size) != Size) return false;

  std::vector<THuffTable> tables;
  int32_t precision = 0, lines = 0, columns = 0, comps = 0, predictor = 1, pointTransform = 0, interval = 0;
  bool lossless = false, scanSeen = false;
  size_t at = 2, scanStart = data.size();
  while (at < data.size()) {
    if (data[at] != 0xFF) return false;
    if (at + 1 >= data.size()) break;
    const uint8_t marker = data[at + 1];
    at += 2;
    if (marker == 0x00 || marker == 0x01 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD8 || marker == 0xD9) continue;
    if (at + 2 > data.size()) return false;
    // The length counts its own two bytes: 11 leaves a segment of 9, and 2 an empty one.
    const size_t length = (size_t(data[at]) << 8) | data[at + 1];
    if (length < 2 || at + length > data.size()) return false;
    const uint8_t* seg = data.data() + at + 2;
    const size_t segLen = length - 2;
    const size_t next = at + length;
    // C4 and CC are left out of the ranges because they introduce tables, not frames. Only C3
    // marks the lossless Huffman process decoded here.
    if ((marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF)) {
      if (segLen < 6) return false;
      precision = seg[0];
      lines = (seg[1] << 8) | seg[2];
      columns = (seg[3] << 8) | seg[4];
      comps = seg[5];
      if (marker == 0xC3) lossless = true;
    } else if (marker == 0xC4) {
      size_t p = 0;
      // One segment may carry several tables, each with a leading byte, 16 counts and then its
      // values.
      while (segLen - p >= 17) {
        THuffTable t;
        int32_t total = 0;
        for (int32_t i = 1; i <= 16; ++i) {
          t.Counts[size_t(i)] = seg[p + size_t(i)];
          total += seg[p + size_t(i)];
        }
        if (total > 17 || p + 17 + size_t(total) > segLen) return false;
        for (int32_t i = 0; i < total; ++i) {
          const uint8_t v = seg[p + 17 + size_t(i)];
          // Larger categories would break the shifts in Build and DecodeCategory's 255 marker.
          if (v > 16) return false;
          t.Values[size_t(i)] = v;
        }
        t.ValueCount = total;
        t.Build();
        if (tables.size() == 4) return false;
        tables.push_back(t);
        p += 17 + size_t(total);
      }
    } else if (marker == 0xDA) {
      if (scanSeen || segLen < 1) return false;
      scanSeen = true;
      const size_t ns = seg[0];
      if (segLen < 1 + 2 * ns + 3) return false;
      // The predictor follows the component count and two bytes per component: with one component
      // it is seg[3], and the point transform is the low half of seg[5].
      predictor = seg[1 + 2 * ns];
      pointTransform = seg[3 + 2 * ns] & 0x0F;
      scanStart = next;
      break;
    } else if (marker == 0xDD) {
      if (segLen < 2) return false;
      interval = (seg[0] << 8) | seg[1];
    }
    at = next;
  }
  // Other JPEG processes return true with the sample buffers untouched.
  if (!lossless) return true;
  if (tables.empty()) return false;
  if (precision < 2 || precision > 16 || comps < 1 || comps > 4 || lines <= 0 || columns <= 0) return false;
  const int64_t rowSamples = int64_t(columns) * comps;
  // Computed in 64 bits: 65535 x 65535 pixels of 4 components exceed the 32-bit range.
  const int64_t total = rowSamples * lines;
  if (total > BufferSamples) return false;
  if (predictor < 1 || predictor > 7) predictor = 1;
  // Keeps the shift that forms Initial from going negative.
  if (pointTransform >= precision) pointTransform = 0;

  // The scan's bytes without stuffing, in place at the front of the buffer; restart markers stay.
  size_t out = 0;
  // Writing in place works because out never overtakes i. FF 00 becomes a single FF, and an end
  // marker FF D9 stops the copy.
  for (size_t i = scanStart; i < data.size(); ++i) {
    const uint8_t b = data[i];
    if (b == 0xFF && i + 1 < data.size()) {
      if (data[i + 1] == 0x00) {
        data[out++] = 0xFF;
        ++i;
        continue;
      }
      if (data[i + 1] == 0xD9) break;
    }
    data[out++] = b;
  }
  data.resize(out);
  const std::vector<uint8_t>& scan = data;

  std::array<const THuffTable*, 4> use{};
  // These pointers stay valid because tables no longer grows.
  for (int32_t c = 0; c < comps; ++c) use[size_t(c)] = &tables[size_t(c) < tables.size() ? size_t(c) : 0];

  // Initial is half the sample range: 2048 for 12 bits without a point transform, 32768 for 16.
  const TScanLayout layout{lines, columns, comps, predictor, interval, 1 << (precision - pointTransform - 1)};
  TBitReader reader(scan);
  // The 8-bit buffer wins when both are given; sums then wrap modulo 256.
  if (Samples8) DecodeScan(reader, layout, use, Samples8, ProgressEvent, ProgressSender, scan.size());
  else DecodeScan(reader, layout, use, Samples16, ProgressEvent, ProgressSender, scan.size());
  return true;
}
