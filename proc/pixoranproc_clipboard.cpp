// Cut, copy and paste of the picture, the selection and the selected layers through the
// platform clipboard, with undo.
//
// Clipboard data is another program's: a paste decodes it into a temporary picture first, and
// only a picture that decoded replaces anything or gets an undo entry.
#include "proc/pixoranproc_clipboard.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "core/hypxutils.h"
#include "core/hypxutils_clipboard.h"
#include "core/pxkernels_dib.h"
#include "core/pxwords.h"
#include "core/pxxBitmaps.h"
#include "core/pxxBitmaps_mask.h"
#include "platform/rtl/Classes_streams.h"
#include "proc/pixoranproc.h"
#include "proc/pixoranproc_resample.h"

namespace {

// The static lives inside the function, so it is constructed on the first call and can be filled
// even while other units are still being initialised. SetClipboardIOHooks writes through the
// reference returned here, and the paste code reads the same object.
TPXClipboardIOHooks& IOHooks() {
  static TPXClipboardIOHooks hooks;
  return hooks;
}

// The clipboard opened (with retries) for one operation and closed on every path.
class TClipboardSession {
 public:
  // A refused open is remembered in open_ rather than thrown, so callers have to test Open()
  // before touching the clipboard.
  TClipboardSession() : open_(OpenClipboardRetry()) {}
  ~TClipboardSession() {
    if (open_) CloseClipboard();
  }
  // A copy would close the clipboard a second time, possibly while another operation has it open.
  TClipboardSession(const TClipboardSession&) = delete;
  TClipboardSession& operator=(const TClipboardSession&) = delete;
  bool Open() const { return open_; }

 private:
  bool open_;
};

// A global memory block locked while the object lives.
class TLockedBlock {
 public:
  // The handle is borrowed: the destructor unlocks it but does not free it, because a block got
  // from GetClipboardData still belongs to the clipboard.
  explicit TLockedBlock(HGLOBAL Block) : block_(Block) {
    if (!block_) return;
    // GlobalSize gives the size of the allocation, which may be larger than what the writer asked
    // for, so bytes past the real data can be part of Size().
    size_ = GlobalSize(block_);
    data_ = static_cast<uint8_t*>(GlobalLock(block_));
    // With a failed lock both Data() and Size() read as nothing, so testing Data() alone is
    // enough.
    if (!data_) size_ = 0;
  }
  ~TLockedBlock() {
    if (data_) GlobalUnlock(block_);
  }
  TLockedBlock(const TLockedBlock&) = delete;
  TLockedBlock& operator=(const TLockedBlock&) = delete;
  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  HGLOBAL block_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Hands Block to the clipboard as Format; a refused block is freed. True when it was taken.
bool Publish(UINT Format, HGLOBAL Block) {
  if (!Block) return false;
  // After a successful call the system owns the block, and freeing or writing it here would damage
  // the clipboard's data. On refusal the ownership stays with this function.
  if (SetClipboardData(Format, Block)) return true;
  GlobalFree(Block);
  return false;
}

// A new block holding Bytes bytes written by Fill; nil when it cannot be had.
template <class TFill>
HGLOBAL NewBlock(int64_t Bytes, TFill&& Fill) {
  // A negative size is refused along with zero, since the cast to size_t below would turn it into
  // a huge request.
  if (Bytes <= 0) return nullptr;
  // SetClipboardData requires memory allocated as movable, which is why the block must be locked
  // to get a pointer for Fill.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<size_t>(Bytes));
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return nullptr;
  }
  // Fill gets no size, so it must write no more than Bytes bytes.
  Fill(p);
  GlobalUnlock(block);
  return block;
}

// The raw bitmap stream of Bitmap in a new block.
HGLOBAL RawBlock(TPXBitmap* Bitmap) {
  // The block is sized before it is written, so RawStreamSize has to agree with what
  // SaveRawToStream produces.
  return NewBlock(Bitmap->RawStreamSize(), [&](void* p) { Bitmap->SaveRawToStream(p, nullptr, false); });
}

// Which format supplied the picture. PasteImage drops the target's alpha channel and takes over
// the resolution for Dib, and PasteToSelection scales an alpha channel for Raw.
enum class TClipPicture { None, Raw, Png, Dib };

// Decodes the first picture the clipboard offers among Raw, "PNG" (when AllowPng and the I/O
// layer decodes it) and CF_DIB into Dest; None when there is none or it does not decode. The
// clipboard must be open.
TClipPicture DecodeClipboardPicture(TPXBitmap* Dest, bool AllowPng) {
  // The first format present decides the outcome: a raw block that does not load gives None, and
  // neither PNG nor DIB is tried after it.
  if (HGLOBAL raw = GetClipboardData(PixoranRawClipboardFormat())) {
    TLockedBlock block(raw);
    if (!block.Data() || !Dest->LoadRawFromStream(block.Data(), static_cast<int64_t>(block.Size()), nullptr) ||
        Dest->IsEmpty())
      return TClipPicture::None;
    return TClipPicture::Raw;
  }
  if (AllowPng && IOHooks().DecodePng) {
    const UINT png = FindClipboardFormat("PNG");
    if (HGLOBAL data = png ? GetClipboardData(png) : nullptr) {
      TLockedBlock block(data);
      // The decoder takes a 32-bit signed size, so a larger block is refused here instead of being
      // cut off by the cast.
      if (!block.Data() || block.Size() > static_cast<size_t>(INT32_MAX)) return TClipPicture::None;
      if (!IOHooks().DecodePng(block.Data(), static_cast<int32_t>(block.Size()), Dest) || Dest->IsEmpty())
        return TClipPicture::None;
      return TClipPicture::Png;
    }
  }
  if (HGLOBAL dib = GetClipboardData(CF_DIB)) {
    // The DIB is passed as a memory handle, so its own size bounds the read and the length
    // argument of 0 is not used.
    if (CopyDIBToBitmap(dib, Dest, {}, false, 0) == 0 || Dest->IsEmpty()) return TClipPicture::None;
    return TClipPicture::Dib;
  }
  return TClipPicture::None;
}

}  // namespace

// Both hooks are replaced together; passing a default-constructed struct switches both off.
void SetClipboardIOHooks(const TPXClipboardIOHooks& Hooks) { IOHooks() = Hooks; }

const TPXClipboardIOHooks& ClipboardIOHooks() { return IOHooks(); }

// ---------------------------------------------------------------------------------------------
// Putting pictures on the clipboard

HGLOBAL MakeMaskedDIB(TPXBitmap* Bitmap, TPXMask* Mask, TColor Background, int32_t DpiX, int32_t DpiY) {
  if (!Bitmap || !Mask || Mask->IsEmpty() || Bitmap->IsEmpty()) return nullptr;
  TPXBitmap box;
  // The mask's bounds are inclusive, hence the + 1: X1 of 5 and X2 of 9 give a box 5 pixels wide.
  if (!box.Allocate(Mask->X2() - Mask->X1() + 1, Mask->Y2() - Mask->Y1() + 1, Bitmap->PixelFormat())) return nullptr;
  // A palette picture stores indexes, so the box needs the same palette for the copied pixels to
  // keep their colours.
  if (Bitmap->PixelFormat() == px8p) Bitmap->CopyPaletteTo(&box);
  // The background goes in first, so it remains wherever the mask lets nothing of the picture
  // through.
  box.Fill(static_cast<double>(Background));
  Mask->CopyBitmapWithMask(&box, Bitmap, true, false, false);
  return _CopyBitmaptoDIBEx(&box, 0, 0, 0, 0, DpiX, DpiY);
}

void FillMaskedWithColor(TPXBitmap* Bitmap, TPXMask* Mask, double Value) {
  if (!Bitmap || !Mask || Mask->IsEmpty() || Bitmap->IsEmpty()) return;
  TPXBitmap box;
  if (!box.Allocate(Mask->X2() - Mask->X1() + 1, Mask->Y2() - Mask->Y1() + 1, Bitmap->PixelFormat())) return;
  if (Bitmap->PixelFormat() == px8p) Bitmap->CopyPaletteTo(&box);
  // The box is a solid patch of Value the size of the mask's bounds; merging it through the mask
  // changes the selected pixels and leaves the rest of Bitmap as it was.
  box.Fill(Value);
  box.MergeThroughMask(Bitmap, Mask);
}

bool PutBitmapOnClipboard(TPXBitmap* Bitmap, bool OpenAndEmpty, bool AlsoRaw, int32_t X1, int32_t Y1, int32_t X2,
                          int32_t Y2, const TPoint* /*Points*/, int32_t /*PointCount*/, TPXMask* Mask,
                          TColor Background, int32_t DpiX, int32_t DpiY) {
  if (!Bitmap || Bitmap->Width() < 2 || Bitmap->Height() < 2) return false;
  // Declared at function level so that the clipboard stays open until both formats have been
  // handed over.
  std::unique_ptr<TClipboardSession> session;
  if (OpenAndEmpty) {
    session = std::make_unique<TClipboardSession>();
    if (!session->Open()) return false;
    // This discards every format already there, so it must run before the first Publish.
    EmptyClipboard();
  }
  const bool masked = Mask && !Mask->IsEmpty();
  HGLOBAL dib = masked ? MakeMaskedDIB(Bitmap, Mask, Background, DpiX, DpiY)
                       : _CopyBitmaptoDIBEx(Bitmap, X1, Y1, X2, Y2, DpiX, DpiY);
  // The DIB alone decides the result. The raw format is an extra, and failing to publish it still
  // answers true.
  if (!dib || !Publish(CF_DIB, dib)) return false;
  if (AlsoRaw) {
    if (masked) {
      TPXBitmap region;
      Bitmap->CopyMaskedRegion(&region, Mask);
      if (!region.IsEmpty()) Publish(PixoranRawClipboardFormat(), RawBlock(&region));
    } else {
      Publish(PixoranRawClipboardFormat(), RawBlock(Bitmap));
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TPixoranProc

bool TPixoranProc::HasCopySource(uint8_t Source) {
  // The codes are shared by the cut, copy and paste methods: 1 is the picture, 2 the selection, 3
  // the selected layers, and 0 lets the method choose.
  switch (Source) {
    case 0:
      return HasCopySource(2) || HasCopySource(3) || HasCopySource(1);
    case 1:
      // The same minimum of 2 by 2 pixels that PutBitmapOnClipboard demands.
      return FTargetBitmap && FTargetBitmap->Width() >= 2 && FTargetBitmap->Height() >= 2;
    case 2:
      // HostIsLayerView is tested first because the attached host is used only after it has
      // answered true.
      return HostIsLayerView() && FAttachedPixoran->SelectionActive();
    case 3:
      return HostIsLayerView() && FAttachedPixoran->SelectedLayerCount() > 0;
    default:
      return false;
  }
}

bool TPixoranProc::CanCut(uint8_t Source) {
  // Source 0 leaves out the whole picture, matching ClipboardCut, which for 0 cuts a selection or
  // layers but does not fall back to the picture.
  return Source == 0 ? HasCopySource(2) || HasCopySource(3) : HasCopySource(Source);
}

bool TPixoranProc::CanPaste(uint8_t Target, bool AllowImageAsLayer) {
  // Targets that cannot receive anything are refused before the clipboard is opened.
  if (Target == 2 && !(HostIsLayerView() && FAttachedPixoran->SelectionActive())) return false;
  if (Target == 3 && !HostIsLayerView()) return false;
  TClipboardSession session;
  if (!session.Open()) return false;
  // At layer 0, unless the caller allows images as layers, a plain picture does not count for
  // target 3. ClipboardPaste with target 0 relies on this: with just a DIB on the clipboard and
  // layer 0 current it goes on to the selection or the picture, while with layer 2 current the DIB
  // becomes a new layer.
  if (Target == 3 && !AllowImageAsLayer && FAttachedPixoran->LayersCurrent() == 0)
    return IsClipboardFormatAvailable(PixoranLayerClipboardFormat());
  // Without a decoder the PNG format is not counted, because DecodeClipboardPicture would pass it
  // by.
  const UINT png = IOHooks().DecodePng ? FindClipboardFormat("PNG") : 0;
  return IsClipboardFormatAvailable(PixoranRawClipboardFormat()) || (png && IsClipboardFormatAvailable(png)) ||
         IsClipboardFormatAvailable(CF_DIB) || IsClipboardFormatAvailable(CF_ENHMETAFILE);
}

// Serves copy, cut and clear. Remove false stops after the clipboard is filled, and ClearOnly
// skips the clipboard and goes straight to the removal.
bool TPixoranProc::CutImage(bool AlsoRaw, bool Remove, bool ClearOnly) {
  if (!PrepareBitmap(TPXPixelFormatSet{}, true)) return false;
  const bool result = ClearOnly || PutBitmapOnClipboard(FTargetBitmap, true, AlsoRaw, 0, 0, 0, 0, nullptr, 0,
                                                        nullptr, 0, GetImageDpiX(), GetImageDpiY());
  if (!result || !Remove) return result;
  // The entry is saved once the picture is on the clipboard, so a failed cut leaves none.
  if (FAutoUndo) StoreUndoState(GetLanguageWord(ClearOnly ? PXWordClear : PXWordCut), pxuImage, true,
                                ClearOnly ? PXUndoIndexClear : PXUndoIndexCutImage);
  // A layer view blanks its own picture; without one the bitmap is freed here and the change
  // reported.
  if (HostIsLayerView()) {
    FAttachedPixoran->BlankPicture();
  } else {
    FTargetBitmap->FreeImage();
    ImageChanged();
  }
  return true;
}

bool TPixoranProc::CutSelection(bool AlsoRaw, bool Remove, bool ClearAlpha, bool ClearOnly) {
  int32_t x1, y1, x2, y2, pointCount;
  const TPoint* points;
  TPXMask* mask;
  // The box is half-open: x2 and y2 lie one past the last selected column and row.
  if (!PrepareBitmap(TPXPixelFormatSet{}, false) || !GetSelectionBox(x1, y1, x2, y2, points, pointCount, mask))
    return false;
  // The undo state is taken before an alpha channel is created for the cut, so that undo gives
  // back the picture as it was, without one.
  const int32_t entries = UndoCount();
  if (Remove && FAutoUndo)
    StoreUndoState(GetLanguageWord(ClearOnly ? PXWordDeleteSelection : PXWordCutSelection), pxuImage, true,
                   ClearOnly ? PXUndoIndexDeleteSelection : PXUndoIndexCutSelection);
  const bool hadAlpha = FTargetBitmap->HasAlphaChannel();
  // Asking for the channel creates it when the picture has none, so even a copy can add an alpha
  // channel here when the view shows one.
  if (FAttachedPixoran->ShowsAlphaChannel()) FTargetBitmap->GetAlphaChannel();
  const TColor background = Background();
  const bool result = ClearOnly || PutBitmapOnClipboard(FTargetBitmap, true, AlsoRaw, x1, y1, x2, y2, points,
                                                        pointCount, mask, background, GetImageDpiX(), GetImageDpiY());
  if (!result) {
    // A refused clipboard leaves no entry behind unless the new alpha channel is one to undo.
    if (UndoCount() > entries && hadAlpha == FTargetBitmap->HasAlphaChannel()) UndoRemove();
    return false;
  }
  // A copy ends here, with the clipboard filled and no pixel changed.
  if (!Remove) return true;
  const bool alpha = ClearAlpha && FTargetBitmap->HasAlphaChannel();
  if (!mask || mask->IsEmpty()) {
    // FillRect takes inclusive corners, so the half-open box loses one on each side: x1 of 10 and
    // x2 of 20 fill columns 10 to 19.
    FTargetBitmap->FillRect(x1, y1, x2 - 1, y2 - 1, static_cast<double>(background));
    if (alpha) {
      FTargetBitmap->GetAlphaChannel()->FillRect(x1, y1, x2 - 1, y2 - 1, 0);
      FTargetBitmap->GetAlphaChannel()->UpdateFull();
    }
  } else {
    // The mask is passed to the colour and the alpha fill alike, so partly selected pixels fade in
    // both by the same amount.
    FillMaskedWithColor(FTargetBitmap, mask, static_cast<double>(background));
    if (alpha) {
      FillMaskedWithColor(FTargetBitmap->GetAlphaChannel(), mask, 0);
      FTargetBitmap->GetAlphaChannel()->UpdateFull();
    }
  }
  ImageChanged();
  return true;
}

bool TPixoranProc::CutLayers(bool Remove, bool ClearOnly) {
  if (!HasCopySource(3)) return false;
  bool result = true;
  if (!ClearOnly) {
    // The session ends with this block, so the clipboard is already closed when the layers are
    // removed below.
    TClipboardSession session;
    result = session.Open();
    if (result) {
      EmptyClipboard();
      TMemoryStream stream;
      FAttachedPixoran->LayersSaveToStream(&stream, -2, true, false, false, false, TPXProgressEvent());
      Publish(PixoranLayerClipboardFormat(),
              NewBlock(stream.Size(), [&](void* p) { std::memcpy(p, stream.Memory(), static_cast<size_t>(stream.Size())); }));
      TPXBitmap current;
      // The current layer is also published as an ordinary picture, for programs that cannot read
      // the layer format. OpenAndEmpty is false because emptying again would discard the layer
      // stream just published, and the clipboard is already open.
      if (FAttachedPixoran->RenderCurrentLayer(&current))
        PutBitmapOnClipboard(&current, false, true, 0, 0, 0, 0, nullptr, 0, nullptr, 0, GetImageDpiX(),
                             GetImageDpiY());
    }
  }
  if (!result || !Remove) return result;
  // A ClearOnly removal stores no entry here; the flag is passed on to RemoveSelectedLayers
  // instead.
  if (FAutoUndo && FAttachedPixoran->AutoUndoChangesByUser() && !ClearOnly)
    StoreUndoState(GetLanguageWord(PXWordCut), pxuObjectsAndLayers, true, PXUndoIndexCutLayers);
  FAttachedPixoran->RemoveSelectedLayers(ClearOnly, true, FAttachedPixoran->SwapBackgroundProps());
  ImageChanged();
  return true;
}

bool TPixoranProc::PasteImage() {
  if (!PrepareBitmap(TPXPixelFormatSet{}, true)) return false;
  TClipboardSession session;
  if (!session.Open()) return false;
  TPXBitmap picture;
  // The resolution a DIB carries replaces the picture's; a DIB without one keeps it.
  const auto copyDpi = IOHooks().CopyDpi;
  TIOParams* params = copyDpi ? FTargetBitmap->GetParams() : nullptr;
  // The temporary picture starts with the target's resolution. With a target at 300 dpi, a DIB
  // giving 2835 pixels per metre changes it to 72 and that is copied back below, while a DIB
  // giving none leaves 300 to be copied back.
  if (params) {
    picture.SetHasParams(true);
    copyDpi(picture.GetParams(), params);
  }
  const TClipPicture kind = DecodeClipboardPicture(&picture, true);
  if (kind == TClipPicture::None) return false;
  if (FAutoUndo) StoreUndoState(GetLanguageWord(PXWordPaste), pxuImage, true, PXUndoIndexPasteImage);
  FTargetBitmap->AssignFrom(&picture, false);
  // A decoded DIB brings no alpha channel, so one belonging to the replaced picture must not stay
  // behind.
  if (kind == TClipPicture::Dib) FTargetBitmap->RemoveAlphaChannel(false, 0);
  if (params && kind == TClipPicture::Dib) copyDpi(params, picture.GetParams());
  ImageChanged();
  return true;
}

bool TPixoranProc::PasteToSelection(bool MaskWithAlpha, bool FitKeepAspect, bool Enlarge) {
  int32_t x1, y1, x2, y2, pointCount;
  const TPoint* points;
  TPXMask* mask;
  if (!PrepareBitmap(TPXPixelFormatSet{}, true) || !GetSelectionBox(x1, y1, x2, y2, points, pointCount, mask))
    return false;
  TClipboardSession session;
  if (!session.Open()) return false;
  TPXBitmap picture;
  // PNG is not considered for a selection, so the picture comes from the raw format or the DIB.
  const TClipPicture kind = DecodeClipboardPicture(&picture, false);
  if (kind == TClipPicture::None) return false;
  // An empty box is turned away before the undo entry is stored and before it can become a bitmap
  // size.
  if (x2 <= x1 || y2 <= y1) return false;
  if (FAutoUndo) StoreUndoState(GetLanguageWord(PXWordPaste), pxuImage, true,
                                FitKeepAspect && !Enlarge ? PXUndoIndexPasteFitted : PXUndoIndexPasteToSelection);

  // With FitKeepAspect the box shrinks to the fitted size but keeps its top-left corner; otherwise
  // the picture is stretched to the whole box.
  if (FitKeepAspect) {
    int32_t w = 0, h = 0;
    CalcFitSize(picture.Width(), picture.Height(), x2 - x1, y2 - y1, false, Enlarge, w, h);
    // A very narrow or flat picture may fit to a size of 0, so at least one pixel is kept: w of 0
    // with x1 of 10 gives x2 of 11.
    x2 = x1 + std::max(w, 1);
    y2 = y1 + std::max(h, 1);
  }
  TPXBitmap work;
  if (!work.Allocate(x2 - x1, y2 - y1, picture.PixelFormat())) return false;
  StretchNearest(&picture, &work, this, TPXProgressEvent());
  const bool hasMask = mask && !mask->IsEmpty();
  // The alpha channel is a bitmap of its own and is scaled separately to the size of work. If its
  // memory cannot be had, the paste goes on without alpha.
  if (kind == TClipPicture::Raw && picture.HasAlphaChannel()) {
    auto alpha = std::make_unique<TPXBitmap>();
    if (alpha->Allocate(work.Width(), work.Height(), px8g)) {
      StretchNearest(picture.GetAlphaChannel(), alpha.get(), this, TPXProgressEvent());
      // The box stays until the merge, which places the work bitmap at its origin.
      if (MaskWithAlpha && hasMask) mask->IntersectWithAlpha(alpha.get(), mask->X1(), mask->Y1(), false);
      work.ReplaceAlphaChannel(std::move(alpha));
    }
  }
  // The conversion comes after the scaling and before the merge or copy, so that the pixels
  // written have the target's format.
  if (work.PixelFormat() != FTargetBitmap->PixelFormat()) work.ChangePixelFormat(FTargetBitmap->PixelFormat());
  if (hasMask) {
    work.MergeThroughMask(FTargetBitmap, mask);
    // The intersection may have emptied the mask's edges, so its bounds are recomputed, but only
    // now that the merge no longer needs the old origin.
    mask->UpdateBounds();
  } else {
    work.CopyRectTo(FTargetBitmap, 0, 0, x1, y1, work.Width(), work.Height(), work.HasAlphaChannel());
  }
  ImageChanged();
  return true;
}

// Answers the index of the current or appended layer, or -1 on failure. Layer data is preferred;
// once it is present, a failed load answers -1 and does not fall back to a picture.
int32_t TPixoranProc::PasteLayers() {
  if (!HostIsLayerView()) return -1;
  {
    TClipboardSession session;
    if (!session.Open()) return -1;
    if (HGLOBAL data = GetClipboardData(PixoranLayerClipboardFormat())) {
      TLockedBlock block(data);
      if (!block.Data()) return -1;
      TMemoryStream stream;
      // The block is copied into a stream of its own, and the position is set back to 0 because
      // writing leaves it at the end.
      stream.WriteBuffer(block.Data(), static_cast<int64_t>(block.Size()));
      stream.SetPosition(0);
      IPXProcessingHost* host = FAttachedPixoran;
      host->LockViewUpdate();
      // A local guard releases the view on each return below, including the failed load.
      struct TUnlock {
        IPXProcessingHost* Host;
        ~TUnlock() { Host->UnlockViewUpdate(); }
      } unlock{host};
      // The state before the paste is taken now and stored only when the layers loaded.
      std::unique_ptr<TObject> before;
      int32_t layerIndex = -1;
      if (FAutoUndo && host->AutoUndoChangesByUser() && FUndoLimit > 0)
        before = CaptureState(CurrentTarget(), pxuObjectsAndLayers, layerIndex, nullptr);
      if (!host->LayersLoadFromStream(&stream, true, TPXProgressEvent())) return -1;
      CommitUndoState(std::move(before), layerIndex, GetLanguageWord(PXWordPaste), pxuObjectsAndLayers,
                      PXUndoIndexPasteLayers);
      return host->LayersCurrent();
    }
  }
  // The session above is closed by now, which matters because CanPaste and PasteImage each open
  // the clipboard themselves.
  if (!CanPaste(1, true)) return -1;
  // Remembered before the append so that a failed paste can restore it.
  const int32_t previous = FAttachedPixoran->LayersCurrent();
  const int32_t index = FAttachedPixoran->AppendImageLayer();
  if (index < 0) return -1;
  if (!PasteImage()) {
    // The layer goes again and the layer that was current is current again.
    FAttachedPixoran->RemoveLayer(index);
    FAttachedPixoran->SetLayersCurrent(previous);
    return -1;
  }
  return index;
}

bool TPixoranProc::ClipboardCut(uint8_t Source, TPXClearAlpha ClearAlpha, TPXClearOnly ClearOnly) {
  switch (Source) {
    case 0:
      // An active selection takes precedence over selected layers, here and in ClipboardCopy.
      if (HasCopySource(2)) return CutSelection(true, true, ClearAlpha.Value, ClearOnly.Value);
      if (HasCopySource(3)) return CutLayers(true, ClearOnly.Value);
      return false;
    case 1:
      return CutImage(true, true, ClearOnly.Value);
    case 2:
      return CutSelection(true, true, ClearAlpha.Value, ClearOnly.Value);
    case 3:
      return CutLayers(true, ClearOnly.Value);
    default:
      return false;
  }
}

bool TPixoranProc::ClipboardCopy(uint8_t Source) {
  switch (Source) {
    case 0:
      if (HasCopySource(2)) return CutSelection(true, false, false, false);
      if (HasCopySource(3)) return CutLayers(false, false);
      // Unlike a cut, a copy with source 0 falls back to the whole picture, since nothing is lost
      // by it.
      return CutImage(true, false, false);
    case 1:
      return CutImage(true, false, false);
    case 2:
      return CutSelection(true, false, false, false);
    case 3:
      return CutLayers(false, false);
    default:
      return false;
  }
}

bool TPixoranProc::ClipboardPaste(uint8_t Target, bool MaskWithAlpha, bool FitKeepAspect, bool Enlarge) {
  switch (Target) {
    case 0:
      // Each CanPaste opens and closes the clipboard before the chosen paste opens it again, so
      // the contents can change in between; the paste methods therefore check for themselves what
      // they find.
      if (CanPaste(3, false)) return PasteLayers() >= 0;
      if (CanPaste(2, true)) return PasteToSelection(MaskWithAlpha, FitKeepAspect, Enlarge);
      return PasteImage();
    case 1:
      return PasteImage();
    case 2:
      return PasteToSelection(MaskWithAlpha, FitKeepAspect, Enlarge);
    case 3:
      return PasteLayers() >= 0;
    default:
      return false;
  }
}
