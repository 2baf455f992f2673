// TPXDirectShow: the playback object, here its media-file half. A media file is connected as a
// source; in the paused state each position shows one frame, which the sample grabber keeps and
// GetSample copies into a bitmap. Running, a decode thread shows the frames at their times and
// only posts: the frame message per frame, the event message at the end of the stream. The I/O
// component uses one per opened media file for single frames and one as its capture object,
// whose frame notifications go to the attached view.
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
  bool Windowless() const { return FWindowlessRendererWanted && HasVideo(); }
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
};

// Registers the media-file reader and the WIA object as the I/O component's factories.
void RegisterAcquisitionUnit();
