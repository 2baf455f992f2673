/*
 * Wraps libjpeg so that a failing call comes back as a plain return value instead of ending the
 * process. The order is fixed: CreateJpegErrorMgr fills the error manager, the caller puts it in
 * the codec object's err field, a Create wrapper makes the object, SetJpegStreamSource or
 * SetJpegStreamDest attaches the stream, and the other wrappers follow in the library's own order.
 * All but the two destroy wrappers arm the jump buffer, and JpegErrorExit jumps back to it after
 * setting the abort flag. Bytes pass through a pool buffer that the library drains or fills by
 * callback. The marker walks at the end need no library: they read the stream directly and seek
 * back to where they began.
 */
#include "codecs/jpegfilt_glue.h"

#include <jerror.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "codecs/jpegfilt.h"
#include "core/hypxutils_streams.h"
#include "core/pxicc.h"
#include "io/pxioparams.h"
#include "io/pxmarkers.h"
#include "platform/rtl/LazyLibrary.h"

// libjpeg is opened on the first JPEG read or written: without it no decompressor or compressor
// is made. The error exit stays ours: the library's calls leave through it by longjmp into the
// functions below, past the lazy call (which holds nothing to destroy).
#define PX_JPEG_FUNCTIONS(X) \
  X(jpeg_CreateCompress) \
  X(jpeg_CreateDecompress) \
  X(jpeg_abort_decompress) \
  X(jpeg_destroy_compress) \
  X(jpeg_destroy_decompress) \
  X(jpeg_finish_compress) \
  X(jpeg_finish_decompress) \
  X(jpeg_read_header) \
  X(jpeg_read_scanlines) \
  X(jpeg_resync_to_restart) \
  X(jpeg_save_markers) \
  X(jpeg_set_colorspace) \
  X(jpeg_set_defaults) \
  X(jpeg_set_quality) \
  X(jpeg_simple_progression) \
  X(jpeg_start_compress) \
  X(jpeg_start_decompress) \
  X(jpeg_std_error) \
  X(jpeg_write_marker) \
  X(jpeg_write_scanlines)

// A library function used below needs an entry in the list above and a macro below; with only one
// of the two, the call does not go through the lazy library.
PX_LAZY_LIBRARY(JpegLibrary, PX_JPEG_FUNCTIONS, "libjpeg.so.62")

// jpeg_create_decompress and jpeg_create_compress expand to the two Create calls.
#define jpeg_CreateCompress(...) PX_LAZY_CALL(JpegLibrary, jpeg_CreateCompress __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_CreateDecompress(...) PX_LAZY_CALL(JpegLibrary, jpeg_CreateDecompress __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_abort_decompress(...) PX_LAZY_CALL(JpegLibrary, jpeg_abort_decompress __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_destroy_compress(...) PX_LAZY_CALL(JpegLibrary, jpeg_destroy_compress __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_destroy_decompress(...) PX_LAZY_CALL(JpegLibrary, jpeg_destroy_decompress __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_finish_compress(...) PX_LAZY_CALL(JpegLibrary, jpeg_finish_compress __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_finish_decompress(...) PX_LAZY_CALL(JpegLibrary, jpeg_finish_decompress __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_read_header(...) PX_LAZY_CALL(JpegLibrary, jpeg_read_header __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_read_scanlines(...) PX_LAZY_CALL(JpegLibrary, jpeg_read_scanlines __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_resync_to_restart(...) PX_LAZY_CALL(JpegLibrary, jpeg_resync_to_restart __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_save_markers(...) PX_LAZY_CALL(JpegLibrary, jpeg_save_markers __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_set_colorspace(...) PX_LAZY_CALL(JpegLibrary, jpeg_set_colorspace __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_set_defaults(...) PX_LAZY_CALL(JpegLibrary, jpeg_set_defaults __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_set_quality(...) PX_LAZY_CALL(JpegLibrary, jpeg_set_quality __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_simple_progression(...) PX_LAZY_CALL(JpegLibrary, jpeg_simple_progression __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_start_compress(...) PX_LAZY_CALL(JpegLibrary, jpeg_start_compress __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_start_decompress(...) PX_LAZY_CALL(JpegLibrary, jpeg_start_decompress __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_std_error(...) PX_LAZY_CALL(JpegLibrary, jpeg_std_error __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_write_marker(...) PX_LAZY_CALL(JpegLibrary, jpeg_write_marker __VA_OPT__(, ) __VA_ARGS__)
#define jpeg_write_scanlines(...) PX_LAZY_CALL(JpegLibrary, jpeg_write_scanlines __VA_OPT__(, ) __VA_ARGS__)

namespace {

// Shared by the source, the destination and the marker reader. DestInit, DestEmpty and DestTerm
// must agree on it, because DestTerm derives the used bytes from it.
constexpr int32_t kStreamBufferSize = 65536;
// More scans than any encoder writes: a progressive file beyond it is taken as hostile (each
// scan costs a pass over the whole coefficient buffer).
constexpr int kMaxScans = 1000;

// ---------------------------------------------------------------------------------------------
// Messages

struct TMessage {
  int Code;
  const char* Text;
};

// The library's error texts by symbol; "?" stands for a parameter.
const TMessage kMessages[] = {
    {JMSG_NOMESSAGE, "Bogus message code ?"},
    {JERR_ARITH_NOTIMPL, "Sorry, there are legal restrictions on arithmetic coding"},
    {JERR_BAD_ALIGN_TYPE, "ALIGN_TYPE is wrong, please fix"},
    {JERR_BAD_ALLOC_CHUNK, "MAX_ALLOC_CHUNK is wrong, please fix"},
    {JERR_BAD_BUFFER_MODE, "Bogus buffer control mode"},
    {JERR_BAD_COMPONENT_ID, "Invalid component ID ? in SOS"},
    {JERR_BAD_DCT_COEF, "DCT coefficient out of range"},
    {JERR_BAD_DCTSIZE, "IDCT output block size ? not supported"},
    {JERR_BAD_HUFF_TABLE, "Bogus Huffman table definition"},
    {JERR_BAD_IN_COLORSPACE, "Bogus input colorspace"},
    {JERR_BAD_J_COLORSPACE, "Bogus JPEG colorspace"},
    {JERR_BAD_LENGTH, "Bogus marker length"},
    {JERR_BAD_LIB_VERSION, "Wrong JPEG library version: library is ?, caller expects ?"},
    {JERR_BAD_MCU_SIZE, "Sampling factors too large for interleaved scan"},
    {JERR_BAD_POOL_ID, "Invalid memory pool code ?"},
    {JERR_BAD_PRECISION, "Unsupported JPEG data precision ?"},
    {JERR_BAD_PROGRESSION, "Invalid progressive parameters Ss=? Se=? Ah=? Al=?"},
    {JERR_BAD_PROG_SCRIPT, "Invalid progressive parameters at scan script entry ?"},
    {JERR_BAD_SAMPLING, "Bogus sampling factors"},
    {JERR_BAD_SCAN_SCRIPT, "Invalid scan script at entry ?"},
    {JERR_BAD_STATE, "Improper call to JPEG library in state ?"},
    {JERR_BAD_STRUCT_SIZE, "JPEG parameter struct mismatch: library thinks size is ?, caller expects ?"},
    {JERR_BAD_VIRTUAL_ACCESS, "Bogus virtual array access"},
    {JERR_BUFFER_SIZE, "Buffer passed to JPEG library is too small"},
    {JERR_CANT_SUSPEND, "Suspension not allowed here"},
    {JERR_CCIR601_NOTIMPL, "CCIR601 sampling not implemented yet"},
    {JERR_COMPONENT_COUNT, "Too many color components: ?, max ?"},
    {JERR_CONVERSION_NOTIMPL, "Unsupported color conversion request"},
    {JERR_DAC_INDEX, "Bogus DAC index ?"},
    {JERR_DAC_VALUE, "Bogus DAC value 0x?"},
    {JERR_DHT_INDEX, "Bogus DHT index ?"},
    {JERR_DQT_INDEX, "Bogus DQT index ?"},
    {JERR_EMPTY_IMAGE, "Empty JPEG image (DNL not supported)"},
    {JERR_EMS_READ, "Read from EMS failed"},
    {JERR_EMS_WRITE, "Write to EMS failed"},
    {JERR_EOI_EXPECTED, "Didn't expect more than one scan"},
    {JERR_FILE_READ, "Input file read error"},
    {JERR_FILE_WRITE, "Output file write error --- out of disk space?"},
    {JERR_FRACT_SAMPLE_NOTIMPL, "Fractional sampling not implemented yet"},
    {JERR_HUFF_CLEN_OVERFLOW, "Huffman code size table overflow"},
    {JERR_HUFF_MISSING_CODE, "Missing Huffman code table entry"},
    {JERR_IMAGE_TOO_BIG, "Maximum supported image dimension is ? pixels"},
    {JERR_INPUT_EMPTY, "Empty input file"},
    {JERR_INPUT_EOF, "Premature end of input file"},
    {JERR_MISMATCHED_QUANT_TABLE, "Cannot transcode due to multiple use of quantization table ?"},
    {JERR_MISSING_DATA, "Scan script does not transmit all data"},
    {JERR_MODE_CHANGE, "Invalid color quantization mode change"},
    {JERR_NOTIMPL, "Not implemented yet"},
    {JERR_NOT_COMPILED, "Requested feature was omitted at compile time"},
    {JERR_NO_BACKING_STORE, "Backing store not supported"},
    {JERR_NO_HUFF_TABLE, "Huffman table was not defined"},
    {JERR_NO_IMAGE, "JPEG datastream contains no image"},
    {JERR_NO_QUANT_TABLE, "Quantization table was not defined"},
    {JERR_NO_SOI, "Not a JPEG file: starts with ?"},
    {JERR_OUT_OF_MEMORY, "Insufficient memory (case ?)"},
    {JERR_QUANT_COMPONENTS, "Cannot quantize more than ? color components"},
    {JERR_QUANT_FEW_COLORS, "Cannot quantize to fewer than ? colors"},
    {JERR_QUANT_MANY_COLORS, "Cannot quantize to more than ? colors"},
    {JERR_SOF_DUPLICATE, "Invalid JPEG file structure: two SOF markers"},
    {JERR_SOF_NO_SOS, "Invalid JPEG file structure: missing SOS marker"},
    {JERR_SOF_UNSUPPORTED, "Unsupported JPEG process: SOF type ?"},
    {JERR_SOI_DUPLICATE, "Invalid JPEG file structure: two SOI markers"},
    {JERR_SOS_NO_SOF, "Invalid JPEG file structure: SOS before SOF"},
    {JERR_TFILE_CREATE, "Failed to create temporary file ?"},
    {JERR_TFILE_READ, "Read failed on temporary file"},
    {JERR_TFILE_SEEK, "Seek failed on temporary file"},
    {JERR_TFILE_WRITE, "Write failed on temporary file --- out of disk space?"},
    {JERR_TOO_LITTLE_DATA, "Application transferred too few scanlines"},
    {JERR_UNKNOWN_MARKER, "Unsupported marker type ?"},
    {JERR_VIRTUAL_BUG, "Virtual array controller messed up"},
    {JERR_WIDTH_OVERFLOW, "Image too wide for this implementation"},
    {JERR_XMS_READ, "Read from XMS failed"},
    {JERR_XMS_WRITE, "Write to XMS failed"},
    {JMSG_COPYRIGHT, ""},
    {JMSG_VERSION, ""},
};

// How the parameters of a message are written where the library would print them in hex.
std::string Hex2(int32_t v) {
  // Only the low byte is printed, so 0xD8 gives "0xd8" and a negative value cannot widen the text.
  char b[16];
  std::snprintf(b, sizeof b, "0x%02x", static_cast<unsigned>(v) & 0xFFu);
  return b;
}

// Answers the text for one "?". The code decides which view of the parameters is valid: StrParam
// for the temporary file name, the integers otherwise.
std::string ParamText(int32_t Code, int32_t Index, const int32_t* P, const char* S) {
  switch (Code) {
    case JERR_TFILE_CREATE:
      return S ? std::string(S) : std::string();
    // The text has a single "?" but the library passes the two bytes it found, so both go into one
    // replacement: 0x50 and 0x4B give "0x50 0x4b".
    case JERR_NO_SOI:
      return Hex2(P[0]) + " " + Hex2(P[1]);
    case JERR_SOF_UNSUPPORTED:
    case JERR_UNKNOWN_MARKER:
      return Hex2(P[Index]);
    // The table's text already carries the "0x", so only the digits are added here.
    case JERR_DAC_VALUE: {
      char b[16];
      std::snprintf(b, sizeof b, "%x", static_cast<unsigned>(P[Index]));
      return b;
    }
    // Printed as unsigned, so a limit above the signed range does not show as a negative number.
    case JERR_IMAGE_TOO_BIG:
      return std::to_string(static_cast<uint32_t>(P[Index]));
    default:
      return std::to_string(P[Index]);
  }
}

// ---------------------------------------------------------------------------------------------
// Error manager

void JpegErrorExit(j_common_ptr Info) {
  // The cast back from the library's pointer holds only while Pub is the first member of
  // TPXJpegErrorMgr. The library requires that error_exit never returns, hence the jump to the
  // wrapper that armed Jump last.
  auto* e = reinterpret_cast<TPXJpegErrorMgr*>(Info->err);
  if (e->Aborting) e->Aborting->store(true);
  std::longjmp(e->Jump, 1);
}

void JpegEmitMessage(j_common_ptr Info, int Level) {
  // Level -1 is a warning about damaged data; levels from 0 up are trace messages and are dropped.
  // A warning does not stop decoding: it is counted, and its code is kept in LastWarning.
  if (Level != -1) return;
  auto* e = reinterpret_cast<TPXJpegErrorMgr*>(Info->err);
  ++e->Pub.num_warnings;
  e->LastWarning = e->Pub.msg_code;
}

// The library's default prints to stderr; here nothing is printed.
void JpegOutputMessage(j_common_ptr) {}
// Gives an empty string, since the readable text comes from JpegErrorText instead.
void JpegFormatMessage(j_common_ptr, char* Buffer) { Buffer[0] = 0; }

// The library calls this when it starts a new data stream, so the warning count and code belong to
// the current picture only.
void JpegResetErrorMgr(j_common_ptr Info) {
  auto* e = reinterpret_cast<TPXJpegErrorMgr*>(Info->err);
  e->Pub.num_warnings = 0;
  e->Pub.msg_code = 0;
  e->LastWarning = 0;
}

// Runs as the library's progress callback during decoding. Scan 1000 still passes; scan 1001
// raises an error that leaves through JpegErrorExit like any other.
void ScanLimit(j_common_ptr Info) {
  if (!Info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(Info)->input_scan_number > kMaxScans)
    ERREXIT1(Info, JERR_BAD_SCAN_SCRIPT, kMaxScans);
}

// ---------------------------------------------------------------------------------------------
// Source and destination managers

struct TPXJpegSource {
  // Must stay the first member: the library holds a pointer to Pub, and the callbacks cast it back
  // to the whole struct. The same goes for TPXJpegDest.
  jpeg_source_mgr Pub;
  TStream* Stream;
  TPXAbortFlag* Aborting;
  // True until the first fill. It separates input that is empty from the start, which aborts, from
  // data cut short later, which only warns.
  bool StartOfFile;
  // Holds kStreamBufferSize bytes from the permanent pool, so it lasts until the decompressor is
  // destroyed and is not freed by hand.
  JOCTET* Buffer;
};

void SourceInit(j_decompress_ptr D) { reinterpret_cast<TPXJpegSource*>(D->src)->StartOfFile = true; }

// Refills the buffer when the library has used it up. It always delivers at least one byte and
// answers TRUE, so decoding never suspends and the wrappers need not handle that case.
boolean SourceFill(j_decompress_ptr D) {
  auto* s = reinterpret_cast<TPXJpegSource*>(D->src);
  int32_t got = 0;
  // An exception must not unwind through the library's C frames, so it is caught here and treated
  // as the end of the data. A null stream counts as empty too.
  try {
    got = s->Stream ? s->Stream->Read(s->Buffer, kStreamBufferSize) : 0;
  } catch (...) {
    got = 0;  // a failing stream ends the data
  }
  if (got <= 0) {
    // Only input without a first byte sets the abort flag here. Later truncation goes to
    // JpegEmitMessage as a counted warning.
    if (s->StartOfFile && s->Aborting) s->Aborting->store(true);
    // Data cut short: a warning (the arithmetic decoder gives none of its own), then a fake end
    // of image, so that the library completes the picture.
    if (!s->StartOfFile) WARNMS(D, JWRN_JPEG_EOF);
    // Every further read past the end yields these two bytes again, so a decoder that keeps asking
    // still meets an end marker.
    s->Buffer[0] = 0xFF;
    s->Buffer[1] = JPEG_EOI;
    got = 2;
  }
  s->Pub.next_input_byte = s->Buffer;
  s->Pub.bytes_in_buffer = static_cast<size_t>(got);
  s->StartOfFile = false;
  return TRUE;
}

// Skips by using up whole buffers, not by seeking. With 100 bytes buffered and 70000 to skip,
// 69900 remain after the first refill, 4364 after the second, and the pointer then moves on by
// 4364. As a fill never leaves the buffer empty, the loop also ends on truncated data.
void SourceSkip(j_decompress_ptr D, long Count) {
  if (Count < 1) return;
  auto* s = reinterpret_cast<TPXJpegSource*>(D->src);
  size_t n = static_cast<size_t>(Count);
  while (n > s->Pub.bytes_in_buffer) {
    n -= s->Pub.bytes_in_buffer;
    SourceFill(D);
  }
  s->Pub.next_input_byte += n;
  s->Pub.bytes_in_buffer -= n;
}

// The library's own resynchronisation after a damaged restart marker; the source manager names
// it by address, which is only known once the library is open.
boolean SourceResync(j_decompress_ptr D, int Desired) { return jpeg_resync_to_restart(D, Desired); }

// Nothing to release: the buffer is pool memory and the stream is the caller's. Bytes read ahead
// are not given back, so the stream may stand beyond the end of the picture.
void SourceTerm(j_decompress_ptr) {}

struct TPXJpegDest {
  jpeg_destination_mgr Pub;
  TStream* Stream;
  TPXAbortFlag* Aborting;
  // Null until DestInit, which takes a new buffer for every picture.
  JOCTET* Buffer;
};

// Writes Count bytes from the start of the buffer. A short write or an exception sets the abort
// flag but raises no library error, so compression carries on until the caller looks at the flag.
void WriteOut(TPXJpegDest* d, size_t Count) {
  int32_t written = 0;
  try {
    written = d->Stream->Write(d->Buffer, static_cast<int32_t>(Count));
  } catch (...) {
    written = 0;
  }
  if (written != static_cast<int32_t>(Count) && d->Aborting) d->Aborting->store(true);
}

// Called from jpeg_start_compress. The image pool is freed when a picture is finished or aborted,
// so the buffer has to be allocated again each time.
void DestInit(j_compress_ptr C) {
  auto* d = reinterpret_cast<TPXJpegDest*>(C->dest);
  d->Buffer = static_cast<JOCTET*>(
      (*C->mem->alloc_small)(reinterpret_cast<j_common_ptr>(C), JPOOL_IMAGE, kStreamBufferSize));
  d->Pub.next_output_byte = d->Buffer;
  d->Pub.free_in_buffer = kStreamBufferSize;
}

// By the library's contract the whole buffer is written here, whatever free_in_buffer says at that
// moment; writing only the apparent used part would lose bytes.
boolean DestEmpty(j_compress_ptr C) {
  auto* d = reinterpret_cast<TPXJpegDest*>(C->dest);
  WriteOut(d, kStreamBufferSize);
  d->Pub.next_output_byte = d->Buffer;
  d->Pub.free_in_buffer = kStreamBufferSize;
  return TRUE;
}

void DestTerm(j_compress_ptr C) {
  auto* d = reinterpret_cast<TPXJpegDest*>(C->dest);
  // Writes the partly filled last buffer: with 65000 bytes free, 536 are used. The library gets
  // here only from jpeg_finish_compress, so a picture that is not finished lacks its tail.
  const size_t used = kStreamBufferSize - d->Pub.free_in_buffer;
  if (used > 0) WriteOut(d, used);
}

// Valid only when the object's err field came from CreateJpegErrorMgr.
TPXJpegErrorMgr* ErrOf(j_common_ptr Info) { return reinterpret_cast<TPXJpegErrorMgr*>(Info->err); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Messages and managers

std::string JpegMessageText(int32_t Code, const int32_t* IntParams, const char* StrParam) {
  const char* text = nullptr;
  for (const TMessage& m : kMessages)
    if (m.Code == Code) {
      text = m.Text;
      break;
    }
  // Reached for a code that is not in the table at all; a listed code with an empty text answers
  // an empty string.
  if (!text) return "Corrupted";
  // Stands in for a null IntParams, so each numeric parameter then reads as 0.
  static constexpr int32_t kNone[8] = {};
  const int32_t* p = IntParams ? IntParams : kNone;
  std::string out;
  int32_t index = 0;
  // Parameters are used up from left to right: JERR_COMPONENT_COUNT with 5 and 4 gives "Too many
  // color components: 5, max 4". The limit of 8 keeps the index inside the parameter array.
  for (const char* c = text; *c; ++c) {
    if (*c == '?' && index < 8) out += ParamText(Code, index++, p, StrParam);
    else out += *c;
  }
  return out;
}

// The library stores the parameters in a union of integers and a string. Both views are copied,
// and ParamText picks the one that fits the code.
std::string JpegErrorText(const jpeg_error_mgr* Err) {
  int32_t params[8];
  for (int i = 0; i < 8; ++i) params[i] = Err->msg_parm.i[i];
  char s[JMSG_STR_PARM_MAX + 1];
  std::memcpy(s, Err->msg_parm.s, JMSG_STR_PARM_MAX);
  // The string may fill its whole field without a terminator, so one is added in the extra byte.
  s[JMSG_STR_PARM_MAX] = 0;
  return JpegMessageText(Err->msg_code, params, s);
}

// Err must outlive the codec object that uses it. The order matters: the memset clears the jump
// buffer and the counters, jpeg_std_error then installs the library's default hooks, and only
// after that can they be replaced.
jpeg_error_mgr* CreateJpegErrorMgr(TPXJpegErrorMgr* Err, TPXAbortFlag* Aborting) {
  std::memset(static_cast<void*>(Err), 0, sizeof *Err);
  jpeg_std_error(&Err->Pub);
  Err->Pub.error_exit = JpegErrorExit;
  Err->Pub.emit_message = JpegEmitMessage;
  Err->Pub.output_message = JpegOutputMessage;
  Err->Pub.format_message = JpegFormatMessage;
  Err->Pub.reset_error_mgr = JpegResetErrorMgr;
  Err->Aborting = Aborting;
  return &Err->Pub;
}

// Needs a created decompressor, since the struct and buffer come from its permanent pool. They are
// allocated on the first call only; a later call just switches streams, for example from a tables
// stream to the picture's. A source that is already set must be one made here, because of the
// cast.
void SetJpegStreamSource(j_decompress_ptr D, TStream* Stream, TPXAbortFlag* Aborting) {
  auto* s = reinterpret_cast<TPXJpegSource*>(D->src);
  if (!s) {
    auto common = reinterpret_cast<j_common_ptr>(D);
    s = static_cast<TPXJpegSource*>((*D->mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(TPXJpegSource)));
    s->Buffer = static_cast<JOCTET*>((*D->mem->alloc_small)(common, JPOOL_PERMANENT, kStreamBufferSize));
    s->Pub.init_source = SourceInit;
    s->Pub.fill_input_buffer = SourceFill;
    s->Pub.skip_input_data = SourceSkip;
    s->Pub.resync_to_restart = SourceResync;
    s->Pub.term_source = SourceTerm;
    D->src = &s->Pub;
  }
  s->Stream = Stream;
  s->Aborting = Aborting;
  s->StartOfFile = true;
  // An empty buffer drops anything left over from an earlier stream and makes the library's first
  // read call SourceFill.
  s->Pub.next_input_byte = nullptr;
  s->Pub.bytes_in_buffer = 0;
}

// Works like SetJpegStreamSource for a created compressor, except that the buffer is left to
// DestInit.
void SetJpegStreamDest(j_compress_ptr C, TStream* Stream, TPXAbortFlag* Aborting) {
  auto* d = reinterpret_cast<TPXJpegDest*>(C->dest);
  if (!d) {
    d = static_cast<TPXJpegDest*>(
        (*C->mem->alloc_small)(reinterpret_cast<j_common_ptr>(C), JPOOL_PERMANENT, sizeof(TPXJpegDest)));
    d->Pub.init_destination = DestInit;
    d->Pub.empty_output_buffer = DestEmpty;
    d->Pub.term_destination = DestTerm;
    d->Buffer = nullptr;
    C->dest = &d->Pub;
  }
  d->Stream = Stream;
  d->Aborting = Aborting;
}

// ---------------------------------------------------------------------------------------------
// Library calls. Each sets the jump target of its own call; after a jump it only answers.

bool JpegCreateDecompress(j_decompress_ptr D) {
  // Checked before any library call, so a missing libjpeg answers false. D's err field must be set
  // beforehand; the library keeps it while it clears the rest of the struct.
  if (!JpegLibrary().Available()) return false;
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(D))->Jump)) return false;
  jpeg_create_decompress(D);
  // Taken from the permanent pool, so the monitor stays valid for every picture read with this
  // object and goes away with it.
  auto* monitor = static_cast<jpeg_progress_mgr*>(
      (*D->mem->alloc_small)(reinterpret_cast<j_common_ptr>(D), JPOOL_PERMANENT, sizeof(jpeg_progress_mgr)));
  std::memset(static_cast<void*>(monitor), 0, sizeof *monitor);
  monitor->progress_monitor = ScanLimit;
  D->progress = monitor;
  return true;
}

// Answers -1 after an error, otherwise the library's code: JPEG_HEADER_OK, or
// JPEG_HEADER_TABLES_ONLY for a stream without a picture. The latter is possible only with
// RequireImage false; with true the library raises an error instead.
int JpegReadHeader(j_decompress_ptr D, bool RequireImage, bool Save) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(D))->Jump)) return -1;
  // Must come before the header is read, as markers pass by during that call. 0xFFFF is above any
  // possible segment size, so comments and APP0 to APP15 are kept whole.
  if (Save) {
    jpeg_save_markers(D, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(D, JPEG_APP0 + m, 0xFFFF);
  }
  return jpeg_read_header(D, RequireImage ? TRUE : FALSE);
}

// For a file with several scans the library reads all of them during this call, so ScanLimit can
// end it here.
bool JpegStartDecompress(j_decompress_ptr D) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(D))->Jump)) return false;
  jpeg_start_decompress(D);
  return true;
}

// Answers 1 for a row, 0 when all rows have been read already, and -1 after an error. Row must
// hold output_width times output_components bytes.
int JpegReadRow(j_decompress_ptr D, uint8_t* Row) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(D))->Jump)) return -1;
  JSAMPROW rows[1] = {Row};
  return static_cast<int>(jpeg_read_scanlines(D, rows, 1));
}

// The library raises an error when rows are still unread, so a decode stopped early has to end
// with JpegAbortDecompress instead.
bool JpegFinishDecompress(j_decompress_ptr D) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(D))->Jump)) return false;
  jpeg_finish_decompress(D);
  return true;
}

// Frees the current picture's memory but keeps the object and its permanent pool, so the stream
// source can serve another read.
void JpegAbortDecompress(j_decompress_ptr D) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(D))->Jump)) return;
  jpeg_abort_decompress(D);
}

// Frees both pools, and with them the source manager, its buffer and the scan monitor.
void JpegDestroyDecompress(j_decompress_ptr D) { jpeg_destroy_decompress(D); }

bool JpegCreateCompress(j_compress_ptr C) {
  if (!JpegLibrary().Available()) return false;
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(C))->Jump)) return false;
  jpeg_create_compress(C);
  return true;
}

// The order of the steps matters, since several library calls overwrite fields that other steps
// set.
bool JpegSetupCompress(j_compress_ptr C, const TPXJpegCompressSetup* S) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(C))->Jump)) return false;
  C->image_width = static_cast<JDIMENSION>(S->Width);
  C->image_height = static_cast<JDIMENSION>(S->Height);
  C->input_components = S->InComponents;
  C->in_color_space = S->InColorSpace;
  // Reads in_color_space, so that must be set already, and resets density, DCT method, coding
  // options and sampling, so all of those are set after it.
  jpeg_set_defaults(C);
  jpeg_set_colorspace(C, S->FileColorSpace);
  // Unit 1 means dots per inch.
  C->density_unit = 1;
  C->X_density = static_cast<UINT16>(S->DpiX);
  C->Y_density = static_cast<UINT16>(S->DpiY);
  C->dct_method = S->DctMethod;
  C->optimize_coding = S->Optimize ? TRUE : FALSE;
  C->smoothing_factor = S->Smoothing;
  // The last argument limits quantization values to 255, as baseline JPEG requires, even at very
  // low quality.
  jpeg_set_quality(C, S->Quality, TRUE);
  // jpeg_set_colorspace has given luma its default 2 by 2 factors; these replace them. With chroma
  // at 1 by 1, luma 2 by 1 halves the colour resolution across only, and 1 by 1 keeps it in full.
  if (S->FileColorSpace == JCS_YCbCr) {
    C->comp_info[0].h_samp_factor = S->LumaH;
    C->comp_info[0].v_samp_factor = S->LumaV;
    for (int i = 1; i < 3; ++i) {
      C->comp_info[i].h_samp_factor = 1;
      C->comp_info[i].v_samp_factor = 1;
    }
  }
  // Decoders tell CMYK from YCCK by the transform value in this marker.
  if (S->FileColorSpace == JCS_CMYK || S->FileColorSpace == JCS_YCCK) C->write_Adobe_marker = TRUE;
  // Builds its scan script from the component count and the file colour space, so it has to follow
  // jpeg_set_colorspace.
  if (S->Progressive) jpeg_simple_progression(C);
  return true;
}

// TRUE writes all tables, so the output is complete by itself. The start of image goes out in this
// call, so extra markers can only follow it.
bool JpegStartCompress(j_compress_ptr C) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(C))->Jump)) return false;
  jpeg_start_compress(C, TRUE);
  return true;
}

// Valid only between JpegStartCompress and the first row. Length counts the data alone and may be
// at most 65533, as the two-byte length field includes itself; beyond that the library raises an
// error.
bool JpegWriteMarker(j_compress_ptr C, int Marker, const uint8_t* Data, unsigned Length) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(C))->Jump)) return false;
  jpeg_write_marker(C, Marker, Data, Length);
  return true;
}

bool JpegWriteRow(j_compress_ptr C, const uint8_t* Row) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(C))->Jump)) return false;
  JSAMPROW rows[1] = {const_cast<uint8_t*>(Row)};  // the library only reads input rows
  jpeg_write_scanlines(C, rows, 1);
  return true;
}

// Flushes the last buffer through DestTerm. It answers false when fewer rows were written than the
// height set in JpegSetupCompress.
bool JpegFinishCompress(j_compress_ptr C) {
  if (setjmp(ErrOf(reinterpret_cast<j_common_ptr>(C))->Jump)) return false;
  jpeg_finish_compress(C);
  return true;
}

void JpegDestroyCompress(j_compress_ptr C) { jpeg_destroy_compress(C); }

// ---------------------------------------------------------------------------------------------
// Start of image, stream length, ICC chunks

int64_t FindJpegStart(TStream* Stream, bool Scan) {
  if (!Stream) return -1;
  const int64_t entry = Stream->Position();
  // Start offsets 0 to 149 with three bytes each need 152 bytes.
  uint8_t buf[152];
  int32_t got = 0;
  try {
    got = Stream->Read(buf, Scan ? static_cast<int32_t>(sizeof buf) : 3);
  } catch (...) {
    got = 0;
  }
  // Done after a failed read as well, so the caller's position is kept in every case.
  Stream->Seek(entry, soBeginning);
  const int32_t last = Scan ? 149 : 0;
  // The second condition keeps all three compared bytes inside what was really read. With Scan, an
  // entry position of 1000 and a match at index 10 give 1010.
  for (int32_t i = 0; i <= last && i + 2 < got; ++i)
    if (buf[i] == 0xFF && buf[i + 1] == 0xD8 && buf[i + 2] == 0xFF) return Scan ? entry + i : 0;
  return -1;
}

namespace {

// Byte-by-byte reader over a buffered stream; Next answers -1 at the end.
class TByteReader {
 public:
  explicit TByteReader(TStream* Stream) : FBuffered(Stream, kStreamBufferSize, false) {}
  int Next() {
    uint8_t b;
    return FBuffered.Read(&b, 1) == 1 ? b : -1;
  }
  // The segment's length field (which counts itself); -1 at the end.
  int32_t Length() {
    // Two separate statements, so that the high byte is surely read first: 0x00 then 0x10 gives
    // 16.
    const int hi = Next();
    const int lo = Next();
    return (hi < 0 || lo < 0) ? -1 : (hi << 8) | lo;
  }
  // Skips Count bytes; false when the data ends first.
  bool Skip(int64_t Count) {
    // A segment without content has length 2 and so skips 0 bytes; a malformed length of 0 or 1
    // must not move backwards.
    if (Count <= 0) return true;
    const int64_t size = FBuffered.Size();
    const int64_t to = FBuffered.Position() + Count;
    if (to > size) {
      // Moves to the end so that GetJpegStreamLength then counts all the data there is.
      FBuffered.Seek(size, soBeginning);
      return false;
    }
    FBuffered.Seek(to, soBeginning);
    return true;
  }
  bool ReadBytes(uint8_t* Out, int32_t Count) { return FBuffered.Read(Out, Count) == Count; }
  int64_t Position() { return FBuffered.Position(); }

 private:
  TPXBufferedReadStream FBuffered;
};

// True for markers followed by a length field. Left out are the restart markers D0 to D7, start
// and end of image, and everything below C0, including the 00 that follows an FF data byte in
// coded data.
bool IsSegmentMarker(int m) { return (m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE); }

}  // namespace

// Skipping segments by their length matters: a thumbnail inside an APP segment has its own
// end-of-image marker, which would otherwise end the walk too early. After a start of scan only
// its header is skipped, and the coded data is searched byte by byte.
int64_t GetJpegStreamLength(TStream* Stream) {
  if (!Stream) return 0;
  const int64_t entry = Stream->Position();
  int64_t length = 0;
  try {
    TByteReader r(Stream);
    const int64_t start = r.Position();
    int b = r.Next();
    while (b >= 0) {
      if (b != 0xFF) {
        b = r.Next();
        continue;
      }
      const int m = r.Next();
      if (m == 0xFF) {  // a fill byte: this one may start the marker
        b = m;
        continue;
      }
      if (m < 0 || m == 0xD9) break;
      if (IsSegmentMarker(m)) {
        const int32_t len = r.Length();
        // The length field counts its own two bytes, which are read already: a length of 16 leaves
        // 14 to skip.
        if (len < 0 || !r.Skip(len - 2)) break;
      }
      b = r.Next();
    }
    // A difference of reader positions, so the end marker is included. For example, a start of
    // image (2), a scan header with length 8 (2 + 8), 5 data bytes and the end marker (2) give 19.
    length = r.Position() - start;
  } catch (...) {
    length = 0;
  }
  Stream->Seek(entry, soBeginning);
  return length;
}

void ReadJpegIccProfile(TStream* Stream, TIOParams* Params) {
  if (!Stream || !Params) return;
  const int64_t entry = Stream->Position();
  try {
    TByteReader r(Stream);
    // The map is ordered by number, so pieces stored out of order in the file are still joined
    // correctly.
    std::map<int, std::vector<uint8_t>> pieces;  // by 1-based sequence number
    int count = 0;                               // pieces the first chunk announced
    bool done = false;
    std::vector<uint8_t> payload;
    while (!done) {
      int b = r.Next();
      if (b < 0) break;
      if (b != 0xFF) continue;
      int m = r.Next();
      while (m == 0xFF) m = r.Next();  // fill bytes before a marker
      if (m < 0) break;
      // Markers without a length field, such as the start of image: just go on to the next byte.
      if (m <= 0xBF || (m >= 0xD0 && m <= 0xD8)) continue;
      if (m == 0xE2) {
        const int32_t len = r.Length();
        if (len < 2) break;
        payload.resize(static_cast<size_t>(len - 2));
        if (!r.ReadBytes(payload.data(), len - 2)) break;
        // 16 is the length field (2), the signature with its zero byte (12), the piece number and
        // the total. The length is tested first, so the comparison never reads past a short
        // payload.
        if (len < 16 || std::memcmp(payload.data(), "ICC_PROFILE\0", 12) != 0) continue;
        const int seq = payload[12];
        const int total = payload[13];
        if (count == 0) count = total;
        // Drops a piece with another total, a number outside 1 to count, or a number seen before;
        // the first piece with a given number wins.
        if (total != count || seq < 1 || seq > count || pieces.count(seq)) continue;
        pieces.emplace(seq, std::vector<uint8_t>(payload.begin() + 14, payload.end()));
        if (static_cast<int>(pieces.size()) == count) done = true;
        continue;
      }
      // C4, C8 and CC lie among the start-of-frame codes but are none, so the search passes over
      // them instead of stopping.
      if (m == 0xC4 || m == 0xC8 || m == 0xCC || (m >= 0xDA && m <= 0xFE)) {
        const int32_t len = r.Length();
        if (len < 0 || !r.Skip(len - 2)) break;
        continue;
      }
      break;  // a start of frame, the end of image or another marker: the chunks are behind us
    }
    // Joined only when every piece is there.
    if (count > 0 && static_cast<int>(pieces.size()) == count) {
      std::vector<uint8_t> profile;
      for (auto& [seq, data] : pieces) profile.insert(profile.end(), data.begin(), data.end());
      if (!profile.empty())
        Params->GetInputICCProfile()->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
    }
  } catch (...) {
    // a failing stream leaves the profile as it was
  }
  Stream->Seek(entry, soBeginning);
}

// Answers false for a null list or a profile that is too large; an empty or null profile answers
// true and adds nothing.
bool AddJpegIccChunks(TPXMarkerList* List, const TPXICC* Profile) {
  const int64_t size = Profile ? Profile->ProfileSize() : 0;
  if (!List) return false;
  // The chunks of the profile read stay out in every case: they are not the picture's profile.
  List->DeleteMarkersOfType(PX_JPEG_APP2);
  if (size > PXJpegIccMaxProfile) return false;  // a one-byte count cannot number them
  if (size <= 0) return true;
  const uint8_t* data = Profile->ProfileData();
  // Rounds up: 70000 bytes give 3 chunks of 32000, 32000 and 6000.
  const int64_t count = (size + PXJpegIccChunkSize - 1) / PXJpegIccChunkSize;
  // The 14 extra bytes are the 12-byte signature, the piece number and the total. A full chunk of
  // 32014 bytes stays well under the 65533 a marker can carry.
  std::vector<uint8_t> chunk(PXJpegIccChunkSize + 14);
  std::memcpy(chunk.data(), "ICC_PROFILE\0", 12);
  for (int64_t k = 0; k < count; ++k) {
    const int64_t at = k * PXJpegIccChunkSize;
    const auto n = static_cast<int32_t>(std::min<int64_t>(PXJpegIccChunkSize, size - at));
    // Numbers start at 1, as ReadJpegIccProfile expects, and the size check above keeps number and
    // total within 255.
    chunk[12] = static_cast<uint8_t>(k + 1);
    chunk[13] = static_cast<uint8_t>(count);
    std::memcpy(chunk.data() + 14, data + at, static_cast<size_t>(n));
    List->AddMarker(PX_JPEG_APP2, chunk.data(), n + 14);
  }
  return true;
}

void AddJpegIccMarkers(TIOParams* Params) {
  if (Params) AddJpegIccChunks(&Params->JPEG_Markers, Params->InputICC());
}
