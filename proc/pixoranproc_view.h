// The view a component is attached to (IPXIOView): what the I/O component (TPixoranIO) and the
// processing component (through IPXProcessingHost, proc/pixoranproc.h) ask of the view they
// serve, with the codes of its bitmap-change callback, the kinds of view, the page navigation of
// a multi-page view and the decoded layers it takes in. The view subsystem implements it; tests
// use fakes. The I/O layer's further interfaces are in io/pixoranio_view.h.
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

class TBitmap;
class TPXBitmap;
class TPixoranIO;
class TPXLayer;

// Codes of the bitmap-change callback: the view's bitmap was replaced, the view goes away, the
// image changed, a layer was selected or deselected.
inline constexpr int32_t pxbcBitmapReplaced = 0;
inline constexpr int32_t pxbcViewDestroyed = 1;
inline constexpr int32_t pxbcImageChanged = 2;
inline constexpr int32_t pxbcLayerSelection = 3;

// The callback a component registers with a view (Sender: the view's component).
PX_EVENT_TYPE(TPXBitmapChangeEvent, void(TObject* Sender, int32_t Code));

// What kind of view a component is attached to.
enum class TPXHostKind : uint8_t {
  pxhkPlainView,      // one picture, no layers
  pxhkLayerView,      // a view with layers, selection and layer records
  pxhkVectorView,     // a layer view that also holds vector objects
  pxhkThumbnailView,  // a thumbnail view: a bitmap, no layers or selection
};
using enum TPXHostKind;

// One layer decoded from a PSD file, to be moved into a view.
struct TPXDecodedLayer {
  std::unique_ptr<TPXBitmap> Bitmap;  // with its alpha channel
  int32_t PosX = 0;
  int32_t PosY = 0;
  std::string Name;
  double Opacity = 1.0;
  bool Visible = true;
  uint8_t Operation = 0;  // the layer blend operation
  bool Cropped = false;
  bool IsMask = false;    // a user mask: it follows its layer
};

// The page navigation a multi-page view may offer to Seek: Params.ImageIndex has been set, the
// view reloads that page of its file.
class IPXIOMultiPageView {
 public:
  virtual ~IPXIOMultiPageView() = default;
  virtual void ReloadCurrentPage() = 0;
};

// The attached view: what the I/O component and the processing component (through
// IPXProcessingHost, proc/pixoranproc.h) ask of the view they serve.
class IPXIOView {
 public:
  virtual ~IPXIOView() = default;

  // The component behind the view, for free notifications (never nil).
  virtual TComponent* ViewComponent() = 0;
  // The view's window handle (nil while it has no window); it changes when the window is made
  // again.
  virtual HWND WindowHandle() { return nullptr; }

  // --- kind ---------------------------------------------------------------------------------
  virtual TPXHostKind HostKind() { return pxhkPlainView; }
  // A view with layers (a TPixoranView or a vector view); a plain view has one picture.
  bool IsLayerView() { return HostKind() == pxhkLayerView || HostKind() == pxhkVectorView; }
  // The thumbnail view, which takes no background from the I/O component.
  bool IsThumbnailView() { return HostKind() == pxhkThumbnailView; }
  // A view that also holds vector objects (nil otherwise).
  virtual class IPXIOVectorView* AsVectorView() { return nullptr; }
  // Seek's page navigation, when the view offers it (nil otherwise).
  virtual IPXIOMultiPageView* MultiPageNavigation() { return nullptr; }

  // The view's own I/O component (made on demand), nil for views without one.
  virtual TPixoranIO* GetIO() { return nullptr; }

  // --- bitmap and change registration -------------------------------------------------------
  // The view's picture (its current layer's), or nil.
  virtual TPXBitmap* GetPXBitmap() = 0;
  // The platform bitmap of a view that has no TPXBitmap, or nil.
  virtual TBitmap* GetBitmap() { return nullptr; }
  // Registers a callback (codes pxbc*) and answers a handle (never 0).
  virtual int32_t AddBitmapChangeEvent(const TPXBitmapChangeEvent& Event) = 0;
  // Removes the callback of Handle; nothing for 0 or an unknown handle.
  virtual void RemoveBitmapChangeEvent(int32_t Handle) = 0;

  // --- background, update, notifications ----------------------------------------------------
  virtual TColor Background() = 0;
  virtual void SetBackground(TColor Value) = 0;
  virtual void SetUpdateReason(int32_t Reason) = 0;
  virtual void Update() = 0;
  // The image-changed notification (Source 0 after a load).
  virtual void ImageChange(int32_t Source) = 0;
  // Whether the view sits in a window (only then do workers post to it).
  virtual bool HasParentWindow() = 0;
  // From any thread: posts Msg to the view's window, creating the window on the UI thread first
  // when needed. Never blocks on the UI thread.
  virtual void PostIOMessage(uint32_t Msg, uintptr_t WParam, intptr_t LParam) = 0;
  // From any thread: runs Call on the UI thread later, in order with the posted messages;
  // dropped when the view goes away first. Never blocks on the UI thread.
  virtual void QueueToUIThread(std::function<void()> Call) = 0;

  // --- modified state, layers ---------------------------------------------------------------
  virtual void SetModified(bool Value) = 0;
  virtual int32_t GetLayersCount() { return 1; }
  // Whether the current layer is an image layer (holds a bitmap).
  virtual bool CurrentLayerIsImage() { return GetPXBitmap() != nullptr; }
  virtual void SetLayersCurrent(int32_t Index) { (void)Index; }
  // Position of the current layer in picture pixels.
  virtual void SetCurrentLayerPos(int32_t X, int32_t Y) { (void)X, (void)Y; }

  // Removes every layer but the first and makes it current; Reset also resets the first layer
  // and clears the picture.
  virtual void LayersClear(bool Reset) { (void)Reset; }
  virtual void LayersMergeAll() {}
  // Renders all layers at 100 % into Bitmap.
  virtual void LayersDrawTo(TPXBitmap* Bitmap) { (void)Bitmap; }
  // The layers merged into one picture with their alpha, as merging them all would give, the
  // view left as it is; Bitmap stays empty when the view cannot merge.
  virtual void LayersMergedTo(TPXBitmap* Bitmap) { (void)Bitmap; }
  // The pixel format of layer 0's bitmap.
  virtual TPXPixelFormat FirstLayerPixelFormat() { return px24RGB; }
  // The layer objects, bottom first, for the writers of layered documents (io never uses them
  // itself: it only hands them on).
  virtual std::vector<TPXLayer*> LayerObjects() { return {}; }
  // Moves the decoded layers in: the first goes into the current layer (or a new one when
  // AddFirst), the others into new layers.
  virtual void LayersFromDecoded(std::vector<TPXDecodedLayer>& Layers, bool AddFirst) { (void)Layers, (void)AddFirst; }
  // Reads a layers stream, replacing the layers or appending to them; false when the stream is no
  // layers stream. Progress (may be nil) gets the percentage.
  virtual bool LayersLoadFromStream(TStream* Stream, bool Append, const TPXProgressEvent& Progress) {
    (void)Stream, (void)Append, (void)Progress;
    return false;
  }
  // Writes the layers stream with Compression passed to every layer record (-1 deflated, -2 raw,
  // else a file type); the flags leave layers out. Raises on write errors.
  virtual void LayersSaveToStream(TStream* Stream, int32_t Compression, bool SelectedOnly, bool SkipBackground,
                                  bool SkipImageLayers, bool IncludeThumbnail, const TPXProgressEvent& Progress) {
    (void)Stream, (void)Compression, (void)SelectedOnly, (void)SkipBackground, (void)SkipImageLayers,
        (void)IncludeThumbnail, (void)Progress;
  }
};
