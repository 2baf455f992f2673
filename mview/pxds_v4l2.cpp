/*
 * Reads video frames through V4L2 and audio samples through ALSA, each behind an interface that a
 * reader polls. Both libraries are reached through lazy wrappers whose macros let the rest of the
 * code call them by their usual names. On the video side, Open picks a capture node, Start fixes a
 * blue-green-red format and maps the driver's buffers, ReadFrame copies one buffer out and hands
 * it back, and Stop undoes Start. On the audio side, Open negotiates the whole configuration and
 * ReadSamples starts the device itself. Both readers return true with an empty buffer when nothing
 * arrived in time, and false when reading cannot go on.
 */
#include "mview/pxds_v4l2.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <alsa/asoundlib.h>

#include "platform/rtl/LazyLibrary.h"

// libv4l2 is opened when a video device is first opened.
#define PX_V4L2_FUNCTIONS(X) \
  X(v4l2_close) \
  X(v4l2_ioctl) \
  X(v4l2_mmap) \
  X(v4l2_munmap) \
  X(v4l2_open)

// The macros after each list redirect plain calls through PX_LAZY_CALL, so a function added to the
// list needs its own macro as well. __VA_OPT__ drops the comma for calls without arguments, such
// as snd_pcm_hw_params_sizeof().
PX_LAZY_LIBRARY(V4L2Library, PX_V4L2_FUNCTIONS, "libv4l2.so.0")

#define v4l2_close(...) PX_LAZY_CALL(V4L2Library, v4l2_close __VA_OPT__(, ) __VA_ARGS__)
#define v4l2_ioctl(...) PX_LAZY_CALL(V4L2Library, v4l2_ioctl __VA_OPT__(, ) __VA_ARGS__)
#define v4l2_mmap(...) PX_LAZY_CALL(V4L2Library, v4l2_mmap __VA_OPT__(, ) __VA_ARGS__)
#define v4l2_munmap(...) PX_LAZY_CALL(V4L2Library, v4l2_munmap __VA_OPT__(, ) __VA_ARGS__)
#define v4l2_open(...) PX_LAZY_CALL(V4L2Library, v4l2_open __VA_OPT__(, ) __VA_ARGS__)

// libasound is opened when an audio device is first opened.
#define PX_ALSA_FUNCTIONS(X) \
  X(snd_pcm_close) \
  X(snd_pcm_hw_params) \
  X(snd_pcm_hw_params_any) \
  X(snd_pcm_hw_params_set_access) \
  X(snd_pcm_hw_params_set_channels_near) \
  X(snd_pcm_hw_params_set_format) \
  X(snd_pcm_hw_params_set_period_size_near) \
  X(snd_pcm_hw_params_set_rate_near) \
  X(snd_pcm_hw_params_sizeof) \
  X(snd_pcm_open) \
  X(snd_pcm_prepare) \
  X(snd_pcm_readi) \
  X(snd_pcm_recover) \
  X(snd_pcm_start) \
  X(snd_pcm_state) \
  X(snd_pcm_wait)

PX_LAZY_LIBRARY(AlsaLibrary, PX_ALSA_FUNCTIONS, "libasound.so.2")

#define snd_pcm_close(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_close __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_hw_params(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_hw_params __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_hw_params_any(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_hw_params_any __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_hw_params_set_access(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_hw_params_set_access __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_hw_params_set_channels_near(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_hw_params_set_channels_near __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_hw_params_set_format(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_hw_params_set_format __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_hw_params_set_period_size_near(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_hw_params_set_period_size_near __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_hw_params_set_rate_near(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_hw_params_set_rate_near __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_hw_params_sizeof(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_hw_params_sizeof __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_open(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_open __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_prepare(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_prepare __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_readi(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_readi __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_recover(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_recover __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_start(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_start __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_state(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_state __VA_OPT__(, ) __VA_ARGS__)
#define snd_pcm_wait(...) PX_LAZY_CALL(AlsaLibrary, snd_pcm_wait __VA_OPT__(, ) __VA_ARGS__)

bool CaptureFrameSizeValid(int32_t Width, int32_t Height) {
  // The pixel limit is tighter than the two side limits together: 32768 x 8192 is exactly 2^28 and
  // passes, while 32768 x 32768 passes both side checks and fails on its 2^30 pixels.
  return Width > 0 && Height > 0 && Width <= PXCaptureMaxSide && Height <= PXCaptureMaxSide &&
         int64_t(Width) * Height <= PXCaptureMaxPixels;
}

namespace {

// ioctl through libv4l2, repeated when a signal interrupts it: 0 or the errno.
int Xioctl(int Fd, unsigned long Request, void* Arg) {
  int r;
  do r = v4l2_ioctl(Fd, Request, Arg);
  while (r == -1 && errno == EINTR);
  return r == -1 ? errno : 0;
}

// FFd >= 0 means open; FStreaming and FBuffers describe a started stream and are reset by Stop.
// Start must succeed before ReadFrame delivers anything.
class TV4L2Backend final : public TPXVideoCaptureBackend {
 public:
  ~TV4L2Backend() override { Close(); }

  int Open(const std::string& Device) override {
    Close();
    if (!V4L2Library().Available()) return ENOSYS;
    // Non-blocking, so that VIDIOC_DQBUF answers EAGAIN instead of hanging; the waiting is done by
    // select in ReadFrame.
    const int fd = v4l2_open(Device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    v4l2_capability caps{};
    const int err = Xioctl(fd, VIDIOC_QUERYCAP, &caps);
    // capabilities covers the whole physical device, device_caps just the node that was opened.
    // One camera can have several nodes, and a node that carries no video must be refused here
    // with ENODEV.
    const uint32_t kinds = caps.capabilities & V4L2_CAP_DEVICE_CAPS ? caps.device_caps : caps.capabilities;
    if (err || !(kinds & V4L2_CAP_VIDEO_CAPTURE) || !(kinds & V4L2_CAP_STREAMING)) {
      v4l2_close(fd);
      return err ? err : ENODEV;
    }
    FFd = fd;
    return 0;
  }

  void Close() override {
    // Stop needs the descriptor still open to end the stream and release the buffers, so it runs
    // before v4l2_close. On a closed backend both steps do nothing.
    Stop();
    if (FFd >= 0) v4l2_close(FFd);
    FFd = -1;
  }

  std::vector<TPXCaptureFormat> Formats() override {
    std::vector<TPXCaptureFormat> formats;
    if (FFd < 0) return formats;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // libv4l2 lists the formats it converts to as well: only the device's own are wanted.
    for (desc.index = 0; Xioctl(FFd, VIDIOC_ENUM_FMT, &desc) == 0 && desc.index < 256; ++desc.index) {
      if (desc.flags & V4L2_FMT_FLAG_EMULATED) continue;
      TPXCaptureFormat format;
      format.FourCC = desc.pixelformat;
      v4l2_frmsizeenum size{};
      size.pixel_format = desc.pixelformat;
      for (size.index = 0; Xioctl(FFd, VIDIOC_ENUM_FRAMESIZES, &size) == 0 && size.index < 1024; ++size.index) {
        TPXCaptureFrameSize s;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          s.MinWidth = s.MaxWidth = int32_t(size.discrete.width);
          s.MinHeight = s.MaxHeight = int32_t(size.discrete.height);
        } else {
          s.MinWidth = int32_t(size.stepwise.min_width);
          s.MinHeight = int32_t(size.stepwise.min_height);
          s.MaxWidth = int32_t(size.stepwise.max_width);
          s.MaxHeight = int32_t(size.stepwise.max_height);
          s.StepWidth = int32_t(size.stepwise.step_width);
          s.StepHeight = int32_t(size.stepwise.step_height);
        }
        v4l2_frmivalenum interval{};
        interval.pixel_format = desc.pixelformat;
        // Intervals depend on the frame size, so the query names the largest one. For a discrete
        // size minimum and maximum are equal, so this is the size itself.
        interval.width = uint32_t(s.MaxWidth);
        interval.height = uint32_t(s.MaxHeight);
        if (Xioctl(FFd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0) {
          const v4l2_fract& shortest =
              interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
          // The driver's values are unsigned 32-bit; one that would turn negative in int32_t is
          // skipped and the entry keeps 0 / 0. A camera reporting 1/30 gives IntervalNum 1 and
          // IntervalDen 30.
          if (shortest.numerator <= INT32_MAX && shortest.denominator <= INT32_MAX) {
            s.IntervalNum = int32_t(shortest.numerator);
            s.IntervalDen = int32_t(shortest.denominator);
          }
        }
        format.Sizes.push_back(s);
        if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;  // one range per format
      }
      formats.push_back(std::move(format));
    }
    return formats;
  }

  bool CurrentFormat(uint32_t& FourCC, TPXCaptureStream& Stream) override {
    if (FFd < 0) return false;
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(FFd, VIDIOC_G_FMT, &format)) return false;
    FourCC = format.fmt.pix.pixelformat;
    // Clamped so that a huge width cannot become negative; Start then rejects it by the size
    // check.
    Stream.Width = int32_t(std::min<uint32_t>(format.fmt.pix.width, INT32_MAX));
    Stream.Height = int32_t(std::min<uint32_t>(format.fmt.pix.height, INT32_MAX));
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // A reference into parm, bound before the ioctl fills it, so the condition below reads the
    // driver's answer. With a zero or oversized part the caller's interval stays, 1/25 by default.
    const v4l2_fract& interval = parm.parm.capture.timeperframe;
    if (Xioctl(FFd, VIDIOC_G_PARM, &parm) == 0 && interval.numerator && interval.denominator &&
        interval.numerator <= INT32_MAX && interval.denominator <= INT32_MAX) {
      Stream.IntervalNum = int32_t(interval.numerator);
      Stream.IntervalDen = int32_t(interval.denominator);
    }
    return true;
  }

  uint64_t Standards() override {
    uint64_t all = 0;
    if (FFd < 0) return all;
    v4l2_standard standard{};
    // Each id is a set of bits, so the entries are merged with OR. A device without analogue
    // standards fails at index 0 and yields 0.
    for (standard.index = 0; Xioctl(FFd, VIDIOC_ENUMSTD, &standard) == 0 && standard.index < 256; ++standard.index)
      all |= standard.id;
    return all;
  }

  std::vector<std::string> Inputs() override {
    std::vector<std::string> names;
    if (FFd < 0) return names;
    v4l2_input input{};
    // The name is a fixed-size array; strnlen stops at its end should the terminator be absent.
    for (input.index = 0; Xioctl(FFd, VIDIOC_ENUMINPUT, &input) == 0 && input.index < 256; ++input.index)
      names.emplace_back(reinterpret_cast<const char*>(input.name), strnlen(reinterpret_cast<const char*>(input.name), sizeof input.name));
    return names;
  }

  // Takes the size now set on the device, asks for it again as BGR24, then requests, maps and
  // queues the buffers before switching the stream on. Stream is updated to what the driver
  // granted, which may differ from what was asked.
  int Start(TPXCaptureStream& Stream) override {
    if (FFd < 0) return ENODEV;
    // Buffers of an earlier stream have to go first, since drivers refuse a format change while
    // buffers are allocated.
    Stop();
    uint32_t fourcc = 0;
    if (!CurrentFormat(fourcc, Stream)) return EIO;
    if (!CaptureFrameSizeValid(Stream.Width, Stream.Height)) return EINVAL;
    // libv4l2 converts the device's format into blue-green-red rows.
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = uint32_t(Stream.Width);
    format.fmt.pix.height = uint32_t(Stream.Height);
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (const int err = Xioctl(FFd, VIDIOC_S_FMT, &format)) return err;
    if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24) return EINVAL;
    // Compared while still unsigned, so that the conversions to int32_t below cannot wrap.
    if (format.fmt.pix.width > uint32_t(PXCaptureMaxSide) || format.fmt.pix.height > uint32_t(PXCaptureMaxSide))
      return EINVAL;
    Stream.Width = int32_t(format.fmt.pix.width);
    Stream.Height = int32_t(format.fmt.pix.height);
    if (!CaptureFrameSizeValid(Stream.Width, Stream.Height)) return EINVAL;
    // Rows may be padded, so the stride can exceed Width * 3; 0 is taken as tightly packed. For a
    // width of 638 a row holds 1914 bytes and a driver may report 1916.
    FStride = format.fmt.pix.bytesperline ? format.fmt.pix.bytesperline : uint32_t(Stream.Width) * 3;
    if (FStride < uint32_t(Stream.Width) * 3) return EINVAL;
    FWidth = Stream.Width;
    FHeight = Stream.Height;
    v4l2_requestbuffers request{};
    // Four is a request: the driver writes back the number it granted, and the loop below runs on
    // that, up to 32.
    request.count = 4;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (const int err = Xioctl(FFd, VIDIOC_REQBUFS, &request)) return err;
    for (uint32_t i = 0; i < request.count && i < 32; ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (const int err = Xioctl(FFd, VIDIOC_QUERYBUF, &buffer)) return Fail(err);
      void* p = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, FFd, buffer.m.offset);
      // errno is read as the argument, before Stop inside Fail makes calls that could overwrite
      // it.
      if (p == MAP_FAILED) return Fail(errno);
      // Recorded before queueing, so that Fail unmaps this buffer too if VIDIOC_QBUF fails. Its
      // position equals the driver's buffer index, which ReadFrame relies on.
      FBuffers.push_back({p, buffer.length});
      if (const int err = Xioctl(FFd, VIDIOC_QBUF, &buffer)) return Fail(err);
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (const int err = Xioctl(FFd, VIDIOC_STREAMON, &type)) return Fail(err);
    FStreaming = true;
    return 0;
  }

  // Waits for a filled buffer, copies it out and queues it again. Short frames and interrupted
  // waits go round the loop with a new timeout, so the time limit applies to each wait and not to
  // the whole call.
  bool ReadFrame(std::vector<uint8_t>& Frame) override {
    if (!FStreaming) return false;
    for (;;) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(FFd, &set);
      // 0.2 seconds. It is set up anew on each pass because select on Linux overwrites it with the
      // time left.
      timeval timeout{0, 200000};
      const int ready = select(FFd + 1, &set, nullptr, nullptr, &timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return false;
      if (ready == 0) {  // no frame yet
        Frame.clear();
        return true;
      }
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      const int err = Xioctl(FFd, VIDIOC_DQBUF, &buffer);
      // The descriptor can look ready with no buffer to take; go back to waiting.
      if (err == EAGAIN) continue;
      if (err || buffer.index >= FBuffers.size()) return false;
      const size_t row = size_t(FWidth) * 3;
      // The last row needs no padding: 638 x 480 with a stride of 1916 needs 1916 * 479 + 1914 =
      // 919678 bytes, not 919680. The second test keeps the copy inside the mapping.
      const bool whole = uint64_t(FStride) * uint64_t(FHeight - 1) + row <= buffer.bytesused &&
                         buffer.bytesused <= FBuffers[buffer.index].Length;
      if (whole) {
        Frame.resize(row * size_t(FHeight));
        const auto* from = static_cast<const uint8_t*>(FBuffers[buffer.index].Start);
        // Copied row by row to drop the padding, and before VIDIOC_QBUF, after which the driver
        // may overwrite the buffer.
        for (int32_t y = 0; y < FHeight; ++y) std::memcpy(Frame.data() + row * size_t(y), from + size_t(FStride) * size_t(y), row);
      }
      // Short frames are given back as well; otherwise the driver would run out of buffers to
      // fill.
      if (Xioctl(FFd, VIDIOC_QBUF, &buffer)) return false;
      if (whole) return true;  // a short frame is dropped
    }
  }

  // Undoes Start in reverse: the stream goes off before the memory it fills is unmapped, and the
  // mappings go before the driver's buffers are freed. Repeated calls do nothing more, and Fail
  // uses it to clean up a partly finished Start.
  void Stop() override {
    if (FFd < 0) return;
    if (FStreaming) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      Xioctl(FFd, VIDIOC_STREAMOFF, &type);
      FStreaming = false;
    }
    for (const TMapping& m : FBuffers) v4l2_munmap(m.Start, m.Length);
    if (!FBuffers.empty()) {
      FBuffers.clear();
      // The count stays 0, which asks the driver to free its buffers.
      v4l2_requestbuffers release{};
      release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      release.memory = V4L2_MEMORY_MMAP;
      Xioctl(FFd, VIDIOC_REQBUFS, &release);
    }
  }

 private:
  struct TMapping {
    void* Start;
    size_t Length;
  };
  int Fail(int Error) {
    Stop();
    return Error;
  }

  int FFd = -1;
  bool FStreaming = false;
  int32_t FWidth = 0, FHeight = 0;
  // Bytes from one row start to the next in the mapped buffers; rows handed to the caller are
  // packed.
  uint32_t FStride = 0;
  std::vector<TMapping> FBuffers;
};

// ALSA capture: interleaved signed 16-bit samples in the machine's byte order, 48 kHz stereo or
// the nearest the device offers, read a period at a time. The device is opened non-blocking so
// that a read waits a bounded time and the reader can be stopped while no sample comes.
class TAlsaBackend final : public TPXAudioCaptureBackend {
 public:
  ~TAlsaBackend() override { Close(); }

  // The members are set after every check has passed, so a failed Open leaves the backend closed.
  int Open(const std::string& Device) override {
    Close();
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, Device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (err < 0) return err;
    snd_pcm_hw_params_t* hw = nullptr;
    // Stack memory that lasts until Open returns, so no path has to free it.
    snd_pcm_hw_params_alloca(&hw);
    // Wishes going in, the device's choice coming out: the _near calls overwrite them. 1024 frames
    // at 48000 Hz last about 21 ms.
    unsigned int rate = 48000, channels = 2;
    snd_pcm_uframes_t period = 1024;
    int dir = 0;
    // The first call fills hw with everything the device can do, each later one narrows it, and
    // snd_pcm_hw_params applies the result. The chain stops at the first failure, leaving its code
    // in err.
    if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
        (err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16)) < 0 ||
        (err = snd_pcm_hw_params_set_channels_near(pcm, hw, &channels)) < 0 ||
        (err = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir)) < 0 ||
        (err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir)) < 0 ||
        (err = snd_pcm_hw_params(pcm, hw)) < 0 || (err = snd_pcm_prepare(pcm)) < 0) {
      snd_pcm_close(pcm);
      return err;
    }
    // Limits the read buffer to 2^20 frames of 64 channels and keeps the rate within int32_t.
    if (channels < 1 || channels > 64 || rate < 1 || rate > INT32_MAX || period < 1 || period > 1 << 20) {
      snd_pcm_close(pcm);
      return -EINVAL;
    }
    FPcm = pcm;
    FRate = int32_t(rate);
    FChannels = int32_t(channels);
    FPeriod = period;
    return 0;
  }

  void Close() override {
    if (FPcm) snd_pcm_close(FPcm);
    FPcm = nullptr;
    FRate = FChannels = 0;
  }

  int32_t SampleRate() override { return FRate; }
  int32_t Channels() override { return FChannels; }

  // A period of samples, or none when nothing came within 100 ms; an overrun (the reader was
  // paused) is recovered from and reading goes on.
  bool ReadSamples(std::vector<int16_t>& Samples) override {
    if (!FPcm) return false;
    // Room for a full period: 1024 frames of 2 channels are 2048 samples. It is cut to the amount
    // read below.
    Samples.resize(FPeriod * size_t(FChannels));
    // Capture has to be running before samples arrive. The state is prepared after Open and again
    // after a recovered overrun.
    if (snd_pcm_state(FPcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(FPcm) < 0) return false;
    // Two attempts allow one wait or recovery followed by another read, so a call cannot loop for
    // long.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const snd_pcm_sframes_t got = snd_pcm_readi(FPcm, Samples.data(), FPeriod);
      if (got >= 0) {
        // ALSA counts frames, the vector counts samples: 480 stereo frames become 960.
        Samples.resize(size_t(got) * size_t(FChannels));
        return true;
      }
      int err = int(got);
      if (err == -EAGAIN) {
        // 0 is a timeout and ends with no samples, a positive result means data is ready, and a
        // negative one is an error passed on to the recovery below.
        err = snd_pcm_wait(FPcm, 100);
        if (err == 0) break;
        if (err > 0) continue;
      }
      if (snd_pcm_recover(FPcm, err, 1) < 0) return false;
      if (snd_pcm_state(FPcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(FPcm) < 0) return false;
    }
    // The vector still has the size of a full period, which the caller would otherwise take for
    // captured sound.
    Samples.clear();
    return true;
  }

 private:
  snd_pcm_t* FPcm = nullptr;
  int32_t FRate = 0, FChannels = 0;
  // In frames, one sample for each channel, as snd_pcm_readi expects.
  snd_pcm_uframes_t FPeriod = 0;
};

}  // namespace

std::unique_ptr<TPXVideoCaptureBackend> CreateV4L2CaptureBackend() { return std::make_unique<TV4L2Backend>(); }
std::unique_ptr<TPXAudioCaptureBackend> CreateAlsaCaptureBackend() { return std::make_unique<TAlsaBackend>(); }
