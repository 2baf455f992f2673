// Capture devices behind the playback object: a video device (Video4Linux2, frames converted by
// libv4l2) and an audio device (ALSA). Each sits behind a small interface so that the object can
// be driven by a stand-in where no device exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The largest frame a device may deliver: sides up to 32,768 pixels, frames up to 2^28 pixels.
inline constexpr int32_t PXCaptureMaxSide = 32768;
inline constexpr int64_t PXCaptureMaxPixels = int64_t(1) << 28;
bool CaptureFrameSizeValid(int32_t Width, int32_t Height);

// One frame-size entry of a device format (VIDIOC_ENUM_FRAMESIZES): a discrete size has
// minimum = maximum and step 0; a stepwise or continuous range gives its bounds and steps. The
// shortest frame interval at the largest size, in seconds (0 / 0 when the device gives none).
struct TPXCaptureFrameSize {
  int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  int32_t StepWidth = 0, StepHeight = 0;
  int32_t IntervalNum = 0, IntervalDen = 0;
};

// One pixel format of a device (VIDIOC_ENUM_FMT) with its frame sizes.
struct TPXCaptureFormat {
  uint32_t FourCC = 0;  // V4L2 pixel format code
  std::vector<TPXCaptureFrameSize> Sizes;
};

// The stream a started device delivers: frames of Width x Height, top-down rows of blue, green,
// red bytes (Width * 3 bytes each), one every IntervalNum / IntervalDen seconds.
struct TPXCaptureStream {
  int32_t Width = 0, Height = 0;
  int32_t IntervalNum = 1, IntervalDen = 25;
};

class TPXVideoCaptureBackend {
 public:
  virtual ~TPXVideoCaptureBackend() = default;
  // Opens the device: 0, or the errno of the failure.
  virtual int Open(const std::string& Device) = 0;
  virtual void Close() = 0;
  virtual std::vector<TPXCaptureFormat> Formats() = 0;
  // The pixel format, size and frame interval currently set on the device (false when it
  // answers none; the interval stays when it gives none).
  virtual bool CurrentFormat(uint32_t& FourCC, TPXCaptureStream& Stream) = 0;
  // The analogue standards the device supports (V4L2 standard bits; 0 for none).
  virtual uint64_t Standards() = 0;
  virtual std::vector<std::string> Inputs() = 0;
  // Starts streaming in the current format: 0, or the errno of the failure (EBUSY when another
  // program holds the device).
  virtual int Start(TPXCaptureStream& Stream) = 0;
  // The next frame into Frame (resized as needed), or Frame emptied when none came within a
  // short wait (so that the reader can stop); false when the stream ended or failed.
  virtual bool ReadFrame(std::vector<uint8_t>& Frame) = 0;
  virtual void Stop() = 0;
};

// Audio capture: interleaved signed 16-bit samples.
class TPXAudioCaptureBackend {
 public:
  virtual ~TPXAudioCaptureBackend() = default;
  // Opens the device: 0, or a negative error code.
  virtual int Open(const std::string& Device) = 0;
  virtual void Close() = 0;
  virtual int32_t SampleRate() = 0;
  virtual int32_t Channels() = 0;
  // The next block of samples (whole sample frames); false when the stream ended or failed.
  virtual bool ReadSamples(std::vector<int16_t>& Samples) = 0;
};

// libv4l2, opened when a video device is first opened; without it no video device opens.
class TPXLazyLibrary;
TPXLazyLibrary& V4L2Library();
// libasound, opened when an audio device is first opened; without it no audio device opens.
TPXLazyLibrary& AlsaLibrary();

// The real devices.
std::unique_ptr<TPXVideoCaptureBackend> CreateV4L2CaptureBackend();
std::unique_ptr<TPXAudioCaptureBackend> CreateAlsaCaptureBackend();
