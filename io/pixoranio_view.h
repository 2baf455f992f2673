// What the I/O component (TPixoranIO) asks of the objects above the I/O layer: the view it is
// attached to (IPXIOView, proc/pixoranproc_view.h, which this header includes: bitmap, change
// registration, background, update and change notifications, the UI-thread queue, layers,
// layers files, the multi-page navigation of Seek), vector views, the acquisition objects, the
// media-file reader and the WIA object, and a TImage control. The view, vector and acquisition
// subsystems implement these interfaces and register their factories at start-up; tests use
// fakes. Nothing here includes a header of those subsystems.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/hypxdefs.h"
#include "platform/gdi/WinGdi.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Types.h"
#include "proc/pixoranproc_view.h"

class TBitmap;
class TImage;
class TPXBitmap;
class TIOParams;

// Messages an I/O worker posts to the attached view's window (wParam: per cent for progress,
// else 0; lParam 0).
inline constexpr uint32_t PXMSG_IO_DONE = 0x0400 + 7000;
inline constexpr uint32_t PXMSG_IO_PROGRESS = 0x0400 + 7003;
inline constexpr uint32_t PXMSG_IO_FINISHWORK = 0x0400 + 7004;
// Messages of the capture object to the attached view's window: a new frame (lParam the object),
// a graph event.
inline constexpr uint32_t PXMSG_DSHOW_FRAME = 0x0400 + 7001;
inline constexpr uint32_t PXMSG_DSHOW_EVENT = 0x0400 + 7002;

// The update reason the I/O component gives before Update: a picture was loaded.
inline constexpr int32_t pxurPictureLoaded = 6;

// What the view's layer-file header holds (the I/O component's header read fills TIOParams
// from it).
struct TPXLayersStreamHeader {
  int32_t LayerCount = 0;
  int32_t HeaderValueA = 0;
  int32_t HeaderValueB = 0;
  int32_t Version = 0;
  std::string Description;
  int32_t Width = 0;
  int32_t Height = 0;
};

// A view holding vector objects.
class IPXIOVectorView {
 public:
  virtual ~IPXIOVectorView() = default;
  virtual IPXIOView* AsView() = 0;
  // Reads an object stream; false when magic or version do not match.
  virtual bool LoadObjectsFromStream(TStream* Stream, bool Append) = 0;
  virtual bool LoadAllFromStream(TStream* Stream) = 0;
  // The objects of handle hobj (-3 all) as an object stream.
  virtual void SaveObjectsToFile(const std::string& FileName, int32_t hobj) = 0;
  // Layers (written with Compression, as LayersSaveToStream takes it) and all objects.
  virtual void SaveAllToFile(const std::string& FileName, int32_t Compression) = 0;
  virtual TRect GetObjectsExtent() = 0;
  virtual void DrawObjectsOntoImage() = 0;
  virtual int32_t ObjectsCount() { return 0; }
  // All objects onto Bitmap in picture coordinates (an empty Bitmap is sized to them), drawn
  // through the view's antialiasing when Antialias; To24Bit converts Bitmap first.
  virtual void DrawObjectsToBitmap(TPXBitmap* Bitmap, bool Antialias, bool To24Bit) {
    (void)Bitmap, (void)Antialias, (void)To24Bit;
  }
  virtual void SetObjAntialias(bool Value) { (void)Value; }
  // The resolution of the I/O parameters changed: measurement units follow.
  virtual void DpiChanged() {}
  // One object per suitable layer of Source (a layer view) added; false when Source is none.
  virtual bool ObjectsFromLayers(IPXIOView* Source, bool IncludeLayer0, bool IncludeImageLayers) {
    (void)Source, (void)IncludeLayer0, (void)IncludeImageLayers;
    return false;
  }
  // Every object into Dest: as objects of a vector view, else as one layer each; false when Dest
  // is no layer view.
  virtual bool CopyObjectsToView(IPXIOView* Dest) {
    (void)Dest;
    return false;
  }
};

// Temporary views, made by the view and vector subsystems when they register (none before):
// a layer view that owns its picture, and an empty vector view.
using TPXTemporaryViewFactory = std::function<std::unique_ptr<IPXIOView>()>;
using TPXTemporaryVectorViewFactory = std::function<std::unique_ptr<IPXIOVectorView>()>;
void SetTemporaryViewFactory(TPXTemporaryViewFactory Factory);
void SetTemporaryVectorViewFactory(TPXTemporaryVectorViewFactory Factory);
// A new temporary view, or nil while no view subsystem has registered.
std::unique_ptr<IPXIOView> CreateTemporaryView();
std::unique_ptr<IPXIOVectorView> CreateTemporaryVectorView();

// Reads the header of a layers stream at the stream's position (and the stored thumbnail into
// Thumbnail when not nil); false when it is not one. Provided by the view subsystem.
using TPXReadLayersHeaderProc = std::function<bool(TStream* Stream, TPXBitmap* Thumbnail, TPXLayersStreamHeader& Header)>;
void SetReadLayersStreamHeader(TPXReadLayersHeaderProc Proc);
// False while no view subsystem has registered.
bool ReadLayersStreamHeader(TStream* Stream, TPXBitmap* Thumbnail, TPXLayersStreamHeader& Header);

// Adds the marks of an imaging annotation as layers of View; false when View is not a layer view
// of the view subsystem. Provided by the view subsystem.
class TPXImagingAnnot;
using TPXImagingAnnotToViewProc = std::function<bool(const TPXImagingAnnot& Annot, IPXIOView* View)>;
void SetImagingAnnotToView(TPXImagingAnnotToViewProc Proc);
// False while no view subsystem has registered.
bool ImagingAnnotToView(const TPXImagingAnnot& Annot, IPXIOView* View);

// ---------------------------------------------------------------------------------------------
// Acquisition objects (scanner, camera card): the component owns three, made by the factory the
// acquisition subsystem registers; none until it does.

class IPXIOAcquireObject {
 public:
  virtual ~IPXIOAcquireObject() = default;
  // Objects without an abort flag ignore it.
  virtual void SetAborting(bool Value) = 0;
};

struct TPXAcquireObjects {
  std::unique_ptr<IPXIOAcquireObject> AcquireParams;
  std::unique_ptr<IPXIOAcquireObject> TwainParams;
  std::unique_ptr<IPXIOAcquireObject> DcimAcquire;
};

// Owner: the component that will own the objects.
using TPXAcquireObjectsFactory = std::function<TPXAcquireObjects(TComponent* Owner)>;
void SetAcquireObjectsFactory(TPXAcquireObjectsFactory Factory);
// The objects for Owner; all nil without a factory.
TPXAcquireObjects CreateAcquireObjects(TComponent* Owner);

// ---------------------------------------------------------------------------------------------
// The media-file reader (the playback object of the acquisition subsystem) as the component
// uses it for single frames of video files and as its capture object. Time formats: 1 frames,
// 5 media time (100-ns units).

class IPXIOMediaReader {
 public:
  virtual ~IPXIOMediaReader() = default;
  // Configuration before Connect: the media file to play and whether frames are grabbed.
  virtual void SetSourceFileName(const std::string& FileName) = 0;
  virtual void SetGrabFrames(bool Value) = 0;
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  virtual bool GetConnected() = 0;
  virtual void Pause() = 0;
  virtual void SetTimeFormat(int32_t Code) = 0;
  virtual int32_t GetTimeFormat() = 0;
  // In the current time format; 0 without a file.
  virtual int64_t GetDuration() = 0;
  // 100-ns units.
  virtual int64_t GetAverageTimePerFrame() = 0;
  // In the current time format.
  virtual void SetPosition(int64_t Position) = 0;
  virtual void GetCurrentVideoFormat(int32_t& Width, int32_t& Height, std::string& FormatName) = 0;
  // The current frame into Bitmap (px24RGB); false when there is none (Bitmap unchanged).
  virtual bool GetSample(TPXBitmap* Bitmap, bool ResizeBack) = 0;
  virtual void SetNotifyWindow(HWND Window, uint32_t FrameMessage, uint32_t EventMessage) = 0;
  virtual HWND NotifyWindow() = 0;

  // What the view uses while the object plays: the frame flag (the object notifies new frames
  // only while it is set), the end-of-stream flag, the state (0 stopped, 1 paused, 2 running),
  // one event taken without waiting (true when one was taken; code 1 the end of the stream),
  // and the windowless video: its native size (0 x 0 without) and its latest frame drawn from
  // the source rectangle into the destination rectangle.
  virtual bool FrameNotificationArmed() = 0;
  virtual void SetFrameNotificationArmed(bool Value) = 0;
  virtual bool EndOfStream() = 0;
  virtual void SetEndOfStream(bool Value) = 0;
  virtual int32_t GetState() = 0;
  virtual bool GetEventCode(int32_t& Code) = 0;
  virtual void SetVideoPosition(const TRect& Source, const TRect& Destination) = 0;
  virtual void GetNativeVideoSize(int32_t& Width, int32_t& Height) = 0;
  virtual void RepaintVideo(HWND Window, HDC DC) = 0;
};

using TPXMediaReaderFactory = std::function<std::unique_ptr<IPXIOMediaReader>()>;
void SetMediaReaderFactory(TPXMediaReaderFactory Factory);
// A new reader; nil while no acquisition subsystem has registered.
std::unique_ptr<IPXIOMediaReader> CreateMediaReader();

// The WIA object. Progress: the component's forwarder (per cent in, "go on" out).
class IPXIOWia {
 public:
  virtual ~IPXIOWia() = default;
};

using TPXWiaProgress = std::function<bool(int32_t Percent)>;
using TPXWiaFactory = std::function<std::unique_ptr<IPXIOWia>(TComponent* Owner, TPXWiaProgress Progress)>;
void SetWiaFactory(TPXWiaFactory Factory);
// A new WIA object for Owner; nil while no acquisition subsystem has registered.
std::unique_ptr<IPXIOWia> CreateWia(TComponent* Owner, TPXWiaProgress Progress);

// ---------------------------------------------------------------------------------------------
// A TImage control (of the forms layer) the component can attach to: the control as a
// component (for its free notification) and the bitmap of its picture. The UI library installs
// the access at its registration.

struct TPXImageControl {
  TComponent* Component = nullptr;
  TBitmap* Bitmap = nullptr;
};
using TPXImageControlAccess = std::function<TPXImageControl(TImage* Control)>;
void SetImageControlAccess(TPXImageControlAccess Access);
// The installed access; empty while none is installed.
const TPXImageControlAccess& ImageControlAccess();
// Control's component and picture bitmap; EPXException while no access is installed.
TPXImageControl ImageControlOf(TImage* Control);
