// TPXDirectShow: the playback object, here its media-file half. A media file is connected as a
// source; in the paused state each position shows one frame, which the sample grabber keeps and
// GetSample copies into a bitmap. Running, a decode thread shows the frames at their times and
// only posts: the frame message per frame, the event message at the end of the stream. The I/O
// component uses one per opened media file for single frames and one as its capture object,
// whose frame notifications go to the attached view.
//
// Where the members are defined:
//   pxds.cpp          the playback object: media files, frames, events and the notify window
//   pxds_capture.cpp  the capture graph: V4L2 frames, ALSA samples, the output file through FFmpeg
//   pxds_v4l2.cpp     the Video4Linux2 device (mview/pxds_v4l2.h)
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "core/hypxdefs.h"
#include "io/pixoranio_view.h"

class TPXBitmap;
class TVideoFile;

// Time formats of SetTimeFormat and GetTimeFormat.
inline constexpr int32_t PXTIME_FORMAT_NONE = 0;
inline constexpr int32_t PXTIME_FORMAT_FRAME = 1;
inline constexpr int32_t PXTIME_FORMAT_MEDIA_TIME = 5;

// The sample grabber's subtypes (MEDIASUBTYPE_RGB24 and MEDIASUBTYPE_RGB32).
inline constexpr TGUID PXMEDIASUBTYPE_RGB24{0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr TGUID PXMEDIASUBTYPE_RGB32{0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// --- capture -------------------------------------------------------------------------------
#include <mutex>

#include "mview/pxds_v4l2.h"

struct TPXCaptureGraph;
struct TPXCaptureGraphDeleter {
  void operator()(TPXCaptureGraph* Graph) const;
};

// One capture format of the video device: its name from the subtype table, the bit rate (of an
// uncompressed format at its shortest frame interval; 0 else), the standards text, the size range
// and steps (0 for a discrete size) and the size itself (the largest of a range).
struct TPXVideoFormat {
  std::string FormatName;
  int32_t BitRate = 0;
  std::string VideoStandards;
  int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  int32_t GranularityX = 0, GranularityY = 0;
  int32_t Width = 0, Height = 0;
};

// The name of a video subtype from the subtype table, "" when it is not there.
std::string VideoSubtypeName(const TGUID& Subtype);
// The subtype of a V4L2 pixel format: the RGB subtype of the same memory layout, else the
// FOURCC subtype of its code.
TGUID VideoSubtypeOfFourCC(uint32_t FourCC);
// The names of the analogue standards set in Standards, each followed by a blank, trimmed.
std::string VideoStandardsText(int32_t Standards);
// V4L2 standard bits as analogue-standard flags.
int32_t AnalogStandardsOfV4L2(uint64_t Standards);
// --- end of capture ------------------------------------------------------------------------

class TPXDirectShow : public IPXIOMediaReader {
 public:
  TPXDirectShow();
  ~TPXDirectShow() override;

  // --- configuration, set before Connect ---------------------------------------------------
  const std::string& SourceFileName() const { return FSourceFileName; }
  void SetSourceFileName(const std::string& FileName) override { FSourceFileName = FileName; }
  bool GrabFrames() const { return FGrabFrames; }
  void SetGrabFrames(bool Value) override { FGrabFrames = Value; }
  // The frame layout asked of the sample grabber: RGB24 or RGB32 (the default).
  TGUID GrabberSubtype() const { return FGrabberSubtype; }
  void SetGrabberSubtype(const TGUID& Value) { FGrabberSubtype = Value; }

  // --- graph ---------------------------------------------------------------------------------
  // Opens the source file; a file that cannot be played leaves the object unconnected. A file
  // without video (sound alone) connects with no video size and no frames.
  void Connect() override;
  // Stops playing and releases the file; the configuration stays.
  void Disconnect() override;
  bool GetConnected() override;
  // Stops playing and shows the frame at the current position.
  void Pause() override;
  // 0 stopped, 1 paused, 2 running.
  int32_t GetState() override;
  // Code 5 always; code 1 only where the frames can be counted (else the format stays).
  void SetTimeFormat(int32_t Code) override;
  // 0 without a file.
  int32_t GetTimeFormat() override;
  int64_t GetDuration() override;
  int64_t GetCurrentPosition();
  // Moves to Position and shows the frame there (past the end the last frame); a notify window
  // hears of it (frame message, wParam 0, lParam the object) while frame notification is armed.
  // A running object plays on from there.
  void SetPosition(int64_t Position) override;
  // The connected video's size; the name stays empty (no stream configuration for files).
  void GetCurrentVideoFormat(int32_t& Width, int32_t& Height, std::string& FormatName) override;
  // The file's frame time, else the distance of its first two frames' times (100-ns units); 0
  // when the position never moves (no video, or a single frame).
  int64_t GetAverageTimePerFrame() override;
  // The latest frame into Bitmap; false without one (Bitmap unchanged).
  bool GetSample(TPXBitmap* Bitmap, bool ResizeBack) override;
  // Buffer: a bottom-up frame of the grabber's layout and Size bytes, or nil for the grabber's
  // own. Bitmap becomes px24RGB of the video's size. False (Bitmap unchanged) without a grabbed
  // frame or when Buffer is too small for the frame.
  bool CopyGrabbedFrame(const uint8_t* Buffer, int64_t Size, TPXBitmap* Bitmap);
  void SetNotifyWindow(HWND Window, uint32_t FrameMessage, uint32_t EventMessage) override;
  HWND NotifyWindow() override;
  uint32_t FrameMessage() const { return FFrameMessage; }
  uint32_t EventMessage() const { return FEventMessage; }

  // --- playback ------------------------------------------------------------------------------
  // Set before Connect: the latest frame is kept for RepaintVideo as a windowless renderer would.
  bool WindowlessRendererWanted() const { return FWindowlessRendererWanted; }
  void SetWindowlessRendererWanted(bool Value) { FWindowlessRendererWanted = Value; }
  // Starts playing from the current position and clears the end-of-stream flag: 0, or 1 without
  // a connected file.
  int32_t Run();
  // Cleared by the view while it handles a frame, so that frames arriving meanwhile are dropped.
  bool FrameNotificationArmed() override { return FFrameNotificationArmed; }
  void SetFrameNotificationArmed(bool Value) override { FFrameNotificationArmed = Value; }
  // Set by the view when it takes the end of the stream.
  bool EndOfStream() override { return FEndOfStream; }
  void SetEndOfStream(bool Value) override { FEndOfStream = Value; }
  // Takes one event without waiting: code 1 when the stream played to its end.
  bool GetEventCode(int32_t& Code) override;
  // Only with the windowless renderer: its rectangles (source in video pixels, destination in
  // the window's), its size, the latest frame stretched into DC.
  void SetVideoPosition(const TRect& Source, const TRect& Destination) override;
  void GetNativeVideoSize(int32_t& Width, int32_t& Height) override;
  void RepaintVideo(HWND Window, HDC DC) override;

 private:
  int32_t GrabberBitCount() const;
  bool HasVideo() const;
  // The windowless renderer is wanted and there are frames to show: a file's video or a running
  // capture graph's.
  bool Windowless() const;
  // Stretches a bottom-up frame (Width x Height at Bits per pixel, Size bytes) from the video
  // source rectangle into the destination rectangle of DC; nothing when a rectangle is empty or
  // Size is short of the frame.
  void StretchFrame(HDC DC, const uint8_t* Frame, int64_t Size, int32_t Width, int32_t Height, int32_t Bits) const;
  // Decodes Frame into Buffer at the grabber's layout; past the end the last frame, whose
  // number goes into Frame.
  bool DecodeFrame(int64_t& Frame, std::vector<uint8_t>& Buffer);
  // A bottom-up frame of the grabber's layout into Bitmap; the latest frame so.
  bool CopyFrame(const uint8_t* Buffer, int64_t Size, TPXBitmap* Bitmap);
  bool CopyLatestFrame(TPXBitmap* Bitmap);
  // The frames the container counts, else those its duration holds.
  int64_t FrameCount() const;
  // Posts the frame message while armed (any thread).
  void NotifyFrame();
  void StartPlaying();
  void StopPlaying();
  // The decode thread: frames from First on at their times (decoded at Bits per pixel, none at
  // 0), then the end of the stream.
  void Play(int64_t First, int32_t Bits);
  // The object as the messages' lParam.
  intptr_t Self();
  // Waits until Deadline or until stopped; false when stopped.
  bool WaitUntil(std::chrono::steady_clock::time_point Deadline);

  std::string FSourceFileName;
  bool FGrabFrames = false;
  TGUID FGrabberSubtype = PXMEDIASUBTYPE_RGB32;
  bool FWindowlessRendererWanted = false;
  std::unique_ptr<TVideoFile> FVideo;
  bool FConnected = false;        // a file, with or without video
  int64_t FSoundDuration = 0;     // the duration of a file without video
  int64_t FTimePerFrame = 0;      // declared or measured at Connect
  int32_t FState = 0;
  int32_t FTimeFormat = PXTIME_FORMAT_MEDIA_TIME;
  std::atomic<int64_t> FPosition{0};  // media time
  std::atomic<bool> FFrameNotificationArmed{true};
  std::atomic<bool> FEndOfStream{false};
  TRect FVideoSource{};
  TRect FVideoDestination{};
  // The latest frame (bottom-up rows) and the notify window, shared with the decode thread.
  std::mutex FLock;
  std::vector<uint8_t> FFrameBuffer;
  bool FHaveSample = false;
  HWND FNotifyWindow = nullptr;
  uint32_t FFrameMessage = 0;
  uint32_t FEventMessage = 0;
  std::deque<int32_t> FEvents;
  // The decode thread and its stop request.
  std::thread FPlayer;
  std::condition_variable FWake;
  bool FStopRequested = false;
  // --- capture -----------------------------------------------------------------------------
 public:
  // Devices and encoders, set before Connect: the video device is a V4L2 node ("/dev/video0"),
  // the audio device an ALSA name ("default", "hw:1"), the compressors FFmpeg encoder names
  // ("mjpeg", "mpeg4", "wmv2"; empty: raw video into ".avi", "wmv2" into ".asf").
  std::string VideoCaptureFilter;
  std::string AudioCaptureFilter;
  std::string VideoCompressorFilter;
  std::string AudioCompressorFilter;
  // The capture target, ".avi" or ".asf"; other extensions write nothing.
  std::string OutputFileName;
  // Non-empty: the disc graph, which this system cannot build.
  std::string DVDPath;
  // Render the source's own audio (video capture devices here carry none).
  bool RenderAudio = false;
  // Stored for the graph's clock choice; capture here runs on the devices' own timing.
  uint8_t ReferenceClock = 0;
  int32_t ClockSlaveTolerance = -1;
  // 0 capture pin, 1 preview pin, other values no video rendering.
  uint8_t VideoPinCategory = 0;
  // Name lists kept for the owner (nothing here fills them).
  std::vector<std::string> VideoDeviceNames, AudioDeviceNames, VideoCompressorNames, AudioCompressorNames;

  // The devices used by the next Connect; the V4L2 and ALSA ones when none is set.
  void SetCaptureBackends(std::unique_ptr<TPXVideoCaptureBackend> Video, std::unique_ptr<TPXAudioCaptureBackend> Audio);
  // Filled by Connect from the video device.
  const std::vector<TPXVideoFormat>& VideoFormats() const { return FVideoFormats; }
  const std::vector<std::string>& VideoInputs() const { return FVideoInputs; }

 private:
  // Connect of the disc or capture graph; false when neither is configured.
  bool ConnectCaptureGraph();
  // Run of a capture graph: 0 running, 1 failure, 2 the device is busy.
  int32_t RunCaptureGraph();
  void DisconnectCaptureGraph();
  void PauseCaptureGraph();
  int32_t CaptureGraphState();
  void CaptureVideoFormat(int32_t& Width, int32_t& Height, std::string& FormatName);
  int64_t CaptureTimePerFrame();
  void FillVideoFormats();
  void FillVideoInputs();
  bool CopyCapturedFrame(TPXBitmap* Bitmap);
  // The capture graph keeps its latest frame (for the grabber or the windowless renderer).
  bool CaptureKeepsFrames() const;
  // The capture graph's latest frame stretched into DC.
  void RepaintCapturedFrame(HDC DC);

  std::unique_ptr<TPXVideoCaptureBackend> FVideoBackend;
  std::unique_ptr<TPXAudioCaptureBackend> FAudioBackend;
  std::unique_ptr<TPXCaptureGraph, TPXCaptureGraphDeleter> FCaptureGraph;
  std::vector<TPXVideoFormat> FVideoFormats;
  std::vector<std::string> FVideoInputs;
  // --- end of capture ----------------------------------------------------------------------
};

// Registers the media-file reader and the WIA object as the I/O component's factories.
void RegisterAcquisitionUnit();
