// The brush tool: dabs laid along the mouse path into a stroke bitmap with alpha, previewed over
// the back buffer and merged into the current layer's picture.
#include "view/tools/pixoranview_brush.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "core/hypxutils.h"
#include "core/pxcanvas.h"
#include "layers/pxxLayers.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/System.h"
#include "proc/pixoranproc.h"

namespace {

// The HoldAnchor value meaning that no point is being held.
constexpr TPoint kFree{-1, -1};

int32_t RandInt(int32_t N) { return N > 0 ? Random(N) : 0; }

// The soft spray's alpha step from A with bounds Low, High.
uint8_t SoftStep(int32_t A, int32_t Low, int32_t High) {
  // The random span shrinks with the square of the remaining transparency. For bounds 0 and 100
  // the step is 0 to 101 at A = 0 but only 0 to 25 at A = 128.
  const int32_t r = RandInt(Round32(static_cast<long double>(High - Low) * (256 - A) * (256 - A) / 65025) + 1);
  int32_t v = r + std::max(Low, A);
  // A pixel already touched gains at least 1, so repeated passes keep building up until 255.
  if (v == A && A > 0 && High > 0) ++v;
  return static_cast<uint8_t>(std::min(v, 255));
}

// The airbrush's alpha step from A with bounds Low, High.
uint8_t AirbrushStep(int32_t A, int32_t Low, int32_t High) {
  // The random step is divided by A as a percentage, with 1 as the smallest divisor. For bounds 0
  // and 50, A = 128 gives a divisor of 50 and thus a step of 0 or 1.
  const int32_t r = Round32(static_cast<long double>(RandInt(High - Low)) /
                            std::max(1, Round32(static_cast<long double>(A) * 100 / 255)));
  return static_cast<uint8_t>(std::min(r + std::max(Low, A), 255));
}

}  // namespace

TPXBrushToolInteraction::TPXBrushToolInteraction(TPixoranView* AView) : TPXStrokeInteraction(AView) {
  StampBitmap = std::make_unique<TPXBitmap>();
  // A new stamp changes the dab size, so the zone cursor has to follow while the tool is enabled.
  StampBitmap->SetOnChange(TNotifyEvent([this](TObject*) {
    if (Enabled()) RefreshZoneCursor();
  }));
}

// ---------------------------------------------------------------------------------------------
// Zone cursor and dab size

TPoint TPXBrushToolInteraction::DabSize() {
  if (BrushKind == bkStamp && StampBitmap && !StampBitmap->IsEmpty())
    return TPoint(StampBitmap->Width(), StampBitmap->Height());
  const int32_t w = std::max(1, BrushWidth), h = std::max(1, BrushHeight);
  // Only rendered shapes turn. The test for a finite angle keeps NaN and infinity out of the
  // trigonometry.
  if (BrushAngle != 0 && std::isfinite(BrushAngle) && (BrushKind == bkSolid || BrushKind == bkGradient)) {
    const double a = BrushAngle * M_PI / 180, c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
    // The rotated figure gets a square box big enough for both of its extents: 40 by 10 turned by
    // 45 degrees spans about 35.4 each way, giving 35.
    const int32_t side = std::max(1, Round32(std::max(w * c + h * s, w * s + h * c)));
    return TPoint(side, side);
  }
  return TPoint(w, h);
}

TPXCursorShape TPXBrushToolInteraction::ZoneShape() {
  if (BrushShape == pxcsDefault) return BrushKind == bkStamp ? pxcsRectangle : pxcsCircle;
  // This range test depends on the order of the brush kinds in their enumeration. The kinds in it
  // show a plain rectangle instead of rounded corners.
  if (BrushShape == pxcsRoundRect && BrushKind >= bkSpray && BrushKind <= bkStamp) return pxcsRectangle;
  return BrushShape;
}

void TPXBrushToolInteraction::RefreshZoneCursor() {
  TPixoranView* v = View();
  if (!v) return;
  if (Enabled() && v->AutoCursors()) {
    const TPoint s = DabSize();
    v->SetZoneCursorShape(ZoneShape(), s.X, s.Y);
  } else {
    v->SetZoneCursorShape(pxcsDefault, 0, 0);
  }
}

void TPXBrushToolInteraction::SetEnabled(bool Value) {
  const bool changed = Value != Enabled();
  TPixoranView* v = View();
  // What this tool shows, so that disabling it leaves another tool's zone cursor alone.
  const bool ownCursor = v->ZoneCursorShapeInUse() == ZoneShape() && v->ZoneCursorSizeInUse() == DabSize();
  TPXStrokeInteraction::SetEnabled(Value);
  // Enabling refreshes in every case; disabling does so only if the cursor on show matched this
  // tool's before the change.
  if (Value || (changed && ownCursor)) RefreshZoneCursor();
  // A real change of state throws away an unfinished stroke without merging it. Setting the same
  // value again leaves the stroke alone.
  if (changed) {
    FPressed = false;
    EndStroke();
  }
}

// The grid step is the smaller brush side, but at least 10: a 4 by 30 brush snaps in steps of 10.
int32_t TPXBrushToolInteraction::SnapStep() const { return std::max(10, std::min(BrushWidth, BrushHeight)); }

// ---------------------------------------------------------------------------------------------
// Mouse

bool TPXBrushToolInteraction::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button != mbLeft || !TargetBitmap()) return false;
  HoldAnchor = kFree;
  const TPoint p = ClientToPicture(X, Y);
  SnapOffset = TPoint(0, 0);
  // The offset is taken once at the press and reused by each move, so the whole drag snaps to one
  // grid.
  if (ShiftHeld(Shift)) SnapOffset = SnapOffsetOf(p, SnapStep());
  const bool painted = StartStroke(p);
  // If the stroke could not start, for example with an empty stamp, the following drag is ignored.
  FPressed = painted;
  DoUserInteraction(pxiPaintStart, 0);
  return painted;
}

bool TPXBrushToolInteraction::MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  // Only the drag of a press that started a stroke paints.
  if (!Captured || !FPressed || !TargetBitmap()) return false;
  TPoint p = ClientToPicture(X, Y);
  if (ShiftHeld(Shift)) p = SnapToGrid(p, SnapStep(), SnapOffset);
  bool painted = false;
  TRect box;
  if (PaintMode == 0) {
    // A repeated position adds nothing, as otherwise a resting mouse would keep raising the alpha
    // of spray dabs.
    if (!StrokeBitmap || p != LastPoint) painted = AddSegment(p, box);
  } else if (PaintMode == 1) {
    // In this mode each move is a complete stroke merged at once. AutoUndo is off meanwhile and
    // gets its previous value back even when the stroke throws, so only the press runs with the
    // caller's setting.
    TPixoranProc* proc = View()->Proc();
    const bool autoUndo = proc->AutoUndo();
    proc->SetAutoUndo(false);
    try {
      painted = StartStroke(p);
    } catch (...) {
      proc->SetAutoUndo(autoUndo);
      throw;
    }
    proc->SetAutoUndo(autoUndo);
  } else {
    // In the other modes only the press paints.
    return false;
  }
  // The box is filled only by the PaintMode 0 branch, where the stroke bitmap outlives the move.
  if (painted && StrokeBitmap) {
    RepaintPictureBoxes(box, box, Feather);
    DoUserInteraction(pxiPainting, 0);
  }
  return painted;
}

bool TPXBrushToolInteraction::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {
  FPressed = false;
  // Without a pending stroke Merge returns false and no end event is sent, as after strokes that
  // were merged during the drag.
  const bool merged = Merge();
  if (merged) DoUserInteraction(pxiPaintEnd, 0);
  return merged;
}

// ---------------------------------------------------------------------------------------------
// Strokes

void TPXBrushToolInteraction::EndStroke() {
  DropStroke();
  ShapeBitmap.reset();
  FStampDab.reset();
  FSolidLine.clear();
}

bool TPXBrushToolInteraction::StartStroke(TPoint P) {
  EndStroke();
  AlphaLow = std::clamp(AlphaLow, 0, 255);
  // AlphaLow is clamped first because it is the lower bound here; std::clamp needs its bounds in
  // order.
  AlphaHigh = std::clamp(AlphaHigh, AlphaLow, 255);
  if (BrushKind == bkStamp && (!StampBitmap || StampBitmap->IsEmpty())) return false;
  if (!TargetBitmap()) return false;
  if (BrushKind == bkEraser) PrepareTarget(281, 128);  // "Eraser"
  else PrepareTarget(280, 127);                        // "Paint Brush"
  // Setting LastPoint to the start makes both ends of the first segment equal, so AddSegment lays
  // a single dab.
  LastPoint = P;
  TRect box;
  const bool painted = AddSegment(P, box);
  // These modes keep no stroke open: the dab goes into the picture at once.
  if (PaintMode == 1 || PaintMode == 2) Merge();
  return painted;
}

bool TPXBrushToolInteraction::AddSegment(TPoint P, TRect& Painted) {
  TPXBitmap* picture = TargetBitmap();
  if (!picture) return false;
  const TPoint size = DabSize();
  const int32_t w = size.X, h = size.Y;
  if (DabTooBig(w, h)) return false;
  // A Spacing below -1 holds the dabs at an anchor. With -20 and an anchor at x = 100, a mouse at
  // 115 still paints at 100; at 125 it paints there once more and frees the anchor, so the next
  // call anchors at its own point.
  if (Spacing < -1) {
    const TPoint mouse = P;
    if (HoldAnchor == kFree) HoldAnchor = P;
    P = HoldAnchor;
    const int32_t reach = std::abs(Spacing);
    if (std::abs(mouse.X - HoldAnchor.X) > reach || std::abs(mouse.Y - HoldAnchor.Y) > reach) HoldAnchor = kFree;
  }
  // Points far outside are pulled to within one dab size of the picture, which bounds both the
  // walk and the growth of the stroke bitmap.
  P.X = std::clamp(P.X, -w, picture->Width() + w);
  P.Y = std::clamp(P.Y, -h, picture->Height() + h);
  const int32_t spacing = Spacing;
  // A Spacing of 2 or more moves each coordinate to the middle of its cell: with 10, 37 becomes
  // 35. Smaller values leave it as it is.
  const auto g = [spacing](int32_t v) { return spacing < 2 ? v : spacing * (v / spacing) + spacing / 2; };
  const TPoint d(g(P.X - w / 2), g(P.Y - h / 2));
  const TPoint e(g(LastPoint.X - w / 2), g(LastPoint.Y - h / 2));
  // Solid dabs cover one pixel more than their size on the far sides.
  const TRect boxD(d.X, d.Y, d.X + w + 1, d.Y + h + 1), boxE(e.X, e.Y, e.X + w + 1, e.Y + h + 1);
  // The stroke bitmap must cover both dabs before anything is laid, and StrokeOrigin is read only
  // afterwards because dab positions are relative to it.
  if (!GrowStrokeFor(TRect(std::min(d.X, e.X), std::min(d.Y, e.Y), std::max(boxD.Right, boxE.Right),
                           std::max(boxD.Bottom, boxE.Bottom))))
    return false;
  // One dab is enough when the position has not changed, and also for held dabs in PaintMode 1 and
  // grid dabs in PaintMode 0, where the path between the points is not filled.
  if (d == e || (Spacing < -1 && PaintMode == 1) || (Spacing > 1 && PaintMode == 0)) {
    LayDab(TPoint(d.X - StrokeOrigin.X, d.Y - StrokeOrigin.Y), w, h);
  } else {
    // The dab at E was laid by the previous segment.
    WalkLine(e, d, [&](TPoint S) {
      // Laying E twice would also raise its alpha twice with the soft spray and airbrush kinds.
      if (S != e) LayDab(TPoint(g(S.X) - StrokeOrigin.X, g(S.Y) - StrokeOrigin.Y), w, h);
    });
  }
  // The clamped or held point is stored, not the raw mouse position, so the next segment begins
  // where this dab was laid.
  LastPoint = P;
  Painted = TRect(std::min(d.X, e.X), std::min(d.Y, e.Y), std::max(boxD.Right, boxE.Right),
                  std::max(boxD.Bottom, boxE.Bottom));
  return true;
}

void TPXBrushToolInteraction::LayDab(TPoint Q, int32_t W, int32_t H) {
  if (!StrokeBitmap) return;
  if (BrushKind == bkStamp) {
    if (!FStampDab) {
      // The stamp is copied and converted once per stroke, which leaves the format of StampBitmap
      // itself unchanged.
      FStampDab = TPXBitmap::CreateCopy(StampBitmap.get());
      if (FStampDab->PixelFormat() != px24RGB) FStampDab->ChangePixelFormat(px24RGB);
    }
    ComposeDab(FStampDab.get(), Q, BrushShape == pxcsCircle);
  } else if ((BrushKind == bkSolid && (BrushAngle != 0 || BrushShape == pxcsRoundRect)) ||
             BrushKind == bkGradient) {
    // The figure is rendered on the first dab that needs it and reused until EndStroke.
    if (!ShapeBitmap) BuildShapeBitmap();
    ComposeDab(ShapeBitmap.get(), Q, false);
  } else if ((BrushKind == bkSpray || BrushKind == bkSoftSpray) && std::min(W, H) >= 2) {
    SprayDab(Q, W, H);
  } else if ((BrushKind == bkAirbrush || BrushKind == bkAirbrushDiamond) && std::min(W, H) >= 2) {
    AirbrushDab(Q, W, H);
  } else {
    // Sprays and airbrushes less than 2 pixels wide or high end up here as well.
    SolidDab(Q, W, H);
  }
  // From now on ComposeDab blends soft dabs with what the stroke holds instead of copying them.
  StrokeFresh = false;
}

void TPXBrushToolInteraction::ComposeDab(TPXBitmap* Dab, TPoint Q, bool AsCircle) {
  if (!Dab || Dab->IsEmpty()) return;
  const bool soft = (BrushKind == bkSolid && BrushAngle != 0) || BrushShape == pxcsRoundRect ||
                    BrushKind == bkGradient || BrushKind == bkSpray || BrushKind == bkSoftSpray ||
                    BrushKind == bkStamp;
  // The first dab is copied, as there is nothing to blend with yet. Later soft dabs in PaintMode 0
  // are composed, so that their transparent edges do not wipe out earlier dabs.
  if (!StrokeFresh && soft && PaintMode == 0) {
    const int32_t w = Dab->Width(), h = Dab->Height();
    if (Dab->HasAlphaChannel()) Dab->CombineAlphaRectTo(StrokeBitmap.get(), 0, 0, Q.X, Q.Y, w, h, 0, 1);
    else StrokeBitmap->GetAlphaChannel()->FillRect(Q.X, Q.Y, Q.X + w - 1, Q.Y + h - 1, 255);
    ComposeOver(StrokeBitmap.get(), Dab, TRect(0, 0, w, h), Q, pxboNormal, 1);
  } else {
    CopyDab(Dab, Q, AsCircle);
  }
}

void TPXBrushToolInteraction::BuildShapeBitmap() {
  const int32_t w = std::max(1, BrushWidth), h = std::max(1, BrushHeight);
  // The antialiased figure drawn once over black and once over white: where it covers a
  // fraction c of a pixel the two differ by 255 (1 - c), which gives the coverage as alpha and
  // the figure's own colour.
  const auto render = [&](TColor Ground) {
    auto b = TPXBitmap::CreateAllocated(w, h, px24RGB);
    if (b->IsEmpty()) return b;
    b->Fill(static_cast<double>(Ground));
    if (TPXCanvas* canvas = b->GetPXCanvas()) {
      canvas->SetCompositing(0, 0);
      const int32_t kind = BrushShape == pxcsRectangle ? 4 : BrushShape == pxcsRoundRect ? 5 : 0;
      const bool gradient = BrushKind == bkGradient;
      // A solid brush passes its own colour for both ends of the gradient.
      DrawShapeOnCanvas(canvas, 0, 0, w, h, clNone, 0, 0, BrushColor, gradient ? SecondColor : BrushColor,
                        gradient ? GradientKind : 0, 1, kind, std::min(w, h) / 3, true);
    }
    return b;
  };
  const std::unique_ptr<TPXBitmap> overBlack = render(clBlack), overWhite = render(clWhite);
  auto shape = TPXBitmap::CreateAllocated(w, h, px24RGB);
  if (overBlack->IsEmpty() || overWhite->IsEmpty() || shape->IsEmpty()) {
    // An empty bitmap rather than null: LayDab then does not try to render again for each dab, and
    // ComposeDab returns at once.
    ShapeBitmap = std::make_unique<TPXBitmap>();  // nothing to lay
    return;
  }
  TPXBitmap* alpha = shape->GetAlphaChannel();
  const TRGB plain = TColorToRGB(BrushColor);
  for (int32_t y = 0; y < h; ++y) {
    const TRGB* k = reinterpret_cast<const TRGB*>(overBlack->Scanline(y));
    const TRGB* wh = reinterpret_cast<const TRGB*>(overWhite->Scanline(y));
    TRGB* out = reinterpret_cast<TRGB*>(shape->Scanline(y));
    uint8_t* a = alpha->Scanline(y);
    for (int32_t x = 0; x < w; ++x) {
      // The differences of the three channels are averaged to even out rounding. A value of 200 at
      // half coverage gives 100 over black and 228 over white: the gap of 128 means c = 127, and
      // 100 * 255 / 127 restores 201.
      const int32_t gap = (wh[x].r - k[x].r) + (wh[x].g - k[x].g) + (wh[x].b - k[x].b);
      const int32_t c = std::clamp(255 - Round32(gap / 3.0L), 0, 255);
      a[x] = static_cast<uint8_t>(c);
      const auto own = [c](uint8_t V) { return static_cast<uint8_t>(std::min(255, Round32(V * 255.0L / c))); };
      // Where nothing is covered the division by c is impossible, so the pixel takes the brush
      // colour with alpha 0.
      out[x] = c ? TRGB{own(k[x].b), own(k[x].g), own(k[x].r)} : plain;
    }
  }
  // The alpha rows were written directly, so the channel's full state is brought up to date before
  // the shape is used.
  alpha->UpdateFull();
  if (BrushAngle != 0 && std::isfinite(BrushAngle)) shape->Rotate(BrushAngle, 2, 0xFFFFFF);
  ShapeBitmap = std::move(shape);
}

void TPXBrushToolInteraction::SolidDab(TPoint Q, int32_t W, int32_t H) {
  // The platform's filled figure from Q to Q + (W + 1, H + 1).
  const bool rectangle = BrushShape == pxcsRectangle;
  // The figure is drawn white on black once and reduced to one span per row. It is redrawn only
  // when the size or the choice of rectangle or ellipse changes.
  if (FSolidMaskSize != TPoint(W + 1, H + 1) || FSolidRectangle != rectangle) {
    auto mask = TPXBitmap::CreateAllocated(W + 1, H + 1, px24RGB);
    if (mask->IsEmpty()) return;
    mask->Fill(0);
    TCanvas* canvas = mask->GetCanvas();
    canvas->Pen()->SetColor(clWhite);
    canvas->Brush()->SetColor(clWhite);
    canvas->Brush()->SetStyle(bsSolid);
    if (rectangle) canvas->Rectangle(0, 0, W + 1, H + 1);
    else canvas->Ellipse(0, 0, W + 1, H + 1);
    // Rows without a white pixel keep the empty span 0 to 0, which the copy loop skips.
    FSolidRows.assign(static_cast<size_t>(H + 1), {0, 0});
    for (int32_t y = 0; y <= H; ++y) {
      int32_t first = -1, last = -1;
      for (int32_t x = 0; x <= W; ++x)
        if (mask->GetPixelRGB(x, y).r != 0) {
          if (first < 0) first = x;
          last = x;
        }
      // One span per row is enough because both figures are convex. The end is exclusive.
      if (first >= 0) FSolidRows[static_cast<size_t>(y)] = {first, last + 1};
    }
    // The key is stored only after the rows are complete, so a failed allocation is tried again on
    // the next dab.
    FSolidMaskSize = TPoint(W + 1, H + 1);
    FSolidRectangle = rectangle;
  }
  // One row of the paint colour, copied span by span below. The eraser lays the view's background
  // colour.
  if (FSolidLine.size() != static_cast<size_t>(W + 1))
    FSolidLine.assign(static_cast<size_t>(W + 1), TColorToRGB(BrushKind == bkEraser ? View()->Background() : BrushColor));
  TPXBitmap* alpha = StrokeBitmap->GetAlphaChannel();
  const int32_t sw = StrokeBitmap->Width(), sh = StrokeBitmap->Height();
  // Rows and columns outside the stroke bitmap are clipped: with Q.Y = -3 the loop starts at row 3
  // of the figure, and columns start at -Q.X in the same way.
  for (int32_t y = std::max(0, -Q.Y); y <= H && Q.Y + y < sh; ++y) {
    const int32_t x0 = std::max(FSolidRows[static_cast<size_t>(y)].first, -Q.X);
    const int32_t x1 = std::min(FSolidRows[static_cast<size_t>(y)].second, sw - Q.X);
    if (x0 >= x1) continue;
    TRGB* row = reinterpret_cast<TRGB*>(StrokeBitmap->Scanline(Q.Y + y)) + Q.X;
    std::memcpy(row + x0, FSolidLine.data() + x0, static_cast<size_t>(x1 - x0) * sizeof(TRGB));
    std::memset(alpha->Scanline(Q.Y + y) + Q.X + x0, 255, static_cast<size_t>(x1 - x0));
  }
}

void TPXBrushToolInteraction::SprayDab(TPoint Q, int32_t W, int32_t H) {
  if (!(SprayDensity >= 0)) return;  // a negative (or NaN) density sprays nothing
  // The number of points follows the smaller side: 20 by 20 at density 0.5 gives 11. The cap of
  // four points per pixel of the box bounds the work for huge densities.
  const long double count = std::min<long double>(Round(std::min(W, H) * static_cast<long double>(SprayDensity)) + 1,
                                                  4.0L * W * H);
  const auto n = static_cast<int64_t>(count);
  const TRGB color = TColorToRGB(BrushColor);
  TPXBitmap* alpha = StrokeBitmap->GetAlphaChannel();
  const int32_t sw = StrokeBitmap->Width(), sh = StrokeBitmap->Height();
  const bool circle = BrushShape == pxcsCircle;
  for (int64_t i = 0; i < n; ++i) {
    int32_t x = 0, y = 0;
    // A point outside the inscribed ellipse is drawn again (bounded, for degenerate sizes).
    for (int32_t tries = 0; tries < 1000; ++tries) {
      x = RandInt(W);
      y = RandInt(H);
      if (!circle) break;
      // The result is used as the whole width of the ellipse in this row: with W = 20 and a chord
      // of 10, columns 5 to 14 are accepted.
      const int32_t chord = EllipseRowHalfWidth(W, H, y), left = (W - chord) / 2;
      if (x >= left && x < left + chord) break;
    }
    const int32_t px = Q.X + x, py = Q.Y + y;
    // A point outside the stroke bitmap is skipped but still counts, so a clipped dab is not
    // sprayed more densely.
    if (px < 0 || py < 0 || px >= sw || py >= sh) continue;
    reinterpret_cast<TRGB*>(StrokeBitmap->Scanline(py))[px] = color;
    uint8_t& a = alpha->Scanline(py)[px];
    // The plain spray makes the pixel opaque at once; the soft one raises the alpha already there.
    a = BrushKind == bkSpray ? 255 : SoftStep(a, AlphaLow, AlphaHigh);
  }
}

void TPXBrushToolInteraction::AirbrushDab(TPoint Q, int32_t W, int32_t H) {
  // The rows are written below as three-byte pixels, so another format would be overwritten
  // wrongly.
  if (StrokeBitmap->PixelFormat() != px24RGB) throw Exception("Unexpected PixelFormat");
  const TRGB color = TColorToRGB(BrushColor);
  TPXBitmap* alpha = StrokeBitmap->GetAlphaChannel();
  const int32_t sw = StrokeBitmap->Width(), sh = StrokeBitmap->Height();
  const bool circle = BrushShape == pxcsCircle, diamond = BrushKind == bkAirbrushDiamond;
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
  for (int32_t row = 0; row < H; ++row) {
    const int32_t py = Q.Y + row;
    if (py < 0 || py >= sh) continue;
    int32_t from = 0, to = W;
    if (circle) {
      const int32_t chord = EllipseRowHalfWidth(W, H, row);
      from = (W - chord) / 2;
      to = from + chord;
    }
    TRGB* line = reinterpret_cast<TRGB*>(StrokeBitmap->Scanline(py));
    uint8_t* aline = alpha->Scanline(py);
    for (int32_t col = std::max(from, -Q.X); col < to && Q.X + col < sw; ++col) {
      int32_t low = AlphaLow, high = AlphaHigh;
      if (diamond) {
        // The bounds fade with the distance |dx| + |dy| from the centre. For 20 by 20 a middle
        // pixel gets 1 - 2/42, about 0.95, and a corner 1 - 38/42, about 0.10, so f stays
        // positive.
        const double f = 1 - 2 * (std::fabs(col - cx) + std::fabs(row - cy)) / (W + H + 2);
        low = Round32(f * AlphaLow);
        high = Round32(f * AlphaHigh);
      }
      line[Q.X + col] = color;
      // The alpha is raised from its present value, so overlapping dabs of a stroke grow denser
      // step by step.
      aline[Q.X + col] = AirbrushStep(aline[Q.X + col], low, high);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Merge, preview, cancel

bool TPXBrushToolInteraction::Merge() {
  if (!StrokeBitmap) return false;
  TPXBitmap* picture = TargetBitmap();
  // Without a target the stroke cannot be applied and is dropped, so that it does not linger into
  // the next one.
  if (!picture) {
    EndStroke();
    return false;
  }
  MergeApplying([&] {
    TPXBitmap* stroke = StrokeBitmap.get();
    // Feathering changes the stroke itself and so happens once, here; the preview passes Feather
    // along instead.
    if (Feather > 0) stroke->FeatherAlphaEdges(Feather);
    const int32_t w = stroke->Width(), h = stroke->Height(), ox = StrokeOrigin.X, oy = StrokeOrigin.Y;
    const bool hadAlpha = picture->HasAlphaChannel();
    const int32_t opacity = std::clamp(Opacity, 0, 255);
    if (BrushKind == bkEraser) {
      // A strength that is not finite counts as 0, and the rest is limited to 0 to 1.
      const double strength = std::clamp(std::isfinite(EraseStrength) ? EraseStrength : 0.0, 0.0, 1.0);
      stroke->CombineAlphaRectTo(picture, 0, 0, ox, oy, w, h, 3, strength);
      // SolidDab filled the stroke with the background colour, so the erased pixels move towards
      // it. The strength is rounded to 255ths exactly as in the preview.
      ComposeOver(picture, stroke, TRect(0, 0, w, h), StrokeOrigin, BlendOperation, Round32(strength * 255) / 255.0);
      picture->GetAlphaChannel()->MarkAlphaChanged();
    } else if (AlphaMode == 1) {
      // In this mode Opacity goes into the alpha combination, while the colours are composed at
      // full strength.
      stroke->CombineAlphaRectTo(picture, 0, 0, ox, oy, w, h, 4, opacity / 255.0);
      ComposeOver(picture, stroke, TRect(0, 0, w, h), StrokeOrigin, BlendOperation, 1);
      if (opacity < 255) picture->GetAlphaChannel()->MarkAlphaChanged();
    } else {
      if (!hadAlpha) {
        // Over an opaque picture the composition stays opaque: only the colours change.
        ComposeOver(picture, stroke, TRect(0, 0, w, h), StrokeOrigin, BlendOperation, opacity / 255.0);
      } else {
        // Over compositing only raises the alpha: a full channel stays full.
        TPXBitmap* alpha = picture->GetAlphaChannel();
        // The state is read before the merge, because only a channel that was not full can become
        // full and needs the check afterwards.
        const bool wasFull = alpha->Full();
        picture->MergeWithAlpha(stroke, ox, oy, w, h, 255, rfNone, static_cast<uint8_t>(BlendOperation), false, 0,
                                0, opacity / 255.0);
        if (!wasFull) alpha->UpdateFull();
      }
    }
  });
  EndStroke();
  return true;
}

// The branches follow those of Merge, so the preview shows what the release of the button will
// apply.
void TPXBrushToolInteraction::PaintToBackBuffer() {
  if (!StrokeBitmap) return;
  if (BrushKind == bkEraser) {
    const double strength = std::clamp(std::isfinite(EraseStrength) ? EraseStrength : 0.0, 0.0, 1.0);
    PreviewStroke(StrokeBitmap.get(), Feather, pxboNormal, Round32(strength * 255) / 255.0);
  } else if (AlphaMode == 1) {
    // White under the stroke at Opacity, shown with the stroke's own alpha.
    auto copy = TPXBitmap::CreateCopy(StrokeBitmap.get());
    // The copy is painted white so that the stroke composed over it at Opacity gets paler, while
    // Merge puts Opacity into the picture's alpha.
    copy->FillRect(0, 0, copy->Width() - 1, copy->Height() - 1, static_cast<double>(clWhite));
    const int32_t w = copy->Width(), h = copy->Height();
    ComposeOver(copy.get(), StrokeBitmap.get(), TRect(0, 0, w, h), TPoint(0, 0), pxboNormal,
                std::clamp(Opacity, 0, 255) / 255.0);
    PreviewStroke(copy.get(), Feather, BlendOperation, 1);
  } else {
    PreviewStroke(StrokeBitmap.get(), Feather, BlendOperation, std::clamp(Opacity, 0, 255) / 255.0);
  }
}

void TPXBrushToolInteraction::Cancel() {
  FPressed = false;
  // The stroke lives in its own bitmap until Merge, so dropping it leaves the picture as it was.
  // The repaint then removes the preview.
  EndStroke();
  if (View()) View()->Invalidate();
  DoUserInteraction(pxiPaintCanceled, 0);
}

void TPXBrushToolInteraction::DoImageChanged() {
  // A pending stroke was laid for the previous image, so it is cancelled instead of merged into
  // the new one.
  if (StrokeBitmap) Cancel();
}

TPXBrushToolInteraction* TPixoranView::GetBrushTool() {
  // The exact type is compared, so a tool of a derived class is not returned. The view keeps
  // ownership, and null means there is no brush tool.
  for (auto& t : FTools)
    if (typeid(*t) == typeid(TPXBrushToolInteraction)) return static_cast<TPXBrushToolInteraction*>(t.get());
  return nullptr;
}
