// HEIF files through libheif (HEVC by libde265 and x265): the top-level pictures as frames, the
// primary one first, with alpha as 32bppBGRA and without as 24bppBGR; the first thumbnail of a
// picture as its thumbnail; the EXIF block. The encoder writes one HEVC picture at
// "ImageQuality" (0..1), or a lossless one with "Lossless".
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/pxcodecs_impl.h"
#include "codecs/pxwic.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/LazyLibrary.h"

using namespace pxcodecs_detail;

// libheif is opened on the first HEIF file: without it no file is taken for HEIF, and no
// decoder or encoder is made.
#define PX_HEIF_FUNCTIONS(X) \
  X(heif_check_filetype) \
  X(heif_context_alloc) \
  X(heif_context_encode_image) \
  X(heif_context_free) \
  X(heif_context_get_encoder_for_format) \
  X(heif_context_get_image_handle) \
  X(heif_context_get_list_of_top_level_image_IDs) \
  X(heif_context_get_number_of_top_level_images) \
  X(heif_context_get_primary_image_ID) \
  X(heif_context_read_from_memory_without_copy) \
  X(heif_context_set_maximum_image_size_limit) \
  X(heif_context_write) \
  X(heif_decode_image) \
  X(heif_deinit) \
  X(heif_encoder_release) \
  X(heif_encoder_set_lossless) \
  X(heif_encoder_set_lossy_quality) \
  X(heif_encoder_set_parameter_string) \
  X(heif_encoding_options_alloc) \
  X(heif_encoding_options_free) \
  X(heif_image_add_plane) \
  X(heif_image_create) \
  X(heif_image_get_height) \
  X(heif_image_get_plane) \
  X(heif_image_get_plane_readonly) \
  X(heif_image_get_width) \
  X(heif_image_handle_get_height) \
  X(heif_image_handle_get_list_of_metadata_block_IDs) \
  X(heif_image_handle_get_list_of_thumbnail_IDs) \
  X(heif_image_handle_get_metadata) \
  X(heif_image_handle_get_metadata_size) \
  X(heif_image_handle_get_thumbnail) \
  X(heif_image_handle_get_width) \
  X(heif_image_handle_has_alpha_channel) \
  X(heif_image_handle_release) \
  X(heif_image_release) \
  X(heif_init)

// Turns a HEIF file held in memory into BGR or BGRA frames, and finished picture rows back into a
// HEIF file. The provider recognises a file by its first bytes, reads it whole, walks its boxes
// for oversized canvases and only then hands the bytes to a libheif context. Decoder and frames
// share that context and its bytes through one THeifData, so a frame can outlive its decoder. A
// frame's pixels are decoded when the frame is fetched, its thumbnail and EXIF block when they are
// asked for. Encoding happens in Commit, which replaces the output bytes only once the whole file
// has been written. InitHeif has to succeed before other libheif calls are made.
PX_LAZY_LIBRARY(HeifLibrary, PX_HEIF_FUNCTIONS, "libheif.so.1")

#define heif_check_filetype(...) PX_LAZY_CALL(HeifLibrary, heif_check_filetype __VA_OPT__(, ) __VA_ARGS__)
#define heif_context_alloc(...) PX_LAZY_CALL(HeifLibrary, heif_context_alloc __VA_OPT__(, ) __VA_ARGS__)
#define heif_context_encode_image(...) PX_LAZY_CALL(HeifLibrary, heif_context_encode_image __VA_OPT__(, ) __VA_ARGS__)
#define heif_context_free(...) PX_LAZY_CALL(HeifLibrary, heif_context_free __VA_OPT__(, ) __VA_ARGS__)
#define heif_context_get_encoder_for_format(...) PX_LAZY_CALL(HeifLibrary, heif_context_get_encoder_for_format __VA_OPT__(, ) __VA_ARGS__)
#define heif_context_get_image_handle(...) PX_LAZY_CALL(HeifLibrary, heif_context_get_image_handle __VA_OPT__(, ) __VA_ARGS__)
#define heif_context_get_list_of_top_level_image_IDs(...) PX_LAZY_CALL(HeifLibrary, heif_context_get_list_of_top_level_image_IDs __VA_OPT__(, ) __VA_ARGS__)
#define heif_context_get_number_of_top_level_images(...) PX_LAZY_CALL(HeifLibrary, heif_context_get_number_of_top_level_images __VA_OPT__(, ) __VA_ARGS__)
#define heif_context_get_primary_image_ID(...) PX_LAZY_CALL(HeifLibrary, heif_context_get_primary_image_ID __VA_OPT__(, ) __VA_ARGS__)
#define heif_context_read_from_memory_without_copy(...) PX_LAZY_CALL(HeifLibrary, heif_context_read_from_memory_without_copy __VA_OPT__(, ) __VA_ARGS__)
#define heif_context_set_maximum_image_size_limit(...) PX_LAZY_CALL(HeifLibrary, heif_context_set_maximum_image_size_limit __VA_OPT__(, ) __VA_ARGS__)
#define heif_context_write(...) PX_LAZY_CALL(HeifLibrary, heif_context_write __VA_OPT__(, ) __VA_ARGS__)
#define heif_decode_image(...) PX_LAZY_CALL(HeifLibrary, heif_decode_image __VA_OPT__(, ) __VA_ARGS__)
#define heif_deinit(...) PX_LAZY_CALL(HeifLibrary, heif_deinit __VA_OPT__(, ) __VA_ARGS__)
#define heif_encoder_release(...) PX_LAZY_CALL(HeifLibrary, heif_encoder_release __VA_OPT__(, ) __VA_ARGS__)
#define heif_encoder_set_lossless(...) PX_LAZY_CALL(HeifLibrary, heif_encoder_set_lossless __VA_OPT__(, ) __VA_ARGS__)
#define heif_encoder_set_lossy_quality(...) PX_LAZY_CALL(HeifLibrary, heif_encoder_set_lossy_quality __VA_OPT__(, ) __VA_ARGS__)
#define heif_encoder_set_parameter_string(...) PX_LAZY_CALL(HeifLibrary, heif_encoder_set_parameter_string __VA_OPT__(, ) __VA_ARGS__)
#define heif_encoding_options_alloc(...) PX_LAZY_CALL(HeifLibrary, heif_encoding_options_alloc __VA_OPT__(, ) __VA_ARGS__)
#define heif_encoding_options_free(...) PX_LAZY_CALL(HeifLibrary, heif_encoding_options_free __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_add_plane(...) PX_LAZY_CALL(HeifLibrary, heif_image_add_plane __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_create(...) PX_LAZY_CALL(HeifLibrary, heif_image_create __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_get_height(...) PX_LAZY_CALL(HeifLibrary, heif_image_get_height __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_get_plane(...) PX_LAZY_CALL(HeifLibrary, heif_image_get_plane __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_get_plane_readonly(...) PX_LAZY_CALL(HeifLibrary, heif_image_get_plane_readonly __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_get_width(...) PX_LAZY_CALL(HeifLibrary, heif_image_get_width __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_handle_get_height(...) PX_LAZY_CALL(HeifLibrary, heif_image_handle_get_height __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_handle_get_list_of_metadata_block_IDs(...) PX_LAZY_CALL(HeifLibrary, heif_image_handle_get_list_of_metadata_block_IDs __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_handle_get_list_of_thumbnail_IDs(...) PX_LAZY_CALL(HeifLibrary, heif_image_handle_get_list_of_thumbnail_IDs __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_handle_get_metadata(...) PX_LAZY_CALL(HeifLibrary, heif_image_handle_get_metadata __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_handle_get_metadata_size(...) PX_LAZY_CALL(HeifLibrary, heif_image_handle_get_metadata_size __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_handle_get_thumbnail(...) PX_LAZY_CALL(HeifLibrary, heif_image_handle_get_thumbnail __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_handle_get_width(...) PX_LAZY_CALL(HeifLibrary, heif_image_handle_get_width __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_handle_has_alpha_channel(...) PX_LAZY_CALL(HeifLibrary, heif_image_handle_has_alpha_channel __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_handle_release(...) PX_LAZY_CALL(HeifLibrary, heif_image_handle_release __VA_OPT__(, ) __VA_ARGS__)
#define heif_image_release(...) PX_LAZY_CALL(HeifLibrary, heif_image_release __VA_OPT__(, ) __VA_ARGS__)
#define heif_init(...) PX_LAZY_CALL(HeifLibrary, heif_init __VA_OPT__(, ) __VA_ARGS__)

namespace {

// Files larger than this are not read into memory.
constexpr int64_t kMaxHeifFile = int64_t{1} << 31;
// Larger pictures are refused: 134 megapixels, beyond any camera's.
constexpr int64_t kMaxHeifPixels = int64_t{1} << 27;
// Limits each side of a grid or overlay canvas and is also handed to libheif as its own size
// limit. Both limits apply to a canvas: 32768 by 4096 is exactly 2^27 pixels and passes, 32768 by
// 4097 is refused.
constexpr int kMaxHeifSide = 32768;

// libheif opened, and its plug-ins registered once for the process and released at its end;
// false without the library.
bool InitHeif() {
  struct TLibrary {
    TLibrary() { heif_init(nullptr); }
    ~TLibrary() { heif_deinit(); }
  };
  // Tested before the static below is reached, since its constructor already calls into the
  // library. A failed test leaves the static unbuilt, so a later call tests again.
  if (!HeifLibrary().Available()) return false;
  static TLibrary library;
  return true;
}

// --- Derived pictures' declared sizes -------------------------------------------------------
// libheif takes the canvas of a grid or overlay picture from the item's own data, not from the
// size the handle reports, and allocates it before decoding any tile: a file of a few hundred
// bytes can ask for gigabytes. The boxes are walked here to read those canvases first.

// A bounds-checked big-endian reader over a byte range.
struct TBoxReader {
  const uint8_t* P;
  // Pos never passes Size, so after a run of reads it also tells how long the header was;
  // ListBoxes and HeifCanvasesAreSound use it that way.
  uint64_t Size, Pos = 0;
  // Stays false after the first read that does not fit. Later reads then return 0 without moving,
  // so callers can read a run of fields and test Ok once at the end.
  bool Ok = true;
  // Reads Bytes bytes as one number, the highest byte first: 08 00 gives 2048. A width of 0 yields
  // 0 and moves nothing, which suits the location box's optional fields; of a width above 8 the
  // last 8 bytes remain.
  uint64_t Take(int Bytes) {
    if (!Ok || Pos + uint64_t(Bytes) > Size) {
      Ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < Bytes; ++i) v = v << 8 | P[Pos++];
    return v;
  }
};

// Begin and End are offsets into the whole file, not into the parent box, so a box can be passed
// back to ListBoxes or given to a reader directly.
struct TBox {
  uint32_t Type = 0;
  uint64_t Begin = 0, End = 0;  // the payload, behind the header
};

// Packs four characters in the order in which Take(4) reads them, so "meta" is 0x6D657461. The
// casts to uint8_t keep a negative char from spreading its sign over the other bytes.
constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// The boxes inside [Begin, End) of B; false when one does not fit.
bool ListBoxes(const std::vector<uint8_t>& B, uint64_t Begin, uint64_t End, std::vector<TBox>& Boxes) {
  uint64_t pos = Begin;
  // Fewer than 8 bytes left cannot hold a header and are ignored, not reported as an error.
  while (pos + 8 <= End) {
    TBoxReader r{B.data() + pos, End - pos};
    uint64_t size = r.Take(4);
    TBox box;
    box.Type = uint32_t(r.Take(4));
    // A 32-bit size of 1 announces a 64-bit size behind the type, and 0 means the box reaches to
    // End. The header is thus 8 or 16 bytes long, which r.Pos records.
    if (size == 1) size = r.Take(8);
    else if (size == 0) size = End - pos;
    // The size counts the header too. One smaller than the header would put End before Begin and,
    // at 0, keep the loop in place for good. Boxes found before the bad one stay in the list.
    if (!r.Ok || size < r.Pos || size > End - pos) return false;
    box.Begin = pos + r.Pos;
    box.End = pos + size;
    Boxes.push_back(box);
    pos += size;
  }
  return true;
}

// The first match wins. The pointer goes into the vector and is valid only while nothing is added
// to it.
const TBox* FindBox(const std::vector<TBox>& Boxes, uint32_t Type) {
  for (const TBox& b : Boxes)
    if (b.Type == Type) return &b;
  return nullptr;
}

// Whether the grids and overlays among Derived (item, whether an overlay) declare canvases within
// the limits, their data found through the location box (its extents read with the index fields
// the box declares when WithIndex): the first bytes of their extents, in the file or in the item
// data box.
bool DerivedCanvasesFit(const std::vector<uint8_t>& B, const TBox& Iloc, const TBox* Idat,
                        const std::vector<std::pair<uint32_t, bool>>& Derived, bool WithIndex) {
  TBoxReader r{B.data() + Iloc.Begin, Iloc.End - Iloc.Begin};
  const uint64_t version = r.Take(1);
  r.Take(3);
  const uint64_t sizes = r.Take(2);
  // Each width is a nibble holding a number of bytes: 0x4480 means offsets of 4, lengths of 4 and
  // bases of 8 bytes, with no index field.
  const int offsetSize = int(sizes >> 12), lengthSize = int(sizes >> 8 & 15), baseSize = int(sizes >> 4 & 15);
  const int indexSize = WithIndex && version >= 1 ? int(sizes & 15) : 0;
  // Versions 0 and 1 store the count and the item numbers in 16 bits, later ones in 32. A wrong
  // width here would shift every field that follows.
  const uint64_t count = r.Take(version < 2 ? 2 : 4);
  for (uint64_t i = 0; i < count && r.Ok; ++i) {
    const uint32_t id = uint32_t(r.Take(version < 2 ? 2 : 4));
    // Where the offsets count from: 0 is the file, 1 the item data box. Version 0 has no such
    // field and means the file.
    const uint64_t method = version >= 1 ? r.Take(2) & 15 : 0;
    r.Take(2);
    const uint64_t base = r.Take(baseSize);
    const uint64_t extents = r.Take(2);
    // The start of one item's data, joined over its extents because a header may be split between
    // them. It is capped at 24 bytes; the longest header, an overlay with 32-bit sizes, takes 1 +
    // 1 + 8 + 4 + 4 = 18.
    std::vector<uint8_t> data;
    for (uint64_t k = 0; k < extents && r.Ok; ++k) {
      r.Take(indexSize);
      const uint64_t offset = r.Take(offsetSize);
      uint64_t length = r.Take(lengthSize);
      uint64_t from = 0, limit = B.size();
      if (method == 1 && Idat) {
        from = Idat->Begin;
        limit = Idat->End;
      } else if (method != 0) {
        // The extent's fields have been read by now, so skipping it keeps the reader in step with
        // the next one. An item data reference without such a box ends here too.
        continue;
      }
      // Written as subtractions because base and offset come from the file and their sum could
      // wrap around. The second test relies on the first having shown that base is below limit -
      // from.
      if (base >= limit - from || offset >= limit - from - base) continue;
      from += base + offset;
      // A length of 0 stands for everything up to the limit, and a longer one than fits is cut to
      // it.
      if (length == 0 || length > limit - from) length = limit - from;
      // Becomes 0 once 24 bytes are gathered; the loop still runs on to consume the remaining
      // extents' fields.
      const uint64_t take = std::min<uint64_t>(length, 24 - std::min<size_t>(data.size(), 24));
      data.insert(data.end(), B.begin() + std::ptrdiff_t(from), B.begin() + std::ptrdiff_t(from + take));
    }
    // A location box that ends in the middle of an entry stops this reading without a refusal. An
    // oversized canvas in an earlier entry has already returned false.
    if (!r.Ok) return true;
    const auto it = std::find_if(Derived.begin(), Derived.end(), [&](const auto& d) { return d.first == id; });
    if (it == Derived.end()) continue;
    // grid: version, flags, rows - 1, columns - 1, width, height; overlay: version, flags, four
    // fill values of 16 bits, width, height. Bit 0 of the flags makes the sizes 32 bits.
    TBoxReader d{data.data(), data.size()};
    // A grid starting 00 00 01 01 08 00 06 00 has 16-bit sizes and 2 by 2 tiles, and its canvas is
    // 2048 by 1536.
    d.Take(1);
    const int field = (d.Take(1) & 1) ? 4 : 2;
    d.Take(it->second ? 8 : 2);
    const uint64_t w = d.Take(field), h = d.Take(field);
    // The sides are tested first, so the product is formed only from values up to 32768 and cannot
    // overflow. Data too short for its header leaves Ok false and is not judged here.
    if (d.Ok && (w > uint64_t(kMaxHeifSide) || h > uint64_t(kMaxHeifSide) || w * h > uint64_t(kMaxHeifPixels)))
      return false;
  }
  return true;
}

// Whether every grid and overlay picture of the file declares a canvas within the limits. A
// file whose boxes do not parse is left to libheif, which refuses it itself.
bool HeifCanvasesAreSound(const std::vector<uint8_t>& B) {
  std::vector<TBox> top, meta;
  // The result is ignored on purpose: a bad box near the end of the file must not hide a "meta"
  // box found before it.
  ListBoxes(B, 0, B.size(), top);
  const TBox* m = FindBox(top, FourCC("meta"));
  // The payload of "meta" opens with 4 bytes of version and flags, and its child boxes follow
  // them.
  if (!m || m->End - m->Begin < 4 || !ListBoxes(B, m->Begin + 4, m->End, meta)) return true;
  const TBox* iinf = FindBox(meta, FourCC("iinf"));
  const TBox* iloc = FindBox(meta, FourCC("iloc"));
  const TBox* idat = FindBox(meta, FourCC("idat"));
  if (!iinf || !iloc) return true;

  // The items that are grids or overlays.
  std::vector<std::pair<uint32_t, bool>> derived;  // item, whether an overlay
  {
    TBoxReader r{B.data() + iinf->Begin, iinf->End - iinf->Begin};
    const uint64_t version = r.Take(1);
    r.Take(3);
    // The entry count is skipped, not used: the entries are found by walking the boxes up to the
    // end of "iinf", so a false count changes nothing. r.Pos is then 6 or 8, where the first entry
    // starts.
    r.Take(version == 0 ? 2 : 4);
    std::vector<TBox> entries;
    if (!r.Ok) return true;
    ListBoxes(B, iinf->Begin + r.Pos, iinf->End, entries);
    for (const TBox& e : entries) {
      if (e.Type != FourCC("infe")) continue;
      TBoxReader f{B.data() + e.Begin, e.End - e.Begin};
      const uint64_t v = f.Take(1);
      f.Take(3);
      // Entries before version 2 carry no four-character item type. Version 2 has a 16-bit item
      // number, later ones a 32-bit number.
      if (v < 2) continue;
      const uint32_t id = uint32_t(f.Take(v == 2 ? 2 : 4));
      // Steps over the 2-byte protection index between the item number and the type.
      f.Take(2);
      const uint32_t type = uint32_t(f.Take(4));
      if (f.Ok && (type == FourCC("grid") || type == FourCC("iovl"))) derived.emplace_back(id, type == FourCC("iovl"));
    }
  }
  // A file without grids or overlays needs no look at its location box.
  if (derived.empty()) return true;

  // The location box's index fields: libheif skips them where the box's version is 1, so the box
  // is read both without and with them, and both readings must fit.
  return DerivedCanvasesFit(B, *iloc, idat, derived, false) && DerivedCanvasesFit(B, *iloc, idat, derived, true);
}

// The deleters are types with a call inside because the libheif names are function-like macros: a
// bare heif_context_free given as a deleter would not expand, and would refer to the library
// directly instead of through PX_LAZY_CALL.
struct TContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct THandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct TImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct TEncoderDeleter {
  void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
using THeifHandle = std::unique_ptr<heif_image_handle, THandleDeleter>;
using THeifImage = std::unique_ptr<heif_image, TImageDeleter>;

// Member order matters: the context is read without a copy and points into Bytes, so it has to be
// destroyed first, as the later member is. Bytes must not be changed or resized once the context
// has read it.
struct THeifData {
  std::vector<uint8_t> Bytes;
  std::unique_ptr<heif_context, TContextDeleter> Context;
  std::vector<heif_item_id> Ids;  // top-level pictures, the primary first
};

// The picture of a handle as 24bppBGR or 32bppBGRA.
std::shared_ptr<TPXWICMemorySource> DecodeHandle(heif_image_handle* Handle) {
  // The size a file claims (a grid of tiles above all) is checked before libheif allocates it.
  const int64_t cw = heif_image_handle_get_width(Handle), ch = heif_image_handle_get_height(Handle);
  // The product is formed in 64 bits, where two int sides cannot overflow. The decoded picture may
  // still differ in size from the handle's claim, so the copy below uses the picture's own width
  // and height.
  if (cw <= 0 || ch <= 0 || cw * ch > kMaxHeifPixels) return nullptr;
  const bool alpha = heif_image_handle_has_alpha_channel(Handle) != 0;
  heif_image* raw = nullptr;
  const heif_error e = heif_decode_image(Handle, &raw, heif_colorspace_RGB,
                                         alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
  // Takes ownership before the error is looked at, so a picture is released on every return path;
  // a null one is left alone.
  const THeifImage img(raw);
  if (e.code != heif_error_Ok || !img) return nullptr;
  const int w = heif_image_get_width(img.get(), heif_channel_interleaved);
  const int h = heif_image_get_height(img.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
  const int n = alpha ? 4 : 3;
  // The stride may be larger than the pixels need, as with 16 bytes for 5 RGB pixels of 3 bytes,
  // but a smaller one would make the copy run into the next row.
  if (!plane || w <= 0 || h <= 0 || stride < w * n) return nullptr;
  auto pic = std::make_shared<TPXWICMemorySource>(uint32_t(w), uint32_t(h), alpha ? wpf32bppBGRA : wpf24bppBGR);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = plane + size_t(y) * size_t(stride);
    uint8_t* d = pic->Row(uint32_t(y));
    // libheif delivers red first and the frame formats want blue first, so bytes 0 and 2 change
    // places; alpha stays in byte 3.
    for (int x = 0; x < w; ++x, s += n, d += n) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      if (alpha) d[3] = s[3];
    }
  }
  return pic;
}

// Holds pixels that are already decoded, and keeps the libheif handle only for the thumbnail and
// the EXIF block.
class THeifFrame : public TPXWICMemoryFrame {
 public:
  THeifFrame(std::shared_ptr<THeifData> Data, THeifHandle Handle, std::shared_ptr<TPXWICMemorySource> Picture)
      : TPXWICMemoryFrame(std::move(Picture)), FData(std::move(Data)), FHandle(std::move(Handle)) {}
  TPXWICResult GetThumbnail(std::unique_ptr<IPXWICBitmapSource>& Thumbnail) override {
    heif_item_id id = 0;
    // Asks for one number only, so further thumbnails are ignored. Each failure on the way reports
    // "no thumbnail" and leaves the caller's pointer as it was.
    if (heif_image_handle_get_list_of_thumbnail_IDs(FHandle.get(), &id, 1) < 1) return wicCodecNoThumbnail;
    heif_image_handle* raw = nullptr;
    if (heif_image_handle_get_thumbnail(FHandle.get(), id, &raw).code != heif_error_Ok) return wicCodecNoThumbnail;
    const THeifHandle thumb(raw);
    // The thumbnail goes through the same size check and conversion as a full picture. The result
    // owns its pixels, so the thumbnail's handle can be released on return.
    std::shared_ptr<TPXWICMemorySource> pic = DecodeHandle(thumb.get());
    if (!pic) return wicCodecNoThumbnail;
    Thumbnail = std::make_unique<TPXWICMemoryFrame>(std::move(pic));
    return wicOK;
  }
  TPXWICResult GetExifTiff(std::vector<uint8_t>& Tiff) override {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(FHandle.get(), "Exif", &id, 1) < 1) return wicFalse;
    const size_t size = heif_image_handle_get_metadata_size(FHandle.get(), id);
    // The lower bound makes the four offset bytes below readable; the upper one, 64 MiB, limits
    // the allocation that a file can ask for.
    if (size < 4 || size > (size_t(64) << 20)) return wicFalse;
    std::vector<uint8_t> block(size);
    if (heif_image_handle_get_metadata(FHandle.get(), id, block.data()).code != heif_error_Ok) return wicFalse;
    // The block starts with the offset of the TIFF header behind the 4 bytes that hold it.
    const uint64_t skip = 4 + (uint64_t(block[0]) << 24 | uint32_t(block[1]) << 16 | uint32_t(block[2]) << 8 | block[3]);
    // An offset of 0 starts the TIFF data at byte 4, one of 6 at byte 10. The sum is held in 64
    // bits, so even the largest offset cannot wrap to a small one, and a successful result is
    // never empty.
    if (skip >= size) return wicFalse;
    Tiff.assign(block.begin() + std::ptrdiff_t(skip), block.end());
    return wicOK;
  }

 private:
  std::shared_ptr<THeifData> FData;  // keeps the context of the handle alive
  // Declared after FData and so destroyed before it: the handle is released while its context
  // still exists.
  THeifHandle FHandle;
};

class THeifDecoder : public IPXWICBitmapDecoder {
 public:
  explicit THeifDecoder(std::shared_ptr<THeifData> Data) : FData(std::move(Data)) {}
  TPXWICResult GetFrameCount(uint32_t& Count) override {
    Count = uint32_t(FData->Ids.size());
    return wicOK;
  }
  // Each call fetches a new handle and decodes the picture again; nothing is cached. Index 0 is
  // the primary picture if libheif listed it.
  TPXWICResult GetFrame(uint32_t Index, std::unique_ptr<IPXWICBitmapFrameDecode>& Frame) override {
    if (Index >= FData->Ids.size()) return wicInvalidArg;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_image_handle(FData->Context.get(), FData->Ids[Index], &raw).code != heif_error_Ok)
      return wicBadImage;
    THeifHandle handle(raw);
    std::shared_ptr<TPXWICMemorySource> pic = DecodeHandle(handle.get());
    if (!pic) return wicBadImage;
    // The handle moves into the frame only after decoding has used it. The frame also gets its own
    // share of FData.
    Frame = std::make_unique<THeifFrame>(FData, std::move(handle), std::move(pic));
    return wicOK;
  }

 private:
  std::shared_ptr<THeifData> FData;
};

// Receives the finished file from heif_context_write. It appends, so output handed over in several
// pieces joins up in order.
heif_error WriteToVector(heif_context*, const void* Data, size_t Size, void* Target) {
  auto* out = static_cast<std::vector<uint8_t>*>(Target);
  const auto* p = static_cast<const uint8_t*>(Data);
  out->insert(out->end(), p, p + Size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

class THeifFrameEncode : public TPXWICColourFrameEncode {
 public:
  explicit THeifFrameEncode(std::vector<uint8_t>& Out) : TPXWICColourFrameEncode(Out, 32768) {}
  // Copies the collected rows into a libheif picture, encodes that in a new context and writes the
  // file to a local vector. FOut is assigned last, so a failure at any step leaves it untouched.
  TPXWICResult Commit() override {
    if (!Complete()) return wicFail;
    heif_image* rawImage = nullptr;
    if (heif_image_create(int(FWidth), int(FHeight), heif_colorspace_RGB,
                          FAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage)
            .code != heif_error_Ok)
      return wicOutOfMemory;
    const THeifImage image(rawImage);
    // The 8 is the number of bits per sample, not per pixel.
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, int(FWidth), int(FHeight), 8).code != heif_error_Ok)
      return wicOutOfMemory;
    int planeStride = 0;
    // libheif chooses the row length of its plane, so the destination is stepped by planeStride
    // and not by width times n.
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &planeStride);
    if (!plane) return wicOutOfMemory;
    const int n = FAlpha ? 4 : 3;
    for (uint32_t y = 0; y < FHeight; ++y) {
      const uint8_t* s = Row(y);
      uint8_t* d = plane + size_t(y) * size_t(planeStride);
      for (uint32_t x = 0; x < FWidth; ++x, s += n, d += n) {
        // The reverse of the exchange in DecodeHandle: blue-first rows become the red-first order
        // libheif was promised.
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        if (FAlpha) d[3] = s[3];
      }
    }
    const std::unique_ptr<heif_context, TContextDeleter> ctx(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    if (!ctx || heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
      return wicFail;
    // Declared after the context, so the encoder is released before it.
    const std::unique_ptr<heif_encoder, TEncoderDeleter> encoder(rawEncoder);
    // A negative quality means none was set and gives 90. Otherwise 0..1 becomes 0..100, rounded
    // to the nearest: 0.876 gives 88.
    heif_encoder_set_lossy_quality(encoder.get(), FQuality < 0 ? 90 : int(FQuality * 100 + 0.5));
    heif_encoder_set_lossless(encoder.get(), FLossless ? 1 : 0);
    // Lossless needs full-resolution chroma.
    if (FLossless) heif_encoder_set_parameter_string(encoder.get(), "chroma", "444");
    heif_encoding_options* options = heif_encoding_options_alloc();
    const heif_error e = heif_context_encode_image(ctx.get(), image.get(), encoder.get(), options, nullptr);
    // Freed before the result is tested, so the failing path does not leak the options.
    heif_encoding_options_free(options);
    if (e.code != heif_error_Ok) return wicFail;
    // The 1 is the version of the writer structure, which tells libheif which of its fields exist.
    heif_writer writer{1, WriteToVector};
    std::vector<uint8_t> bytes;
    if (heif_context_write(ctx.get(), &writer, &bytes).code != heif_error_Ok || bytes.empty()) return wicFail;
    FOut = std::move(bytes);
    return wicOK;
  }
};

// The file-type box's brands libheif decodes with HEVC.
bool IsHeifStart(TStream* Stream) {
  uint8_t h[32];
  const int64_t avail = Stream->Size() - Stream->Position();
  const int n = int(std::min<int64_t>(avail, sizeof h));
  // 12 bytes are the least that holds the box size, "ftyp" and the main brand. The test also
  // catches a stream already at its end.
  if (n < 12 || ReadFully(Stream, h, n) != n) return false;
  // The plain comparison comes first, so a file of another kind does not cause the library to be
  // opened.
  if (std::memcmp(h + 4, "ftyp", 4) != 0 || !InitHeif()) return false;
  // Only a definite yes counts; a file libheif knows but does not support, or is unsure of, is
  // left to others.
  return heif_check_filetype(h, n) == heif_filetype_yes_supported;
}

class THeifProvider : public TPXWICProvider {
 public:
  THeifProvider() = default;
  // The version is that of the header this was built with, not one asked of the library opened at
  // run time.
  TPXWICCodecDescription DecoderInfo() const override {
    return {"HEIF Decoder", "{E9A4A80A-44FE-4DE4-8971-7150B10A5199}", ".heic,.heif,.heics,.avcs,.heifs",
            LIBHEIF_VERSION, "libheif"};
  }
  TPXWICCodecDescription EncoderInfo() const override {
    TPXWICCodecDescription d = DecoderInfo();
    d.FriendlyName = "HEIF Encoder";
    d.Clsid = "{0DBECEC1-9EB3-4860-9C6F-DDBE86634575}";
    return d;
  }
  bool Probe(TStream* Stream) override { return IsHeifStart(Stream); }
  TPXWICResult CreateDecoder(TStream* Stream, std::unique_ptr<IPXWICBitmapDecoder>& Decoder) override {
    if (!InitHeif()) return wicNotImpl;
    auto data = std::make_shared<THeifData>();
    // The canvases are checked before a context exists, as libheif would allocate them while
    // decoding.
    if (!ReadWholeWICInput(Stream, IsHeifStart, kMaxHeifFile, data->Bytes) || !HeifCanvasesAreSound(data->Bytes))
      return wicBadImage;
    data->Context.reset(heif_context_alloc());
    // Set before the file is read, so the limit already holds while libheif parses it.
    if (data->Context) heif_context_set_maximum_image_size_limit(data->Context.get(), kMaxHeifSide);
    if (!data->Context ||
        heif_context_read_from_memory_without_copy(data->Context.get(), data->Bytes.data(), data->Bytes.size(), nullptr)
                .code != heif_error_Ok)
      return wicBadImage;
    const int count = heif_context_get_number_of_top_level_images(data->Context.get());
    if (count <= 0) return wicBadImage;
    data->Ids.resize(size_t(count));
    // The list is first sized for the library to write into, then cut to the number it really
    // wrote, so no zero entries are left to be taken for pictures.
    data->Ids.resize(size_t(std::max(0, heif_context_get_list_of_top_level_image_IDs(data->Context.get(), data->Ids.data(), count))));
    heif_item_id primary = 0;
    if (heif_context_get_primary_image_ID(data->Context.get(), &primary).code == heif_error_Ok) {
      const auto it = std::find(data->Ids.begin(), data->Ids.end(), primary);
      // Moves the primary to the front and keeps the order of the rest: 3, 5, 7 with primary 7
      // becomes 7, 3, 5. If it is not in the list, the order stays as it is.
      if (it != data->Ids.end()) std::rotate(data->Ids.begin(), it, it + 1);
    }
    // Tested again because the list may have come back shorter than the count; a decoder therefore
    // has at least one frame.
    if (data->Ids.empty()) return wicBadImage;
    Decoder = std::make_unique<THeifDecoder>(std::move(data));
    return wicOK;
  }
  TPXWICContainer EncoderContainer() const override { return TPXWICContainer::wcHeif; }
  TPXWICResult CreateEncoder(TStream* Stream, std::unique_ptr<IPXWICBitmapEncoder>& Encoder) override {
    // Checked here because Commit calls libheif without a test of its own.
    if (!InitHeif()) return wicNotImpl;
    Encoder = NewSingleFrameEncoder<THeifFrameEncode>(Stream);
    return wicOK;
  }
};

}  // namespace

std::shared_ptr<TPXWICProvider> CreateHeifProvider() { return std::make_shared<THeifProvider>(); }
