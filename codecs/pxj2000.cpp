/*
 * Moves JPEG 2000 pictures between a TStream and a TPXBitmap, with OpenJPEG doing the coding
 * through callbacks on that stream. Decoding checks the signature and header, fills Params, and
 * only then decodes the samples and converts them row by row; encoding fills an OpenJPEG image
 * from the bitmap first and writes to the stream last. Both bodies run inside RunGuarded and
 * report failure through its abort flag. The YCbCr tables are the shared state: they are built
 * under gTablesLock before a body runs and live until the release step. Registration ties the
 * reader, writer and signature checks to the two file types.
 */
#include "codecs/pxj2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "codecs/pxcodecs_impl.h"
#include "core/hypxutils.h"
#include "core/hypxutils_startup.h"
#include "core/hypxutils_streams.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "platform/rtl/LazyLibrary.h"
#include "platform/rtl/System.h"

using namespace pxcodecs_detail;

// OpenJPEG is opened on the first JPEG 2000 picture read or written: without it both set the
// abort flag, as a damaged file does.
#define PX_OPJ_FUNCTIONS(X) \
  X(opj_create_compress) \
  X(opj_create_decompress) \
  X(opj_decode) \
  X(opj_destroy_codec) \
  X(opj_encode) \
  X(opj_end_compress) \
  X(opj_end_decompress) \
  X(opj_image_create) \
  X(opj_image_destroy) \
  X(opj_read_header) \
  X(opj_set_default_decoder_parameters) \
  X(opj_set_default_encoder_parameters) \
  X(opj_set_error_handler) \
  X(opj_set_info_handler) \
  X(opj_set_warning_handler) \
  X(opj_setup_decoder) \
  X(opj_setup_encoder) \
  X(opj_start_compress) \
  X(opj_stream_create) \
  X(opj_stream_destroy) \
  X(opj_stream_set_read_function) \
  X(opj_stream_set_seek_function) \
  X(opj_stream_set_skip_function) \
  X(opj_stream_set_user_data) \
  X(opj_stream_set_user_data_length) \
  X(opj_stream_set_write_function)

// A function used here needs an entry in the list above and a macro below. Without the macro the
// call would name the library's own symbol and the program would have to be linked against
// OpenJPEG.
PX_LAZY_LIBRARY(OpenJpegLibrary, PX_OPJ_FUNCTIONS, "libopenjp2.so.7")

#define opj_create_compress(...) PX_LAZY_CALL(OpenJpegLibrary, opj_create_compress __VA_OPT__(, ) __VA_ARGS__)
#define opj_create_decompress(...) PX_LAZY_CALL(OpenJpegLibrary, opj_create_decompress __VA_OPT__(, ) __VA_ARGS__)
#define opj_decode(...) PX_LAZY_CALL(OpenJpegLibrary, opj_decode __VA_OPT__(, ) __VA_ARGS__)
#define opj_destroy_codec(...) PX_LAZY_CALL(OpenJpegLibrary, opj_destroy_codec __VA_OPT__(, ) __VA_ARGS__)
#define opj_encode(...) PX_LAZY_CALL(OpenJpegLibrary, opj_encode __VA_OPT__(, ) __VA_ARGS__)
#define opj_end_compress(...) PX_LAZY_CALL(OpenJpegLibrary, opj_end_compress __VA_OPT__(, ) __VA_ARGS__)
#define opj_end_decompress(...) PX_LAZY_CALL(OpenJpegLibrary, opj_end_decompress __VA_OPT__(, ) __VA_ARGS__)
#define opj_image_create(...) PX_LAZY_CALL(OpenJpegLibrary, opj_image_create __VA_OPT__(, ) __VA_ARGS__)
#define opj_image_destroy(...) PX_LAZY_CALL(OpenJpegLibrary, opj_image_destroy __VA_OPT__(, ) __VA_ARGS__)
#define opj_read_header(...) PX_LAZY_CALL(OpenJpegLibrary, opj_read_header __VA_OPT__(, ) __VA_ARGS__)
#define opj_set_default_decoder_parameters(...) PX_LAZY_CALL(OpenJpegLibrary, opj_set_default_decoder_parameters __VA_OPT__(, ) __VA_ARGS__)
#define opj_set_default_encoder_parameters(...) PX_LAZY_CALL(OpenJpegLibrary, opj_set_default_encoder_parameters __VA_OPT__(, ) __VA_ARGS__)
#define opj_set_error_handler(...) PX_LAZY_CALL(OpenJpegLibrary, opj_set_error_handler __VA_OPT__(, ) __VA_ARGS__)
#define opj_set_info_handler(...) PX_LAZY_CALL(OpenJpegLibrary, opj_set_info_handler __VA_OPT__(, ) __VA_ARGS__)
#define opj_set_warning_handler(...) PX_LAZY_CALL(OpenJpegLibrary, opj_set_warning_handler __VA_OPT__(, ) __VA_ARGS__)
#define opj_setup_decoder(...) PX_LAZY_CALL(OpenJpegLibrary, opj_setup_decoder __VA_OPT__(, ) __VA_ARGS__)
#define opj_setup_encoder(...) PX_LAZY_CALL(OpenJpegLibrary, opj_setup_encoder __VA_OPT__(, ) __VA_ARGS__)
#define opj_start_compress(...) PX_LAZY_CALL(OpenJpegLibrary, opj_start_compress __VA_OPT__(, ) __VA_ARGS__)
#define opj_stream_create(...) PX_LAZY_CALL(OpenJpegLibrary, opj_stream_create __VA_OPT__(, ) __VA_ARGS__)
#define opj_stream_destroy(...) PX_LAZY_CALL(OpenJpegLibrary, opj_stream_destroy __VA_OPT__(, ) __VA_ARGS__)
#define opj_stream_set_read_function(...) PX_LAZY_CALL(OpenJpegLibrary, opj_stream_set_read_function __VA_OPT__(, ) __VA_ARGS__)
#define opj_stream_set_seek_function(...) PX_LAZY_CALL(OpenJpegLibrary, opj_stream_set_seek_function __VA_OPT__(, ) __VA_ARGS__)
#define opj_stream_set_skip_function(...) PX_LAZY_CALL(OpenJpegLibrary, opj_stream_set_skip_function __VA_OPT__(, ) __VA_ARGS__)
#define opj_stream_set_user_data(...) PX_LAZY_CALL(OpenJpegLibrary, opj_stream_set_user_data __VA_OPT__(, ) __VA_ARGS__)
#define opj_stream_set_user_data_length(...) PX_LAZY_CALL(OpenJpegLibrary, opj_stream_set_user_data_length __VA_OPT__(, ) __VA_ARGS__)
#define opj_stream_set_write_function(...) PX_LAZY_CALL(OpenJpegLibrary, opj_stream_set_write_function __VA_OPT__(, ) __VA_ARGS__)

namespace {

// Pictures whose components hold more samples than this are refused before decoding: the
// decoder keeps every sample as a 32-bit integer.
constexpr uint64_t kMaxSamples = uint64_t{1} << 27;

// What each chroma byte adds to the luma, indexed 0 to 255 with 128 as neutral. The two green
// tables hold negated values, so the pixel loop only adds. For example CrR[255] is 1.402 * 127,
// rounded to 178.
struct TYCbCrTables {
  std::array<int32_t, 256> CrR, CbB, CrG, CbG;
};

// Guards gTables while it is built, fetched or dropped.
std::mutex gTablesLock;
std::unique_ptr<TYCbCrTables> gTables;

// InitJpeg2000Codec takes and frees the lock itself, so it has to run before the lock is taken
// here: a std::mutex cannot be locked twice by one thread. The pointer is good until
// ReleaseJpeg2000Codec.
const TYCbCrTables* Tables() {
  InitJpeg2000Codec();
  std::lock_guard<std::mutex> lock(gTablesLock);
  return gTables.get();
}

// The bytes are widened to unsigned before the shift, so a first byte of 0x80 or more does not run
// into the sign bit of an int.
uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Reads Count bytes at the position and restores it; false when fewer arrive.
bool PeekBytes(TStream* Stream, uint8_t* Buffer, int32_t Count) {
  if (!Stream) return false;
  const int64_t at = Stream->Position();
  const bool ok = ReadFully(Stream, Buffer, Count) == Count;
  // Goes back after a short read too, so the two signature checks can follow each other and the
  // decoder still starts at the first byte.
  Stream->Seek(at, soBeginning);
  return ok;
}

// OpenJPEG's stream callbacks over a TStream, positions counted from where the codec started.
struct TStreamBinding {
  // Borrowed; the caller keeps the stream alive for the whole run.
  TStream* Stream;
  // The picture may begin inside a larger stream. With Origin 100, the codec's offset 12 is stream
  // position 112.
  int64_t Origin;
};

// A short read returns the bytes that came. Zero bytes must become -1, which is OpenJPEG's sign
// for the end of the stream.
OPJ_SIZE_T ReadProc(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* b = static_cast<TStreamBinding*>(User);
  const int64_t got = ReadFully(b->Stream, Buffer, static_cast<int64_t>(Count));
  return got <= 0 ? static_cast<OPJ_SIZE_T>(-1) : static_cast<OPJ_SIZE_T>(got);
}

OPJ_SIZE_T WriteProc(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* b = static_cast<TStreamBinding*>(User);
  // A C++ exception must not travel through the C library's frames, so a failed write is turned
  // into the -1 that makes the encoder stop.
  try {
    b->Stream->WriteBuffer(Buffer, static_cast<int64_t>(Count));
  } catch (const std::exception&) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
  return Count;
}

// Moves relative to the current position, whereas SeekProc takes an offset counted from Origin.
OPJ_OFF_T SkipProc(OPJ_OFF_T Count, void* User) {
  auto* b = static_cast<TStreamBinding*>(User);
  const int64_t at = b->Stream->Position();
  int64_t to = at + Count;
  if (to < b->Origin) to = b->Origin;
  const int64_t now = b->Stream->Seek(to, soBeginning);
  return now == to ? Count : -1;
}

// Succeeds only if the stream lands exactly on the wanted position.
OPJ_BOOL SeekProc(OPJ_OFF_T Offset, void* User) {
  auto* b = static_cast<TStreamBinding*>(User);
  if (Offset < 0) return OPJ_FALSE;
  return b->Stream->Seek(b->Origin + Offset, soBeginning) == b->Origin + Offset ? OPJ_TRUE : OPJ_FALSE;
}

// Drops the library's messages; the bodies learn of failures from return values alone.
void QuietProc(const char*, void*) {}

// The deleters are structs that make the call, because a function-like macro expands only before a
// parenthesis: passing the address of opj_destroy_codec would bypass the lazy library.
struct TCodecDeleter {
  void operator()(opj_codec_t* C) const { opj_destroy_codec(C); }
};
struct TStreamDeleter {
  void operator()(opj_stream_t* S) const { opj_stream_destroy(S); }
};
struct TImageDeleter {
  void operator()(opj_image_t* I) const { opj_image_destroy(I); }
};
using TCodecPtr = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TOpjStreamPtr = std::unique_ptr<opj_stream_t, TStreamDeleter>;
using TImagePtr = std::unique_ptr<opj_image_t, TImageDeleter>;

// Called before setup, so messages from the header read or the encoder setup are dropped as well.
void Quiet(opj_codec_t* Codec) {
  opj_set_info_handler(Codec, QuietProc, nullptr);
  opj_set_warning_handler(Codec, QuietProc, nullptr);
  opj_set_error_handler(Codec, QuietProc, nullptr);
}

// The stream keeps the Binding pointer and is given no function to free it, so the binding must
// outlive the stream. Both bodies declare the binding first, which destroys it last.
opj_stream_t* CreateStream(TStreamBinding* Binding, bool Input, int64_t Length) {
  opj_stream_t* s = opj_stream_create(1 << 16, Input ? OPJ_TRUE : OPJ_FALSE);
  if (!s) return nullptr;
  opj_stream_set_user_data(s, Binding, nullptr);
  if (Input) {
    // The decoder uses this length to know how many bytes are left. A negative value would turn
    // into a huge unsigned one, hence the floor of 0.
    opj_stream_set_user_data_length(s, static_cast<OPJ_UINT64>(std::max<int64_t>(Length, 0)));
    opj_stream_set_read_function(s, ReadProc);
  } else {
    opj_stream_set_write_function(s, WriteProc);
  }
  opj_stream_set_skip_function(s, SkipProc);
  opj_stream_set_seek_function(s, SeekProc);
  return s;
}

// Fires the event only when the rounded percentage changes. With 300 rows, row 1 still rounds to 0
// and stays silent, and row 2 reports 1. Last starts at -1 so that 0 is reported too.
void ReportRow(TPXProgressRecord& Progress, int32_t Row, int32_t Height, int32_t& Last) {
  if (!Progress.Event || Height <= 0) return;
  const auto per = static_cast<int32_t>(Round(Row * 100.0L / Height));
  if (per != Last) {
    Last = per;
    Progress.Event(Progress.Sender, per);
  }
}

// A sample of precision Prec reduced to its top 8 or 16 bits (a left shift below that).
inline uint32_t Top8(int32_t V, int32_t Prec) {
  // The left shift drops whatever lies above the precision, including a sign extension. At 12 bits
  // 0xABC gives 0xAB; at 4 bits 0xF gives 0xF0, so the low bits are filled with zeros. Prec must
  // not exceed 32, which DecodeBody ensures.
  return Prec >= 8 ? (static_cast<uint32_t>(V) << (32 - Prec)) >> 24 : (static_cast<uint32_t>(V) << (8 - Prec)) & 0xFF;
}
// Same scheme for 16 bits: a 12-bit 0xABC becomes 0xABC0.
inline uint32_t Top16(int32_t V, int32_t Prec) {
  return Prec >= 16 ? (static_cast<uint32_t>(V) << (32 - Prec)) >> 16
                    : (static_cast<uint32_t>(V) << (16 - Prec)) & 0xFFFF;
}

// Grey reads component 0 alone; the other two read components 0 to 2 and so need at least three.
enum class TFamily { Grey, RGB, YCbCr };

// Per-pixel index maps of one component onto the picture's grid.
struct TComponentMap {
  // Points into the OpenJPEG image, which must outlive the map.
  const opj_image_comp_t* Comp = nullptr;
  // Filled only when Direct is false; they give the component's column or row for each picture
  // column or row.
  std::vector<int32_t> Cols, Rows;
  bool Direct = true;
};

// Must run after decoding and after the check for empty components: a width of 0 would give
// std::clamp an upper bound below its lower one.
TComponentMap MapComponent(const opj_image_t* Image, int32_t Index, int32_t Width, int32_t Height) {
  TComponentMap m;
  m.Comp = &Image->comps[Index];
  const opj_image_comp_t& c = *m.Comp;
  // The component can be read without maps only if it has full resolution, covers the whole
  // picture and starts at the same grid point.
  m.Direct = c.dx == 1 && c.dy == 1 && int64_t(c.w) >= Width && int64_t(c.h) >= Height &&
             int64_t(c.x0) == Image->x0 && int64_t(c.y0) == Image->y0;
  if (m.Direct) return m;
  m.Cols.resize(static_cast<size_t>(Width));
  m.Rows.resize(static_cast<size_t>(Height));
  for (int32_t x = 0; x < Width; ++x) {
    // Picture columns become grid positions, are divided by the subsampling step and counted from
    // the component's first column. With dx 2 and both origins 0, column 5 reads component column
    // 2. With image origin 1 and component origin 1, column 0 gives -1, which the clamp lifts to
    // 0; 64-bit signed arithmetic keeps that -1 from wrapping.
    const int64_t j = (int64_t(Image->x0) + x) / c.dx - int64_t(c.x0);
    m.Cols[size_t(x)] = static_cast<int32_t>(std::clamp<int64_t>(j, 0, int64_t(c.w) - 1));
  }
  for (int32_t y = 0; y < Height; ++y) {
    const int64_t i = (int64_t(Image->y0) + y) / c.dy - int64_t(c.y0);
    m.Rows[size_t(y)] = static_cast<int32_t>(i < 0 || i >= int64_t(c.h) ? 0 : i);
  }
  return m;
}

// The component's own width is the row stride, which may exceed the picture's. X and Y must lie
// within the size given to MapComponent.
inline int32_t SampleAt(const TComponentMap& M, int32_t X, int32_t Y) {
  const opj_image_comp_t& c = *M.Comp;
  if (M.Direct) return c.data[size_t(Y) * c.w + size_t(X)];
  return c.data[size_t(M.Rows[size_t(Y)]) * c.w + size_t(M.Cols[size_t(X)])];
}

// The opacity component: the one the channel definition marks (OpenJPEG gives its type in the
// alpha field: 1 opacity, 2 premultiplied opacity), else, in a picture without channel types,
// one more component than the colour ones, as OpenJPEG's own tools take it. -1 for none, also
// when the marked one stands among the colour components.
int32_t OpacityComponent(const opj_image_t* Image, int32_t Colours) {
  // Set by a channel type other than the two opacity ones; it switches off the rule by count. With
  // three colours and no types, four components give index 3 and five give -1.
  bool typed = false;
  for (OPJ_UINT32 i = 0; i < Image->numcomps; ++i) {
    const OPJ_UINT16 type = Image->comps[i].alpha;
    if (type == 1 || type == 2) return int32_t(i) >= Colours ? int32_t(i) : -1;
    typed = typed || type != 0;
  }
  return !typed && int64_t(Image->numcomps) == Colours + 1 ? Colours : -1;
}

// Params are filled from the header before any sample is decoded, so they are already changed if
// the samples then prove damaged. The bitmap is not touched until decoding has succeeded.
void DecodeBody(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, bool PreviewOnly, TPXProgressRecord& Progress,
                TPXAbortFlag& Aborting) {
  const bool jp2 = HasJp2Signature(Stream);
  // The signatures come first, so data of another kind never causes the library to be opened.
  // Every opj_ call below relies on Available having returned true.
  if ((!jp2 && !HasJ2kSignature(Stream)) || !OpenJpegLibrary().Available()) {
    Aborting = true;
    return;
  }
  // The signature checks restored the position, so this is the picture's first byte.
  TStreamBinding binding{Stream, Stream->Position()};
  TOpjStreamPtr stream(CreateStream(&binding, true, Stream->Size() - binding.Origin));
  TCodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!stream || !codec) {
    Aborting = true;
    return;
  }
  Quiet(codec.get());
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_image_t* raw = nullptr;
  if (!opj_setup_decoder(codec.get(), &parameters) || !opj_read_header(stream.get(), codec.get(), &raw)) {
    // A failed header read may still have handed over an image, and no smart pointer owns it yet.
    if (raw) opj_image_destroy(raw);
    Aborting = true;
    return;
  }
  TImagePtr image(raw);
  // The bounds are unsigned 32-bit values; widening them first lets a reversed pair show up as
  // negative instead of wrapping to a large size.
  const int64_t width64 = int64_t(image->x1) - image->x0, height64 = int64_t(image->y1) - image->y0;
  if (image->numcomps == 0 || width64 <= 0 || height64 <= 0 || width64 > INT32_MAX || height64 > INT32_MAX) {
    Aborting = true;
    return;
  }
  uint64_t samples = 0;
  for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
    const opj_image_comp_t& c = image->comps[i];
    // The steps are divisors here and in MapComponent, and Top8 and Top16 shift by 32 less the
    // precision.
    if (c.prec < 1 || c.prec > 31 || c.dx == 0 || c.dy == 0) {
      Aborting = true;
      return;
    }
    // Adding 1 rounds the size up: a component of a 1000 by 1000 picture with steps of 2 counts as
    // 501 * 501 samples.
    samples += uint64_t(width64 / c.dx + 1) * uint64_t(height64 / c.dy + 1);
  }
  // The limit of 2^27 samples is 512 MiB at four bytes each. Three full components of 6000 by 6000
  // pass, of 7000 by 7000 they do not.
  if (samples > kMaxSamples) {
    Aborting = true;
    return;
  }
  const auto width = static_cast<int32_t>(width64), height = static_cast<int32_t>(height64);

  // Colour family: the file's colour space, else by the component count; an uncoloured code
  // stream with subsampled second and third components is YCbCr.
  TFamily family;
  switch (image->color_space) {
    case OPJ_CLRSPC_GRAY:
      family = TFamily::Grey;
      break;
    case OPJ_CLRSPC_SRGB:
      // With fewer than three components the picture is read as grey, as the colour path would
      // reach for components that do not exist.
      family = image->numcomps >= 3 ? TFamily::RGB : TFamily::Grey;
      break;
    case OPJ_CLRSPC_SYCC:
      family = image->numcomps >= 3 ? TFamily::YCbCr : TFamily::Grey;
      break;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED:
      if (image->numcomps < 3) family = TFamily::Grey;
      else if (image->comps[0].dx == 1 && image->comps[0].dy == 1 && (image->comps[1].dx > 1 || image->comps[1].dy > 1))
        family = TFamily::YCbCr;
      else family = TFamily::RGB;
      break;
    // Other colour spaces, CMYK among them, have no conversion here and are refused.
    default:
      Aborting = true;
      return;
  }
  // Component 0 stands for the whole picture in Params and in the choice of format; the pixel
  // loops still use each component's own precision.
  const int32_t prec = static_cast<int32_t>(image->comps[0].prec);
  Params->SetImageCount(1);
  Params->BitsPerSample = prec;
  Params->SamplesPerPixel = family == TFamily::Grey ? 1 : 3;
  Params->SetDpiX(DefaultDpiX());
  Params->SetDpiY(DefaultDpiY());
  Params->FreeColorMap();
  Params->Width = width;
  Params->Height = height;
  Params->OriginalWidth = width;
  Params->OriginalHeight = height;
  // A preview costs only the header, and a nil Bitmap ends here too, so the code below may use
  // Bitmap freely.
  if (PreviewOnly || !Bitmap) return;

  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get())) {
    Aborting = true;
    return;
  }
  const int32_t used = family == TFamily::Grey ? 1 : 3;
  // Asked after opj_decode, since the library applies a JP2 file's channel definition to the
  // components while decoding.
  const int32_t opacity = OpacityComponent(image.get(), used);
  for (OPJ_UINT32 i = 0; i < image->numcomps && i < 3; ++i)
    if (!image->comps[i].data || image->comps[i].w == 0 || image->comps[i].h == 0) {
      Aborting = true;
      return;
    }
  // The loop above stops at the third component, so an opacity component further on needs its own
  // check.
  if (opacity >= 0 && (!image->comps[opacity].data || image->comps[opacity].w == 0 || image->comps[opacity].h == 0)) {
    Aborting = true;
    return;
  }

  TPXPixelFormat format;
  // Here only px1g and px24RGB are chosen, so a 12-bit grey picture keeps just its top 8 bits
  // unless NativePixelFormat is set.
  if (Bitmap->Location() == pxTBitmap && !Params->NativePixelFormat) {
    format = family == TFamily::Grey && prec == 1 ? px1g : px24RGB;
  } else if (family == TFamily::Grey) {
    format = prec == 1 ? px1g : prec == 8 ? px8g : prec < 8 ? px24RGB : px16g;
  } else {
    format = px24RGB;
  }
  // Removes the alpha of an earlier picture, which would otherwise stay when the new one has no
  // opacity component.
  Bitmap->RemoveAlphaChannel(false, 0);
  if (!Bitmap->Allocate(width, height, format)) {
    Aborting = true;
    return;
  }
  std::vector<TComponentMap> maps;
  for (int32_t i = 0; i < used; ++i) maps.push_back(MapComponent(image.get(), i, width, height));
  TPXBitmap* alpha = nullptr;
  TComponentMap alphaMap;
  if (opacity >= 0) {
    alphaMap = MapComponent(image.get(), opacity, width, height);
    alpha = Bitmap->GetAlphaChannel();
    alpha->MarkAlphaChanged();
  }
  // Null for RGB; the pixel loop uses this pointer to choose between converting and copying.
  const TYCbCrTables* t = family == TFamily::YCbCr ? Tables() : nullptr;
  int32_t last = -1;
  // The flag is tested once per row, so an abort leaves the rows done so far in the bitmap.
  for (int32_t y = 0; y < height && !Aborting; ++y) {
    ReportRow(Progress, y, height, last);
    if (alpha) {
      uint8_t* a = alpha->Scanline(y);
      const auto p = static_cast<int32_t>(alphaMap.Comp->prec);
      for (int32_t x = 0; x < width; ++x) a[x] = uint8_t(Top8(SampleAt(alphaMap, x, y), p));
    }
    uint8_t* row = Bitmap->Scanline(y);
    if (family == TFamily::Grey) {
      const TComponentMap& m = maps[0];
      const auto p = static_cast<int32_t>(m.Comp->prec);
      switch (format) {
        case px1g:
          // The loop only sets bits, so the row has to start at zero. Ten pixels take two bytes,
          // and pixel 10 is mask 0x20 of byte 1.
          std::fill(row, row + (width + 7) / 8, 0);
          for (int32_t x = 0; x < width; ++x)
            if (Top8(SampleAt(m, x, y), p) != 0) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
          break;
        case px8g:
          for (int32_t x = 0; x < width; ++x) row[x] = uint8_t(Top8(SampleAt(m, x, y), p));
          break;
        case px16g: {
          auto* w = reinterpret_cast<uint16_t*>(row);
          for (int32_t x = 0; x < width; ++x) w[x] = uint16_t(Top16(SampleAt(m, x, y), p));
          break;
        }
        // Grey in px24RGB: the same byte goes to all three channels.
        default:
          for (int32_t x = 0; x < width; ++x) {
            const auto v = uint8_t(Top8(SampleAt(m, x, y), p));
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
          }
          break;
      }
      continue;
    }
    // Components may differ in precision, so each is reduced to 8 bits by its own.
    const auto p0 = static_cast<int32_t>(maps[0].Comp->prec), p1 = static_cast<int32_t>(maps[1].Comp->prec),
               p2 = static_cast<int32_t>(maps[2].Comp->prec);
    for (int32_t x = 0; x < width; ++x) {
      const auto c0 = static_cast<int32_t>(Top8(SampleAt(maps[0], x, y), p0));
      const auto c1 = static_cast<int32_t>(Top8(SampleAt(maps[1], x, y), p1));
      const auto c2 = static_cast<int32_t>(Top8(SampleAt(maps[2], x, y), p2));
      uint8_t* px = row + 3 * x;
      if (t) {
        // Pixels are stored blue, green, red. Luma 100 with Cb 128 and Cr 228 gives red 100 + 140
        // = 240, green 100 - 71 = 29 and blue 100. With luma 200 the red sum is 340, which the
        // clamp holds at 255.
        px[2] = uint8_t(std::clamp(c0 + t->CrR[size_t(c2)], 0, 255));
        px[1] = uint8_t(std::clamp(c0 + t->CbG[size_t(c1)] + t->CrG[size_t(c2)], 0, 255));
        px[0] = uint8_t(std::clamp(c0 + t->CbB[size_t(c1)], 0, 255));
      } else {
        px[2] = uint8_t(c0);
        px[1] = uint8_t(c1);
        px[0] = uint8_t(c2);
      }
    }
  }
}

// No alpha channel, or one that reports Full, counts as opaque; otherwise the rows are searched up
// to the first value below 255. The encoder uses the answer to leave out a fourth component that
// would carry nothing.
bool AlphaIsOpaque(TPXBitmap* Bitmap) {
  TPXBitmap* a = Bitmap->PeekAlphaChannel();
  if (!a || a->Full()) return true;
  for (int32_t y = 0; y < a->Height(); ++y) {
    const uint8_t* r = a->Scanline(y);
    for (int32_t x = 0; x < a->Width(); ++x)
      if (r[x] != 255) return false;
  }
  return true;
}

// Chooses depth and components, copies the bitmap into an OpenJPEG image, then compresses it in
// one go. Width, height and format are read once at the start, so the bitmap must not change
// meanwhile.
void EncodeBody(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, int32_t Container, TPXProgressRecord& Progress,
                TPXAbortFlag& Aborting) {
  if (!OpenJpegLibrary().Available()) {
    Aborting = true;
    return;
  }
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  const TPXPixelFormat format = Bitmap->PixelFormat();
  if (width <= 0 || height <= 0) {
    Aborting = true;
    return;
  }
  // A grey source overrides the caller's settings, and the change stays in Params. The loop below
  // copies px8g and px16g samples unscaled, so the depth must match the format.
  if (format == px1g || format == px8g || format == px16g) {
    Params->BitsPerSample = format == px1g ? 1 : format == px8g ? 8 : 16;
    Params->J2000_ColorSpace = 0;
  }
  const bool wide = format == pxRGB48;
  // pxRGB48 pictures keep their 16 bits; other sources are written at BitsPerSample.
  const int32_t bits = wide ? 16 : std::clamp(Params->BitsPerSample, 1, 16);
  // The largest sample value at that depth: 255 for 8 bits, 4095 for 12.
  const double maxValue = double((1 << bits) - 1);
  const bool grey = Params->J2000_ColorSpace == 0;
  const bool alpha = !grey && !AlphaIsOpaque(Bitmap);
  const int32_t numComps = grey ? 1 : alpha ? 4 : 3;

  // Zeroed at the start, which leaves each component's origin at 0.
  std::array<opj_image_cmptparm_t, 4> parms{};
  for (int32_t i = 0; i < numComps; ++i) {
    parms[size_t(i)].dx = parms[size_t(i)].dy = 1;
    parms[size_t(i)].w = OPJ_UINT32(width);
    parms[size_t(i)].h = OPJ_UINT32(height);
    parms[size_t(i)].prec = OPJ_UINT32(bits);
    parms[size_t(i)].sgnd = 0;
  }
  TImagePtr image(opj_image_create(OPJ_UINT32(numComps), parms.data(), grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) {
    Aborting = true;
    return;
  }
  // opj_image_create sets up the components but leaves the picture's bounds to its caller.
  image->x0 = image->y0 = 0;
  image->x1 = OPJ_UINT32(width);
  image->y1 = OPJ_UINT32(height);
  // Marks the component as opacity, the type OpacityComponent looks for. A bare code stream has no
  // channel definition; there it is found on reading by being the fourth of four.
  if (alpha) image->comps[3].alpha = 1;

  const TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  // The weights are percentages, as the sums below are divided by 100; the fallback values add up
  // to 100.
  const int32_t wr = s ? s->FGrayWeightRed : 21, wg = s ? s->FGrayWeightGreen : 71, wb = s ? s->FGrayWeightBlue : 8;
  TPXBitmap* alphaChannel = alpha ? Bitmap->PeekAlphaChannel() : nullptr;
  int32_t last = -1;
  // 8-bit RGB samples go in as they are.
  const bool direct = format == px24RGB && maxValue == 255;
  for (int32_t y = 0; y < height && !Aborting; ++y) {
    ReportRow(Progress, y, height, last);
    const uint8_t* row = Bitmap->Scanline(y);
    const size_t base = size_t(y) * size_t(width);
    for (int32_t x = 0; x < width; ++x) {
      if (grey) {
        int32_t v;
        switch (format) {
          case px8g:
            v = row[x];
            break;
          case px16g:
            v = reinterpret_cast<const uint16_t*>(row)[x];
            break;
          case px24RGB: {
            const uint8_t* p = row + 3 * x;
            // The weighted sum is cut to a whole number before scaling. Pure red with the fallback
            // weights gives 5355 / 100 = 53, which at 12 bits becomes 851.
            v = static_cast<int32_t>(Round(((p[2] * wr + p[1] * wg + p[0] * wb) / 100) * maxValue / 255.0));
            break;
          }
          case pxRGB48: {
            const auto* p = reinterpret_cast<const TRGB48*>(row) + x;
            v = static_cast<int32_t>(Round(((p->r * wr + p->g * wg + p->b * wb) / 100) * maxValue / 65535.0));
            break;
          }
          // For px1g the leftmost pixel is the top bit: pixel 10 is bit 5 of byte 1. The depth is
          // 1 there, so 0 and 1 are the full range.
          default:
            v = (row[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        }
        image->comps[0].data[base + size_t(x)] = v;
        continue;
      }
      int32_t r, g, b;
      if (wide) {
        const auto* p = reinterpret_cast<const TRGB48*>(row) + x;
        r = p->r, g = p->g, b = p->b;
      } else if (direct) {
        r = row[3 * x + 2], g = row[3 * x + 1], b = row[3 * x];
      } else {
        // The general path for other formats and depths scales 8-bit channels to the target range:
        // 200 becomes 3212 at 12 bits.
        const TRGB c = Bitmap->GetPixelRGB(x, y);
        r = static_cast<int32_t>(Round(c.r * maxValue / 255.0));
        g = static_cast<int32_t>(Round(c.g * maxValue / 255.0));
        b = static_cast<int32_t>(Round(c.b * maxValue / 255.0));
      }
      image->comps[0].data[base + size_t(x)] = r;
      image->comps[1].data[base + size_t(x)] = g;
      image->comps[2].data[base + size_t(x)] = b;
      // Alpha is scaled to the depth of the colours, as all components share one precision: 128
      // becomes 32896 at 16 bits.
      if (alpha)
        image->comps[3].data[base + size_t(x)] =
            static_cast<int32_t>(Round(alphaChannel->Scanline(y)[x] * maxValue / 255.0));
    }
  }
  // Nothing has been written yet, so an abort during the copy leaves the stream as it was.
  if (Aborting) return;

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  const double rate = Params->J2000_Rate;
  // OpenJPEG takes a compression ratio where Params hold a share: 0.05 becomes 20. A ratio of 0
  // sets no limit, which with the reversible transform is lossless.
  parameters.tcp_rates[0] = rate > 0 && rate < 1 ? float(1.0 / rate) : 0.0f;
  parameters.irreversible = 0;
  // The colour transform works on the first three components, so grey must do without it.
  parameters.tcp_mct = numComps >= 3 ? 1 : 0;
  parameters.prog_order = Params->J2000_EncoderFlag ? OPJ_RLCP : OPJ_LRCP;
  // Counts resolutions while the shorter side can still be halved, up to 6. A side of 20 gives 5,
  // its smallest version being 1 pixel; a side of 1 gives 1.
  int32_t levels = 1;
  while (levels < 6 && (std::min(width, height) >> levels) > 0) ++levels;
  parameters.numresolution = levels;

  TCodecPtr codec(opj_create_compress(Container == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  // The JP2 writer goes back to fill in box lengths, so its offsets must be counted from where
  // this picture begins.
  TStreamBinding binding{Stream, Stream->Position()};
  TOpjStreamPtr stream(CreateStream(&binding, false, 0));
  if (!codec || !stream) {
    Aborting = true;
    return;
  }
  Quiet(codec.get());
  // The library needs these calls in this order, and the first failure skips the rest. Bytes
  // written before a failure stay in the stream.
  if (!opj_setup_encoder(codec.get(), &parameters, image.get()) ||
      !opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
      !opj_end_compress(codec.get(), stream.get()))
    Aborting = true;
}

}  // namespace

// Compares the whole signature box, so a stream with fewer than 12 bytes left is not a match.
bool HasJp2Signature(TStream* Stream) {
  uint8_t b[12];
  if (!PeekBytes(Stream, b, 12)) return false;
  return GetBE32(b) == 12 && GetBE32(b + 4) == 0x6A502020u && GetBE32(b + 8) == 0x0D0A870Au;
}

// A code stream starts with its start marker, directly followed by the size marker.
bool HasJ2kSignature(TStream* Stream) {
  uint8_t b[4];
  if (!PeekBytes(Stream, b, 4)) return false;
  return b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51;
}

void DecodeJpeg2000Stream(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, bool PreviewOnly,
                          TPXProgressRecord& Progress) {
  // Bitmap is left out of the condition because a preview may come without one.
  RunGuarded(Progress, Stream && Params, [&](TPXAbortFlag& Aborting) {
    InitJpeg2000Codec();
    TPXFPExceptionsDisabler fp;
    DecodeBody(Stream, Bitmap, Params, PreviewOnly, Progress, Aborting);
  });
}

void EncodeJpeg2000Stream(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, int32_t Container,
                          TPXProgressRecord& Progress) {
  RunGuarded(Progress, Stream && Bitmap && Params, [&](TPXAbortFlag& Aborting) {
    InitJpeg2000Codec();
    // Lives to the end of the lambda and so covers the library's arithmetic as well as the scaling
    // done here.
    TPXFPExceptionsDisabler fp;
    EncodeBody(Stream, Bitmap, Params, Container, Progress, Aborting);
  });
}

// Returns at once when the tables exist, so each read or write can call it. After a release the
// next call builds them anew.
void InitJpeg2000Codec() {
  std::lock_guard<std::mutex> lock(gTablesLock);
  if (gTables) return;
  auto t = std::make_unique<TYCbCrTables>();
  const float kr = 0.299f, kb = 0.114f, kg = 0.587f;
  // The factors follow from the three weights: about 1.402 for red, 1.772 for blue, and 0.714 and
  // 0.344 for the two green parts.
  const float crR = 2 - 2 * kr, cbB = 2 - 2 * kb, crG = kr * crR / kg, cbG = kb * cbB / kg;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t d = i - 128;
    t->CrR[size_t(i)] = static_cast<int32_t>(Round(crR * d));
    t->CbB[size_t(i)] = static_cast<int32_t>(Round(cbB * d));
    t->CrG[size_t(i)] = -static_cast<int32_t>(Round(crG * d));
    t->CbG[size_t(i)] = -static_cast<int32_t>(Round(cbG * d));
  }
  // Stored only when complete, so the other functions never see a half-filled table.
  gTables = std::move(t);
}

// Must not run while a picture is being decoded, as DecodeBody holds a plain pointer to the
// tables.
void ReleaseJpeg2000Codec() {
  std::lock_guard<std::mutex> lock(gTablesLock);
  gTables.reset();
}

void RegisterJpeg2000Codec() {
  for (const TPXFileType type : {pxftJP2, pxftJ2K}) {
    TPXFormatRow row;
    // JPEG 2000 brings no mask, so the mask argument is left untouched.
    row.Decode = [](TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress,
                    bool PreviewOnly, std::unique_ptr<TPXMask>&) -> int32_t {
      DecodeJpeg2000Stream(Stream, Bitmap, Params, PreviewOnly, Progress);
      return 0;
    };
    const int32_t container = type == pxftJP2 ? 0 : 1;
    // The container is captured by value because the row outlives this loop pass.
    row.Encode = [container](TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXMask*,
                             TPXProgressRecord& Progress) {
      EncodeJpeg2000Stream(Stream, Bitmap, Params, container, Progress);
    };
    row.Signature = type == pxftJP2 ? TPXSignatureProc(HasJp2Signature) : TPXSignatureProc(HasJ2kSignature);
    RegisterFormatRow(type, std::move(row));
  }
  RegisterLibrarySlot(lsReleaseJpeg2000, &ReleaseJpeg2000Codec);
}
