// The selection grips' look and the stamped grip.
#include "vector/pxvect_grips.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "core/pxcanvas.h"
#include "core/pxxBitmaps.h"

void SetGripStyle(TPXCanvas& Canvas) {
  Canvas.Pen()->SetColor(clBlack);
  Canvas.Pen()->SetWidth(1);
  Canvas.Pen()->SetStyle(psSolid);
  Canvas.Pen()->SetTransparency(180);
  Canvas.Brush()->SetStyle(bsSolid);
  Canvas.Brush()->SetColor(static_cast<TColor>(0xBAFFFF));
  Canvas.Brush()->SetTransparency(180);
}

void DrawGrip(TPXCanvas& Canvas, uint8_t Shape, int32_t G, int32_t X, int32_t Y) {
  if (Shape == 1) Canvas.Ellipse(X - G, Y - G, X + G, Y + G);
  else Canvas.Rectangle(X - G, Y - G, X + G, Y + G);
}

namespace {

// Grips up to this size are held (the sprite's tables grow with the square of the size).
constexpr int32_t kLargestGrip = 24;
// The canvas works on the shape's box widened by the pen's mitre margin (7 pixels for the grips'
// one-pixel pen) and 3 more; the sprite reaches beyond that.
constexpr int32_t kMargin = 16;
// Cells drawn over grounds of unequal bytes, at shifted centres, that check the tables.
constexpr int32_t kChecks = 4;

}  // namespace

bool TPXGripSprite::Accepts(TPXBitmap* Dest) {
  if (!Dest || Dest->PixelFormat() != px24RGB || Dest->IsVirtual()) return false;
  TCanvas* canvas = Dest->GetCanvas();
  if (!canvas) return false;
  HDC dc = canvas->Handle();
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  const int32_t clipped = GetClipRgn(dc, clip);
  DeleteObject(clip);
  TPoint window, viewport;
  return clipped == 0 && GetGraphicsMode(dc) == GM_COMPATIBLE && GetMapMode(dc) == MM_TEXT &&
         GetWindowOrgEx(dc, &window) && GetViewportOrgEx(dc, &viewport) && window == TPoint(0, 0) &&
         viewport == TPoint(0, 0);
}

bool TPXGripSprite::Build(uint8_t Shape, int32_t G, bool GdiPlus) {
  FTried = true;
  FBuilt = false;
  FShape = Shape;
  FG = G;
  FGdiPlus = GdiPlus;
  FRuns.clear();
  FPixelTable.clear();
  FTables.clear();
  if (!GdiPlus || G < 1 || G > kLargestGrip) return false;
  const int32_t reach = G + kMargin, side = 2 * reach + 1 + kChecks;
  // 16 x 16 cells of grey grounds, the checking cells in a row below.
  std::unique_ptr<TPXBitmap> cells = TPXBitmap::CreateAllocated(16 * side, 17 * side, px24RGB);
  auto centre = [&](int32_t Cell) {
    const int32_t shift = Cell < 256 ? 0 : Cell - 255;  // checks at odd and even places
    return TPoint((Cell % 16) * side + reach + shift, (Cell / 16) * side + reach + shift);
  };
  for (int32_t y = 0; y < 16 * side; ++y) {
    uint8_t* row = cells->Scanline(y);
    for (int32_t c = 0; c < 16; ++c) std::memset(row + 3 * c * side, (y / side) * 16 + c, 3 * side);
  }
  uint32_t seed = 0x9E3779B9u;
  for (int32_t y = 16 * side; y < 17 * side; ++y) {
    uint8_t* row = cells->Scanline(y);
    for (int32_t x = 0; x < 3 * 16 * side; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[x] = static_cast<uint8_t>(seed >> 24);
    }
  }
  std::unique_ptr<TPXBitmap> checks = TPXBitmap::CreateAllocated(16 * side, side, px24RGB);
  for (int32_t y = 0; y < side; ++y) std::memcpy(checks->Scanline(y), cells->Scanline(16 * side + y), 3 * 16 * side);
  if (!Accepts(cells.get())) return false;
  {
    TPXCanvas canvas(cells->GetCanvas(), true, GdiPlus);
    if (!canvas.Graphics()) return false;
    SetGripStyle(canvas);
    for (int32_t cell = 0; cell < 256 + kChecks; ++cell) {
      const TPoint p = centre(cell);
      DrawGrip(canvas, Shape, G, p.X, p.Y);
    }
  }
  // Every pixel's three tables; pixels the grip leaves alone are skipped.
  std::map<std::array<uint8_t, 3 * 256>, uint16_t> known;
  std::array<uint8_t, 3 * 256> t;
  for (int32_t dy = -reach; dy <= reach; ++dy) {
    for (int32_t dx = -reach; dx <= reach; ++dx) {
      bool same = true;
      for (int32_t v = 0; v < 256; ++v) {
        const TPoint p = centre(v);
        const uint8_t* px = cells->Scanline(p.Y + dy) + 3 * (p.X + dx);
        for (int32_t b = 0; b < 3; ++b) {
          t[b * 256 + v] = px[b];
          same = same && px[b] == v;
        }
      }
      if (same) continue;
      // The drawing must stay well inside its cell.
      if (std::abs(dx) > reach - 3 || std::abs(dy) > reach - 3) return false;
      auto [it, added] = known.try_emplace(t, static_cast<uint16_t>(FTables.size()));
      if (added) FTables.push_back(t);
      if (!FRuns.empty() && FRuns.back().Dy == dy && FRuns.back().Dx + FRuns.back().Count == dx) {
        ++FRuns.back().Count;
      } else {
        FRuns.push_back(TRun{dy, dx, 1, static_cast<int32_t>(FPixelTable.size())});
      }
      FPixelTable.push_back(it->second);
    }
  }
  FReach = reach;
  // The stamps must give the drawn bytes over grounds whose bytes differ.
  std::vector<uint8_t*> rows;
  TakeRows(checks.get(), rows);
  for (int32_t k = 0; k < kChecks; ++k) {
    const TPoint p = centre(256 + k);
    Stamp(rows.data(), p.X, p.Y - 16 * side);
  }
  for (int32_t y = 0; y < side; ++y)
    if (std::memcmp(checks->Scanline(y), cells->Scanline(16 * side + y), 3 * 16 * side) != 0) return false;
  FBuilt = true;
  return true;
}

void TPXGripSprite::TakeRows(TPXBitmap* Dest, std::vector<uint8_t*>& Rows) {
  Rows.resize(static_cast<size_t>(Dest->Height()));
  for (int32_t y = 0; y < Dest->Height(); ++y) Rows[static_cast<size_t>(y)] = Dest->Scanline(y);
}

void TPXGripSprite::Stamp(uint8_t* const* Rows, int32_t X, int32_t Y) const {
  // Locals and all three bytes read before any is written: the byte stores may alias anything,
  // so the compiler would otherwise read the tables' address and the count again per byte.
  const std::array<uint8_t, 3 * 256>* tables = FTables.data();
  for (const TRun& r : FRuns) {
    uint8_t* p = Rows[Y + r.Dy] + 3 * (X + r.Dx);
    const uint16_t* which = FPixelTable.data() + r.First;
    for (const uint16_t* end = which + r.Count; which != end; ++which, p += 3) {
      const uint8_t* t = tables[*which].data();
      const uint8_t b0 = p[0], b1 = p[1], b2 = p[2];
      p[0] = t[b0];
      p[1] = t[256 + b1];
      p[2] = t[512 + b2];
    }
  }
}
