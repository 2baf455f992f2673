// Objects becoming layers of a view and layers becoming objects, both ways by table; copying
// objects between vector views; the view's AssignFrom and LayersRemove.

#include <cmath>
#include <functional>

#include "layers/pxxLayers.h"
#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_polyline.h"
#include "layers/pxxLayers_shape.h"
#include "layers/pxxLayers_text.h"
#include "tests/vector/VectTestSupport.h"
#include "vector/pxvect_layers.h"

namespace {

// These tests convert between a vector view's objects and a plain view's layers and check the
// values that change on the way. The fixture keeps view_ for objects and plain_ for layers, and
// layer 0 of plain_ is its picture, so converted layers start at index 1. The two large tests run
// tables: each row prepares one object or layer, converts it and checks the single result. The
// others cover round trips, copying objects with their bitmaps between vector views, AssignFrom,
// and removing a layer together with its objects.
class VectLayersTest : public VectTest {
 public:
  // The base set-up runs first, because NewView and SetPicture build on what it prepares.
  void SetUp() override {
    VectTest::SetUp();
    plain_ = NewView<TPixoranView>(320, 240);
    SetPicture(plain_, 200, 150);
  }
  // The layers the objects of view_ become (layer 0 is the picture).
  TPXLayer* Converted(int32_t Index = 1) {
    // Converts all objects of view_ and appends their layers. Null means that no layer was made at
    // the index, so callers must check before using the result.
    CopyVectObjectsToView(view_, plain_);
    return Index < plain_->GetLayersCount() ? plain_->GetLayers(Index) : nullptr;
  }
  // Appends a layer of the given kind and returns it as class L, or null if the two do not match.
  // Tests that rely on the default place expect the box at (20, 30) with size 40 x 25.
  template <class L>
  L* Append(TPXLayerKind Kind, int32_t X = 20, int32_t Y = 30, int32_t W = 40, int32_t H = 25) {
    const int32_t i = plain_->LayersAppend(Kind, X, Y, W, H, nullptr, false, false, true, false);
    return dynamic_cast<L*>(plain_->GetLayers(i));
  }
  TPixoranView* plain_ = nullptr;
};

// Brings an angle into the range from 0 up to but not including 360. The inner fmod keeps the
// sign, so -90 stays -90, becomes 270 by adding 360, and the outer fmod leaves it. An angle of 725
// gives 5, then 365, then 5 again.
double Turn(double Degrees) { return std::fmod(std::fmod(Degrees, 360) + 360, 360); }

}  // namespace

TEST_F(VectLayersTest, ObjectsBecomeLayersByTheTable) {
  // Set adjusts the object after Add has given it defaults, and Check looks at the one layer it
  // became.
  struct Case {
    const char* Name;
    std::function<void(TPXVObject&)> Set;
    TPXVObjectKind Kind;
    std::function<void(TPXLayer*)> Check;
  };
  const Case cases[] = {
      {"box with a clear pen", [](TPXVObject& o) { o.PenStyle = 5, o.BrushStyle = 0, o.BrushColor = 0x102030; }, pxvkBox,
       [](TPXLayer* L) {
         auto* s = dynamic_cast<TPXShapeLayer*>(L);
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->Shape(), pxshRectangle);
         // Pen style 5 draws no outline, which a layer expresses as a border colour of clNone.
         EXPECT_EQ(L->BorderColor(), clNone);
         EXPECT_EQ(L->FillColor(), TColor(0x102030));
         EXPECT_FALSE(L->Locked());
       }},
      {"ellipse, only movable", [](TPXVObject& o) { o.Style = {pxvsVisible, pxvsMovable}, o.PenColor = 0x0000FF; },
       pxvkEllipse,
       [](TPXLayer* L) {
         auto* s = dynamic_cast<TPXShapeLayer*>(L);
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(s->Shape(), pxshEllipse);
         // The style holds pxvsMovable but not pxvsSizeable, and that is enough to lock the layer.
         // It also lacks pxvsSelectable, hence the next check.
         EXPECT_TRUE(L->Locked());
         EXPECT_FALSE(L->Selectable());
         EXPECT_EQ(L->BorderColor(), TColor(0x0000FF));
         // The row sets no brush, so the object's default brush must come out as no fill.
         EXPECT_EQ(L->FillColor(), clNone);
       }},
      {"line with an arrow at the start", [](TPXVObject& o) { o.BeginShape = 1, o.ShapeHeight = 12; }, pxvkLine,
       [](TPXLayer* L) {
         auto* l = dynamic_cast<TPXLineLayer*>(L);
         ASSERT_NE(l, nullptr);
         EXPECT_EQ(l->LineStartShape(), 1);
         EXPECT_EQ(l->LineEndShape(), 0);
         EXPECT_EQ(l->LineShapeSize(), 12);
         EXPECT_EQ(l->LabelPosition(), 0);
         EXPECT_FALSE(l->IsRuler());
         EXPECT_TRUE(l->AutoSize());
       }},
      {"ruler", [](TPXVObject&) {}, pxvkRuler,
       [](TPXLayer* L) {
         auto* l = dynamic_cast<TPXLineLayer*>(L);
         ASSERT_NE(l, nullptr);
         EXPECT_TRUE(l->IsRuler());
         // A ruler gets end shape 6 at both ends without the row asking for it; the kind alone
         // decides this.
         EXPECT_EQ(l->LineStartShape(), 6);
         EXPECT_EQ(l->LineEndShape(), 6);
         EXPECT_EQ(l->LabelPosition(), 4);
       }},
      {"line label, Greek text", [](TPXVObject& o) { o.Text = u"αβγ", o.LabelPosition = 1, o.LabelBorder = 3; },
       pxvkLineLabel,
       [](TPXLayer* L) {
         auto* l = dynamic_cast<TPXLineLayer*>(L);
         ASSERT_NE(l, nullptr);
         EXPECT_EQ(l->LabelText(), "αβγ");
         // Label positions are numbered differently on the two sides: 1 on the object is 2 on the
         // layer. The test for the other direction checks 2 back to 1.
         EXPECT_EQ(l->LabelPosition(), 2);
         EXPECT_EQ(l->BorderShape(), pxshEllipse);
       }},
      {"memo keeps its plain text", [](TPXVObject& o) { o.Text = u"Мир 世界", o.BorderStyle = 5; }, pxvkMemo,
       [](TPXLayer* L) {
         auto* t = dynamic_cast<TPXTextLayer*>(L);
         ASSERT_NE(t, nullptr);
         // The object holds UTF-16 text and the layer UTF-8, so Cyrillic and Chinese characters
         // check the conversion as well.
         EXPECT_EQ(t->Text(), "Мир 世界");
         EXPECT_EQ(L->BorderColor(), clNone);
       }},
      {"arc", [](TPXVObject& o) { o.ArcStartAngle = 0, o.ArcEndAngle = std::numbers::pi / 2; }, pxvkArc,
       [](TPXLayer* L) {
         auto* p = dynamic_cast<TPXPolylineLayer*>(L);
         ASSERT_NE(p, nullptr);
         // With two points or fewer there would be no curve to sample, so the test stops here
         // before reading points.
         ASSERT_GT(p->GetPointCount(), 2);
         // From 0 to 90 degrees: start -0 and a sweep of 270, from the right end over the top to the bottom.
         const TPoint first = p->GetPointIn(0, pxpbLayer), last = p->GetPointIn(p->GetPointCount() - 1, pxpbLayer);
         // The layer keeps its points a little inside the box.
         EXPECT_NEAR(first.X, 1000, 20);
         EXPECT_NEAR(first.Y, 500, 20);
         EXPECT_NEAR(last.X, 500, 20);
         EXPECT_NEAR(last.Y, 1000, 20);
         // A third of the 270 degree sweep is 90 degrees from the right end, which is the top of
         // the box where y is near 0. An arc going the short way to the bottom would have a large
         // y here.
         EXPECT_LT(p->GetPointIn(p->GetPointCount() / 3, pxpbLayer).Y, 100) << "counter-clockwise over the top";
       }},
      {"bitmap with a border", [](TPXVObject& o) { o.BitmapBorder = 1, o.PenWidth = 0; }, pxvkBitmap,
       [](TPXLayer* L) {
         auto* i = dynamic_cast<TPXImageLayer*>(L);
         ASSERT_NE(i, nullptr);
         EXPECT_EQ(i->Bitmap()->Width(), 64);
         // The pen width is 0, yet the bitmap's border must not vanish, so the layer gets a width
         // of 1.
         EXPECT_EQ(L->BorderWidth(), 1);
       }},
      {"angle", [](TPXVObject& o) { o.AnglePoints[0] = {100, 20}, o.AnglePoints[1] = {60, 20}, o.AnglePoints[2] = {60, 60}; },
       pxvkAngle,
       [](TPXLayer* L) {
         auto* a = dynamic_cast<TPXAngleLayer*>(L);
         ASSERT_NE(a, nullptr);
         std::array<TPoint, 3> p;
         a->GetPoints(p, pxpbBitmap);
         EXPECT_EQ(p[1], TPoint(60, 20));
         // From the corner (60, 20) one arm runs right to (100, 20) and the other down to (60,
         // 60), which makes 90 degrees. The half degree allows for whole-pixel points.
         EXPECT_NEAR(a->GetAngle(), 90, 0.5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    view_->RemoveAllObjects();
    // Clears the converted layers but leaves the picture, so one object must bring the count to
    // exactly 2.
    plain_->LayersClear(true);
    const int32_t h = Add(c.Kind, 10, 10, 50, 40);
    c.Set(*view_->GetObject(h));
    TPXLayer* L = Converted();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(plain_->GetLayersCount(), 2);
    c.Check(L);
  }
}

TEST_F(VectLayersTest, RulerTurnsHalfAroundAgainstALine) {
  Add(pxvkLine, 10, 10, 60, 40);
  Add(pxvkRuler, 10, 10, 60, 40);
  CopyVectObjectsToView(view_, plain_);
  ASSERT_EQ(plain_->GetLayersCount(), 3);
  // Both objects have the same end points, so the half turn comes from the ruler's conversion
  // alone. Turn makes a difference of -180 count as 180.
  EXPECT_NEAR(Turn(plain_->GetLayers(2)->Rotate() - plain_->GetLayers(1)->Rotate()), 180, 1e-6);
}

TEST_F(VectLayersTest, FlatPolylineAndSkippedKindsStillConvert) {
  const int32_t p = Add(pxvkPolyline);
  // The point list and its count are separate fields, so both are reset before the three points
  // are added.
  view_->GetObject(p)->PolyPoints.clear();
  view_->GetObject(p)->PolyPointCount = 0;
  // All three points share y = 20, so their box has no height. Converting points to layer units
  // must cope with that, as there is no height to divide by.
  for (TPoint q : {TPoint(10, 20), TPoint(30, 20), TPoint(50, 20)}) view_->AddPolylinePoint(p, q.X, q.Y);
  Add(pxvkExtended);
  Add(pxvkBox);
  CopyVectObjectsToView(view_, plain_);
  ASSERT_EQ(plain_->GetLayersCount(), 3) << "the extended object has no layer";
  auto* poly = dynamic_cast<TPXPolylineLayer*>(plain_->GetLayers(1));
  ASSERT_NE(poly, nullptr);
  ASSERT_EQ(poly->GetPointCount(), 3);
  // Only the order and the common height are compared, since the exact layer units depend on how
  // the flat box is widened.
  const TPoint a = poly->GetPointIn(0, pxpbLayer), b = poly->GetPointIn(1, pxpbLayer), c = poly->GetPointIn(2, pxpbLayer);
  EXPECT_TRUE(a.Y == b.Y && b.Y == c.Y) << "one horizontal line";
  EXPECT_LT(a.X, b.X);
  EXPECT_LT(b.X, c.X);
  // The box follows the polyline directly at index 2, so the skipped extended object leaves no
  // gap.
  EXPECT_EQ(plain_->GetLayers(2)->Kind(), pxlkShape);
}

TEST_F(VectLayersTest, LayersBecomeObjectsByTheTable) {
  // Make receives the fixture because the lambdas capture nothing. A row with pxvkNone has no
  // Check, so the loop must leave it before calling one.
  struct Case {
    const char* Name;
    std::function<void(VectLayersTest&)> Make;
    TPXVObjectKind Kind;  // pxvkNone: no object
    std::function<void(TPixoranVect*, const TPXVObject&)> Check;
  };
  const Case cases[] = {
      {"rectangle without border",
       [](VectLayersTest& t) {
         auto* s = t.Append<TPXShapeLayer>(pxlkShape);
         s->SetShape(pxshRectangle);
         s->SetBorderColor(clNone);
         s->SetFillColor(0x00FF00);
       },
       pxvkBox,
       [](TPixoranVect*, const TPXVObject& o) {
         EXPECT_EQ(o.PenStyle, 5);
         EXPECT_EQ(o.BrushStyle, 0);
         EXPECT_EQ(o.BrushColor, TColor(0x00FF00));
         // Object corners include the last pixel: 40 wide from 20 ends at 20 + 40 - 1 = 59, and 25
         // high from 30 ends at 54.
         EXPECT_EQ(TRect(o.X1, o.Y1, o.X2, o.Y2), TRect(20, 30, 59, 54));
         EXPECT_TRUE(o.Style.Contains(pxvsMovable) && o.Style.Contains(pxvsSizeable));
       }},
      {"locked round rectangle",
       [](VectLayersTest& t) {
         auto* s = t.Append<TPXShapeLayer>(pxlkShape);
         s->SetShape(pxshRoundRectangle);
         s->SetLocked(true);
       },
       pxvkBox,
       [](TPixoranVect*, const TPXVObject& o) {
         // A locked layer loses both the movable and the sizeable bit.
         EXPECT_FALSE(o.Style.Contains(pxvsMovable));
         EXPECT_FALSE(o.Style.Contains(pxvsSizeable));
       }},
      {"ellipse", [](VectLayersTest& t) { t.Append<TPXShapeLayer>(pxlkShape)->SetShape(pxshEllipse); }, pxvkEllipse,
       [](TPixoranVect*, const TPXVObject&) {}},
      {"corner shape gives nothing", [](VectLayersTest& t) { t.Append<TPXShapeLayer>(pxlkShape)->SetShape(pxshCorner); },
       pxvkNone, nullptr},
      {"line with an arrow at the start",
       [](VectLayersTest& t) {
         auto* l = t.Append<TPXLineLayer>(pxlkLine);
         l->SetLineStartShape(1);
         // Label position 0 means no label. It makes the layer a plain line object, where position
         // 2 in the next row makes a labelled one.
         l->SetLabelPosition(0);
       },
       pxvkLine, [](TPixoranVect*, const TPXVObject& o) {
         // Start shape 1 becomes BeginShape 2, while BeginShape 1 becomes start shape 1 in the
         // other direction. The two tables are not mirror images, so a change to one must not be
         // copied blindly to the other.
         EXPECT_EQ(o.BeginShape, 2);
         EXPECT_EQ(o.EndShape, 0);
       }},
      {"labelled line",
       [](VectLayersTest& t) {
         auto* l = t.Append<TPXLineLayer>(pxlkLine);
         l->SetLabelText("こんにちは");
         l->SetLabelPosition(2);
       },
       pxvkLineLabel, [](TPixoranVect*, const TPXVObject& o) {
         EXPECT_EQ(o.Text, std::u16string(u"こんにちは"));
         EXPECT_EQ(o.LabelPosition, 1);
       }},
      {"ruler",
       [](VectLayersTest& t) {
         auto* l = t.Append<TPXLineLayer>(pxlkLine);
         l->SetIsRuler(true);
         l->SetLabelPosition(4);
       },
       pxvkRuler, [](TPixoranVect*, const TPXVObject& o) { EXPECT_EQ(o.RulerType, 2); }},
      {"text",
       [](VectLayersTest& t) {
         auto* l = t.Append<TPXTextLayer>(pxlkText);
         l->SetText("Ελλάδα");
         l->Font()->SetColor(0x0000AA);
         l->SetReadOnly(true);
       },
       pxvkText, [](TPixoranVect*, const TPXVObject& o) {
         EXPECT_EQ(o.Text, std::u16string(u"Ελλάδα"));
         // A text object has no font colour of its own in this check: the layer's font colour
         // arrives as the pen colour.
         EXPECT_EQ(o.PenColor, TColor(0x0000AA));
         EXPECT_EQ(o.TextEditable, 0);
       }},
      {"polyline",
       [](VectLayersTest& t) {
         // The odd size 201 x 101 forces a rounding. The second point is half across, 500 * 201 /
         // 1000 = 100.5, which becomes 100 and gives x = 200, where rounding up would give 201.
         // Its y is 50 + 101 = 151.
         auto* p = t.Append<TPXPolylineLayer>(pxlkPolyline, 100, 50, 201, 101);
         p->ClearPoints();
         for (TPoint q : {TPoint(0, 0), TPoint(500, 1000), TPoint(1000, 0)}) p->AddPoint(q.X, q.Y, pxpbLayer, false);
         p->SetPolylineClosed(true);
       },
       pxvkPolyline, [](TPixoranVect*, const TPXVObject& o) {
         ASSERT_EQ(o.PolyPointCount, 3);
         EXPECT_EQ(o.PolyPoints[1], TPoint(200, 151)) << "100.5 rounds to even";
         EXPECT_EQ(o.PolylineClosed, 1);
       }},
      {"angle",
       [](VectLayersTest& t) {
         auto* a = t.Append<TPXAngleLayer>(pxlkAngle);
         const TPoint p[3] = {{100, 20}, {60, 20}, {60, 60}};
         a->SetPoints(p, 3, pxpbBitmap);
       },
       pxvkAngle, [](TPixoranVect*, const TPXVObject& o) { EXPECT_EQ(o.AnglePoints[1], TPoint(60, 20)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    view_->RemoveAllObjects();
    plain_->LayersClear(true);
    c.Make(*this);
    // The two false arguments leave out layer 0 and image layers, so only the layer made by the
    // row can become an object.
    ObjectsFromLayers(view_, plain_, false, false);
    if (c.Kind == pxvkNone) {
      EXPECT_EQ(view_->ObjectsCount(), 0);
      continue;
    }
    ASSERT_EQ(view_->ObjectsCount(), 1);
    const TPXVObject& o = *view_->GetObject(view_->GetListObject(0));
    EXPECT_EQ(o.Kind, c.Kind);
    c.Check(view_, o);
  }
}

TEST_F(VectLayersTest, LayerZeroAndImageLayersOnlyWhenAsked) {
  auto picture = Gradient(30, 20);
  plain_->LayersAppend(pxlkImage, 5, 5, 30, 20, picture.get(), true, false, true, false);
  // Layer 0 is itself an image layer, so asking for it without images still gives nothing. Both
  // flags are needed to get both pictures.
  struct Case {
    bool Layer0, Images;
    int32_t Objects;
  } cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 0}, {true, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Layer0 << c.Images);
    view_->RemoveAllObjects();
    ObjectsFromLayers(view_, plain_, c.Layer0, c.Images);
    EXPECT_EQ(view_->ObjectsCount(), c.Objects);
  }
  // This reads what the last case left behind, so the case giving two objects must stay last.
  // Index 1 is the appended picture, after layer 0.
  const TPXVObject& o = *view_->GetObject(view_->GetListObject(1));
  EXPECT_EQ(o.Kind, pxvkBitmap);
  ASSERT_NE(view_->GetPoolBitmap(o.BitmapIndex), nullptr);
  EXPECT_EQ(view_->GetPoolBitmap(o.BitmapIndex)->GetPixelRGB(7, 3).r, picture->GetPixelRGB(7, 3).r);
}

TEST_F(VectLayersTest, RoundTripKeepsClearPenAndLock) {
  const int32_t h = Add(pxvkBox, 10, 12, 70, 52);
  view_->GetObject(h)->PenStyle = 5;
  // The style is sizeable but not movable. A layer has just one lock for both, so the way back
  // cannot restore the sizeable bit.
  view_->GetObject(h)->Style = {pxvsVisible, pxvsSelectable, pxvsSizeable};
  view_->GetObject(h)->Name = "Kästchen";
  CopyVectObjectsToView(view_, plain_);
  // The original must go first, or the count and the first list entry below would still show it.
  view_->RemoveAllObjects();
  ObjectsFromLayers(view_, plain_, false, false);
  ASSERT_EQ(view_->ObjectsCount(), 1);
  const TPXVObject& o = *view_->GetObject(view_->GetListObject(0));
  EXPECT_EQ(o.Kind, pxvkBox);
  EXPECT_EQ(o.PenStyle, 5);
  EXPECT_FALSE(o.Style.Contains(pxvsSizeable)) << "one of the two bits gives a locked layer";
  EXPECT_TRUE(o.Style.Contains(pxvsSelectable));
  EXPECT_EQ(o.Name, "Kästchen");
}

TEST_F(VectLayersTest, CopiedObjectsOwnTheirBitmaps) {
  auto* other = NewView<TPixoranVect>(320, 240);
  const int32_t a = Add(pxvkBitmap), b = Add(pxvkBitmap);
  ASSERT_EQ(view_->GetObject(a)->BitmapIndex, view_->GetObject(b)->BitmapIndex) << "shared in the source";
  for (bool share : {true, false}) {
    SCOPED_TRACE(share);
    other->RemoveAllObjects();
    // Removing the objects drops their references, and packing then clears the pool, so that the
    // second round does not start with entries from the first.
    other->PackBitmaps();
    other->SetShareBitmaps(share);
    const int32_t c1 = CopyObjectToVect(view_, a, other), c2 = CopyObjectToVect(view_, b, other);
    const int32_t i1 = other->GetObject(c1)->BitmapIndex, i2 = other->GetObject(c2)->BitmapIndex;
    // Even with sharing on, the two copies get separate pool entries with one reference each,
    // although the source objects share one.
    EXPECT_NE(i1, i2);
    EXPECT_EQ(other->GetPoolRefCount(i1), 1);
    EXPECT_EQ(other->GetPoolRefCount(i2), 1);
    // The copy must hold a bitmap of its own, so that the views do not depend on each other's
    // pool.
    EXPECT_NE(other->GetPoolBitmap(i1), view_->GetPoolBitmap(view_->GetObject(a)->BitmapIndex));
    EXPECT_EQ(view_->GetObject(a)->BitmapIndex, view_->GetObject(b)->BitmapIndex) << "the source is restored";
    other->RemoveObject(c1);
    EXPECT_EQ(other->GetPoolBitmap(i1), nullptr) << "its only reference went";
  }
}

TEST_F(VectLayersTest, AssignFromCopiesObjectsAndScale) {
  auto* other = NewView<TPixoranVect>(320, 240);
  Add(pxvkBox);
  Add(pxvkText);
  view_->SetScale(2.5);
  other->AssignFrom(view_);
  EXPECT_EQ(other->ObjectsCount(), 2);
  // 2.5 has an exact binary form, so comparing the doubles for equality is sound here.
  EXPECT_EQ(other->Scale(), 2.5);
  other->AssignFrom(plain_);
  EXPECT_EQ(other->ObjectsCount(), 2) << "a plain view leaves the objects";
  other->AssignFrom(nullptr);
  EXPECT_EQ(other->ObjectsCount(), 0);
}

TEST_F(VectLayersTest, LayersRemoveTakesThatLayersObjects) {
  // Together with the picture at index 0 this gives layers 0, 1 and 2, one for each object below.
  for (int i = 0; i < 2; ++i) view_->LayersAppend(pxlkShape, 0, 0, 20, 20, nullptr, false, false, true, false);
  const int32_t on1 = Add(pxvkBox), on2 = Add(pxvkLine), on0 = Add(pxvkEllipse);
  view_->GetObject(on1)->LayerIndex = 1;
  view_->GetObject(on2)->LayerIndex = 2;
  view_->GetObject(on0)->LayerIndex = 0;
  view_->LayersRemove(-2, false);
  EXPECT_EQ(view_->ObjectsCount(), 3) << "special indexes match no object";
  view_->LayersRemove(1, false);
  EXPECT_EQ(view_->GetLayersCount(), 2);
  ASSERT_EQ(view_->ObjectsCount(), 2);
  // The list keeps its order when an object goes, so the line, added second, moves to the front.
  EXPECT_EQ(view_->GetListObject(0), on2);
  EXPECT_EQ(view_->GetObject(on2)->LayerIndex, 2) << "higher layers' objects keep their index";
}

TEST_F(VectLayersTest, LinesKeepTheirEndPointsBothWays) {
  // The lines run down to the right, up to the left, straight up and straight across. A layer
  // stores a box and a rotation, so the backward lines show whether start and end stay apart, and
  // the last two have no width or no height.
  const TRect lines[] = {{10, 10, 60, 40}, {80, 90, 20, 30}, {30, 100, 30, 20}, {5, 50, 150, 50}};
  for (const TRect& l : lines) {
    SCOPED_TRACE(testing::Message() << l.Left << "," << l.Top << " " << l.Right << "," << l.Bottom);
    view_->RemoveAllObjects();
    plain_->LayersClear(true);
    Add(pxvkLine, l.Left, l.Top, l.Right, l.Bottom);
    CopyVectObjectsToView(view_, plain_);
    view_->RemoveAllObjects();
    ObjectsFromLayers(view_, plain_, false, false);
    ASSERT_EQ(view_->ObjectsCount(), 1);
    const TPXVObject& o = *view_->GetObject(view_->GetListObject(0));
    // One pixel of tolerance allows for rounding when the end points go through the rotated box
    // and back.
    EXPECT_NEAR(o.X1, l.Left, 1);
    EXPECT_NEAR(o.Y1, l.Top, 1);
    EXPECT_NEAR(o.X2, l.Right, 1);
    EXPECT_NEAR(o.Y2, l.Bottom, 1);
  }
}
