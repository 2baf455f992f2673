// The playback object's capture graph: frames from a V4L2 device and samples from an ALSA device,
// grabbed for the notify window and, with an ".avi" or ".asf" output file, encoded and written
// through FFmpeg. Each device is read on its own thread; the file is written to a temporary name
// in the target folder and takes the target's name only when it was finished.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/hypxutils.h"
#include "mview/pxds.h"
#include "mview/pxds_v4l2.h"
#include "platform/forms/WinUser.h"
#include "platform/rtl/SysUtils.h"
#include "platform/video/VideoFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/video/FFmpegLibrary.h"

// --- subtypes and standards --------------------------------------------------------------------

namespace {

// The code sits in the first field and the other fields are constant, so two of these subtypes are
// equal exactly when their codes are.
constexpr TGUID FourCCSubtype(uint32_t FourCC) {
  return {FourCC, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr uint32_t FourCC(const char (&Name)[5]) {
  // The first character goes into the lowest byte, as in V4L2's own codes: "YUY2" gives
  // 0x32595559. The uint8_t casts keep a character above 127 from being sign-extended over the
  // higher bytes.
  return uint32_t(uint8_t(Name[0])) | uint32_t(uint8_t(Name[1])) << 8 | uint32_t(uint8_t(Name[2])) << 16 |
         uint32_t(uint8_t(Name[3])) << 24;
}
// Only the first field tells these subtypes apart; 0xE436EB7D gives the same value as
// PXMEDIASUBTYPE_RGB24.
constexpr TGUID RgbSubtype(uint32_t First) {
  return {First, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}

struct TSubtypeRow {
  TGUID Subtype;
  const char* Name;
};

// Searched in this order.
constexpr TSubtypeRow kSubtypes[] = {
    {FourCCSubtype(FourCC("CLPL")), "CLPL"}, {FourCCSubtype(FourCC("YUYV")), "YUYV"},
    {FourCCSubtype(FourCC("IYUV")), "IYUV"}, {FourCCSubtype(FourCC("YVU9")), "YVU9"},
    {FourCCSubtype(FourCC("Y411")), "Y411"}, {FourCCSubtype(FourCC("Y41P")), "Y41P"},
    {FourCCSubtype(FourCC("YUY2")), "YUY2"}, {FourCCSubtype(FourCC("YVYU")), "YVYU"},
    {FourCCSubtype(FourCC("UYVY")), "UYVY"}, {FourCCSubtype(FourCC("Y211")), "Y211"},
    {FourCCSubtype(FourCC("YV12")), "YV12"}, {FourCCSubtype(FourCC("CLJR")), "CLJR"},
    {FourCCSubtype(FourCC("IF09")), "IF09"}, {FourCCSubtype(FourCC("CPLA")), "CPLA"},
    {FourCCSubtype(FourCC("MJPG")), "MJPG"}, {FourCCSubtype(FourCC("TVMJ")), "TVMJ"},
    {FourCCSubtype(FourCC("WAKE")), "WAKE"}, {FourCCSubtype(FourCC("CFCC")), "CFCC"},
    {FourCCSubtype(FourCC("IJPG")), "IJPG"}, {FourCCSubtype(FourCC("Plum")), "Plum"},
    {FourCCSubtype(FourCC("DVCS")), "DVCS"}, {FourCCSubtype(FourCC("DVSD")), "DVSD"},
    {FourCCSubtype(FourCC("MDVF")), "MDVF"}, {RgbSubtype(0xE436EB78), "RGB1"},
    {RgbSubtype(0xE436EB79), "RGB4"},        {RgbSubtype(0xE436EB7A), "RGB8"},
    {RgbSubtype(0xE436EB7B), "RGB565"},      {RgbSubtype(0xE436EB7C), "RGB555"},
    {RgbSubtype(0xE436EB7D), "RGB24"},       {RgbSubtype(0xE436EB7E), "RGB32"},
    {{0x297C55AF, 0xE209, 0x4CB3, {0xB5, 0xFA, 0x96, 0xD4, 0x0A, 0x69, 0x8C, 0x2E}}, "ARGB1555"},
    {{0x6E6415E6, 0x5C24, 0x425F, {0x93, 0xCD, 0x80, 0x10, 0x2B, 0x3D, 0x1C, 0xCA}}, "ARGB4444"},
    {{0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}}, "ARGB32"},
    {FourCCSubtype(FourCC("AYUV")), "AYUV"}, {FourCCSubtype(FourCC("AI44")), "AI44"},
    {FourCCSubtype(FourCC("IA44")), "IA44"},
};

// V4L2 pixel formats whose memory layout is one of the RGB subtypes.
struct TRgbLayout {
  uint32_t FourCC;
  // The first field for RgbSubtype, which adds the constant rest.
  uint32_t RgbFirst;
};
// The names look reversed because the RGB subtypes hold blue in the lowest byte: V4L2's BGR24 is
// the memory layout of RGB24. Several codes may share one subtype, as BGR32 and XBGR32 do.
constexpr TRgbLayout kRgbLayouts[] = {
    {V4L2_PIX_FMT_BGR24, 0xE436EB7D},   {V4L2_PIX_FMT_BGR32, 0xE436EB7E},  {V4L2_PIX_FMT_XBGR32, 0xE436EB7E},
    {V4L2_PIX_FMT_RGB565, 0xE436EB7B},  {V4L2_PIX_FMT_RGB555, 0xE436EB7C}, {V4L2_PIX_FMT_XRGB555, 0xE436EB7C},
};

// Bits per pixel of the uncompressed subtypes.
struct TSubtypeBits {
  const char* Name;
  int32_t Bits;
};
// Found by name, so each spelling must match the one in kSubtypes. A name without a row here, such
// as "MJPG", gets bit rate 0.
constexpr TSubtypeBits kUncompressedBits[] = {
    {"CLPL", 12}, {"YUYV", 16}, {"IYUV", 12}, {"YVU9", 9},   {"Y411", 12},     {"Y41P", 12},     {"YUY2", 16},
    {"YVYU", 16}, {"UYVY", 16}, {"Y211", 8},  {"YV12", 12},  {"CLJR", 8},      {"RGB1", 1},      {"RGB4", 4},
    {"RGB8", 8},  {"RGB565", 16}, {"RGB555", 16}, {"RGB24", 24}, {"RGB32", 32}, {"ARGB1555", 16}, {"ARGB4444", 16},
    {"ARGB32", 32}, {"AYUV", 32},
};

// The bit rate of Width x Height frames of the named subtype every Num / Den seconds; 0 for a
// compressed subtype or an unknown interval.
int32_t UncompressedBitRate(const std::string& Name, int32_t Width, int32_t Height, int32_t Num, int32_t Den) {
  // Keeps the division below from a zero denominator and from a negative rate when the device gave
  // no usable interval.
  if (Num <= 0 || Den <= 0) return 0;
  for (const TSubtypeBits& row : kUncompressedBits)
    if (Name == row.Name) {
      // The cast on the first factor makes the whole product long double, so it cannot overflow an
      // int. YUYV at 640 x 480 every 1/30 s gives 16 * 640 * 480 * 30 / 1 = 147456000.
      const long double rate = static_cast<long double>(row.Bits) * Width * Height * Den / Num;
      // Large formats exceed the 32-bit result and are clamped: RGB32 at 1920 x 1080 every 1/60 s
      // would be 3981312000, above the limit of 2147483647.
      return rate >= INT32_MAX ? INT32_MAX : int32_t(rate);
    }
  return 0;
}

struct TStandardRow {
  int32_t Flag;
  const char* Name;
};

// Tested in this order; "None" never matches.
constexpr TStandardRow kStandards[] = {
    {0x0, "None"},          {0x1, "NTSC_M"},         {0x2, "NTSC_M_J"},      {0x4, "NTSC_433"},
    {0x10, "PAL_B"},        {0x20, "PAL_D"},         {0x80, "PAL_H"},        {0x100, "PAL_I"},
    {0x200, "PAL_M"},       {0x400, "PAL_N"},        {0x800, "PAL_60"},      {0x1000, "SECAM_B"},
    {0x2000, "SECAM_D"},    {0x4000, "SECAM_G"},     {0x8000, "SECAM_H"},    {0x10000, "SECAM_K"},
    {0x20000, "SECAM_K1"},  {0x40000, "SECAM_L"},    {0x80000, "SECAM_L1"},  {0x100000, "PAL_N_COMBO"},
};

// V4L2 standard bits and the analogue-standard flag each stands for.
struct TV4L2Standard {
  // One or more V4L2 bits; a single one of them in the device's mask is enough to set Flag.
  uint64_t Bits;
  int32_t Flag;
};
constexpr TV4L2Standard kV4L2Standards[] = {
    {V4L2_STD_NTSC_M | V4L2_STD_NTSC_M_KR, 0x1}, {V4L2_STD_NTSC_M_JP, 0x2}, {V4L2_STD_NTSC_443, 0x4},
    {V4L2_STD_PAL_B | V4L2_STD_PAL_B1, 0x10},     {V4L2_STD_PAL_D | V4L2_STD_PAL_D1 | V4L2_STD_PAL_K, 0x20},
    {V4L2_STD_PAL_G, 0x40},                       {V4L2_STD_PAL_H, 0x80},    {V4L2_STD_PAL_I, 0x100},
    {V4L2_STD_PAL_M, 0x200},                      {V4L2_STD_PAL_N, 0x400},   {V4L2_STD_PAL_60, 0x800},
    {V4L2_STD_SECAM_B, 0x1000},                   {V4L2_STD_SECAM_D, 0x2000}, {V4L2_STD_SECAM_G, 0x4000},
    {V4L2_STD_SECAM_H, 0x8000},                   {V4L2_STD_SECAM_K, 0x10000}, {V4L2_STD_SECAM_K1, 0x20000},
    {V4L2_STD_SECAM_L, 0x40000},                  {V4L2_STD_SECAM_LC, 0x80000}, {V4L2_STD_PAL_Nc, 0x100000},
};

}  // namespace

std::string VideoSubtypeName(const TGUID& Subtype) {
  // A linear search that returns the first match, so the table order decides if a subtype were
  // ever listed twice.
  for (const TSubtypeRow& row : kSubtypes)
    if (row.Subtype == Subtype) return row.Name;
  return "";
}

TGUID VideoSubtypeOfFourCC(uint32_t Code) {
  // The RGB layouts are tried first, since their V4L2 codes wrapped as FOURCC subtypes would match
  // no row of kSubtypes and the format would have no name. A code such as that of "MJPG" falls
  // through to the FOURCC form.
  for (const TRgbLayout& layout : kRgbLayouts)
    if (layout.FourCC == Code) return RgbSubtype(layout.RgbFirst);
  return FourCCSubtype(Code);
}

std::string VideoStandardsText(int32_t Standards) {
  std::string text;
  // The text follows the table order, not the bit order of the caller: 0x11 gives "NTSC_M PAL_B".
  for (const TStandardRow& row : kStandards)
    if (Standards & row.Flag) text += std::string(row.Name) + ' ';
  // Drops the blank after the last name; the test is needed because pop_back on an empty string is
  // undefined.
  if (!text.empty()) text.pop_back();
  return text;
}

int32_t AnalogStandardsOfV4L2(uint64_t Standards) {
  int32_t flags = 0;
  // Several bits can lead to one flag: PAL_D, PAL_D1 or PAL_K alone each set 0x20, and together
  // they still set just that flag.
  for (const TV4L2Standard& row : kV4L2Standards)
    if (Standards & row.Bits) flags |= row.Flag;
  return flags;
}

// --- the output file ---------------------------------------------------------------------------

namespace {

struct TAudioFormat {
  int32_t SampleRate = 0;
  int32_t Channels = 0;
};

// One encoded stream of the output file.
struct TEncodedStream {
  AVCodecContext* Codec = nullptr;
  // Belongs to the format context and is freed with it, so the destructor leaves it alone; Codec
  // and Frame are owned here.
  AVStream* Stream = nullptr;
  AVFrame* Frame = nullptr;
  // Counted in the codec's time base: frames for video, samples per channel for audio.
  int64_t NextPts = 0;
  ~TEncodedStream() {
    av_frame_free(&Frame);
    avcodec_free_context(&Codec);
  }
};

// An ".avi" or ".asf" file written through FFmpeg's muxer and encoders, to a temporary file in
// the target's folder that takes the target's name on Finish. Video and audio come from two
// threads; one lock serialises them.
class TCaptureWriter {
 public:
  ~TCaptureWriter() { Abandon(); }

  // Every failure just returns false and leaves what was built so far to the destructor, so a
  // writer whose Open failed must be dropped, not used. The streams have to exist before the
  // header is written, because the header describes them.
  bool Open(const std::string& Target, const std::string& Container, const TPXCaptureStream* Video,
            const std::string& VideoEncoder, const TAudioFormat* Audio, const std::string& AudioEncoder) {
    FTarget = Target;
    // mkstemp replaces the six X's in place. The name stays in the target's folder because rename
    // cannot cross file systems.
    FTemp = Target + ".XXXXXX";
    FFd = mkstemp(FTemp.data());
    if (FFd < 0) return false;
    // From here on Abandon removes the temporary file, until Finish has renamed it.
    FTempMade = true;
    const AVOutputFormat* format = av_guess_format(Container.c_str(), nullptr, nullptr);
    if (!format || avformat_alloc_output_context2(&FContext, format, nullptr, nullptr) < 0) return false;
    if (Video && !AddVideo(*Video, VideoEncoder.empty() ? (Container == "avi" ? "rawvideo" : "wmv2") : VideoEncoder))
      return false;
    if (Audio && !AddAudio(*Audio, AudioEncoder.empty() ? (Container == "avi" ? "pcm_s16le" : "wmav2") : AudioEncoder))
      return false;
    constexpr int kBufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return false;
    // The context keeps this pointer for its callbacks, so the writer must not move while the file
    // is open; the graph holds it through a unique_ptr. Seeking is offered because the muxer goes
    // back to fill in sizes it knows only at the end.
    FContext->pb = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &TCaptureWriter::WritePacket,
                                      &TCaptureWriter::Seek);
    if (!FContext->pb) {
      // Without a context nothing else owns the buffer yet, so it is freed here; later Abandon
      // frees it through the context.
      av_free(buffer);
      return false;
    }
    // The muxer may change the streams' time bases here, which is why Encode rescales each packet.
    return avformat_write_header(FContext, nullptr) >= 0;
  }

  // One frame of top-down blue-green-red rows of the video's size.
  void WriteVideo(const uint8_t* Bgr) {
    std::lock_guard lock(FLock);
    // After a failure frames are dropped silently, so the capture thread goes on and the grabbed
    // picture stays live although no file will result.
    if (!FVideo.Codec || FFailed) return;
    AVFrame* frame = FVideo.Frame;
    // The encoder may still hold a reference to the previous picture; this gives the frame its own
    // buffers before they are overwritten.
    if (av_frame_make_writable(frame) < 0) return Fail();
    // swscale's vector readers may read past the end of a row; scale from rows aligned
    // and padded for them rather than from the caller's tight frame.
    const size_t row = size_t(FVideo.Codec->width) * 3;
    // Rounds the row up to a multiple of 64 bytes: a width of 642 has 1926 bytes and gets 1984,
    // while a width of 640 has 1920 and stays as it is.
    const size_t padded = (row + 63) & ~size_t(63);
    const size_t height = size_t(FVideo.Codec->height);
    // The extra 64 bytes cover a read past the end of the last row, which has no following row
    // behind it.
    FPadded.resize(padded * height + 64);
    for (size_t y = 0; y < height; ++y) std::memcpy(FPadded.data() + padded * y, Bgr + row * y, row);
    const uint8_t* source[1] = {FPadded.data()};
    const int stride[1] = {static_cast<int>(padded)};
    sws_scale(FScale, source, stride, 0, FVideo.Codec->height, frame->data, frame->linesize);
    // Each frame advances the time by one time-base unit, whatever its real arrival time, so a
    // frame the device skipped shortens the film instead of leaving a gap.
    frame->pts = FVideo.NextPts++;
    Encode(FVideo, frame);
  }

  // Interleaved samples of the audio's channels.
  void WriteAudio(const int16_t* Samples, size_t Count) {
    std::lock_guard lock(FLock);
    if (!FAudio.Codec || FFailed) return;
    FPending.insert(FPending.end(), Samples, Samples + Count);
    const size_t channels = size_t(FAudio.Codec->ch_layout.nb_channels);
    const size_t block = size_t(FAudio.Frame->nb_samples) * channels;
    size_t used = 0;
    // With two channels and 1024 samples per frame a block is 2048 values; 5000 pending values
    // give two blocks and 904 stay for the next call. used never exceeds the size, so the unsigned
    // subtraction cannot wrap.
    for (; FPending.size() - used >= block && !FFailed; used += block) EncodeAudioBlock(FPending.data() + used);
    FPending.erase(FPending.begin(), FPending.begin() + ptrdiff_t(used));
  }

  // Flushes the encoders, writes the index and gives the file the target's name.
  bool Finish() {
    std::lock_guard lock(FLock);
    if (!FContext || FFailed) return false;
    // A null frame puts the encoder into draining and hands out the packets it was holding back.
    if (FVideo.Codec) Encode(FVideo, nullptr);
    if (FAudio.Codec) {
      // Must come before the null frame, since a draining encoder accepts no more samples.
      FlushPendingAudio();
      Encode(FAudio, nullptr);
    }
    if (FFailed || av_write_trailer(FContext) < 0) return false;
    // Pushes the buffered bytes through WritePacket while the descriptor is still open, so that
    // the error test after it sees a failed last write.
    avio_flush(FContext->pb);
    if (FFailed || FContext->pb->error < 0) return false;
    // The mask can be read only by setting it, so it is set to 0 and put straight back.
    const mode_t mask = umask(0);
    umask(mask);
    // mkstemp creates the file readable by its owner alone; this gives it the rights of an
    // ordinarily created file, 0644 for a mask of 022.
    fchmod(FFd, 0666 & ~mask);
    // The result counts, because some file systems report a failed write only on close.
    const bool closed = close(FFd) == 0;
    // Cleared even when close failed, so that Abandon does not close the number a second time.
    FFd = -1;
    if (!closed || rename(FTemp.c_str(), FTarget.c_str()) != 0) return false;
    FTempMade = false;
    return true;
  }

 private:
  static int WritePacket(void* Opaque, uint8_t* Data, int Size) {
    auto* self = static_cast<TCaptureWriter*>(Opaque);
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    for (int done = 0; done < Size;) {
      const ssize_t n = write(self->FFd, Data + done, size_t(Size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return AVERROR(EIO);
      done += int(n);
    }
    return Size;
  }
  static int64_t Seek(void* Opaque, int64_t Offset, int Whence) {
    auto* self = static_cast<TCaptureWriter*>(Opaque);
    // With this value FFmpeg asks for the file's size and expects the position to stay where it
    // is.
    if (Whence == AVSEEK_SIZE) {
      struct stat st {};
      return fstat(self->FFd, &st) == 0 ? int64_t(st.st_size) : AVERROR(EIO);
    }
    // AVSEEK_FORCE is an FFmpeg flag mixed into the whence value; lseek would reject it.
    const off_t r = lseek(self->FFd, off_t(Offset), Whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(EIO) : int64_t(r);
  }

  bool AddStream(TEncodedStream& Out, const AVCodec* Codec) {
    // Such containers keep the codec's header data in the file header instead of in the packets.
    // The flag works only when set before the codec is opened.
    if (FContext->oformat->flags & AVFMT_GLOBALHEADER) Out.Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(Out.Codec, Codec, nullptr) < 0) return false;
    Out.Stream = avformat_new_stream(FContext, nullptr);
    // Copied after the opening, because the encoder fills in its header data and final parameters
    // there.
    if (!Out.Stream || avcodec_parameters_from_context(Out.Stream->codecpar, Out.Codec) < 0) return false;
    Out.Stream->time_base = Out.Codec->time_base;
    Out.Frame = av_frame_alloc();
    return Out.Frame != nullptr;
  }

  bool AddVideo(const TPXCaptureStream& Video, const std::string& Encoder) {
    const AVCodec* codec = avcodec_find_encoder_by_name(Encoder.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) return false;
    FVideo.Codec = avcodec_alloc_context3(codec);
    if (!FVideo.Codec) return false;
    AVCodecContext* c = FVideo.Codec;
    c->width = Video.Width;
    c->height = Video.Height;
    // Encoders take time bases of 16-bit terms.
    av_reduce(&c->time_base.num, &c->time_base.den, Video.IntervalNum, Video.IntervalDen, 65535);
    // The inverse of the frame interval: a time base of 1/30 gives 30 frames per second.
    c->framerate = av_inv_q(c->time_base);
    // Raw video keeps the blue-green-red layout of the incoming frames; any other encoder gets the
    // first pixel format it lists.
    c->pix_fmt = codec->id == AV_CODEC_ID_RAWVIDEO || !codec->pix_fmts ? AV_PIX_FMT_BGR24 : codec->pix_fmts[0];
    c->gop_size = 12;
    if (!AddStream(FVideo, codec)) return false;
    AVFrame* frame = FVideo.Frame;
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    if (av_frame_get_buffer(frame, 0) < 0) return false;
    // Both sizes are equal, so this converts only the pixel format.
    FScale = sws_getContext(c->width, c->height, AV_PIX_FMT_BGR24, c->width, c->height, c->pix_fmt, SWS_BILINEAR,
                            nullptr, nullptr, nullptr);
    return FScale != nullptr;
  }

  bool AddAudio(const TAudioFormat& Audio, const std::string& Encoder) {
    const AVCodec* codec = avcodec_find_encoder_by_name(Encoder.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_AUDIO || Audio.Channels < 1 || Audio.SampleRate < 1) return false;
    // Interleaved 16-bit when the encoder takes it, else planar or interleaved float, else planar 16-bit.
    AVSampleFormat chosen = AV_SAMPLE_FMT_NONE;
    // The outer loop runs over the wishes and the inner one over the encoder's list, so our order
    // decides: an encoder listing S16P before FLTP gets FLTP. An encoder without a list is
    // refused.
    for (AVSampleFormat wanted : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16P}) {
      for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == wanted && chosen == AV_SAMPLE_FMT_NONE) chosen = wanted;
    }
    if (chosen == AV_SAMPLE_FMT_NONE) return false;
    FAudio.Codec = avcodec_alloc_context3(codec);
    if (!FAudio.Codec) return false;
    AVCodecContext* c = FAudio.Codec;
    c->sample_fmt = chosen;
    c->sample_rate = Audio.SampleRate;
    av_channel_layout_default(&c->ch_layout, Audio.Channels);
    // One unit is one sample, so frames of 1024 samples get the times 0, 1024, 2048.
    c->time_base = {1, Audio.SampleRate};
    c->bit_rate = codec->id == AV_CODEC_ID_WMAV2 ? 128000 : 0;
    if (!AddStream(FAudio, codec)) return false;
    AVFrame* frame = FAudio.Frame;
    frame->format = chosen;
    frame->sample_rate = Audio.SampleRate;
    // The frame size is known only after AddStream has opened the codec. 0 means that the encoder
    // takes any length, as PCM does, and 1024 is used then.
    frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) return false;
    return true;
  }

  // The samples short of a whole frame: a shorter last frame where the encoder takes one, else
  // a frame filled up with silence.
  void FlushPendingAudio() {
    if (FPending.empty() || FFailed) return;
    const size_t channels = size_t(FAudio.Codec->ch_layout.nb_channels);
    const int samples = int(FPending.size() / channels);
    if (FAudio.Codec->codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME))
      FAudio.Frame->nb_samples = samples;
    else
      FPending.resize(size_t(FAudio.Frame->nb_samples) * channels, 0);
    EncodeAudioBlock(FPending.data());
    FPending.clear();
  }

  // Samples must hold nb_samples times the channel count. Interleaved formats use one plane with
  // the channels side by side, planar ones a plane per channel.
  void EncodeAudioBlock(const int16_t* Samples) {
    AVFrame* frame = FAudio.Frame;
    if (av_frame_make_writable(frame) < 0) return Fail();
    const int channels = FAudio.Codec->ch_layout.nb_channels;
    for (int i = 0; i < frame->nb_samples; ++i)
      for (int ch = 0; ch < channels; ++ch) {
        const int16_t s = Samples[i * channels + ch];
        switch (frame->format) {
          case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(frame->data[0])[i * channels + ch] = s; break;
          case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(frame->data[ch])[i] = s; break;
          // Maps the 16-bit range to -1.0 up to just below 1.0: -32768 becomes -1.0 and 16384
          // becomes 0.5.
          case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(frame->data[0])[i * channels + ch] = float(s) / 32768.0f; break;
          // Of the formats AddAudio can choose, planar float is the one left for this case.
          default: reinterpret_cast<float*>(frame->data[ch])[i] = float(s) / 32768.0f; break;
        }
      }
    frame->pts = FAudio.NextPts;
    FAudio.NextPts += frame->nb_samples;
    Encode(FAudio, frame);
  }

  // Sends Frame (nil: the end) and writes the packets the encoder gives back.
  void Encode(TEncodedStream& Out, AVFrame* Frame) {
    // Each call empties the encoder below, so the next frame finds room and an error here is a
    // real one.
    if (avcodec_send_frame(Out.Codec, Frame) < 0) return Fail();
    AVPacket* packet = av_packet_alloc();
    if (!packet) return Fail();
    for (;;) {
      const int r = avcodec_receive_packet(Out.Codec, packet);
      // The first code means that the encoder wants more input, the second that it is fully
      // drained; neither is a failure.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
      if (r < 0) {
        Fail();
        break;
      }
      av_packet_rescale_ts(packet, Out.Codec->time_base, Out.Stream->time_base);
      packet->stream_index = Out.Stream->index;
      // Takes over the packet's data and leaves the packet blank, so the same one serves the next
      // round. The muxer holds packets back as needed to order video and audio by time.
      if (av_interleaved_write_frame(FContext, packet) < 0) {
        Fail();
        break;
      }
    }
    av_packet_free(&packet);
  }

  // Nothing clears the flag: one error makes both write methods idle and Finish return false, and
  // the temporary file is then deleted.
  void Fail() { FFailed = true; }

  // Frees everything; an unfinished temporary file is removed.
  void Abandon() {
    sws_freeContext(FScale);
    FScale = nullptr;
    if (FContext) {
      if (FContext->pb) {
        // Freed through the context because FFmpeg may have replaced the buffer given to it, and
        // avio_context_free does not release it.
        av_freep(&FContext->pb->buffer);
        avio_context_free(&FContext->pb);
      }
      avformat_free_context(FContext);
      FContext = nullptr;
    }
    if (FFd >= 0) close(FFd);
    FFd = -1;
    // After a successful Finish the flag is clear and the finished file stays.
    if (FTempMade) unlink(FTemp.c_str());
    FTempMade = false;
  }

  std::mutex FLock;
  std::string FTarget, FTemp;
  int FFd = -1;
  bool FTempMade = false;
  AVFormatContext* FContext = nullptr;
  TEncodedStream FVideo, FAudio;
  SwsContext* FScale = nullptr;
  std::vector<uint8_t> FPadded;   // the frame being scaled, rows padded for swscale
  std::vector<int16_t> FPending;  // audio samples short of a whole frame
  bool FFailed = false;
};

}  // namespace

// --- the graph ---------------------------------------------------------------------------------

struct TPXCaptureGraph {
  bool HaveVideo = false;  // the video device is open
  bool HaveAudio = false;  // the audio device is open
  uint32_t FourCC = 0;     // the device's current format
  // A width of 0 marks a device that is open but has no usable format.
  TPXCaptureStream Current;
  // Set from Current by RunCaptureGraph and passed to the device's Start; the encoder and the
  // grabber take their sizes from here.
  TPXCaptureStream Stream;  // as started
  bool Started = false;
  std::string Container;   // "avi", "asf" or "" (no output)
  bool RenderVideo = false;
  bool Grab = false;
  int32_t GrabBits = 32;

  // Guards the stop and pause flags and the grabbed frame; the writer has a lock of its own.
  std::mutex Lock;
  std::condition_variable Wake;
  bool StopRequested = false;
  bool Paused = false;
  std::thread VideoThread, AudioThread;
  std::unique_ptr<TCaptureWriter> Writer;
  std::vector<uint8_t> Grabbed;  // the latest frame, a bottom-up DIB of GrabBits
  bool HaveGrabbed = false;

  // Blocks while paused; false once a stop was asked for.
  bool Continue() {
    std::unique_lock lock(Lock);
    // The stop request also ends the wait, otherwise a paused thread would never finish and
    // DisconnectCaptureGraph would hang in join.
    Wake.wait(lock, [this] { return !Paused || StopRequested; });
    return !StopRequested;
  }
};

// Defined here because the header only declares the graph type, and deleting it needs the full
// definition. The threads must have been joined by then, since destroying a joinable std::thread
// ends the program.
void TPXCaptureGraphDeleter::operator()(TPXCaptureGraph* Graph) const { delete Graph; }

namespace {
std::unique_ptr<TPXCaptureGraph, TPXCaptureGraphDeleter> NewCaptureGraph() {
  return std::unique_ptr<TPXCaptureGraph, TPXCaptureGraphDeleter>(new TPXCaptureGraph);
}
}  // namespace

void TPXDirectShow::SetCaptureBackends(std::unique_ptr<TPXVideoCaptureBackend> Video,
                                       std::unique_ptr<TPXAudioCaptureBackend> Audio) {
  // Ends the capture threads and closes the old devices before the objects they use are replaced.
  Disconnect();
  FVideoBackend = std::move(Video);
  FAudioBackend = std::move(Audio);
}

// True means that a disc or capture source was configured, not that a graph exists: with a disc
// path, or when no device opens, FCaptureGraph is not set and a later Run returns 1.
bool TPXDirectShow::ConnectCaptureGraph() {
  FVideoFormats.clear();
  FVideoInputs.clear();
  if (!DVDPath.empty()) return true;  // no disc navigator here: nothing is built
  if (VideoCaptureFilter.empty() && AudioCaptureFilter.empty()) return false;
  TPXFPExceptionsDisabler fpu;
  auto graph = NewCaptureGraph();
  if (!VideoCaptureFilter.empty()) {
    if (!FVideoBackend) FVideoBackend = CreateV4L2CaptureBackend();
    graph->HaveVideo = FVideoBackend->Open(VideoCaptureFilter) == 0;
    // A device without a valid current format stays open with width 0, so its formats and inputs
    // can still be listed, while running its video is refused.
    if (graph->HaveVideo && (!FVideoBackend->CurrentFormat(graph->FourCC, graph->Current) ||
                             !CaptureFrameSizeValid(graph->Current.Width, graph->Current.Height) ||
                             graph->Current.IntervalNum <= 0 || graph->Current.IntervalDen <= 0))
      graph->Current = {0, 0, 0, 1};
  }
  if (!AudioCaptureFilter.empty()) {
    if (!FAudioBackend) FAudioBackend = CreateAlsaCaptureBackend();
    graph->HaveAudio = FAudioBackend->Open(AudioCaptureFilter) == 0;
  }
  if (!graph->HaveVideo && !graph->HaveAudio) return true;
  // Lower-casing makes the test ignore case, so "CLIP.AVI" counts as ".avi".
  const std::string ext = LowerCase(ExtractFileExt(OutputFileName));
  graph->Container = ext == ".avi" ? "avi" : ext == ".asf" ? "asf" : "";
  // An output file forces video rendering whatever the pin category; without one only categories 0
  // and 1 render.
  graph->RenderVideo = graph->HaveVideo && (!graph->Container.empty() || VideoPinCategory <= 1);
  // The grabber sits on the uncompressed stream; the windowless renderer shows any rendered one.
  graph->Grab = graph->RenderVideo && ((FGrabFrames && VideoCompressorFilter.empty()) || FWindowlessRendererWanted);
  // Fixed for the life of the graph; CopyCapturedFrame refuses frames when the grabber's layout
  // was changed afterwards.
  graph->GrabBits = GrabberBitCount();
  // Has to come before the two fill methods, which read FCaptureGraph.
  FCaptureGraph = std::move(graph);
  FillVideoFormats();
  FillVideoInputs();
  return true;
}

void TPXDirectShow::FillVideoFormats() {
  FVideoFormats.clear();
  if (!FCaptureGraph || !FCaptureGraph->HaveVideo) return;
  const std::string standards = VideoStandardsText(AnalogStandardsOfV4L2(FVideoBackend->Standards()));
  for (const TPXCaptureFormat& format : FVideoBackend->Formats())
    for (const TPXCaptureFrameSize& size : format.Sizes) {
      // Both ends of a range must be valid, else that size is left out and the others are still
      // listed.
      if (!CaptureFrameSizeValid(size.MinWidth, size.MinHeight) || !CaptureFrameSizeValid(size.MaxWidth, size.MaxHeight))
        continue;
      const std::string name = VideoSubtypeName(VideoSubtypeOfFourCC(format.FourCC));
      const int32_t bitRate =
          UncompressedBitRate(name, size.MaxWidth, size.MaxHeight, size.IntervalNum, size.IntervalDen);
      // The maximum appears twice: once as the end of the range, and last as the size itself.
      FVideoFormats.push_back({name, bitRate, standards, size.MinWidth, size.MinHeight, size.MaxWidth, size.MaxHeight,
                               size.StepWidth, size.StepHeight, size.MaxWidth, size.MaxHeight});
    }
}

void TPXDirectShow::FillVideoInputs() {
  FVideoInputs.clear();
  if (FCaptureGraph && FCaptureGraph->HaveVideo) FVideoInputs = FVideoBackend->Inputs();
}

int32_t TPXDirectShow::RunCaptureGraph() {
  TPXCaptureGraph* graph = FCaptureGraph.get();
  if (!graph) return 1;
  // A second Run only lifts a pause: device, threads and file go on as they were. The flag changes
  // under the lock, so a thread about to wait cannot miss the wake-up.
  if (graph->Started) {
    {
      std::lock_guard lock(graph->Lock);
      graph->Paused = false;
    }
    graph->Wake.notify_all();
    return 0;
  }
  TPXFPExceptionsDisabler fpu;
  if (graph->RenderVideo) {
    if (graph->Current.Width <= 0) return 1;  // no usable format on the device
    graph->Stream = graph->Current;
    // Started before the file is opened, because the encoder needs the size and interval the
    // stream really has.
    const int err = FVideoBackend->Start(graph->Stream);
    if (err) return err == EBUSY ? 2 : 1;
    // Checked again after Start, since buffer sizes and the encoder's time base are derived from
    // these values.
    if (!CaptureFrameSizeValid(graph->Stream.Width, graph->Stream.Height) || graph->Stream.IntervalNum <= 0 ||
        graph->Stream.IntervalDen <= 0) {
      FVideoBackend->Stop();
      return 1;
    }
  }
  if (!graph->Container.empty()) {
    TAudioFormat audio;
    if (graph->HaveAudio) audio = {FAudioBackend->SampleRate(), FAudioBackend->Channels()};
    auto writer = std::make_unique<TCaptureWriter>();
    if (!writer->Open(OutputFileName, graph->Container, graph->RenderVideo ? &graph->Stream : nullptr,
                      VideoCompressorFilter, graph->HaveAudio ? &audio : nullptr, AudioCompressorFilter)) {
      // The device is already streaming and must be stopped, as Started stays false. The local
      // writer removes its temporary file when it goes out of scope.
      if (graph->RenderVideo) FVideoBackend->Stop();
      return 1;
    }
    graph->Writer = std::move(writer);
  }
  graph->Started = true;
  // Set before the threads exist, so their first Continue sees a clear state.
  graph->StopRequested = graph->Paused = false;
  // Out of memory ends a device's thread: what was written stays and is finished on Disconnect.
  if (graph->RenderVideo)
    graph->VideoThread = std::thread([this, graph] {
      try {
        std::vector<uint8_t> frame;
        const size_t row = size_t(graph->Stream.Width) * 3;
        const size_t bytes = row * size_t(graph->Stream.Height);
        const int32_t height = graph->Stream.Height;
        const int64_t dibRow = VideoDibRowBytes(graph->Stream.Width, graph->GrabBits);
        while (graph->Continue() && FVideoBackend->ReadFrame(frame)) {
          // WriteVideo and the copy below read exactly height rows of width * 3 bytes, so a
          // shorter frame would be read past its end.
          if (frame.size() != bytes) continue;  // not a frame of the stream's size
          // Done outside the graph's lock, so slow encoding does not hold up readers of the
          // grabbed frame.
          if (graph->Writer) graph->Writer->WriteVideo(frame.data());
          if (!graph->Grab) continue;
          {
            std::lock_guard lock(graph->Lock);
            // The zero fill sets any row padding and, at 32 bits, the fourth byte of each pixel,
            // which the copy leaves untouched.
            graph->Grabbed.assign(size_t(dibRow) * size_t(height), 0);
            for (int32_t y = 0; y < height; ++y) {
              const uint8_t* from = frame.data() + row * size_t(y);
              // Turns the top-down frame upside down: with 480 rows, row 0 goes to row 479.
              uint8_t* to = graph->Grabbed.data() + size_t(dibRow) * size_t(height - 1 - y);
              if (graph->GrabBits == 24) {
                std::memcpy(to, from, row);
              } else {
                for (int32_t x = 0; x < graph->Stream.Width; ++x, from += 3, to += 4) std::memcpy(to, from, 3);
              }
            }
            graph->HaveGrabbed = true;
          }
          // Posted after the lock is released, so whoever reacts can fetch the frame at once.
          NotifyFrame();
        }
      } catch (const std::bad_alloc&) {
      }
    });
  // Samples go nowhere but into the file, so without a writer the audio device is not read.
  if (graph->HaveAudio && graph->Writer)
    graph->AudioThread = std::thread([this, graph] {
      try {
        std::vector<int16_t> samples;
        while (graph->Continue() && FAudioBackend->ReadSamples(samples))
          graph->Writer->WriteAudio(samples.data(), samples.size());
      } catch (const std::bad_alloc&) {
      }
    });
  return 0;
}

void TPXDirectShow::PauseCaptureGraph() {
  TPXCaptureGraph* graph = FCaptureGraph.get();
  std::lock_guard lock(graph->Lock);
  // The threads stop at their next Continue, after finishing the frame or block in hand. Video and
  // audio times are counted, not clocked, so the pause leaves no gap in the file.
  if (graph->Started) graph->Paused = true;
}

int32_t TPXDirectShow::CaptureGraphState() {
  TPXCaptureGraph* graph = FCaptureGraph.get();
  std::lock_guard lock(graph->Lock);
  return !graph->Started ? 0 : graph->Paused ? 1 : 2;
}

// The order matters: request the stop, wake paused threads, join them, then finish the file and
// close the devices. The threads use the writer and the devices until they end, and a thread
// inside a read is joined only once that read returns.
void TPXDirectShow::DisconnectCaptureGraph() {
  TPXCaptureGraph* graph = FCaptureGraph.get();
  if (!graph) return;
  TPXFPExceptionsDisabler fpu;
  {
    std::lock_guard lock(graph->Lock);
    graph->StopRequested = true;
  }
  graph->Wake.notify_all();
  if (graph->VideoThread.joinable()) graph->VideoThread.join();
  if (graph->AudioThread.joinable()) graph->AudioThread.join();
  // The result is not used: when finishing fails, the reset after it deletes the temporary file.
  if (graph->Writer) graph->Writer->Finish();
  graph->Writer.reset();
  if (graph->HaveVideo) FVideoBackend->Close();
  if (graph->HaveAudio) FAudioBackend->Close();
  FCaptureGraph.reset();
}

// Needs an existing graph, as do the frame time, pause, state, copy and repaint methods, which use
// FCaptureGraph without a test.
void TPXDirectShow::CaptureVideoFormat(int32_t& Width, int32_t& Height, std::string& FormatName) {
  const TPXCaptureGraph& graph = *FCaptureGraph;
  // A started stream gives the size of the frames it delivers.
  const TPXCaptureStream& stream = graph.Started && graph.RenderVideo ? graph.Stream : graph.Current;
  Width = stream.Width;
  Height = stream.Height;
  FormatName = stream.Width > 0 ? VideoSubtypeName(VideoSubtypeOfFourCC(graph.FourCC)) : std::string();
}

int64_t TPXDirectShow::CaptureTimePerFrame() {
  const TPXCaptureGraph& graph = *FCaptureGraph;
  const TPXCaptureStream& stream = graph.Started && graph.RenderVideo ? graph.Stream : graph.Current;
  // In 100-ns units, rounded down: an interval of 1/30 gives 333333 and 1001/30000 gives 333666.
  // The 64-bit cast keeps the product from overflowing.
  return stream.Width > 0 ? int64_t(stream.IntervalNum) * 10000000 / stream.IntervalDen : 0;
}

bool TPXDirectShow::CopyCapturedFrame(TPXBitmap* Bitmap) {
  TPXCaptureGraph& graph = *FCaptureGraph;
  std::vector<uint8_t> frame;
  {
    std::lock_guard lock(graph.Lock);
    // The frames keep the layout asked of the grabber when the graph was built.
    if (!graph.HaveGrabbed || graph.GrabBits != GrabberBitCount()) return false;
    // Copied under the lock and converted after it, so the video thread waits only for the copy.
    frame = graph.Grabbed;
  }
  return CopyGrabbedFrame(frame.data(), int64_t(frame.size()), Bitmap);
}

bool TPXDirectShow::CaptureKeepsFrames() const { return FCaptureGraph && FCaptureGraph->Grab; }

void TPXDirectShow::RepaintCapturedFrame(HDC DC) {
  TPXCaptureGraph& graph = *FCaptureGraph;
  // Held during the whole stretch, because it reads the grabbed frame in place; the video thread
  // waits with its next frame until the drawing is done.
  std::lock_guard lock(graph.Lock);
  if (graph.HaveGrabbed)
    StretchFrame(DC, graph.Grabbed.data(), int64_t(graph.Grabbed.size()), graph.Stream.Width, graph.Stream.Height,
                 graph.GrabBits);
}
