/*
 * Plays a media file on a thread of its own, or hands the request to a capture graph when there is
 * one. Connect opens the file, and Run starts the player, which decodes frames against the steady
 * clock, swaps each wanted one into FFrameBuffer under FLock and posts a message to the notify
 * window. GetSample and RepaintVideo then read that latest frame. FPosition stays in 100-ns stream
 * time whatever time format is set; frame numbers are converted on the way in and out. Seeking,
 * pausing and disconnecting join the player first, because it reads FVideo without the lock.
 */
#include "mview/pxds.h"

#include <chrono>
#include <cstring>

#include "core/hypxutils.h"
#include "core/hypxutils_streams.h"
#include "core/pxxBitmaps.h"
#include "mview/pxacquire.h"
#include "mview/pxwia.h"
#include "platform/forms/WinUser.h"
#include "platform/gdi/WinGdi.h"
#include "platform/video/VideoFile.h"

namespace {

// The graph event of a stream played to its end.
constexpr int32_t kEventComplete = 1;

// Gives a new stream on each call, because the reader that receives it takes ownership; other
// programs may read the file meanwhile but not write it.
std::unique_ptr<TStream> OpenMedia(const std::string& FileName) {
  return std::make_unique<TPXWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
}

}  // namespace

TPXDirectShow::TPXDirectShow() = default;

// The player thread works on this object, and destroying a std::thread that is still joinable
// would end the program.
TPXDirectShow::~TPXDirectShow() { Disconnect(); }

void TPXDirectShow::Connect() {
  FFrameNotificationArmed = true;
  Disconnect();
  if (ConnectCaptureGraph()) return;
  if (FSourceFileName.empty()) return;
  TPXFPExceptionsDisabler fpu;
  try {
    FVideo = TVideoFile::Open(OpenMedia(FSourceFileName));
    if (FVideo) {
      // The average is preferred and measured only when it is 0. A frame time that is still 0
      // makes Play treat the stream as a single picture.
      FTimePerFrame = FVideo->AvgTimePerFrame() ? FVideo->AvgTimePerFrame() : FVideo->MeasureTimePerFrame();
      FConnected = true;
    } else {
      // A file without video still plays: its duration is all it has.
      FSoundDuration = MediaDurationWithoutVideo(OpenMedia(FSourceFileName));
      // A negative duration means that the file cannot be played; it is then raised to 0 so that
      // GetDuration does not return it.
      FConnected = FSoundDuration >= 0;
      FSoundDuration = std::max<int64_t>(FSoundDuration, 0);
    }
  } catch (const Exception&) {
    FVideo.reset();  // a missing or unreadable file: nothing to play
  }
  FTimeFormat = PXTIME_FORMAT_MEDIA_TIME;
  FPosition = 0;
}

void TPXDirectShow::Disconnect() {
  // The player must be joined before FVideo goes, since it decodes from it.
  StopPlaying();
  DisconnectCaptureGraph();
  FVideo.reset();
  FConnected = false;
  FSoundDuration = FTimePerFrame = 0;
  std::lock_guard lock(FLock);
  FFrameBuffer = {};
  FHaveSample = false;
  FEvents.clear();
  FState = 0;
}

bool TPXDirectShow::GetConnected() { return FConnected || FCaptureGraph != nullptr; }

bool TPXDirectShow::HasVideo() const { return FVideo != nullptr; }

void TPXDirectShow::Pause() {
  if (FCaptureGraph) PauseCaptureGraph();
  if (!FConnected) return;
  StopPlaying();
  // State 0 is stopped, 1 paused and 2 running. It is set before SetPosition, which would restart
  // the player if it still found 2; the seek to the current position decodes the still frame
  // again.
  FState = 1;
  SetPosition(GetCurrentPosition());
}

// Answers 0 when playing has started or was already under way, and 1 when nothing is connected.
int32_t TPXDirectShow::Run() {
  FEndOfStream = false;
  if (FCaptureGraph) return RunCaptureGraph();
  if (!FConnected) return 1;
  if (FState != 2) {
    FState = 2;
    StartPlaying();
  }
  return 0;
}

int32_t TPXDirectShow::GetState() {
  if (FCaptureGraph) return CaptureGraphState();
  return FConnected ? FState : 0;
}

// A format that cannot be used is ignored and the old one stays; frame numbers need a stream whose
// frames can be counted.
void TPXDirectShow::SetTimeFormat(int32_t Code) {
  if (!FConnected) return;
  if (Code == PXTIME_FORMAT_MEDIA_TIME || (Code == PXTIME_FORMAT_FRAME && FrameCount() > 0))
    FTimeFormat = Code;
}

int32_t TPXDirectShow::GetTimeFormat() { return FConnected ? FTimeFormat : PXTIME_FORMAT_NONE; }

int64_t TPXDirectShow::GetDuration() {
  if (!FVideo) return FSoundDuration;
  return FTimeFormat == PXTIME_FORMAT_FRAME ? FrameCount() : FVideo->Duration();
}

// The estimate rounds to the nearest frame: a duration of 10,000,000 with a frame time of 333,334
// gives 30, where plain division would give 29.
int64_t TPXDirectShow::FrameCount() const {
  if (!FVideo) return 0;
  if (FVideo->FrameCount() > 0) return FVideo->FrameCount();
  // Streams that count no frames: their duration in frame times.
  return FTimePerFrame > 0 ? (FVideo->Duration() + FTimePerFrame / 2) / FTimePerFrame : 0;
}

int64_t TPXDirectShow::GetCurrentPosition() {
  if (!FConnected) return 0;
  return FTimeFormat == PXTIME_FORMAT_FRAME && FVideo ? FVideo->FrameIndexAt(FPosition) : FPosition.load();
}

int32_t TPXDirectShow::GrabberBitCount() const { return FGrabberSubtype == PXMEDIASUBTYPE_RGB24 ? 24 : 32; }


// Frame is also a result: when the wanted frame cannot be read, it becomes the number of the frame
// decoded in its place.
bool TPXDirectShow::DecodeFrame(int64_t& Frame, std::vector<uint8_t>& Buffer) {
  const int32_t bits = GrabberBitCount();
  const int64_t row = VideoDibRowBytes(FVideo->Width(), bits);
  try {
    Buffer.resize(static_cast<size_t>(row * FVideo->Height()));
  } catch (const std::bad_alloc&) {
    Buffer = {};
    return false;
  }
  if (FVideo->ReadFrame(Frame, bits, Buffer.data(), row)) return true;
  // Past the end: the last frame, counted by the container or found back from the duration.
  int64_t last = FrameCount() - 1;
  // The count may be an estimate that lies too high, so up to four numbers are tried downwards.
  // With 30 frames and frame 30 wanted these are 29, 28, 27 and 26; a failure at frame 10 of 100
  // finds no candidate below it and answers false.
  for (int tries = 0; tries < 4 && last >= 0; ++tries, --last)
    if (last < Frame && FVideo->ReadFrame(last, bits, Buffer.data(), row)) {
      Frame = last;
      return true;
    }
  return false;
}

void TPXDirectShow::SetPosition(int64_t Position) {
  if (!FConnected) return;
  const bool running = FState == 2;
  StopPlaying();
  int64_t frame = 0;
  if (FTimeFormat == PXTIME_FORMAT_FRAME) {
    frame = Position;
    // With a frame time of 400,000, frame 50 becomes 20,000,000, which is two seconds. Negative
    // numbers and products that would overflow give 0.
    FPosition = FTimePerFrame > 0 && Position > 0 && Position < INT64_MAX / FTimePerFrame ? Position * FTimePerFrame : 0;
  } else {
    FPosition = Position;
    if (FVideo) frame = FVideo->FrameIndexAt(Position);
  }
  std::vector<uint8_t> buffer;  // the frame buffer, reused while the size stays
  {
    std::lock_guard lock(FLock);
    // The buffer is taken out so that decoding runs without the lock; until it is back, readers
    // are told that there is no sample.
    FHaveSample = false;
    buffer.swap(FFrameBuffer);
  }
  if (FVideo && (FGrabFrames || FWindowlessRendererWanted) && Position >= 0) {
    TPXFPExceptionsDisabler fpu;
    const int64_t wanted = frame;
    if (DecodeFrame(frame, buffer)) {
      // A seek past the end moves the position to the frame that was really decoded.
      if (frame != wanted) FPosition = frame * FTimePerFrame;
      {
        std::lock_guard lock(FLock);
        FFrameBuffer.swap(buffer);
        FHaveSample = true;
      }
      // NotifyFrame takes FLock itself, so the inner scope has to end first.
      NotifyFrame();
    }
  }
  if (running) StartPlaying();
}

void TPXDirectShow::GetCurrentVideoFormat(int32_t& Width, int32_t& Height, std::string& FormatName) {
  if (FCaptureGraph) return CaptureVideoFormat(Width, Height, FormatName);
  Width = FVideo ? FVideo->Width() : 0;
  Height = FVideo ? FVideo->Height() : 0;
  FormatName.clear();
}

int64_t TPXDirectShow::GetAverageTimePerFrame() {
  if (FCaptureGraph) return CaptureTimePerFrame();
  return FTimePerFrame;
}

bool TPXDirectShow::GetSample(TPXBitmap* Bitmap, bool /*ResizeBack*/) {
  if (FCaptureGraph) return CopyGrabbedFrame(nullptr, 0, Bitmap);
  // The renderer's image and the grabber's frame are the same latest frame: it is the sample.
  if (!FVideo || !(FGrabFrames || FWindowlessRendererWanted) || !Bitmap) return false;
  return CopyLatestFrame(Bitmap);
}

// Without a Buffer the latest stored frame is copied; with one, the caller's bytes are read as a
// frame of the current size and bit depth.
bool TPXDirectShow::CopyGrabbedFrame(const uint8_t* Buffer, int64_t Size, TPXBitmap* Bitmap) {
  if (FCaptureGraph && !Buffer) return CopyCapturedFrame(Bitmap);
  if ((!FVideo && !FCaptureGraph) || !FGrabFrames || !Bitmap) return false;
  return Buffer ? CopyFrame(Buffer, Size, Bitmap) : CopyLatestFrame(Bitmap);
}

bool TPXDirectShow::CopyLatestFrame(TPXBitmap* Bitmap) {
  // Held for the whole copy, so that the player cannot swap the buffer away halfway through.
  std::lock_guard lock(FLock);
  return FHaveSample && CopyFrame(FFrameBuffer.data(), static_cast<int64_t>(FFrameBuffer.size()), Bitmap);
}

bool TPXDirectShow::CopyFrame(const uint8_t* Buffer, int64_t Size, TPXBitmap* Bitmap) {
  int32_t width = 0, height = 0;
  if (FVideo) {
    width = FVideo->Width();
    height = FVideo->Height();
  } else {
    std::string name;
    GetCurrentVideoFormat(width, height, name);
  }
  if (width <= 0 || height <= 0) return false;
  const int32_t bits = GrabberBitCount();
  const int64_t row = VideoDibRowBytes(width, bits);
  // A buffer too short for the full picture is refused before the bitmap is touched.
  if (Size < row * height) return false;
  if (Bitmap->Location() == pxFile) Bitmap->SetLocation(pxMemory);
  // A bitmap that already has the right size and format keeps its memory, which spares an
  // allocation per frame.
  if (Bitmap->PixelFormat() != px24RGB || Bitmap->Width() != width || Bitmap->Height() != height)
    if (!Bitmap->Allocate(width, height, px24RGB)) return false;
  // The buffer is a bottom-up DIB: its row 0 is the picture's last row.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = Buffer + static_cast<int64_t>(height - 1 - y) * row;
    uint8_t* to = Bitmap->Scanline(y);
    if (bits == 24) {
      std::memcpy(to, from, static_cast<size_t>(width) * 3);
    } else {
      // The fourth byte of each 32-bit pixel is dropped.
      for (int32_t x = 0; x < width; ++x, from += 4, to += 3) std::memcpy(to, from, 3);
    }
  }
  Bitmap->DoChange();
  return true;
}

void TPXDirectShow::SetNotifyWindow(HWND Window, uint32_t FrameMessage, uint32_t EventMessage) {
  // NotifyFrame and Play post under this same lock, so once the call returns they use the new
  // window and messages.
  std::lock_guard lock(FLock);
  FNotifyWindow = Window;
  FFrameMessage = FrameMessage;
  FEventMessage = EventMessage;
}

HWND TPXDirectShow::NotifyWindow() {
  std::lock_guard lock(FLock);
  return FNotifyWindow;
}

// The cast to the interface comes first because a base can lie at another address than the object;
// a receiver must turn the number back into an IPXIOMediaReader pointer.
intptr_t TPXDirectShow::Self() { return reinterpret_cast<intptr_t>(static_cast<IPXIOMediaReader*>(this)); }

void TPXDirectShow::NotifyFrame() {
  if (!FFrameNotificationArmed) return;
  std::lock_guard lock(FLock);
  if (FNotifyWindow) PostMessage(FNotifyWindow, FFrameMessage, 0, Self());
}

// Takes the oldest event out of the queue; when there is none, Code is left as it was.
bool TPXDirectShow::GetEventCode(int32_t& Code) {
  std::lock_guard lock(FLock);
  if (FEvents.empty()) return false;
  Code = FEvents.front();
  FEvents.pop_front();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Playing

void TPXDirectShow::StartPlaying() {
  // Assigning to a std::thread that is still joinable ends the program, even if its function has
  // already returned.
  StopPlaying();
  int64_t first = 0;
  if (FVideo) first = FVideo->FrameIndexAt(FPosition);
  FStopRequested = false;
  // With 0 bits the player still decodes, to keep time and find the end, but stores no frames and
  // sends no frame messages.
  const int32_t bits = FGrabFrames || FWindowlessRendererWanted ? GrabberBitCount() : 0;
  FPlayer = std::thread([this, first, bits] { Play(first, bits); });
}

void TPXDirectShow::StopPlaying() {
  if (!FPlayer.joinable()) return;
  {
    // Setting the flag under the lock keeps the wake-up from falling between the player's test and
    // its sleep. The lock is released before join, as the player needs it to finish.
    std::lock_guard lock(FLock);
    FStopRequested = true;
  }
  FWake.notify_all();
  FPlayer.join();
}

// True when the deadline has come, false when a stop was requested. A deadline already past
// returns at once, so late frames are shown without delay rather than skipped.
bool TPXDirectShow::WaitUntil(std::chrono::steady_clock::time_point Deadline) {
  std::unique_lock lock(FLock);
  return !FWake.wait_until(lock, Deadline, [this] { return FStopRequested; });
}

void TPXDirectShow::Play(int64_t First, int32_t Bits) {
  using namespace std::chrono;
  const auto start = steady_clock::now();
  // Stream times count from here: with a start at 20,000,000, a frame at 20,400,000 is due 40 ms
  // after the clock reading above.
  const int64_t startTime = FPosition;
  // Stream time (100-ns units) to the clock.
  const auto at = [&](int64_t Time) { return start + duration_cast<steady_clock::duration>(nanoseconds((Time - startTime) * 100)); };
  // Without video no frame is decoded; the thread only waits until the sound's duration has
  // passed.
  int64_t end = FSoundDuration;
  if (FVideo) {
    TPXFPExceptionsDisabler fpu;
    const bool decode = Bits != 0;
    std::vector<uint8_t> buffer;
    const int64_t row = VideoDibRowBytes(FVideo->Width(), Bits);
    end = startTime;
    for (int64_t frame = First;; ++frame) {
      if (decode) {
        try {
          buffer.resize(static_cast<size_t>(row * FVideo->Height()));
        } catch (const std::bad_alloc&) {
          break;
        }
        if (!FVideo->ReadFrame(frame, Bits, buffer.data(), row)) break;
      } else if (!FVideo->DecodeFrame(frame)) {
        break;
      }
      // The first frame may begin before the start position: frame 1 at 400,000 is raised to a
      // start of 500,000, so the position does not step back.
      const int64_t time = FTimePerFrame > 0 ? std::max(frame * FTimePerFrame, startTime) : startTime;
      // A requested stop leaves without the completion event.
      if (!WaitUntil(at(time))) return;
      FPosition = time;
      end = time + FTimePerFrame;
      if (decode) {
        {
          std::lock_guard lock(FLock);
          // The swap hands back the previous buffer, which the next round reuses.
          FFrameBuffer.swap(buffer);
          FHaveSample = true;
        }
        NotifyFrame();
      }
      if (FTimePerFrame <= 0) break;  // a single picture
    }
  }
  // The end of the stream: once its last frame's time has passed.
  if (!WaitUntil(at(std::max(end, startTime)))) return;
  FPosition = std::max(end, startTime);
  std::lock_guard lock(FLock);
  // Queued before the message is posted, so that a window reacting to it finds the code through
  // GetEventCode.
  FEvents.push_back(kEventComplete);
  if (FNotifyWindow) PostMessage(FNotifyWindow, FEventMessage, 0, Self());
}

// ---------------------------------------------------------------------------------------------
// The windowless renderer

void TPXDirectShow::SetVideoPosition(const TRect& Source, const TRect& Destination) {
  if (!Windowless()) return;
  FVideoSource = Source;
  FVideoDestination = Destination;
}

void TPXDirectShow::GetNativeVideoSize(int32_t& Width, int32_t& Height) {
  Width = Height = 0;
  if (!Windowless()) return;
  std::string name;
  GetCurrentVideoFormat(Width, Height, name);
}

bool TPXDirectShow::Windowless() const { return FWindowlessRendererWanted && (HasVideo() || CaptureKeepsFrames()); }

void TPXDirectShow::RepaintVideo(HWND /*Window*/, HDC DC) {
  if (!Windowless() || !DC) return;
  if (FCaptureGraph) return RepaintCapturedFrame(DC);
  // Keeps the player from swapping the buffer while it is being drawn.
  std::lock_guard lock(FLock);
  if (FHaveSample)
    StretchFrame(DC, FFrameBuffer.data(), static_cast<int64_t>(FFrameBuffer.size()), FVideo->Width(), FVideo->Height(),
                 GrabberBitCount());
}

// Draws nothing for an empty rectangle or a frame that is too short. With a Height of 480, a
// source from 100 to 200 starts at 480 - 200 = 280 when counted from the bottom.
void TPXDirectShow::StretchFrame(HDC DC, const uint8_t* Frame, int64_t Size, int32_t Width, int32_t Height,
                                 int32_t Bits) const {
  const TRect& s = FVideoSource;
  const TRect& d = FVideoDestination;
  if (s.Right <= s.Left || s.Bottom <= s.Top || d.Right <= d.Left || d.Bottom <= d.Top) return;
  if (Width <= 0 || Height <= 0 || Size < VideoDibRowBytes(Width, Bits) * Height) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = Width;
  info.bmiHeader.biHeight = Height;  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(Bits);
  info.bmiHeader.biCompression = BI_RGB;
  // The source rectangle counts from the top; a bottom-up DIB's from its lower-left corner.
  StretchDIBits(DC, d.Left, d.Top, d.Right - d.Left, d.Bottom - d.Top, s.Left, Height - s.Bottom, s.Right - s.Left,
                s.Bottom - s.Top, Frame, &info, DIB_RGB_COLORS, SRCCOPY);
}

void RegisterAcquisitionUnit() {
  SetAcquireObjectsFactory(CreateAcquisitionObjects);
  // Each request gets a new reader that is not connected yet.
  SetMediaReaderFactory([] { return std::make_unique<TPXDirectShow>(); });
  SetWiaFactory([](TComponent* Owner, TPXWiaProgress Progress) {
    auto wia = std::make_unique<TPXWia>(Owner);
    wia->ProgressCallback = std::move(Progress);
    return wia;
  });
}
