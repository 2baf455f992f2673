// Rectangle bitmaps written back into their parent, the canvases over them, and the antialiased
// canvas over the pixels.
#include <algorithm>

#include "core/hypxutils.h"
#include "core/pxcanvas.h"
#include "core/pxxBitmaps.h"

// Lets callers draw on a rectangle of a bitmap through a temporary bitmap that writes itself back
// when it ends. The child starts as a crop of the parent or as a blank px32RGB picture, and keeps
// the parent and the ordered rectangle; CommitToParent later blends or copies it back there.
// Parent and child hold plain pointers to each other, which EndRectBitmaps cuts from whichever
// side ends first. A rectangle canvas owns its child bitmap, while GetPXCanvas keeps one canvas
// per bitmap for direct drawing.
std::unique_ptr<TPXBitmap> TPXBitmap::CreateRectBitmap(TPXBitmap* Parent, const TRect& Rect,
                                                       TPXPixelFormat PixelFormat, bool Transparent) {
  if (!Parent) throw EPXException("Invalid parent bitmap");
  TRect r = Rect;
  OrderRectCoords(r.Left, r.Top, r.Right, r.Bottom);
  std::unique_ptr<TPXBitmap> bmp;
  if (Transparent) {
    bmp = std::make_unique<TPXBitmap>();
    // Right and Bottom belong to the rectangle: Left 10 and Right 19 give a width of 10.
    bmp->Allocate(r.Right - r.Left + 1, r.Bottom - r.Top + 1, px32RGB);
    bmp->Fill(0);
    bmp->FModified = 0;
  } else {
    bmp = CreateCrop(Parent, r);
    if (PixelFormat != pxNoFormat && bmp->PixelFormat() != PixelFormat) bmp->SetPixelFormat(PixelFormat);
  }
  bmp->FParentBitmap = Parent;
  bmp->FParentRect = r;
  Parent->FRectBitmaps.push_back(bmp.get());
  return bmp;
}

std::unique_ptr<TPXCanvas> TPXBitmap::CreateRectCanvas(TPXBitmap* Parent, const TRect& Rect, bool AntiAlias,
                                                       bool UseGDIPlus, bool Transparent) {
  TRect r = Rect;
  // Ordered here too, because the translation below needs the true left and top edges.
  OrderRectCoords(r.Left, r.Top, r.Right, r.Bottom);
  std::unique_ptr<TPXBitmap> bmp = CreateRectBitmap(Parent, r, px24RGB, Transparent);
  TPXBitmap* raw = bmp.get();
  auto canvas = std::make_unique<TPXCanvas>(raw->GetCanvas(), AntiAlias, UseGDIPlus);
  // The canvas owns the bitmap from here: freeing it frees the bitmap, which writes back.
  auto holder = std::make_shared<std::unique_ptr<TPXBitmap>>(std::move(bmp));
  canvas->SetOnDestroy([holder](TPXCanvas* c) { FreeRectCanvasBitmap(std::move(*holder), c); }, raw);
  // Callers draw in the parent's coordinates: with Left 40, x 45 lands in column 5 of the child.
  canvas->TranslateTransform(-r.Left, -r.Top);
  if (Transparent) canvas->SetCompositing(1, 2);
  return canvas;
}

void TPXBitmap::FreeRectCanvasBitmap(std::unique_ptr<TPXBitmap> Bitmap, TPXCanvas* Canvas) {
  if (Canvas) Canvas->ResetTransform();
  Bitmap.reset();
}

void TPXBitmap::CommitToParent() {
  TPXBitmap* parent = FParentBitmap;
  if (!parent || IsEmpty()) return;
  const int32_t w = Width(), h = Height();
  if (PixelFormat() == px32RGB) {
    parent->MergeWithAlpha(this, FParentRect.Left, FParentRect.Top, w, h, 255, rfNone, 0, false, 0, 0, 1.0);
  } else {
    // CopyRectTo needs matching formats for most pairs, so this bitmap, not the parent, is
    // converted first.
    if (parent->PixelFormat() != PixelFormat()) SetPixelFormat(parent->PixelFormat());
    CopyRectTo(parent, 0, 0, FParentRect.Left, FParentRect.Top, w, h, true);
  }
}

// A rectangle bitmap whose parent went first has no parent any more and writes nothing; one that
// goes first leaves its parent's list.
void TPXBitmap::EndRectBitmaps() noexcept {
  if (FParentBitmap) {
    try {
      CommitToParent();
    } catch (...) {
      // Nothing may leave a destructor; the parent keeps what it had.
    }
    auto& list = FParentBitmap->FRectBitmaps;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    FParentBitmap = nullptr;
  }
  // The list does not own the children. They live on without a parent, and their later
  // CommitToParent returns at once.
  for (TPXBitmap* child : FRectBitmaps) child->FParentBitmap = nullptr;
  FRectBitmaps.clear();
}

TPXCanvas* TPXBitmap::GetPXCanvas() {
  // Noted on each call, even for a cached canvas, since the caller may draw with it.
  NoteWrite();
  if (!FPXCanvas) {
    if (TCanvas* canvas = GetCanvas()) FPXCanvas = std::make_unique<TPXCanvas>(canvas, true, true);
  }
  return static_cast<TPXCanvas*>(FPXCanvas.get());
}

void TPXBitmap::DrawRectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor PenColor, int32_t PenWidth,
                              int32_t PenTransparency, TColor BrushColor, int32_t BrushTransparency) {
  TPXCanvas* c = GetPXCanvas();
  if (!c) return;
  TPXPen* pen = c->Pen();
  pen->SetColor(PenColor);
  // clNone stands for no outline here, and for no filling with the brush below. Pen and brush
  // belong to the cached canvas, so these settings stay in force for whoever draws with it next.
  pen->SetStyle(PenColor == clNone ? psClear : psSolid);
  pen->SetWidth(static_cast<float>(PenWidth));
  pen->SetTransparency(PenTransparency);
  TPXBrush* brush = c->Brush();
  brush->SetColor(BrushColor);
  brush->SetStyle(BrushColor == clNone ? bsClear : bsSolid);
  brush->SetTransparency(BrushTransparency);
  c->Rectangle(X1, Y1, X2, Y2);
  DoChange();
}
