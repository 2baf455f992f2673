// The selection grips: the stamped grip gives the canvas's own bytes at every place of long rows
// and columns, over grounds with runs of 0 and 255 bytes; the view's grips of many selected
// objects (every grip shape, sizes, zooms, grips cut by the edges) come out as drawn one by one.
#include <cstring>
#include <string>

#include "core/pxcanvas.h"
#include "tests/vector/VectTestSupport.h"
#include "vector/pxvect_grips.h"

namespace {

// A 24-bit ground of W x H: bands of rows all 0 and all 255 between rows of unequal bytes.
std::unique_ptr<TPXBitmap> Ground(int32_t W, int32_t H, uint32_t Seed) {
  auto b = TPXBitmap::CreateAllocated(W, H, px24RGB);
  const int32_t shift = static_cast<int32_t>(Seed % 16);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = b->Scanline(y);
    const int32_t band = (y + shift) % 16;
    for (int32_t x = 0; x < 3 * W; ++x) {
      Seed = Seed * 1664525u + 1013904223u;
      row[x] = band < 3 ? 0 : band < 6 ? 255 : static_cast<uint8_t>(Seed >> 24);
    }
  }
  return b;
}

std::unique_ptr<TPXBitmap> Copy(TPXBitmap* B) {
  auto c = TPXBitmap::CreateAllocated(B->Width(), B->Height(), px24RGB);
  for (int32_t y = 0; y < B->Height(); ++y) std::memcpy(c->Scanline(y), B->Scanline(y), 3 * size_t(B->Width()));
  return c;
}

// The first row where A and B differ, -1 when every byte is equal.
int32_t FirstDifferentRow(TPXBitmap* A, TPXBitmap* B) {
  for (int32_t y = 0; y < A->Height(); ++y)
    if (std::memcmp(A->Scanline(y), B->Scanline(y), 3 * size_t(A->Width())) != 0) return y;
  return -1;
}

// The grips centred at Points drawn one by one by the canvas onto B.
void DrawGrips(TPXBitmap* B, uint8_t Shape, int32_t G, const std::vector<TPoint>& Points) {
  TPXCanvas c(B->GetCanvas(), true, true);
  SetGripStyle(c);
  for (const TPoint& p : Points) DrawGrip(c, Shape, G, p.X, p.Y);
}

}  // namespace

// Grips one pixel apart along a row and along a column (each over the ones before), stamped
// and drawn: the same bytes. The long row and column reach past a large window's size.
TEST(GripSpriteTest, StampsTheCanvasBytesAtEveryPlace) {
  struct Case {
    uint8_t Shape;
    int32_t G, Length;
  };
  const Case cases[] = {{1, 5, 2600}, {0, 5, 2600}, {1, 1, 200}, {1, 2, 200}, {1, 3, 200}, {0, 3, 200},
                        {1, 4, 200},  {1, 8, 200},  {0, 8, 200}, {1, 13, 200}, {0, 24, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE("shape " + std::to_string(c.Shape) + " size " + std::to_string(c.G));
    TPXGripSprite sprite;
    ASSERT_TRUE(sprite.Build(c.Shape, c.G, true));
    EXPECT_TRUE(sprite.Matches(c.Shape, c.G, true));
    EXPECT_FALSE(sprite.Matches(c.Shape, c.G + 1, true));
    const int32_t across = 2 * (c.G + 20);
    for (bool row : {true, false}) {
      SCOPED_TRACE(row ? "row" : "column");
      const int32_t w = row ? c.Length : across, h = row ? across : c.Length;
      auto drawn = Ground(w, h, 7 + c.G);
      auto stamped = Copy(drawn.get());
      std::vector<TPoint> points;
      for (int32_t i = 0; i < c.Length; ++i) {
        const TPoint p = row ? TPoint(i, across / 2) : TPoint(across / 2, i);
        if (sprite.Inside(w, h, p.X, p.Y)) points.push_back(p);
      }
      ASSERT_GT(points.size(), size_t(c.Length) / 2);
      DrawGrips(drawn.get(), c.Shape, c.G, points);
      std::vector<uint8_t*> rows;
      TPXGripSprite::TakeRows(stamped.get(), rows);
      for (const TPoint& p : points) sprite.Stamp(rows.data(), p.X, p.Y);
      EXPECT_EQ(FirstDifferentRow(drawn.get(), stamped.get()), -1);
    }
  }
}

TEST(GripSpriteTest, TakesOnlyPlainTwentyFourBitTargets) {
  TPXGripSprite sprite;
  EXPECT_FALSE(sprite.Build(1, 5, false)) << "the plain canvas draws its own way";
  EXPECT_TRUE(sprite.Matches(1, 5, false));
  EXPECT_FALSE(sprite.Built());
  EXPECT_FALSE(sprite.Build(1, 0, true));
  EXPECT_FALSE(sprite.Build(1, 200, true));

  auto plain = TPXBitmap::CreateAllocated(100, 100, px24RGB);
  EXPECT_TRUE(TPXGripSprite::Accepts(plain.get()));
  auto wide = TPXBitmap::CreateAllocated(100, 100, px32RGB);
  EXPECT_FALSE(TPXGripSprite::Accepts(wide.get()));
  HDC dc = plain->GetCanvas()->Handle();
  IntersectClipRect(dc, 10, 10, 90, 90);
  EXPECT_FALSE(TPXGripSprite::Accepts(plain.get()));
  SelectClipRgn(dc, nullptr);
  SetViewportOrgEx(dc, 3, 0, nullptr);
  EXPECT_FALSE(TPXGripSprite::Accepts(plain.get()));
  SetViewportOrgEx(dc, 0, 0, nullptr);
  EXPECT_TRUE(TPXGripSprite::Accepts(plain.get()));

  ASSERT_TRUE(sprite.Build(1, 5, true));
  EXPECT_TRUE(sprite.Inside(100, 100, 50, 50));
  EXPECT_FALSE(sprite.Inside(100, 100, 5, 50));
  EXPECT_FALSE(sprite.Inside(100, 100, 50, 95));
  EXPECT_FALSE(sprite.Inside(20, 20, 10, 10)) << "a tiny target takes no stamp";
}

class VectGripsTest : public VectTest {};

// The view's grips of 60 selected boxes, ellipses and lines (over 300 grips, so that the view
// stamps them) against the same grips drawn one by one, with objects cut by every edge.
TEST_F(VectGripsTest, ManySelectedObjectsShowTheDrawnGrips) {
  struct Case {
    double Zoom;
    uint8_t Shape;
    int32_t G;
  };
  const Case cases[] = {{100, 1, 5}, {100, 0, 5}, {37, 1, 5}, {250, 1, 3}, {100, 1, 8}, {100, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Zoom) + " shape " + std::to_string(c.Shape) + " size " + std::to_string(c.G));
    view_->RemoveAllObjects();
    view_->ObjectsOnLayers = 0;
    view_->GripShape = c.Shape;
    view_->GripSize = c.G;
    view_->SetZoom(c.Zoom);
    view_->SetViewXY(0, 0);
    const TPXVObjectKind kinds[] = {pxvkBox, pxvkEllipse, pxvkLine};
    for (int32_t i = 0; i < 60; ++i) {
      // Odd places from beyond the top left to beyond the bottom right of the client area.
      const int32_t x = -7 + (i % 10) * 23, y = -5 + (i / 10) * 29 + (i % 3);
      view_->AddSelObject(Add(kinds[i % 3], x, y, x + 13 + i % 4, y + 11 + i % 5));
    }
    auto ground = Ground(view_->ClientWidth(), view_->ClientHeight(), 3);
    auto drawn = Copy(ground.get());
    std::vector<TPoint> points;
    for (int32_t i = 0; i < view_->SelObjectsCount(); ++i) {
      const TPXVObject& o = *view_->GetObject(view_->GetSelObject(i));
      const int32_t x1 = view_->ObjBitmapToClientX(o.X1, 0), y1 = view_->ObjBitmapToClientY(o.Y1, 0);
      const int32_t x2 = view_->ObjBitmapToClientX(o.X2, 0), y2 = view_->ObjBitmapToClientY(o.Y2, 0);
      const int32_t mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
      points.insert(points.end(), {{x1, y1}, {x2, y2}});
      if (o.Kind != pxvkLine)
        points.insert(points.end(), {{x2, y1}, {x1, y2}, {x1, my}, {x2, my}, {mx, y1}, {mx, y2}});
    }
    ASSERT_GT(points.size(), 300u);
    DrawGrips(drawn.get(), c.Shape, c.G, points);
    // The first drawing renders the sprite on its way, the second stamps throughout.
    for (int32_t pass = 0; pass < 2; ++pass) {
      auto shown = Copy(ground.get());
      view_->DrawSelectionGrips(shown.get());
      ASSERT_NE(view_->GripSprite(), nullptr);
      EXPECT_TRUE(view_->GripSprite()->Built());
      EXPECT_EQ(FirstDifferentRow(drawn.get(), shown.get()), -1) << "pass " << pass;
    }
  }
}

// The grip at which the view first renders its sprite may lie by an edge of the target: it is
// drawn, not stamped beyond the edge into the neighbouring rows.
TEST_F(VectGripsTest, TheGripThatRendersTheSpriteByAnEdgeIsDrawn) {
  for (const bool right : {false, true}) {
    SCOPED_TRACE(right ? "right edge" : "left edge");
    auto* view = NewView<TPixoranVect>(320, 240);  // a sprite not yet rendered
    SetPicture(view, 200, 150);
    view->ObjectsOnLayers = 0;
    view->SetZoom(200);
    view->SetViewXY(0, 0);
    const int32_t x = right ? (view->ClientWidth() - 3) / 2 : 1;  // a few client pixels from the edge
    for (int32_t i = 0; i < 150; ++i) {
      TPXVObject* t = view->GetObject(PXV_TEMPLATE);
      t->Kind = pxvkLine;
      t->X1 = t->X2 = x, t->Y1 = 10 + i % 90, t->Y2 = t->Y1 + 2;
      view->AddSelObject(view->AddNewObject(true));
    }
    auto ground = Ground(view->ClientWidth(), view->ClientHeight(), 5);
    auto drawn = Copy(ground.get());
    std::vector<TPoint> points;
    for (int32_t i = 0; i < view->SelObjectsCount(); ++i) {
      const TPXVObject& o = *view->GetObject(view->GetSelObject(i));
      points.push_back(TPoint(view->ObjBitmapToClientX(o.X1, 0), view->ObjBitmapToClientY(o.Y1, 0)));
      points.push_back(TPoint(view->ObjBitmapToClientX(o.X2, 0), view->ObjBitmapToClientY(o.Y2, 0)));
    }
    DrawGrips(drawn.get(), view->GripShape, view->GripSize, points);
    auto shown = Copy(ground.get());
    view->DrawSelectionGrips(shown.get());
    ASSERT_NE(view->GripSprite(), nullptr);
    EXPECT_TRUE(view->GripSprite()->Built());
    EXPECT_EQ(FirstDifferentRow(drawn.get(), shown.get()), -1);
  }
}
