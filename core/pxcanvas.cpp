// The binding to the antialiased drawing library, TPXPen, TPXBrush and the shapes and state of
// TPXCanvas.
#include "core/pxcanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/hypxutils.h"
#include "core/hypxutils_startup.h"
#include "core/pxsettings.h"
#include "platform/gdiplus/GdiPlusFillDraw.h"
#include "platform/rtl/System.h"

namespace {

// State of the drawing library for the whole program, guarded by Lock. The mutex is recursive
// because BindGdiPlus calls ReleaseGdiPlus while holding it.
struct TBinding {
  std::recursive_mutex Lock;
  bool Loaded = false;
  int32_t Count = 0;
  ULONG_PTR Token = 0;
  TPXGdiPlusFault Fault = gfNone;
};

TBinding& Binding() {
  // Built on first use, so a caller that runs during static initialisation also finds it ready.
  static TBinding binding;
  return binding;
}

bool SettingsAllowGdiPlus() { return GlobalSettingsInstance()->GetUseGDIPlus(); }

// The library is started and may make objects now.
bool LibraryReady() {
  TBinding& b = Binding();
  std::lock_guard<std::recursive_mutex> guard(b.Lock);
  return b.Loaded;
}

// A set fault makes the matching creation below throw as if the library had refused.
bool Faulted(TPXGdiPlusFault Fault) {
  TBinding& b = Binding();
  std::lock_guard<std::recursive_mutex> guard(b.Lock);
  return b.Fault == Fault;
}

// Corners put in order, then (Left, Top, Width - 1, Height - 1): the library's integer
// coordinates are pixel centres, so this covers exactly the pixels of the class library's rectangle.
void OrderedBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, REAL& X, REAL& Y, REAL& W, REAL& H) {
  // Corners (10, 10) and (4, 2) give X 4, Y 2, W 5, H 7. The parameters are copies, so the
  // caller's corners stay as they were.
  OrderRectCoords(X1, Y1, X2, Y2);
  X = static_cast<REAL>(X1);
  Y = static_cast<REAL>(Y1);
  W = static_cast<REAL>(double(X2) - X1 - 1);  // a box may span the whole coordinate range
  H = static_cast<REAL>(double(Y2) - Y1 - 1);
}

}  // namespace

// ---- binding ----

void BindGdiPlus() {
  TBinding& b = Binding();
  std::lock_guard<std::recursive_mutex> guard(b.Lock);
  // Counted even when the settings forbid starting, so that a bind can be paired with a release.
  // When the library is already started, only the count changes.
  ++b.Count;
  if (b.Loaded || !SettingsAllowGdiPlus()) return;
  GdiplusStartupInput input;  // version 1, no debug callback, background thread and codecs kept
  ULONG_PTR token = 0;
  if (GdiplusStartup(&token, &input, nullptr) == Ok) {
    b.Token = token;
    b.Loaded = true;
  } else {
    ReleaseGdiPlus(false);
  }
}

void ReleaseGdiPlus(bool Force) {
  TBinding& b = Binding();
  std::lock_guard<std::recursive_mutex> guard(b.Lock);
  if (!Force && b.Count <= 0) return;
  --b.Count;
  // A program keeps the library started until the forced release of the tear-down.
  if (b.Loaded && Force) {
    GdiplusShutdown(b.Token);
    b.Token = 0;
    b.Loaded = false;
  }
}

// Puts the binding back to its starting state, apart from Fault, whatever the count was. Library
// objects must be gone by then, since a loaded library is shut down here.
void InitGdiPlusUnit() {
  TBinding& b = Binding();
  std::lock_guard<std::recursive_mutex> guard(b.Lock);
  if (b.Loaded) GdiplusShutdown(b.Token);
  b.Loaded = false;
  b.Token = 0;
  b.Count = 0;
}

void FinalizeGdiPlusUnit() { ReleaseGdiPlus(true); }

int32_t GdiPlusRefCount() {
  TBinding& b = Binding();
  std::lock_guard<std::recursive_mutex> guard(b.Lock);
  return b.Count;
}

bool GdiPlusLoaded() { return LibraryReady(); }

void SetGdiPlusFault(TPXGdiPlusFault Fault) {
  TBinding& b = Binding();
  std::lock_guard<std::recursive_mutex> guard(b.Lock);
  b.Fault = Fault;
}

// R 255, G 128, B 0, A 255 gives 0xFFFF8000, the byte order of the library's colours.
uint32_t MakeARGB(uint8_t R, uint8_t G, uint8_t B, uint8_t A) {
  return (uint32_t(A) << 24) | (uint32_t(R) << 16) | (uint32_t(G) << 8) | uint32_t(B);
}

uint32_t ColorToARGB(TColor Color, uint8_t Alpha) {
  const TRGB c = TColorToRGB(Color);
  return MakeARGB(c.r, c.g, c.b, Alpha);
}

// ---- pen ----

TPXPen::TPXPen(TPen* Pen, bool Handles) : FVclPen(Pen), FHandles(Handles) {
  // The wrapped pen is read once, here. Later changes must come through the setters, since one
  // made directly on FVclPen does not reach the fields.
  if (Pen) {
    FColor = Pen->Color();
    FWidth = static_cast<float>(Pen->Width());
    FStyle = Pen->Style();
    FMode = Pen->Mode();
  }
  if (FHandles && SettingsAllowGdiPlus()) Update();
}

TPXPen::~TPXPen() {
  if (FPen) GdipDeletePen(FPen);
}

uint32_t TPXPen::GetARGB() const {
  // FTransparency is the alpha itself, 0 invisible and 255 opaque, clamped here and not in the
  // setter. A psClear pen has no matching dash style and is drawn with alpha 0 instead.
  return ColorToARGB(FColor, FStyle == psClear ? 0 : static_cast<uint8_t>(std::clamp(FTransparency, 0, 255)));
}

void TPXPen::ApplyDash() {
  if (!FPen) return;
  // The first five pen styles share their numbers with the library's dash styles, solid 0 to
  // dash-dot-dot 4; later ones are drawn solid.
  const GpDashStyle dash =
      FStyle <= psDashDotDot ? static_cast<GpDashStyle>(static_cast<int32_t>(FStyle)) : DashStyleSolid;
  GdipSetPenDashStyle(FPen, dash);
}

// Without a started library (nothing has bound it) the pen only mirrors; it never starts the
// library itself.
void TPXPen::Update() {
  // The old pen is deleted and the pointer cleared before anything can throw, so the destructor
  // does not delete it twice.
  if (FPen) GdipDeletePen(FPen);
  FPen = nullptr;
  if (!FHandles || !LibraryReady()) return;
  if (Faulted(gfPen) || GdipCreatePen1(GetARGB(), FWidth, UnitPixel, &FPen) != Ok || !FPen) {
    FPen = nullptr;
    throw EPXException("Cannot create TPXPen. Ensure GDI+ is installed on system.");
  }
  ApplyDash();
  GdipSetPenLineJoin(FPen, static_cast<GpLineJoin>(FLineJoin & 3));
}

void TPXPen::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  // Unlike a brush, the library pen is changed in place. The colour goes through GetARGB, so a
  // psClear pen stays invisible.
  if (SettingsAllowGdiPlus() && FPen) GdipSetPenColor(FPen, GetARGB());
  if (FVclPen) FVclPen->SetColor(Value);
}

void TPXPen::SetTransparency(int32_t Value) {
  if (Value == FTransparency) return;
  FTransparency = Value;
  if (SettingsAllowGdiPlus() && FPen) GdipSetPenColor(FPen, GetARGB());
}

void TPXPen::SetWidth(float Value) {
  if (Value == FWidth) return;
  FWidth = Value;
  // NaN, infinite and negative widths are kept in FWidth but not passed to the library pen, which
  // keeps its former width. The class library's pen takes a whole number.
  if (SettingsAllowGdiPlus() && FPen && std::isfinite(Value) && Value >= 0) GdipSetPenWidth(FPen, Value);
  if (FVclPen) FVclPen->SetWidth(Round32(Value));
}

void TPXPen::SetStyle(TPenStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  if (SettingsAllowGdiPlus() && FPen) {
    GdipSetPenColor(FPen, GetARGB());  // psClear is drawn as alpha 0, so leaving it restores the alpha
    ApplyDash();
  }
  if (FVclPen) FVclPen->SetStyle(Value);
}

void TPXPen::SetMode(TPenMode Value) {
  if (Value == FMode) return;
  FMode = Value;
  if (FVclPen) FVclPen->SetMode(Value);
}

void TPXPen::SetLineJoin(uint8_t Value) {
  if (Value == FLineJoin) return;
  FLineJoin = Value;
  // The low two bits pick one of the library's four joins, so each byte value gives a valid one: 6
  // acts as 2.
  if (SettingsAllowGdiPlus() && FPen) GdipSetPenLineJoin(FPen, static_cast<GpLineJoin>(Value & 3));
}

void TPXPen::SetHandle(HPEN Value) {
  LOGPEN lp;
  // Needs a wrapped pen and a handle described by exactly one LOGPEN; otherwise the call changes
  // nothing.
  if (!FVclPen || !Value || GetObject(Value, sizeof(lp), &lp) != sizeof(lp)) return;
  FVclPen->SetColor(static_cast<TColor>(lp.lopnColor));
  FVclPen->SetWidth(lp.lopnWidth.X);
  if (lp.lopnStyle <= static_cast<UINT>(psInsideFrame)) FVclPen->SetStyle(static_cast<TPenStyle>(lp.lopnStyle));
}

// ---- brush ----

TPXBrush::TPXBrush(TBrush* Brush, bool Handles) : FVclBrush(Brush), FHandles(Handles) {
  if (Brush) {
    FColor = Brush->Color();
    FStyle = Brush->Style();
  }
  if (Live()) Update();
}

TPXBrush::~TPXBrush() {
  if (FBrush) GdipDeleteBrush(FBrush);
}

bool TPXBrush::Live() const { return FHandles && SettingsAllowGdiPlus(); }

uint32_t TPXBrush::GetARGB() const {
  return ColorToARGB(FColor, FStyle == bsClear ? 0 : static_cast<uint8_t>(std::clamp(FTransparency, 0, 255)));
}

void TPXBrush::Update() {
  // The brush is made anew on each change, since style or gradient may call for another kind of
  // object. The pointer is cleared first because each branch below may throw.
  if (FBrush) GdipDeleteBrush(FBrush);
  FBrush = nullptr;
  if (!FHandles || !LibraryReady()) return;
  const uint32_t second = ColorToARGB(FColor2, static_cast<uint8_t>(std::clamp(FTransparency2, 0, 255)));
  // An end point other than (0, 0) selects the gradient, ahead of the style. A clear style still
  // counts through GetARGB, which gives the first colour alpha 0.
  if (FEnd.X != 0 || FEnd.Y != 0) {
    GpLineGradient* g = nullptr;
    if (Faulted(gfGradientBrush) ||
        GdipCreateLineBrush(&FStart, &FEnd, GetARGB(), second, WrapModeTileFlipXY, &g) != Ok || !g)
      throw EPXException("Cannot create TPXBrush (3). Ensure GDI+ is installed on system.");
    FBrush = g;
  } else if (FStyle == bsSolid || FStyle == bsClear) {
    GpSolidFill* s = nullptr;
    if (Faulted(gfSolidBrush) || GdipCreateSolidFill(GetARGB(), &s) != Ok || !s)
      throw EPXException("Cannot create TPXBrush (1). Ensure GDI+ is installed on system.");
    FBrush = s;
  } else {
    GpHatch* h = nullptr;
    // The hatch styles start at 2, after solid and clear, while the library counts from 0, so
    // style 2 becomes hatch 0.
    const auto style = static_cast<GpHatchStyle>(static_cast<int32_t>(FStyle) - 2);
    if (Faulted(gfHatchBrush) || GdipCreateHatchBrush(style, GetARGB(), second, &h) != Ok || !h)
      throw EPXException("Cannot create TPXBrush (2). Ensure GDI+ is installed on system.");
    FBrush = h;
  }
}

void TPXBrush::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  if (Live()) Update();
  if (FVclBrush) {
    FVclBrush->SetColor(Value);  // makes a clear brush solid: put the style back
    FVclBrush->SetStyle(FStyle);
  }
}

void TPXBrush::SetColor2(TColor Value) {
  if (Value == FColor2) return;
  FColor2 = Value;
  if (Live()) Update();
}

void TPXBrush::SetTransparency(int32_t Value) {
  if (Value == FTransparency) return;
  FTransparency = Value;
  if (Live()) Update();
}

void TPXBrush::SetTransparency2(int32_t Value) {
  if (Value == FTransparency2) return;
  FTransparency2 = Value;
  if (Live()) Update();
}

void TPXBrush::SetStyle(TBrushStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  if (Live()) Update();
  if (FVclBrush) FVclBrush->SetStyle(Value);
}

void TPXBrush::SetGradient(int32_t Kind, int32_t W, int32_t H) {
  auto f = [](int32_t v) { return static_cast<REAL>(v); };
  FStart = GpPointF{0, 0};
  FEnd = GpPointF{0, 0};
  // Kinds 1 and 2 run along the full width or height, 5 and 6 along the diagonals. Kinds 3, 4, 7
  // and 8 cover half the way, and the flipping wrap mode in Update mirrors the colours over the
  // rest. For 100 by 50, kind 8 runs from (0, 25) to (50, 0). Other kinds leave both points at (0,
  // 0), which turns the gradient off.
  switch (Kind) {
    case 1: FEnd = {f(W), 0}; break;
    case 2: FEnd = {0, f(H)}; break;
    case 3: FEnd = {f(W / 2), 0}; break;
    case 4: FEnd = {0, f(H / 2)}; break;
    case 5: FEnd = {f(W), f(H)}; break;
    case 6: FStart = {f(W), 0}; FEnd = {0, f(H)}; break;
    case 7: FEnd = {f(W / 2), f(H / 2)}; break;
    case 8: FStart = {0, f(H / 2)}; FEnd = {f(W / 2), 0}; break;
    default: break;
  }
  if (Live()) Update();
}

// ---- canvas ----

TPXCanvas::TPXCanvas(TCanvas* Canvas, bool AntiAlias, bool UseGDIPlus, void* Device) : FCanvas(Canvas) {
  FUseGDIPlus = UseGDIPlus && SettingsAllowGdiPlus() && Canvas ? 1 : 0;
  if (FUseGDIPlus) {
    // Must come before the pen and brush, because their Update makes nothing until the library is
    // started.
    BindGdiPlus();
    FBound = true;
  }
  try {
    // A canvas that draws through GDI makes no drawing-library pen and brush: their making and
    // remaking at every colour was most of a small shape's cost.
    FPen = std::make_unique<TPXPen>(Canvas ? Canvas->Pen() : nullptr, FUseGDIPlus != 0);
    FBrush = std::make_unique<TPXBrush>(Canvas ? Canvas->Brush() : nullptr, FUseGDIPlus != 0);
    if (FUseGDIPlus) {
      FDC = Canvas->Handle();
      // Saved before the library gets the context, so that TearDown can restore it.
      FSavedDC = SaveDC(FDC);
      GpGraphics* g = nullptr;
      const GpStatus status = Device ? GdipCreateFromHDC2(FDC, Device, &g) : GdipCreateFromHDC(FDC, &g);
      if (Faulted(gfGraphics) || status != Ok || !g) {
        // With a fault set, the graphics object may exist all the same and has to be freed.
        if (g) GdipDeleteGraphics(g);
        FBrush.reset();
        FPen.reset();
        throw EPXException("Cannot create TPXCanvas. Ensure GDI+ is installed on system.");
      }
      FGraphics = g;
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the context and the binding are
    // given back here.
    TearDown();
    throw;
  }
  // 0 differs from both smoothing modes set next, so the early return for an unchanged mode does
  // not swallow the first call.
  FSmoothingMode = 0;
  FInterpolationMode = 0;
  if (AntiAlias) {
    SetSmoothingMode(5);
    SetTextRendering(4);
  } else {
    SetSmoothingMode(2);
    SetTextRendering(0);
  }
}

void TPXCanvas::TearDown() {
  // The graphics object goes before its context is restored. What has been handled is cleared, so
  // a second call does nothing.
  if (FGraphics) GdipDeleteGraphics(FGraphics);
  FGraphics = nullptr;
  if (FDC && FSavedDC != 0) {
    RestoreDC(FDC, FSavedDC);
    // The restored context holds the objects of before: the canvas must select its own again.
    if (FCanvas) FCanvas->Refresh();
  }
  FSavedDC = 0;
  if (FBound) ReleaseGdiPlus(false);
  FBound = false;
}

// The library state goes first: the notification may free the bitmap whose device context this
// canvas draws on, so nothing of that context is touched after it.
TPXCanvas::~TPXCanvas() {
  FBrush.reset();
  FPen.reset();
  TearDown();
  if (FOnDestroy) {
    // Moved out and cleared first, so the handler cannot be run a second time through the member.
    TPXCanvasDestroyEvent event = std::move(FOnDestroy);
    FOnDestroy = nullptr;
    event(this);
  }
}

HDC TPXCanvas::GetHandle() { return FCanvas ? FCanvas->Handle() : nullptr; }

void TPXCanvas::SetSmoothingMode(uint8_t Mode) {
  if (Mode == FSmoothingMode) return;
  FSmoothingMode = Mode;
  // Stored modes are one above the library's: 5 is passed as 4, antialiasing, and 2 as 1, high
  // speed.
  if (FGraphics) GdipSetSmoothingMode(FGraphics, static_cast<::SmoothingMode>(int32_t(Mode) - 1));
}

void TPXCanvas::SetInterpolationMode(uint8_t Mode) {
  if (Mode == FInterpolationMode) return;
  FInterpolationMode = Mode;
  if (FGraphics) GdipSetInterpolationMode(FGraphics, static_cast<::InterpolationMode>(int32_t(Mode) - 1));
}

void TPXCanvas::SetTextRendering(uint8_t Hint) {
  FTextRendering = Hint;
  if (FGraphics) GdipSetTextRenderingHint(FGraphics, static_cast<TextRenderingHint>(Hint));
}

void TPXCanvas::SetPenPos(const TPoint& P) { MoveTo(P.X, P.Y); }

void TPXCanvas::MoveTo(int32_t X, int32_t Y) {
  // FX and FY hold the pen position for the library, which has none of its own; LineTo starts from
  // them. The class library's canvas is moved only when it does the drawing.
  FX = X;
  FY = Y;
  if (!FGraphics && FCanvas) FCanvas->MoveTo(X, Y);
}

void TPXCanvas::LineTo(int32_t X, int32_t Y) {
  if (FGraphics) {
    GdipDrawLine(FGraphics, FPen->Handle(), static_cast<REAL>(FX), static_cast<REAL>(FY), static_cast<REAL>(X),
                 static_cast<REAL>(Y));
  } else if (FCanvas) {
    FCanvas->LineTo(X, Y);
  }
  FX = X;
  FY = Y;
}

void TPXCanvas::DrawLineF(double X1, double Y1, double X2, double Y2) {
  if (FGraphics) {
    GdipDrawLine(FGraphics, FPen->Handle(), static_cast<REAL>(X1), static_cast<REAL>(Y1), static_cast<REAL>(X2),
                 static_cast<REAL>(Y2));
  } else if (FCanvas) {
    // A two-point polygon also draws the end pixel, which a GDI LineTo leaves out. Neither path
    // changes FX and FY.
    FCanvas->Polygon({TPoint{Round32(X1), Round32(Y1)}, TPoint{Round32(X2), Round32(Y2)}});
  }
}

void TPXCanvas::FillRect(const TRect& Rect) {
  if (FGraphics) {
    REAL x, y, w, h;
    OrderedBox(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, x, y, w, h);
    GdipFillRectangle(FGraphics, FBrush->Handle(), x, y, w, h);
  } else if (FCanvas) {
    FCanvas->FillRect(Rect);
  }
}

void TPXCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (FGraphics) {
    REAL x, y, w, h;
    OrderedBox(X1, Y1, X2, Y2, x, y, w, h);
    GdipFillDrawRectangle(FGraphics, FBrush->Handle(), FPen->Handle(), x, y, w, h);
  } else if (FCanvas) {
    FCanvas->Rectangle(X1, Y1, X2, Y2);
  }
}

void TPXCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!FGraphics) {
    if (FCanvas) FCanvas->Ellipse(X1, Y1, X2, Y2);
    return;
  }
  // A box narrower (lower) than about the pen width becomes 2e around its first edge, so that
  // a thin ellipse stays visible.
  if (FPen->Width() != 1.0f) {
    // With pen width 6, e is 3. For the box 10 to 12, e >= 1 holds, so B becomes 13; then A equals
    // 13 - 3 and becomes 7, which leaves a box of 6 around 10. The box 10 to 20 stays as it is.
    const int32_t e = Round32(FPen->Width() / 2.0);
    // In 64 bits, saturating: a box may span the whole coordinate range.
    const auto clamp32 = [](int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); };
    auto adjust = [e, clamp32](int32_t& A, int32_t& B) {
      if (A <= B && e >= int64_t(B) - A - 1) B = clamp32(int64_t(A) + e);
      if (A == int64_t(B) - e) A = clamp32(int64_t(A) - e);
    };
    adjust(X1, X2);
    adjust(Y1, Y2);
  }
  // Reversed boxes are ordered; a box still empty draws nothing.
  OrderRectCoords(X1, Y1, X2, Y2);
  const REAL w = static_cast<REAL>(double(X2) - X1 - 1), h = static_cast<REAL>(double(Y2) - Y1 - 1);
  if (w <= 0 || h <= 0) return;
  GdipFillDrawEllipse(FGraphics, FBrush->Handle(), FPen->Handle(), static_cast<REAL>(X1), static_cast<REAL>(Y1), w, h);
}

void TPXCanvas::Polygon(const TPoint* Points, int32_t High) {
  // High is the index of the last point, so there are High + 1 of them.
  if (!Points || High < 0) return;
  if (FGraphics) {
    std::vector<GpPoint> p(static_cast<size_t>(High) + 1);
    for (size_t i = 0; i < p.size(); ++i) p[i] = GpPoint{Points[i].X, Points[i].Y};
    const auto n = static_cast<int32_t>(p.size());
    // Outline first, then the fill over its inner half.
    GdipDrawPolygonI(FGraphics, FPen->Handle(), p.data(), n);
    GdipFillPolygonI(FGraphics, FBrush->Handle(), p.data(), n, FillModeAlternate);
  } else if (FCanvas) {
    FCanvas->Polygon(std::span<const TPoint>(Points, static_cast<size_t>(High) + 1));
  }
}

void TPXCanvas::Polyline(const TPoint* Points, int32_t High) {
  if (!Points || High < 0) return;
  if (FGraphics) {
    std::vector<GpPoint> p(static_cast<size_t>(High) + 1);
    for (size_t i = 0; i < p.size(); ++i) p[i] = GpPoint{Points[i].X, Points[i].Y};
    GdipDrawLinesI(FGraphics, FPen->Handle(), p.data(), static_cast<int32_t>(p.size()));
  } else if (FCanvas) {
    FCanvas->Polyline(std::span<const TPoint>(Points, static_cast<size_t>(High) + 1));
  }
}

namespace {
std::vector<TPoint> RoundedPoints(const TDPoint* Points, int32_t High) {
  std::vector<TPoint> p(static_cast<size_t>(High) + 1);
  // Fractions are lost here for both drawing paths: 2.6 becomes 3. High must not be negative,
  // which both callers check.
  for (size_t i = 0; i < p.size(); ++i) p[i] = TPoint{Round32(Points[i].X), Round32(Points[i].Y)};
  return p;
}
}  // namespace

void TPXCanvas::PolygonF(const TDPoint* Points, int32_t High) {
  if (!Points || High < 0) return;
  const std::vector<TPoint> p = RoundedPoints(Points, High);
  Polygon(p.data(), High);
}

void TPXCanvas::PolylineF(const TDPoint* Points, int32_t High) {
  if (!Points || High < 0) return;
  const std::vector<TPoint> p = RoundedPoints(Points, High);
  Polyline(p.data(), High);
}

void TPXCanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  if (!FGraphics) {
    if (FCanvas) FCanvas->Arc(X1, Y1, X2, Y2, X3, Y3, X4, Y4);
    return;
  }
  // GDI draws counterclockwise from the third point to the fourth, while the library sweeps
  // clockwise. The arc therefore starts at the fourth point, with its angle negated. The centre is
  // computed in 64 bits, as the sum of two edges can exceed 32.
  const int32_t cx = int32_t((int64_t(X1) + X2) / 2), cy = int32_t((int64_t(Y1) + Y2) / 2);
  const double start = -RadiansToDegrees(PointAngle(cx, cy, X4, Y4));
  const double sweep = RadiansToDegrees(AngleAtVertex(TPoint{X3, Y3}, TPoint{cx, cy}, TPoint{X4, Y4}));
  GdipDrawArc(FGraphics, FPen->Handle(), static_cast<REAL>(X1), static_cast<REAL>(Y1),
              static_cast<REAL>(double(X2) - X1 + 1), static_cast<REAL>(double(Y2) - Y1 + 1), static_cast<REAL>(start),
              static_cast<REAL>(sweep));
}

void TPXCanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  if (!FGraphics) {
    if (FCanvas) FCanvas->RoundRect(X1, Y1, X2, Y2, X3, Y3);
    return;
  }
  OrderRectCoords(X1, Y1, X2, Y2);
  // In 64 bits: a box may span the whole coordinate range.
  int64_t w = int64_t(X2) - X1, h = int64_t(Y2) - Y1;
  // A corner larger than the box is cut down to the box.
  const int64_t cw = std::min<int64_t>(X3, w), ch = std::min<int64_t>(Y3, h);
  if (cw <= 0 || ch <= 0) {  // no corners: a plain rectangle
    Rectangle(X1, Y1, X2, Y2);
    return;
  }
  int64_t aw = cw, ah = ch;
  GpPath* path = nullptr;
  if (GdipCreatePath(FillModeAlternate, &path) != Ok || !path) return;
  auto f = [](int64_t v) { return static_cast<REAL>(v); };
  GdipAddPathArc(path, f(X1), f(Y1), f(aw), f(ah), 180, 90);
  // A corner of exactly 20 gets its other three arcs one pixel wider (as the system draws it).
  if (cw == 20) {
    // Taking one from w moves the right arcs left to make up for their extra pixel. For a box from
    // 0 to 100 they start at 99 - 20 - 1 = 78 and end at 78 + 21 = 99, the same edge that a corner
    // of 10 reaches with 89 + 10.
    aw = 21;
    --w;
  }
  if (ch == 20) {
    ah = 21;
    --h;
  }
  // The arcs follow clockwise from the top left and the library joins them with straight edges, so
  // their order must stay.
  GdipAddPathArc(path, f(X1 + w - cw - 1), f(Y1), f(aw), f(ah), 270, 90);
  GdipAddPathArc(path, f(X1 + w - cw - 1), f(Y1 + h - ch - 1), f(aw), f(ah), 0, 90);
  GdipAddPathArc(path, f(X1), f(Y1 + h - ch - 1), f(aw), f(ah), 90, 90);
  GdipClosePathFigure(path);
  GdipFillPath(FGraphics, FBrush->Handle(), path);
  GdipDrawPath(FGraphics, FPen->Handle(), path);
  GdipDeletePath(path);
}

void TPXCanvas::SetCompositing(int32_t Mode, int32_t Quality) {
  if (!FGraphics) return;
  GdipSetCompositingMode(FGraphics, static_cast<CompositingMode>(Mode));
  GdipSetCompositingQuality(FGraphics, static_cast<CompositingQuality>(Quality));
}

void TPXCanvas::RotateTransform(double Angle) {
  // Prepended, so it acts on coordinates before the transforms already set: after a translation, a
  // rotation turns around the moved origin.
  if (FGraphics) GdipRotateWorldTransform(FGraphics, static_cast<REAL>(Angle), MatrixOrderPrepend);
}

void TPXCanvas::TranslateTransform(double DX, double DY) {
  if (FGraphics) GdipTranslateWorldTransform(FGraphics, static_cast<REAL>(DX), static_cast<REAL>(DY), MatrixOrderPrepend);
  // GDI output on this context does not follow the library's matrix, so the viewport origin is
  // moved too, by whole pixels. This also happens without a graphics object.
  if (HDC dc = GetHandle()) OffsetViewportOrgEx(dc, Round32(DX), Round32(DY), nullptr);
}

void TPXCanvas::ResetTransform() {
  // Resets the library's matrix only; the viewport shift made by TranslateTransform stays on the
  // context.
  if (FGraphics) GdipResetWorldTransform(FGraphics);
}

void RegisterGdiPlusUnit() {
  // Only registers the two hooks; the library itself starts with the first BindGdiPlus that the
  // settings allow.
  RegisterLibrarySlot(lsInitGdiPlus, &InitGdiPlusUnit);
  RegisterLibrarySlot(lsFinalizeGdiPlus, &FinalizeGdiPlusUnit);
}
