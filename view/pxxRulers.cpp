// The ruler strip and the view's two rulers.
#include "view/pxxRulers.h"

#include <algorithm>
#include <cmath>

#include "core/hypxdefs.h"
#include "core/pxcanvas.h"
#include "view/pxxThemes.h"

namespace {

// Theme element numbers of the strip's colours.
constexpr int32_t kThemeTicksBand = 14, kThemeGripsBand = 15, kThemeText = 16, kThemeGrayText = 17,
                  kThemeBorder = 18, kThemeGripFill = 19, kThemeGripFrame = 20;

// A step over a scale that can be drawn: positive and finite, at least a pixel per step.
bool DrawableStep(double Step, double Scale) {
  // LabelStep and DrawSeries ask this before they divide by the scale or loop over ticks. A step
  // of 5 at scale 0.1 covers half a pixel and is refused, so a series has at most about one tick
  // per strip pixel. Zero, negative, infinite and NaN inputs fail too.
  return std::isfinite(Step) && std::isfinite(Scale) && Step > 0 && Scale > 0 && Step * Scale >= 1;
}

// Drops the fraction and builds the digits from the lowest up by inserting at the front; the sign
// is added last from the original value. 255.9 gives "FF" and -16 gives "-10". The loop body runs
// before its test, so zero still gives "0".
std::string HexText(double Value) {
  const double a = std::fabs(Value);
  // Magnitudes from 1.8e19 up, close to the 2^64 limit, are pinned to the largest 64-bit value,
  // because casting a double beyond that limit is undefined.
  uint64_t n = a >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(Trunc(a));
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), kDigits[n & 15]);
    n >>= 4;
  } while (n != 0);
  if (Value < 0) s.insert(s.begin(), '-');
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPXRuler

TPXRuler::TPXRuler(TControl* AOwner, TRulerDir ADirection)
    : FOwner(AOwner), FStrip(std::make_unique<TBitmap>()), FFont(std::make_unique<TFont>()), FDirection(ADirection) {
  // The font is copied before the change handler is installed, so this copy doesn't trigger a
  // redraw of a half-built ruler.
  if (FOwner) FFont->Assign(FOwner->Font());
  FFont->SetOnChange(TNotifyEvent([this](TObject*) { Redraw(true, true); }));
  // On a view, grip 0 is the marker that follows the mouse and user guides start at 1. Events
  // report Index - FirstUserGrip, so grip 1 reaches handlers as guide 0. With another owner, grip
  // 0 is already a user grip.
  FirstUserGrip = View() ? 1 : 0;
  FStrip->SetPixelFormat(pf24bit);
  FGrips.resize(1);
  FGrips[0].Color = DefaultGripColor;
  FGrips[0].Kind = DefaultGripKind;
  if (FOwner) FStrip->SetSize(std::max(FOwner->Width(), 0), std::max(FOwner->Height(), 0));
  Redraw(true, false);
}

// The font's handler captures this ruler, so it is taken off before the members are destroyed; a
// late font change can then no longer call Redraw.
TPXRuler::~TPXRuler() { FFont->SetOnChange(TNotifyEvent()); }

// Null when the owner is absent or is some other control. Band sizes, grip numbering, scrolling
// and invalidation branch on this result.
TPixoranView* TPXRuler::View() const { return dynamic_cast<TPixoranView*>(FOwner); }

int32_t TPXRuler::Length() const {
  return FDirection == rdHorizontal ? FStrip->Width() : FStrip->Height();
}

int32_t TPXRuler::Thickness() const {
  return FDirection == rdHorizontal ? FStrip->Height() : FStrip->Width();
}

// Turns along/across coordinates into strip x and y, so grip shapes are described once for both
// directions: (50, 30) stays as it is on a horizontal ruler and becomes (30, 50) on a vertical
// one.
TPoint TPXRuler::Pt(int32_t Along, int32_t Across) const {
  return FDirection == rdHorizontal ? TPoint(Along, Across) : TPoint(Across, Along);
}

// Zero without ticks, which leaves the whole thickness to the grips band. Otherwise a view's
// strip, a vertical strip and a horizontal strip of another owner each have their own rule. Band
// and GripPoints both rely on this value, so changing it moves ticks and grips together.
int32_t TPXRuler::TicksBandSize() const {
  if (!ShowTicks) return 0;
  const int32_t fh = std::abs(FFont->Height());
  if (View()) {
    // Ticks get what the grips leave, but at least the font height plus 6. With font height 13 and
    // grips band 10, thickness 40 gives 30 and thickness 25 gives 19. At thickness 20 the minimum
    // 19 would leave a single pixel, so the next line cuts it to 17 and keeps 3 for the grips.
    int32_t q = std::max(Thickness() - GripsBandSize, fh + 6);
    if (GripsBandSize > 0 && Thickness() < q + 3) q = Thickness() - 3;
    return q;
  }
  if (FDirection == rdVertical) return FStrip->Width() - GripsBandSize;
  // Here the band follows the font and not the strip: height 13 gives 19 + 3 = 22, and the grips
  // band takes whatever thickness remains.
  return Trunc32(fh * 1.5) + 3;
}

// The ticks band, or the grips band beyond it, in strip pixels.
TRect TPXRuler::Band(bool Ticks) const {
  // The two bands meet at the ticks edge and together fill the thickness. With thickness 40 and
  // ticks size 30, alignment 0 puts ticks at 0..30 and grips at 30..40; any other alignment
  // mirrors this to ticks at 10..40 and grips at 0..10.
  const int32_t q = TicksBandSize(), t = Thickness(), l = Length();
  int32_t a0, a1;  // across
  if (Ticks) {
    a0 = Alignment == 0 ? 0 : t - q;
    a1 = Alignment == 0 ? q : t;
  } else {
    a0 = Alignment == 0 ? q : 0;
    a1 = Alignment == 0 ? t : t - q;
  }
  if (FDirection == rdHorizontal) return TRect(0, a0, l, a1);
  return TRect(a0, 0, a1, l);
}

// ---- settings ---------------------------------------------------------------------------------

void TPXRuler::SetDirection(TRulerDir Value) {
  FDirection = Value;
  Redraw(true, true);
}

void TPXRuler::SetViewMin(double Value) {
  FViewMin = Value;
  // Limits come before the redraw so that the strip is drawn from the corrected start. Without a
  // valid range the value is kept as given.
  ApplyViewMinLimits();
  Redraw(true, true);
}

void TPXRuler::SetScale(double Value) {
  // With FitRange on, the scale is derived from the range in Redraw, so a designer's own value is
  // ignored. At run time the value is stored, but a full redraw that gets past its early exits
  // replaces it while the range is not empty.
  if (FitRange && FOwner && FOwner->ComponentState().Contains(csDesigning)) return;
  FScale = Value;
  Redraw(true, true);
}

void TPXRuler::SetTicksBandColor(TColor Value) {
  FTicksBandColor = Value;
  Redraw(true, true);
}

void TPXRuler::SetLabelDecimals(int32_t Value) {
  FLabelDecimals = Value;
  Redraw(true, true);
}

void TPXRuler::SetDrawBorder(bool Value) {
  FDrawBorder = Value;
  Redraw(true, true);
}

void TPXRuler::SetStripOffsetX(int32_t N) {
  FStripOffsetX = N;
  // Changing the offset also resizes the strip to what is left of the owner: width 300 with offset
  // 20 gives 280. An offset beyond the width gives 0, and Redraw then does nothing.
  FStrip->SetSize(std::max(FOwner ? FOwner->Width() - N : 0, 0), FStrip->Height());
  Redraw(true, true);
}

void TPXRuler::SetStripOffsetY(int32_t N) {
  FStripOffsetY = N;
  FStrip->SetSize(FStrip->Width(), std::max(FOwner ? FOwner->Height() - N : 0, 0));
  Redraw(true, true);
}

void TPXRuler::SetStripSize(int32_t Width, int32_t Height) {
  Width = std::max(Width, 0), Height = std::max(Height, 0);
  // The bitmap is resized just when a dimension differs, but the redraw below runs in either case.
  if (Width != FStrip->Width() || Height != FStrip->Height()) FStrip->SetSize(Width, Height);
  Redraw(true, true);
}

void TPXRuler::SetGripCount(int32_t N) {
  // Negative counts become 0. New grips get the default look and the ruler's range as limits; an
  // empty range therefore leaves them free, since ApplyGripLimits ignores limits whose maximum is
  // not above the minimum.
  N = std::max(N, 0);
  while (GripCount() < N) {
    TPXRulerGrip g;
    g.Color = DefaultGripColor;
    g.Kind = DefaultGripKind;
    g.MinPos = RangeMin;
    g.MaxPos = RangeMax;
    FGrips.push_back(g);
  }
  // The loop has already grown the list to N, so this resize just cuts surplus grips off the end.
  // A selected or dragged index may now be out of range, which is why the drag, mouse-up and key
  // code compare it with GripCount again.
  FGrips.resize(static_cast<size_t>(N));
  Redraw(false, true);
}

const TPXRulerGrip& TPXRuler::Grip(int32_t Index) const {
  if (Index < 0 || Index >= GripCount()) throw EListError("Grip index out of bounds (" + std::to_string(Index) + ")");
  return FGrips[static_cast<size_t>(Index)];
}

double TPXRuler::GetGripPos(int32_t Index) const { return Grip(Index).Pos; }
TColor TPXRuler::GetGripColor(int32_t Index) const { return Grip(Index).Color; }
uint8_t TPXRuler::GetGripKind(int32_t Index) const { return Grip(Index).Kind; }

void TPXRuler::SetGripPos(int32_t Index, double Value) {
  // Called for its bounds check: it throws EListError for a bad index before the unchecked access
  // below. The other grip setters do the same.
  Grip(Index);
  FGrips[static_cast<size_t>(Index)].Pos = Value;
  // The order matters: the position is limited first, so the event and the redraw both see the
  // final value. The event also fires for positions set by code, such as the unit conversion in
  // LayoutRulers, and not just for drags. The ticks don't depend on grips and are left as drawn.
  ApplyGripLimits(Index);
  FireGripPosChange(Index);
  Redraw(false, true);
}

void TPXRuler::SetGripColor(int32_t Index, TColor Value) {
  Grip(Index);
  FGrips[static_cast<size_t>(Index)].Color = Value;
  // From here on SetGripsColor skips this grip, so a colour chosen for one grip survives a change
  // of the common colour.
  FGrips[static_cast<size_t>(Index)].UsesDefaultColor = false;
  Redraw(false, true);
}

void TPXRuler::SetGripsColor(TColor Value) {
  // The new default also applies to grips that SetGripCount adds later.
  DefaultGripColor = Value;
  for (TPXRulerGrip& g : FGrips)
    if (g.UsesDefaultColor) g.Color = Value;
  Redraw(false, true);
}

void TPXRuler::SetGripKind(int32_t Index, uint8_t Kind) {
  Grip(Index);
  FGrips[static_cast<size_t>(Index)].Kind = Kind;
  FGrips[static_cast<size_t>(Index)].UsesDefaultColor = false;
  Redraw(false, true);
}

void TPXRuler::SetGripLimits(int32_t Index, double MinPos, double MaxPos) {
  Grip(Index);
  FGrips[static_cast<size_t>(Index)].MinPos = MinPos;
  FGrips[static_cast<size_t>(Index)].MaxPos = MaxPos;
  // A position outside the new limits is moved inside at once, but without a position event,
  // unlike in SetGripPos.
  ApplyGripLimits(Index);
  Redraw(false, true);
}

void TPXRuler::ApplyGripLimits(int32_t Index) {
  TPXRulerGrip& g = FGrips[static_cast<size_t>(Index)];
  // Limits count just when the maximum is above the minimum: with 10..50 a position of 70 becomes
  // 50, while 0..0 means no limit. The same test keeps std::clamp from getting reversed bounds,
  // which is undefined. The hidden marker value must pass unchanged, or the grip would appear at a
  // limit.
  if (g.MaxPos > g.MinPos && g.Pos != PXRulerGripHidden) g.Pos = std::clamp(g.Pos, g.MinPos, g.MaxPos);
}

void TPXRuler::ApplyViewMinLimits() {
  if (!(RangeMin < RangeMax) || Length() <= 0 || !(FScale > 0)) return;
  if (FViewMin < RangeMin) FViewMin = RangeMin;
  // The greatest start that still puts the end of the range at the strip's end. For RangeMax 100,
  // length 200 and scale 4 the strip shows 50 units, so a start of 70 is pulled back to 50.
  const double top = RangeMax - Length() / FScale;
  if (FViewMin > top) FViewMin = std::max(top, 0.0);
}

void TPXRuler::FireGripPosChange(int32_t Index) {
  // A view's grip 0 lies below FirstUserGrip and stays silent, so following the mouse raises no
  // events.
  if (Index >= FirstUserGrip && OnGripPosChange)
    OnGripPosChange(FOwner, FDirection, Index - FirstUserGrip, FGrips[static_cast<size_t>(Index)].Pos);
}

void TPXRuler::UnlockRedraw(bool Full, bool Notify) {
  // Locks nest, and just the call that brings the count to zero redraws. Requests made under the
  // lock are not remembered, so the caller must pass a Full and Notify that cover everything it
  // changed. A surplus call leaves the count at 0 and simply redraws.
  if (LockCount > 0) --LockCount;
  if (LockCount == 0) Redraw(Full, Notify);
}

// ---- geometry of grips and labels ----------------------------------------------------------------

int32_t TPXRuler::GripPixelPos(int32_t Index) const {
  // In the designer grips stand side by side whatever their positions: with GripWidth 10 they
  // start at 0, 15, 30.
  if (FOwner && FOwner->ComponentState().Contains(csDesigning)) return Index * (GripWidth + 5);
  const int32_t offset = FDirection == rdHorizontal ? FStripOffsetX : FStripOffsetY;
  const double p = (Grip(Index).Pos - FViewMin) * FScale;
  // The clamp keeps far-off positions within the 32-bit range before rounding, and a result that
  // isn't finite becomes 0. Position 150 with view start 100 and scale 2 gives pixel 100.
  const int32_t n = std::isfinite(p) ? Round32(std::clamp(p, -1e9, 1e9)) : 0;
  return Reversed ? Length() + offset - n : n - offset;
}

// Builds the outline used both for painting and, through GripBox, for hit testing, so a new shape
// needs no other geometry. An empty result means a hidden grip, by its kind or by its position,
// and callers must allow for it.
std::vector<TPoint> TPXRuler::GripPoints(int32_t Index) const {
  const TPXRulerGrip& g = Grip(Index);
  if (g.Kind >= PXRulerGripKindHidden || g.Pos == PXRulerGripHidden) return {};
  const int32_t t = Thickness(), q = TicksBandSize();
  // Keeps a pixel free for the border line; kind 5, a plain line, runs up to it instead.
  const int32_t f = FDrawBorder && g.Kind != 5 ? 1 : 0;
  // e is the outer end of the grip, d its end at the ticks. With thickness 40, ticks size 30 and a
  // border, alignment 0 gives e = 37, d = 30, mid = 33; the other alignment gives e = 2, d = 9,
  // mid = 5. The shapes thus point toward the ticks in both cases.
  const int32_t e = Alignment == 0 ? t - f - 2 : f + 1;
  const int32_t d = Alignment == 0 ? q : t - 1 - q;
  const int32_t mid = (e + d) / 2;
  const int32_t b = GripPixelPos(Index), h = GripWidth / 2, w4 = GripWidth / 4;
  const int32_t inward = Alignment == 0 ? 1 : -1;  // from the ticks edge into the grips band
  std::vector<std::pair<int32_t, int32_t>> p;
  // Points are (along, across) pairs. At b = 50 with GripWidth 10, kind 0 is the triangle (45, e),
  // (55, e), (50, d). Kinds 1 and 2 are its left and right halves, 3 an arrow with a shaft, 4 a
  // box with a point, 6 a narrow bar and 7 a diamond.
  switch (g.Kind) {
    case 0: p = {{b - h, e}, {b + h, e}, {b, d}}; break;
    case 1: p = {{b - h, e}, {b, e}, {b, d}}; break;
    case 2: p = {{b, e}, {b + h, e}, {b, d}}; break;
    case 3: p = {{b - w4, e}, {b + w4, e}, {b + w4, mid}, {b + h, mid}, {b, d}, {b - h, mid}, {b - w4, mid}}; break;
    case 4: p = {{b - h, e}, {b + h, e}, {b + h, mid}, {b, d}, {b - h, mid}}; break;
    case 5: p = {{b, e}, {b, d}}; break;
    case 6: {
      const int32_t gw = GripWidth / 5;
      p = {{b - gw, e}, {b + gw, e}, {b + gw, d + inward}, {b - gw, d + inward}};
      break;
    }
    case 7: p = {{b, e}, {b + h, mid}, {b, d}, {b - h, mid}}; break;
    default: {
      // Points 0 and 2 of this rectangle must stay opposite corners, because DrawGripsBand spans
      // the ellipse of kind 8 between them.
      const int32_t d2 = Alignment == 0 ? d + 2 : d;
      p = {{b - h, e}, {b + h, e}, {b + h, d2}, {b - h, d2}};
      break;
    }
  }
  std::vector<TPoint> out;
  out.reserve(p.size());
  for (auto [a, c] : p) out.push_back(Pt(a, c));
  return out;
}

TRect TPXRuler::GripBox(int32_t Index) const {
  const std::vector<TPoint> p = GripPoints(Index);
  if (p.empty()) return TRect(0, 0, 0, 0);
  TRect r(p[0].X, p[0].Y, p[0].X, p[0].Y);
  for (const TPoint& q : p) {
    r.Left = std::min(r.Left, q.X);
    r.Top = std::min(r.Top, q.Y);
    r.Right = std::max(r.Right, q.X);
    r.Bottom = std::max(r.Bottom, q.Y);
  }
  // Right and Bottom are exclusive, so the last pixel needs the extra 1. Without it the line of
  // kind 5 would have a box of zero width that GripAt could not hit; at b = 50 it now covers
  // 50..51.
  r.Right += 1;
  r.Bottom += 1;
  return r;
}

int32_t TPXRuler::GripAt(int32_t X, int32_t Y) const {
  if (GripsBandSize == 0) return -1;
  // Runs backwards because DrawGripsBand paints in rising order: where grips overlap, the one
  // painted last is on top and must be hit first. The test uses the bounding box, so a click
  // beside a triangle's slope counts as well. Hidden grips have an empty box.
  for (int32_t i = GripCount() - 1; i >= 0; --i) {
    const TRect r = GripBox(i);
    if (r.Right > r.Left && X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return i;
  }
  return -1;
}

std::string TPXRuler::LabelText(double Value) const {
  if (HexLabels) return HexText(Value);
  return FloatToTextDecimals(FLabelDecimals, true, Value);
}

double TPXRuler::LabelStep() const {
  double major = MajorStep;
  // Zero tells DrawTicks that nothing can be drawn. Past this test the step is positive, so
  // doubling it makes progress: step 10 at scale 2 is 20 pixels, and a MinLabelSpacing of 50
  // raises it to 20 and then 40 units, 80 pixels apart. A spacing of 0 turns the doubling off.
  if (!DrawableStep(major, FScale)) return 0;
  while (MinLabelSpacing > 0 && std::max(1, Round32(major * FScale)) < MinLabelSpacing) major *= 2;
  return major;
}

// ---- drawing ---------------------------------------------------------------------------------------

void TPXRuler::Redraw(bool Full, bool Notify, bool Ticks) {
  // A locked, hidden or updating ruler skips the drawing altogether and keeps the old strip, so
  // whoever ends that state has to ask for a new redraw.
  if (LockCount > 0) return;
  TPixoranView* view = View();
  if (view && (view->UpdateLockCount() > 0 || !view->ShowRulers().Contains(FDirection))) return;
  if (FStrip->Width() <= 0 || FStrip->Height() <= 0) return;
  // Fits the range to the strip: length 200 over a range of 50 gives scale 4. This must precede
  // all drawing, since ticks and grips both use the scale; a partial redraw keeps the scale so
  // that its grips still match the ticks already drawn.
  if (Full && FitRange && RangeMax != RangeMin) {
    FScale = Length() / (RangeMax - RangeMin);
    ApplyViewMinLimits();
  }
  TCanvas* c = FStrip->Canvas();
  DrawGripsBand(c);
  if (Full || Ticks) DrawTicks(c);
  // Drawn last and on partial redraws too, because filling the grips band paints over the edge
  // where the line runs.
  DrawBorderLine(c);
  if (Notify) {
    // A view repaints just its ruler rectangles, while any other owner is invalidated as a whole.
    if (view) view->InvalidateRulers();
    else if (FOwner) FOwner->Invalidate();
  }
}

void TPXRuler::DrawGripsBand(TCanvas* C) {
  const TRect band = Band(false);
  if (band.Width() <= 0 || band.Height() <= 0) return;
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(ThemedColor(kThemeGripsBand, GripsBandColor, false));
  C->FillRect(band);
  if (GripsBandSize == 0) return;
  TPXCanvas pc(C, true, true);
  pc.Pen()->SetColor(ThemedColor(kThemeGripFrame, GripFrameColor, false));
  pc.Pen()->SetWidth(1);
  pc.Pen()->SetStyle(psSolid);
  for (int32_t i = 0; i < GripCount(); ++i) {
    const std::vector<TPoint> p = GripPoints(i);
    if (p.empty()) continue;
    const int32_t b = GripPixelPos(i);
    // The margin of one GripWidth keeps grips that are partly on the strip; those further out are
    // skipped.
    if (b < -GripWidth || b > Length() + GripWidth) continue;  // off the strip
    pc.Brush()->SetColor(ThemedColor(kThemeGripFill, FGrips[static_cast<size_t>(i)].Color, false));
    pc.Brush()->SetStyle(bsSolid);
    if (FGrips[static_cast<size_t>(i)].Kind == 8) {
      // Uses opposite corners of the rectangle from GripPoints as the ellipse's bounds.
      pc.Ellipse(p[0].X, p[0].Y, p[2].X, p[2].Y);
    } else if (p.size() == 2) {
      pc.MoveTo(p[0].X, p[0].Y);
      pc.LineTo(p[1].X, p[1].Y);
    } else {
      pc.Polygon(p.data(), static_cast<int32_t>(p.size()) - 1);
    }
  }
}

void TPXRuler::DrawTicks(TCanvas* C) {
  const TRect band = Band(true);
  if (band.Width() <= 0 || band.Height() <= 0) return;
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(ThemedColor(kThemeTicksBand, FTicksBandColor, false));
  C->FillRect(band);
  // The canvas works on a copy, so the colour and orientation changes in DrawSeries don't touch
  // FFont and don't raise its change event, which would start another redraw.
  C->Font()->Assign(FFont.get());
  const double major = LabelStep();
  if (major <= 0) return;
  // Minor ticks grow by the same factor as the labels, which keeps the number of subdivisions.
  // With steps 10 and 2 and a label step widened to 40, minor ticks fall every 8 units. MajorStep
  // can't be zero here, as LabelStep would have returned 0.
  const double minor = MinorStep * (major / MajorStep);
  DrawSeries(C, major, 2, true);
  DrawSeries(C, minor, 4, false);
}

void TPXRuler::DrawSeries(TCanvas* C, double Step, int32_t Divisor, bool Labels) {
  // The minor step can be too fine to draw although the major step passed in DrawTicks; then just
  // the labelled ticks appear.
  if (!DrawableStep(Step, FScale)) return;
  const int32_t L = Length(), W = FStrip->Width(), H = FStrip->Height(), q = TicksBandSize();
  // Major ticks come in with divisor 2 and minor ones with 4: a ticks band of 20 gives lengths of
  // about 10 and 5 pixels.
  const int32_t tl = q / Divisor;
  const TColor c1 = ThemedColor(kThemeText, FFont->Color(), false);
  const TColor c2 = ThemedColor(kThemeGrayText, clGrayText, false);
  // The picture's extent in this ruler's unit, for the inside test.
  double extent = -1;
  if (TPixoranView* view = View()) {
    const double z = view->ZoomX() / 100;
    const int32_t px = FDirection == rdHorizontal ? view->GetCurrentImageWidth() : view->GetCurrentImageHeight();
    // An 800 pixel wide picture at 50 % zoom and scale 5 ends at 800 * 0.5 / 5 = 80 units. Without
    // a view the extent stays -1 and every tick counts as inside.
    extent = px * z / FScale;
  }
  // The two extra ticks cover the partial steps at both ends. Length 200, scale 1 and step 50 give
  // 6 ticks; with view start 130 they run from 100 to 350 and cover the visible 130..330.
  const int64_t n = static_cast<int64_t>(Trunc(L / FScale / Step)) + 2;
  const double start = Step * Trunc(FViewMin / Step);
  C->Brush()->SetStyle(bsClear);
  if (Labels && FDirection == rdVertical) C->Font()->SetOrientation(Alignment == 0 ? 900 : -900);
  for (int64_t k = 0; k < n; ++k) {
    // Computed from the index instead of by repeated adding, so rounding errors don't build up
    // along the strip.
    const double v = start + k * Step;
    const int32_t r = Round32((v - FViewMin) * FScale);
    const int32_t m = Reversed ? L - r : r;
    const bool inside = extent < 0 || (v >= 0 && v <= extent);
    // Ticks beyond the picture are drawn in the gray text colour, or left out when ShowOutside is
    // off.
    if (!inside && !ShowOutside) continue;
    const TColor col = inside ? c1 : c2;
    C->Pen()->SetColor(col);
    C->Pen()->SetMode(pmCopy);
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetWidth(1);
    if (FDirection == rdHorizontal) {
      if (Alignment == 0) C->MoveTo(m, q - 1), C->LineTo(m, q - tl + 1);
      else C->MoveTo(m, H - q), C->LineTo(m, H + tl - q - 1);
    } else {
      if (Alignment == 0) C->MoveTo(q - 1, m), C->LineTo(q - tl - 1, m);
      else C->MoveTo(W - q, m), C->LineTo(W + tl - q, m);
    }
    if (!Labels) continue;
    std::string text = LabelText(v);
    // The handler may replace the text, so the measuring has to come after it. It is also asked
    // for labels that the room test below then leaves out.
    if (OnGetText) OnGetText(FOwner, FDirection, v, text);
    C->Font()->SetColor(col);
    const int32_t orientation = C->Font()->Orientation();
    // Measured unrotated, so cx is the length along the text for vertical rulers too; the
    // orientation is put back before drawing.
    C->Font()->SetOrientation(0);
    const TSize size = C->TextExtent(text);
    C->Font()->SetOrientation(orientation);
    const int32_t w = size.cx;
    if (FDirection == rdHorizontal) {
      // A label that would touch or cross the strip's start is left out, not cut off: with width
      // 30 a tick at 15 gets no label, and one at 16 gets it at pixel 1.
      if (m - w / 2 > 0) C->TextOut(m - w / 2, Alignment == 0 ? 0 : H - size.cy, text);
    } else if (Alignment == 0) {
      // Text turned by 90 degrees runs upward from its anchor, so it starts half a width below the
      // tick, and the room test looks at its upper end. With the other alignment the text runs
      // downward and starts half a width above.
      if (m + w / 2 - w > 0) C->TextOut(0, m + w / 2, text);
    } else if (m - w / 2 > 0) {
      C->TextOut(W, m - w / 2, text);
    }
  }
  // Takes back the label colour and the rotation, so the next user of this canvas starts from the
  // ruler's plain font.
  C->Font()->Assign(FFont.get());
  C->Brush()->SetStyle(bsSolid);
}

void TPXRuler::DrawBorderLine(TCanvas* C) {
  if (!FDrawBorder) return;
  const int32_t W = FStrip->Width(), H = FStrip->Height();
  C->Pen()->SetColor(ThemedColor(kThemeBorder, clBtnShadow, false));
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  if (FDirection == rdHorizontal) {
    // The line lies on the edge of the grips band that faces away from the ticks, hence last row
    // for alignment 0 and first row otherwise.
    const int32_t y = Alignment == 0 ? H - 1 : 0;
    C->MoveTo(0, y);
    C->LineTo(W, y);
  } else {
    const int32_t x = Alignment == 0 ? W - 1 : 0;
    C->MoveTo(x, 0);
    C->LineTo(x, H);
  }
}

void TPXRuler::PaintTo(TCanvas* Canvas, int32_t X, int32_t Y) {
  if (Reversed) Canvas->Draw(X - FStripOffsetX, Y - FStripOffsetY, FStrip.get());
  else Canvas->Draw(X + FStripOffsetX, Y + FStripOffsetY, FStrip.get());
}

// ---- mouse ---------------------------------------------------------------------------------------

void TPXRuler::StripMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Any press ends an earlier drag, and buttons other than the left do nothing more. The rest
  // works in strip pixels, with the strip offset taken off.
  DraggedGrip = -1;
  if (Button != mbLeft) return;
  const int32_t sx = X - FStripOffsetX, sy = Y - FStripOffsetY;
  DraggedGrip = GripAt(sx, sy);
  DownX = sx;
  DownY = sy;
  if (DraggedGrip >= 0) {
    SelectedGrip = DraggedGrip;
    // Grip 0 of a view can be picked up but raises no double-click event, as it is not a user
    // guide.
    if (Shift.Contains(ssDouble) && DraggedGrip >= FirstUserGrip && OnGripDblClick)
      OnGripDblClick(FOwner, FDirection, DraggedGrip - FirstUserGrip, FGrips[static_cast<size_t>(DraggedGrip)].Pos);
    const int32_t offset = FDirection == rdHorizontal ? FStripOffsetX : FStripOffsetY;
    // GripPixelPos takes the strip offset off, and this adds it back. StripMouseDrag combines the
    // result with the press position, so the grip moves by the mouse travel instead of jumping to
    // the cursor.
    DragOffset = GripPixelPos(DraggedGrip) + offset;
    return;
  }
  if (!(FScale > 0) || !OnRulerClick) return;
  const int32_t s = FDirection == rdHorizontal ? sx : sy;
  const int32_t p = Reversed ? Length() - s : s;
  // A press beside the grips reports the value under it: pixel 60 at scale 2 with view start 100
  // gives 130.
  OnRulerClick(FOwner, FDirection, p / FScale + FViewMin);
}

void TPXRuler::StripMouseDrag(int32_t X, int32_t Y, const TPXRulerSnap& Snap) {
  // Mouse moves arrive here without a drag as well, so this test is the normal way out. The index
  // is compared again because an event handler may have removed grips since the press.
  if (!FOwner || !FOwner->MouseCapture() || DraggedGrip < 0 || DraggedGrip >= GripCount()) return;
  if (!(FScale > 0) || !std::isfinite(FScale)) return;
  const bool horizontal = FDirection == rdHorizontal;
  const int32_t s = horizontal ? X - FStripOffsetX : Y - FStripOffsetY;
  const int32_t down = horizontal ? DownX : DownY;
  const int32_t L = Length();
  TPixoranView* view = View();
  if (s >= 0 && s < L) {
    // For a grip at pixel 100 pressed at 103, a move to 120 gives 120 + 100 - 103 = 117, so the
    // grip stays 3 pixels behind the cursor.
    const int32_t p = (Reversed ? L - s : s) + DragOffset - down;
    double value = p / FScale + FViewMin;
    if (Snap) value = Snap(value);
    // SetGripPos applies the grip's limits after the snap, so a limit wins over the snap grid.
    SetGripPos(DraggedGrip, value);
    if (view) view->InvalidateRulers();
    return;
  }
  if (!view) return;
  const bool atStart = s < 0;
  // Past the strip's ends a view scrolls instead. The step is rounded up to whole pixels:
  // ScrollStep 10 at scale 4 gives 3. It is then checked and capped before the cast, because
  // converting an infinite or huge double to an integer is undefined.
  const double stepPixels = std::ceil(ScrollStep / FScale);
  if (!std::isfinite(stepPixels) || stepPixels < 1) return;
  const int32_t a = static_cast<int32_t>(std::min(stepPixels, 1e6));
  // Toward the start scrolls left (up), toward the end right (down); a reversed strip swaps.
  const int32_t delta = (atStart != Reversed) ? -a : a;
  const int32_t before = horizontal ? view->ViewX() : view->ViewY();
  if (horizontal) view->SetViewX(before + delta);
  else view->SetViewY(before + delta);
  const int32_t after = horizontal ? view->ViewX() : view->ViewY();
  // When the view can't scroll further, the grip stays where it is and no event is raised.
  if (after == before) return;
  // This path writes to the grip directly, so it has to repeat the limit, event and redraw steps
  // of SetGripPos itself.
  TPXRulerGrip& g = FGrips[static_cast<size_t>(DraggedGrip)];
  if (atStart) g.Pos = (DragOffset - down) / FScale + FViewMin - ScrollStep / FScale;
  else g.Pos = (L + DragOffset - down - 1) / FScale + FViewMin + ScrollStep / FScale;
  ApplyGripLimits(DraggedGrip);
  ApplyViewMinLimits();
  FireGripPosChange(DraggedGrip);
  Redraw(false, true);
}

void TPXRuler::StripMouseUp(int32_t X, int32_t Y) {
  const int32_t sx = X - FStripOffsetX, sy = Y - FStripOffsetY;
  // A click needs the release on the same strip pixel as the press; otherwise it was a drag. The
  // grip index is checked again, since handlers may have changed the count meanwhile.
  if (DraggedGrip >= 0 && DraggedGrip < GripCount() && sx == DownX && sy == DownY && DraggedGrip >= FirstUserGrip &&
      OnGripClick)
    OnGripClick(FOwner, FDirection, DraggedGrip - FirstUserGrip, FGrips[static_cast<size_t>(DraggedGrip)].Pos);
  DraggedGrip = -1;
}

// ---------------------------------------------------------------------------------------------
// TPXViewRulerParams

TPXViewRulerParams::TPXViewRulerParams(TComponent* AOwner) : FView(dynamic_cast<TPixoranView*>(AOwner)) {
  // Everything below uses FView without a null check, so construction has to fail for any other
  // owner.
  if (!FView) throw EPXException("Only TPixoranView supported");
  FHorzRuler = std::make_unique<TPXRuler>(FView, rdHorizontal);
  FVertRuler = std::make_unique<TPXRuler>(FView, rdVertical);
  SetupStrip(FHorzRuler.get());
  SetupStrip(FVertRuler.get());
  // The vertical strip's font follows the horizontal strip's.
  FHorzRuler->Font()->SetOnChange(TNotifyEvent([this](TObject*) {
    // This handler replaces the one the horizontal ruler installed for itself, so it must redraw
    // that strip too. The vertical strip still has its own handler and redraws when Assign changes
    // its font.
    FVertRuler->Font()->Assign(FHorzRuler->Font());
    FHorzRuler->Redraw(true, true);
  }));
  LayoutRulers(false);
}

TPXViewRulerParams::~TPXViewRulerParams() = default;

void TPXViewRulerParams::SetupStrip(TPXRuler* R) {
  R->LockRedraw();
  R->SetLabelDecimals(2);
  R->SetTicksBandColor(clBtnShadow);
  R->SetDrawBorder(true);
  // Must come before SetGripKind, which takes the grip off the common colour; a later
  // SetGripsColor no longer reaches it.
  R->SetGripsColor(cl3DLight);
  R->SetGripCount(1);
  // Grip 0 becomes the mouse marker, drawn as a plain line and hidden until RulersMouseMove gives
  // it a position.
  R->SetGripKind(0, 5);
  R->SetGripPos(0, PXRulerGripHidden);
  // Clears the lock directly instead of calling UnlockRedraw, so nothing is drawn yet;
  // LayoutRulers does that once sizes and scales are known.
  R->LockCount = 0;
}

bool TPXViewRulerParams::Shown(TRulerDir Dir) const { return FView->ShowRulers().Contains(Dir); }

// Space the ruler takes on this side, 0 when it is hidden or sits on the opposite side. The mouse
// and value conversions below use the same margins, so they have to stay in step with HorzRect and
// VertRect.
int32_t TPXViewRulerParams::LeftMargin() const { return Shown(rdVertical) && !VertAtRight ? VertThickness : 0; }
int32_t TPXViewRulerParams::RightMargin() const { return Shown(rdVertical) && VertAtRight ? VertThickness : 0; }
int32_t TPXViewRulerParams::TopMargin() const { return Shown(rdHorizontal) && !HorzAtBottom ? HorzThickness : 0; }
int32_t TPXViewRulerParams::BottomMargin() const { return Shown(rdHorizontal) && HorzAtBottom ? HorzThickness : 0; }

TRect TPXViewRulerParams::HorzRect() const {
  // A hidden ruler gets an empty rectangle. Hit tests and InvalidateRulers then pass over it, and
  // LayoutRulers clamps its size to 0.
  if (!Shown(rdHorizontal)) return TRect(0, 0, -1, -1);
  const int32_t W = FView->GetDisplayWidth(), H = FView->GetDisplayHeight();
  const bool v = Shown(rdVertical);
  const int32_t top = HorzAtBottom ? H - HorzThickness : 0;
  // Leaves out the corner shared with the vertical ruler: width 800 with a 40 pixel vertical ruler
  // on the left gives 40..800. PaintRulers fills the corner itself.
  return TRect(v && !VertAtRight ? VertThickness : 0, top, v && VertAtRight ? W - VertThickness : W,
               top + HorzThickness);
}

TRect TPXViewRulerParams::VertRect() const {
  if (!Shown(rdVertical)) return TRect(0, 0, -1, -1);
  const int32_t W = FView->GetDisplayWidth(), H = FView->GetDisplayHeight();
  const bool h = Shown(rdHorizontal);
  const int32_t left = VertAtRight ? W - VertThickness : 0;
  return TRect(left, h && !HorzAtBottom ? HorzThickness : 0, left + VertThickness,
               h && HorzAtBottom ? H - HorzThickness : H);
}

void TPXViewRulerParams::LayoutRulers(bool Invalidate) {
  // With no ruler shown nothing is updated, LastUnits included, so a change of unit is carried out
  // at the first layout with a visible ruler.
  if (FView->ShowRulers().Empty()) return;
  TPXRuler* hr = FHorzRuler.get();
  TPXRuler* vr = FVertRuler.get();
  // Each setter below would redraw on its own with half-updated values. The locks hold this back
  // until both strips have size, start and scale, and must be matched by the unlocks at the end.
  hr->LockRedraw();
  vr->LockRedraw();
  const TRect h = HorzRect(), v = VertRect();
  for (auto [r, rect] : {std::pair{hr, h}, std::pair{vr, v}}) {
    // The offset setters resize the strip from the owner's size, so they have to come before
    // SetStripSize.
    if (r->StripOffsetX() != 0) r->SetStripOffsetX(0);
    if (r->StripOffsetY() != 0) r->SetStripOffsetY(0);
    r->SetStripSize(std::max(rect.Width(), 0), std::max(rect.Height(), 0));
  }
  double dx = 0, dy = 0;
  if (Units != pxuPixels) {
    const TIOParams* params = FView->GetIO()->Params();
    dx = params->DpiX * FView->MeasureScaleX();
    dy = params->DpiY * FView->MeasureScaleY();
    // A resolution below 1 pixel per inch can't carry a length unit, so the rulers fall back to
    // pixels, and Units itself is changed. The negated comparison catches NaN as well.
    if (!(dx >= 1) || !(dy >= 1)) Units = pxuPixels;
  }
  double px = 1, py = 1;
  switch (Units) {
    case pxuPixels: break;
    case pxuInches: px = dx, py = dy; break;
    // From here px and py are picture pixels per unit: 300 per inch gives about 118.1 per
    // centimetre.
    case pxuCentimeters: px = dx / 2.54, py = dy / 2.54; break;
    case pxuMillimeters: px = dx / 25.4, py = dy / 25.4; break;
    default:
      px = ConvertUnits(Units, pxuInches, dx, 0);
      py = ConvertUnits(Units, pxuInches, dy, 0);
      break;
  }
  const double z = FView->ZoomX() / 100;
  const int32_t W = FView->GetDisplayWidth(), H = FView->GetDisplayHeight();
  double hmin, vmin;
  if (hr->Reversed) hmin = (FView->OffsetX() + FView->VisibleWidth() + RightMargin() - W) / z / px;
  else hmin = (LeftMargin() + FView->ViewX() - FView->OffsetX()) / z / px;
  if (vr->Reversed) vmin = (FView->OffsetY() + FView->VisibleHeight() + BottomMargin() - H) / z / py;
  else vmin = (TopMargin() + FView->ViewY() - FView->OffsetY()) / z / py;
  hr->SetViewMin(hmin);
  vr->SetViewMin(vmin);
  if (Units != LastUnits) {
    // Guides stay over the same picture pixels in the new unit.
    for (auto [r, p] : {std::pair{hr, px}, std::pair{vr, py}}) {
      // Needs the old scale and so must run before SetScale. At 100 % zoom and 100 pixels per
      // inch, a guide at 2 inches lies at pixel 200; in centimetres the divisor is 39.37, which
      // gives 5.08. Hidden grips keep their marker value.
      const double old = r->Scale();
      for (int32_t i = 0; i < r->GripCount(); ++i) {
        const double pos = r->GetGripPos(i);
        if (pos != PXRulerGripHidden) r->SetGripPos(i, pos * old / (p * z));
      }
    }
    LastUnits = Units;
  }
  // The strip's scale is screen pixels per unit, zoom included.
  hr->SetScale(z * px);
  vr->SetScale(z * py);
  // Both strips are redrawn in full but without notification; the caller's Invalidate flag decides
  // whether the view repaints.
  hr->UnlockRedraw(true, false);
  vr->UnlockRedraw(true, false);
  if (Invalidate) FView->Invalidate();
}

void TPXViewRulerParams::PaintRulers(TCanvas* Canvas) {
  const bool hs = Shown(rdHorizontal), vs = Shown(rdVertical);
  if (!hs && !vs) return;
  // The strips are already drawn and are just copied below, but the corner where they meet belongs
  // to neither and is filled here, with the horizontal ruler's colours.
  if (hs && vs) {
    const int32_t W = FView->GetDisplayWidth(), H = FView->GetDisplayHeight();
    const int32_t VT = VertThickness, HT = HorzThickness;
    const int32_t hq = FHorzRuler->TicksBandSize(), vq = FVertRuler->TicksBandSize();
    TRect whole, inner;
    TPoint border;
    if (!VertAtRight && !HorzAtBottom) {
      whole = TRect(0, 0, VT, HT), inner = TRect(hq, vq, VT, HT), border = TPoint(VT - 1, HT - 1);
    } else if (!VertAtRight) {
      whole = TRect(0, H - HT, VT, H), inner = TRect(hq, H - HT, VT, H - vq), border = TPoint(VT - 1, H - HT);
    } else if (!HorzAtBottom) {
      whole = TRect(W - VT, 0, W, HT), inner = TRect(W - VT, vq, W - hq, HT), border = TPoint(W - VT, HT - 1);
    } else {
      whole = TRect(W - VT, H - HT, W, H), inner = TRect(W - VT, H - HT, W - vq, H - hq), border = TPoint(W - VT, H - HT);
    }
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(ThemedColor(kThemeTicksBand, FHorzRuler->TicksBandColor(), false));
    Canvas->FillRect(whole);
    Canvas->Brush()->SetColor(ThemedColor(kThemeGripsBand, FHorzRuler->GripsBandColor, false));
    Canvas->FillRect(inner);
    // One pixel at the corner's inner tip links the two border lines, each of which ends with its
    // own strip.
    if (FHorzRuler->DrawBorder()) Canvas->SetPixels(border.X, border.Y, ThemedColor(kThemeBorder, clBtnShadow, false));
  }
  if (hs) {
    const TRect r = HorzRect();
    Canvas->Draw(r.Left, r.Top, FHorzRuler->Strip());
  }
  if (vs) {
    const TRect r = VertRect();
    Canvas->Draw(r.Left, r.Top, FVertRuler->Strip());
  }
}

// ---- values ------------------------------------------------------------------------------------------

double TPXViewRulerParams::ValueAtX(int32_t X) const {
  const TPXRuler* r = FHorzRuler.get();
  // ClientOfX is the inverse, up to rounding. Margin 40, scale 2 and view start 10 turn x = 140
  // into 100 / 2 + 10 = 60, and back into 140. The scale is not checked here, so callers have to
  // make sure it is above zero, as RulersMouseMove does.
  const double p = r->Reversed ? FView->GetDisplayWidth() - X - RightMargin() : X - LeftMargin();
  return p / r->Scale() + r->ViewMin();
}

double TPXViewRulerParams::ValueAtY(int32_t Y) const {
  const TPXRuler* r = FVertRuler.get();
  const double p = r->Reversed ? FView->GetDisplayHeight() - Y - BottomMargin() : Y - TopMargin();
  return p / r->Scale() + r->ViewMin();
}

int32_t TPXViewRulerParams::ClientOfX(double V) const {
  const TPXRuler* r = FHorzRuler.get();
  const int32_t n = Round32((V - r->ViewMin()) * r->Scale());
  return r->Reversed ? FView->GetDisplayWidth() - RightMargin() - n : LeftMargin() + n;
}

int32_t TPXViewRulerParams::ClientOfY(double V) const {
  const TPXRuler* r = FVertRuler.get();
  const int32_t n = Round32((V - r->ViewMin()) * r->Scale());
  return r->Reversed ? FView->GetDisplayHeight() - BottomMargin() - n : TopMargin() + n;
}

// The right (bottom) end of the layers' rectangle in the ruler's unit.
double TPXViewRulerParams::UpperLimit(TRulerDir Dir) const {
  int32_t x, y, w, h;
  FView->GetLayersRect(false, false, x, y, w, h);
  const TPXRuler* r = Dir == rdHorizontal ? FHorzRuler.get() : FVertRuler.get();
  const double z = FView->ZoomX() / 100;
  // Without a usable scale the limit is 0, which avoids the division below.
  if (!(r->Scale() > 0)) return 0;
  return (Dir == rdHorizontal ? x + w : y + h) * z / r->Scale();
}

double TPXViewRulerParams::Snap(TRulerDir Dir, double Value, uint8_t Mode) const {
  // The hidden marker must pass through untouched, because rounding or clamping would turn it into
  // a visible position.
  if (Value == PXRulerGripHidden) return Value;
  const TPXRuler* r = Dir == rdHorizontal ? FHorzRuler.get() : FVertRuler.get();
  const auto nearest = [&](double Step) {
    // With step 5, 13 becomes 2.6, then 3, then 15. Exact halves go to the even multiple in the
    // default rounding mode, so 12.5 becomes 10. A step that is zero, negative or not finite
    // leaves the value alone.
    return Step > 0 && std::isfinite(Step) ? std::nearbyint(Value / Step) * Step : Value;
  };
  switch (Mode) {
    case 1: Value = nearest(r->MinorStep); break;
    case 2: Value = nearest(r->MajorStep); break;
    case 3: Value = std::nearbyint(Value); break;
    default: break;
  }
  // Clamping comes after snapping, so the result may lie off the grid: 78 snapped to steps of 50
  // is 100 and ends at a limit of 80. The inner max keeps the bounds in order if the limit is
  // negative.
  if (ClampToExtent) Value = std::clamp(Value, 0.0, std::max(UpperLimit(Dir), 0.0));
  return Value;
}

// ---- mouse and keys ------------------------------------------------------------------------------

bool TPXViewRulerParams::RulersMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  const TRect h = HorzRect(), v = VertRect();
  if (h.Contains(TPoint(X, Y))) {
    FHorzRuler->StripMouseDown(Button, Shift, X - h.Left, Y - h.Top);
    return true;
  }
  if (v.Contains(TPoint(X, Y))) {
    FVertRuler->StripMouseDown(Button, Shift, X - v.Left, Y - v.Top);
    return true;
  }
  // A press outside both rulers drops the selection, so the arrow keys stop moving a guide.
  FHorzRuler->SelectedGrip = -1;
  FVertRuler->SelectedGrip = -1;
  return false;
}

bool TPXViewRulerParams::RulersMouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // A repeated move at the same spot gets the previous answer without new work. While the mouse is
  // captured it must pass, since dragging beyond the strip's end scrolls a step with each call.
  if (!FView->MouseCapture() && X == LastMouseX && Y == LastMouseY && Shift == LastShift) return LastResult;
  const TRect h = HorzRect(), v = VertRect();
  const bool inHorzRows = Y >= h.Top && Y < h.Bottom;
  const bool inVertCols = X >= v.Left && X < v.Right;
  bool result = false;
  // A running drag keeps getting moves wherever the cursor is. Without one, StripMouseDrag returns
  // at once, but the move still counts as handled by the ruler.
  if (FHorzRuler->DraggedGrip >= 0 || inHorzRows) {
    result = true;
    FHorzRuler->StripMouseDrag(X - h.Left, Y - h.Top, [this](double V) { return Snap(rdHorizontal, V, SnapMode); });
  }
  if (FVertRuler->DraggedGrip >= 0 || inVertCols) {
    result = true;
    FVertRuler->StripMouseDrag(X - v.Left, Y - v.Top, [this](double V) { return Snap(rdVertical, V, SnapMode); });
  }
  // Away from the rulers, grip 0 of both follows the mouse. The horizontal ruler's band, count and
  // kind decide this for both, and the scale tests protect the divisions in ValueAtX and ValueAtY.
  if (!inVertCols && !inHorzRows && FHorzRuler->GripsBandSize > 0 && FHorzRuler->GripCount() > 0 &&
      FHorzRuler->GetGripKind(0) != PXRulerGripKindHidden && FHorzRuler->Scale() > 0 && FVertRuler->Scale() > 0) {
    // The locks keep each SetGripPos from redrawing and notifying by itself; each strip is redrawn
    // once and the view is told once at the end.
    FHorzRuler->LockRedraw();
    FVertRuler->LockRedraw();
    if (FHorzRuler->GripCount() < 1) FHorzRuler->SetGripCount(1);
    if (FVertRuler->GripCount() < 1) FVertRuler->SetGripCount(1);
    // Mode 0 lets the marker follow the mouse without a grid, though ClampToExtent still holds it
    // within the picture.
    FHorzRuler->SetGripPos(0, Snap(rdHorizontal, ValueAtX(X), 0));
    FVertRuler->SetGripPos(0, Snap(rdVertical, ValueAtY(Y), 0));
    FHorzRuler->UnlockRedraw(false, false);
    FVertRuler->UnlockRedraw(false, false);
    FView->InvalidateRulers();
  }
  LastMouseX = X;
  LastMouseY = Y;
  LastShift = Shift;
  LastResult = result;
  return result;
}

bool TPXViewRulerParams::RulersMouseUp(TMouseButton, TShiftState, int32_t X, int32_t Y) {
  // The release goes to the ruler that owns the drag and not to the one under the cursor, so
  // letting go elsewhere still ends the drag.
  if (FHorzRuler->DraggedGrip >= 0) {
    const TRect h = HorzRect();
    FHorzRuler->StripMouseUp(X - h.Left, Y - h.Top);
    return true;
  }
  if (FVertRuler->DraggedGrip >= 0) {
    const TRect v = VertRect();
    FVertRuler->StripMouseUp(X - v.Left, Y - v.Top);
    return true;
  }
  return false;
}

void TPXViewRulerParams::RulersKeyDown(uint16_t Key, TShiftState Shift) {
  const double step = Shift.Contains(ssShift) ? FHorzRuler->MajorStep : FHorzRuler->MinorStep;
  const bool horizontal = Key == VK_LEFT || Key == VK_RIGHT;
  if (!horizontal && Key != VK_UP && Key != VK_DOWN) return;
  TPXRuler* r = horizontal ? FHorzRuler.get() : FVertRuler.get();
  const int32_t g = r->SelectedGrip;
  // Grip 0 is the mouse marker and can't be moved by key. The upper test covers a selection left
  // over after grips were removed.
  if (g < 1 || g >= r->GripCount()) return;
  const TRulerDir dir = horizontal ? rdHorizontal : rdVertical;
  const bool back = Key == VK_LEFT || Key == VK_UP;
  double pos = r->GetGripPos(g) + (back ? -step : step);
  // Just the bound in the direction of travel is applied, so a guide already beyond the other end
  // is not pulled back by the step.
  if (ClampToExtent) pos = back ? std::max(pos, 0.0) : std::min(pos, UpperLimit(dir));
  r->SetGripPos(g, pos);
  // Scroll the guide into view.
  const double z = FView->ZoomX() / 100;
  if (!(z > 0) || !(r->Scale() > 0)) return;
  const double column = pos * z / r->Scale();  // picture pixel under the guide
  const int32_t view = horizontal ? FView->ViewX() : FView->ViewY();
  const int32_t visible = horizontal ? FView->VisibleWidth() : FView->VisibleHeight();
  int32_t target = view;
  if (column < view / z) target = Round32(z * column);
  else if (column > (view + visible) / z) target = Round32(z * (column - visible / z));
  if (target == view) return;
  if (horizontal) FView->SetViewX(target);
  else FView->SetViewY(target);
}

// ---- events ----------------------------------------------------------------------------------------

void TPXViewRulerParams::SetOnRulerGripPosChange(const TRulerGripPosChangeEvent& Value) {
  // Both rulers share the handler and pass their direction to it, so one handler can tell them
  // apart. The setters below work the same way.
  FHorzRuler->OnGripPosChange = FVertRuler->OnGripPosChange = Value;
}
void TPXViewRulerParams::SetOnRulerGripClick(const TRulerGripClickEvent& Value) {
  FHorzRuler->OnGripClick = FVertRuler->OnGripClick = Value;
}
void TPXViewRulerParams::SetOnRulerGripDblClick(const TRulerGripClickEvent& Value) {
  FHorzRuler->OnGripDblClick = FVertRuler->OnGripDblClick = Value;
}
void TPXViewRulerParams::SetOnRulerClick(const TRulerClickEvent& Value) {
  FHorzRuler->OnRulerClick = FVertRuler->OnRulerClick = Value;
}
void TPXViewRulerParams::SetOnRulerGetText(const TRulerGetTextEvent& Value) {
  FHorzRuler->OnGetText = FVertRuler->OnGetText = Value;
}

// ---------------------------------------------------------------------------------------------
// The view's side of its rulers

void TPixoranView::GetRulerMargins(int32_t& Left, int32_t& Top, int32_t& Right, int32_t& Bottom) const {
  // The margins are also 0 while the view has no rulers object yet.
  if (!FRulers || FShowRulers.Empty()) {
    Left = Top = Right = Bottom = 0;
    return;
  }
  Left = FRulers->LeftMargin();
  Top = FRulers->TopMargin();
  Right = FRulers->RightMargin();
  Bottom = FRulers->BottomMargin();
}

void TPixoranView::InvalidateRulers() {
  // Asking for Handle would create the window if there is none, so this is tested first.
  if (!FRulers || !HandleAllocated()) return;
  for (const TRect& r : {FRulers->HorzRect(), FRulers->VertRect()})
    if (r.Right > r.Left && r.Bottom > r.Top) InvalidateRect(Handle(), &r, FALSE);
}

bool TPixoranView::RulersMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // False means the rulers did not take the event and the view may handle it itself. The move and
  // release calls below follow the same rule.
  return FRulers && !FShowRulers.Empty() && FRulers->RulersMouseDown(Button, Shift, X, Y);
}

bool TPixoranView::RulersMouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  return FRulers && !FShowRulers.Empty() && FRulers->RulersMouseMove(Shift, X, Y);
}

bool TPixoranView::RulersMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  return FRulers && !FShowRulers.Empty() && FRulers->RulersMouseUp(Button, Shift, X, Y);
}

void TPixoranView::RulersKeyDown(uint16_t Key, TShiftState Shift) {
  if (FRulers && !FShowRulers.Empty()) FRulers->RulersKeyDown(Key, Shift);
}

// Unlike the mouse and key calls, the event properties use FRulers without a check, so the rulers
// object must exist before they are read or set.
TRulerGripPosChangeEvent TPixoranView::OnRulerGripPosChange() const { return FRulers->OnRulerGripPosChange(); }
void TPixoranView::SetOnRulerGripPosChange(const TRulerGripPosChangeEvent& Value) {
  FRulers->SetOnRulerGripPosChange(Value);
}
TRulerGripClickEvent TPixoranView::OnRulerGripClick() const { return FRulers->OnRulerGripClick(); }
void TPixoranView::SetOnRulerGripClick(const TRulerGripClickEvent& Value) { FRulers->SetOnRulerGripClick(Value); }
TRulerGripClickEvent TPixoranView::OnRulerGripDblClick() const { return FRulers->OnRulerGripDblClick(); }
void TPixoranView::SetOnRulerGripDblClick(const TRulerGripClickEvent& Value) {
  FRulers->SetOnRulerGripDblClick(Value);
}
TRulerClickEvent TPixoranView::OnRulerClick() const { return FRulers->OnRulerClick(); }
void TPixoranView::SetOnRulerClick(const TRulerClickEvent& Value) { FRulers->SetOnRulerClick(Value); }
TRulerGetTextEvent TPixoranView::OnRulerGetText() const { return FRulers->OnRulerGetText(); }
void TPixoranView::SetOnRulerGetText(const TRulerGetTextEvent& Value) { FRulers->SetOnRulerGetText(Value); }
