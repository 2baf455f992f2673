// The vector view's mouse, driven through the forms test host: placing objects, rubber bands,
// the object search, grips and their cursors, selection, polylines, angles, point editing and
// length measuring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "proc/pixoranproc.h"
#include "tests/vector/VectTestSupport.h"

namespace {

// Fixture for the tests below, which name places in picture pixels and let CX and CY turn them
// into the client pixels the mouse events take. ClickPic and DragPic send the events; Newest, Box
// and Selection read back what they did to the objects, and Pixels reads what is on the window.
// The view itself comes from VectTest, and SetUp puts each test on a painted view with
// ObjectsOnLayers off, so object coordinates are picture coordinates unless a test turns it on.
class VectMouseTest : public VectTest {
 public:
  void SetUp() override {
    VectTest::SetUp();
    view_->ObjectsOnLayers = 0;
    PaintNow(view_);
  }
  // The zoom with the picture's top-left corner at the view's.
  void Zoom(double Value) {
    // The zoom goes first and the scroll second, so whatever scroll position the zoom change
    // leaves is overwritten. The paint brings the window up to date before a test reads pixels or
    // sends the mouse.
    view_->SetZoom(Value);
    view_->SetViewXY(0, 0);
    PaintNow(view_);
  }
  // Client coordinates of a picture point.
  int32_t CX(int32_t X) { return view_->BitmapToClientX(X, false); }
  // Both conversions read the zoom and scroll of the moment, so a client coordinate kept across a
  // call of Zoom no longer names the same picture point.
  int32_t CY(int32_t Y) { return view_->BitmapToClientY(Y, false); }
  // Press and release fall on one point with no move between them, which is how the tests tell a
  // click from a drag. The shift state goes with both events, since some actions are decided only
  // at the release.
  void ClickPic(int32_t X, int32_t Y, TShiftState S = {}) {
    MouseDown(view_, CX(X), CY(Y), mbLeft, S);
    MouseUp(view_, CX(X), CY(Y), mbLeft, S);
  }
  // A press at picture (X1, Y1), moves through Via (picture points) and a release at the last.
  void DragPic(int32_t X1, int32_t Y1, std::vector<TPoint> Via, TShiftState S = {}) {
    // Via must hold at least one point, because the release is sent at Via.back(). The moves carry
    // ssLeft on top of S, as a held button reports it, while press and release name the button in
    // their own argument.
    MouseDown(view_, CX(X1), CY(Y1), mbLeft, S);
    for (const TPoint& p : Via) MouseMove(view_, CX(p.X), CY(p.Y), S + TShiftState{ssLeft});
    MouseUp(view_, CX(Via.back().X), CY(Via.back().Y), mbLeft, S);
  }
  // The last entry of the object list is the object placed last. The list must not be empty, or
  // the index asked for would be -1.
  TPXVObject& Newest() { return *view_->GetObject(view_->GetListObject(view_->ObjectsCount() - 1)); }
  // The corners come back as stored, not put in order: a line dragged past its own end reads (80,
  // 90, 60, 60).
  TRect Box(int32_t h) {
    const TPXVObject& r = *view_->GetObject(h);
    return TRect(r.X1, r.Y1, r.X2, r.Y2);
  }
  // Sorted by handle, so a comparison does not depend on the order in which objects joined the
  // selection. Expected lists must therefore be in ascending order too.
  std::vector<int32_t> Selection() {
    std::vector<int32_t> s;
    for (int32_t i = 0; i < view_->SelObjectsCount(); ++i) s.push_back(view_->GetSelObject(i));
    std::sort(s.begin(), s.end());
    return s;
  }
  // Brush style 0 fills the object, so its whole inside counts as hit at distance 0. Tests that
  // press in the middle of a box need this: a clear box is held only near its outline.
  int32_t Filled(TPXVObjectKind Kind, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    const int32_t h = Add(Kind, X1, Y1, X2, Y2);
    view_->GetObject(h)->BrushStyle = 0;
    return h;
  }
  // The window's pixels in the picture's top-left 160 x 120 client pixels.
  std::vector<TColorRef> Pixels() {
    std::vector<TColorRef> p;
    // The area is measured in client pixels, so at 200 % it covers only 80 x 60 picture pixels;
    // anything a test wants compared has to lie within that. Entry 0 is the picture's top-left
    // corner.
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 160; ++x) p.push_back(Pixel(view_, CX(0) + x, CY(0) + y));
    return p;
  }
};

}  // namespace

TEST_F(VectMouseTest, PlacingObjectsByClickAndDrag) {
  std::vector<std::string> log;
  // The expected boxes are the same at both zooms because objects are stored in picture pixels;
  // only the client coordinates of the events double.
  for (double zoom : {100.0, 200.0}) {
    SCOPED_TRACE(zoom);
    Zoom(zoom);
    view_->RemoveAllObjects();
    view_->SetModified(false);
    log.clear();
    TPXVObject& t = *view_->GetObject(PXV_TEMPLATE);
    // The end of each round gives the template a size of 25 x 15. Without this reset the first
    // click at 200 % would place a box of that size instead of 63 x 63.
    TPixoranVect::SetObjectDefaults(t);
    view_->SetOnBeforeVectorialChanged(TNotifyEvent([&](TObject*) { log.push_back("before"); }));
    view_->SetOnVectorialChanged(TNotifyEvent([&](TObject*) { log.push_back("changed"); }));
    view_->SetOnNewObject(TPXVNewObject([&](TObject*, int32_t h) { log.push_back("new " + std::to_string(h)); }));

    view_->SetMouseInteractVt({miPutBox});
    ClickPic(20, 30);
    ASSERT_EQ(view_->ObjectsCount(), 1);
    const int32_t h = view_->GetListObject(0);
    EXPECT_EQ(Newest().Kind, pxvkBox);
    EXPECT_EQ(Box(h), TRect(20, 30, 83, 93)) << "the template's 63 x 63 with its corner at the click";
    // The order matters as well as the set: the notice before the change comes while the old state
    // still stands, and the new object is announced before the change is.
    EXPECT_EQ(log, (std::vector<std::string>{"before", "new " + std::to_string(h), "changed"}));
    EXPECT_EQ(Selection(), std::vector<int32_t>{h});
    EXPECT_TRUE(view_->Modified());

    view_->CenterNewObjects = 1;
    ClickPic(100, 100);
    // Centring takes half of 63 in whole pixels, 31, off the click: 100 - 31 = 69, and 69 + 63 =
    // 132.
    EXPECT_EQ(TRect(Newest().X1, Newest().Y1, Newest().X2, Newest().Y2), TRect(69, 69, 132, 132));
    view_->CenterNewObjects = 0;

    DragPic(10, 10, {{25, 15}, {40, 20}}, {ssCtrl});
    // The drag spans 30 x 10. Ctrl lets the longer side decide, so the height grows to 30 and the
    // bottom ends at 40 although the mouse stopped at 20.
    EXPECT_EQ(TRect(Newest().X1, Newest().Y1, Newest().X2, Newest().Y2), TRect(10, 10, 40, 40)) << "a square";

    view_->SetMouseInteractVt({miPutLine});
    DragPic(10, 10, {{40, 37}}, {ssCtrl});
    EXPECT_EQ(Newest().Kind, pxvkLine);
    // The mouse went 30 across and 27 down, so equal extents can only come from the snapping. The
    // check on X2 that follows rules out a line that collapsed to nothing, which would have equal
    // extents too.
    EXPECT_EQ(Newest().X2 - Newest().X1, Newest().Y2 - Newest().Y1) << "snapped to 45 degrees";
    EXPECT_GT(Newest().X2, 30);

    // A template that cannot be sized keeps its size where the mouse ends.
    view_->SetMouseInteractVt({miPutEllipse});
    // With pxvsSizeable taken away the drag only chooses the place: the corner goes to the release
    // point (60, 70), and 25 x 15 added to it gives (85, 85). The move through (50, 40) leaves no
    // trace.
    t.X1 = 0, t.Y1 = 0, t.X2 = 25, t.Y2 = 15;
    t.Style -= pxvsSizeable;
    DragPic(10, 10, {{50, 40}, {60, 70}});
    EXPECT_EQ(TRect(Newest().X1, Newest().Y1, Newest().X2, Newest().Y2), TRect(60, 70, 85, 85));
    t.Style += pxvsSizeable;
  }
}

TEST_F(VectMouseTest, NewTextOpensItsEditorWhenAsked) {
  struct Case {
    TPXMouseInteractVtItems Tool;
    uint8_t EditNewText;
    bool Opens;
  };
  int32_t changes = 0;
  for (const Case& c : {Case{miPutText, 1, true}, Case{miPutMemo, 1, true}, Case{miPutText, 0, false},
                        Case{miPutBox, 1, false}}) {
    // Joins tool and flag into one number, so a failure tells the two miPutText cases apart.
    SCOPED_TRACE(static_cast<int>(c.Tool) * 10 + c.EditNewText);
    // Ends the editor the case before may have left open. It has to come before the counter is
    // cleared, because closing an editor can report a change and the earlier handler counts into
    // the same variable.
    view_->ResetMouseAction();
    view_->EditNewText = c.EditNewText;
    changes = 0;
    view_->SetOnVectorialChanged(TNotifyEvent([&](TObject*) { ++changes; }));
    view_->SetMouseInteractVt({c.Tool});
    DragPic(20, 20, {{60, 40}, {80, 50}});
    // The editor opens only when EditNewText is set and the new object holds text. The last case
    // sets the flag for a box and expects no editor.
    EXPECT_EQ(view_->IsTextEditing(), c.Opens);
    if (c.Opens) {
      EXPECT_EQ(view_->EditingObject(), view_->GetListObject(view_->ObjectsCount() - 1));
    }
    EXPECT_EQ(changes, c.Opens ? 0 : 1) << "the editor reports the change when it closes";
  }
}

TEST_F(VectMouseTest, RubberBandsLeaveThePixelsAsTheyWere) {
  struct Case {
    TPXMouseInteractVtItems Tool;
    // The drawing method that, called with true, takes the tool's band off the window again. The
    // selection tool shares the box's method, since its band is a rectangle too.
    void (TPixoranVect::*Erase)(bool);
  };
  const Case cases[] = {{miPutLine, &TPixoranVect::DrawNewLine},
                        {miPutBox, &TPixoranVect::DrawNewBox},
                        {miPutEllipse, &TPixoranVect::DrawNewEllipse},
                        {miObjectSelect, &TPixoranVect::DrawNewBox}};
  for (double zoom : {100.0, 200.0}) {
    Zoom(zoom);
    for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.Tool) + 100 * static_cast<int>(zoom));
      view_->SetMouseInteractVt({c.Tool});
      PaintNow(view_);
      // Taken after the tool change and a paint, so the only difference to later pictures is the
      // band itself.
      const std::vector<TColorRef> before = Pixels();
      MouseDown(view_, CX(10), CY(10));
      // Two moves are needed: the second must take away the band of the first before drawing its
      // own. A band left at (50, 40) would survive the single erase below and fail the comparison
      // with the first picture.
      MouseMove(view_, CX(50), CY(40), {ssLeft});
      MouseMove(view_, CX(60), CY(45), {ssLeft});
      const std::vector<TColorRef> banded = Pixels();
      EXPECT_NE(banded, before) << "the band is on the window";
      // This point lies just outside the band's moving corner and is compared with the picture's
      // corner pixel, which works because the picture is plain here.
      EXPECT_EQ(Pixel(view_, view_->CurrentX + 3, view_->CurrentY + 3), before[0]) << "only the band changed";
      (view_->*c.Erase)(true);
      EXPECT_EQ(Pixels(), before);
      MouseUp(view_, CX(60), CY(45));
      // The put tools leave an object behind at the release; removing it gives the next tool an
      // empty picture to start from.
      view_->RemoveAllObjects();
    }
  }
  // With another pen mode the band is erased by repainting from the back buffer.
  view_->RubberPen()->SetMode(pmCopy);
  view_->SetMouseInteractVt({miPutBox});
  PaintNow(view_);
  const std::vector<TColorRef> before = Pixels();
  MouseDown(view_, CX(10), CY(10));
  MouseMove(view_, CX(50), CY(40), {ssLeft});
  // The point is on the band's right edge, x = 50 between y 10 and 40. In copy mode the pen writes
  // its own colour, so the old pixels cannot be won back by drawing the band a second time.
  EXPECT_EQ(Pixel(view_, CX(50), CY(30)), 0u) << "drawn in black";
  view_->DrawNewBox(true);
  EXPECT_EQ(Pixels(), before);
  MouseUp(view_, CX(50), CY(40));
}

TEST_F(VectMouseTest, ObjectDistancesPerKind) {
  // A 2 x 1 bitmap: its left pixel clear, its right one opaque.
  auto bitmap = TPXBitmap::CreateAllocated(2, 1, px24RGB);
  bitmap->Fill(0);
  // The two alpha values are what the bitmap cases turn on: a hit maps the point to a source
  // pixel, and one with alpha 0 counts as no hit.
  bitmap->GetAlphaChannel()->Scanline(0)[0] = 0;
  bitmap->GetAlphaChannel()->Scanline(0)[1] = 255;
  struct Case {
    const char* Name;
    TPXVObjectKind Kind;
    TRect Box;
    uint8_t Brush;  // 1 clear
    int32_t Pen;
    TPoint At;
    // Distance in picture pixels. For the wide line it is 6 to the centre line less half the pen,
    // 6 - 2.5 = 3.5, and it stops at 0 when the point is on the stroke. A clear box measures to
    // its nearest side: from (35, 30) that is the top, 20 away. An arc measures to its curve even
    // with a filling brush.
    double Want;
  };
  // The bitmap is 2 pixels wide and stretched to 100, so x = 10 falls on column 0, which is clear,
  // and x = 80 on column 1, which is opaque. A clear pixel gives 1000, a distance large enough for
  // other objects to win.
  const Case cases[] = {
      {"wide line", pxvkLine, {10, 50, 90, 50}, 1, 5, {50, 56}, 3.5},
      {"wide line, on it", pxvkLine, {10, 50, 90, 50}, 1, 5, {50, 52}, 0},
      {"ruler ignores the pen", pxvkRuler, {10, 50, 90, 50}, 1, 5, {50, 56}, 6},
      {"clear box inside", pxvkBox, {10, 10, 60, 60}, 1, 1, {35, 30}, 20},
      {"filled box inside", pxvkBox, {10, 10, 60, 60}, 0, 1, {35, 30}, 0},
      {"box outside", pxvkBox, {10, 10, 60, 60}, 0, 1, {70, 30}, 10},
      {"text inside", pxvkText, {10, 10, 60, 60}, 1, 1, {35, 30}, 0},
      {"clear ellipse centre", pxvkEllipse, {10, 10, 90, 90}, 1, 1, {50, 50}, 40},
      {"filled ellipse centre", pxvkEllipse, {10, 10, 90, 90}, 0, 1, {50, 50}, 0},
      {"filled arc centre", pxvkArc, {10, 10, 90, 90}, 0, 1, {50, 50}, 40},
      {"bitmap clear pixel", pxvkBitmap, {0, 0, 100, 50}, 1, 1, {10, 20}, 1000},
      {"bitmap opaque pixel", pxvkBitmap, {0, 0, 100, 50}, 1, 1, {80, 20}, 0},
      // A collapsed side maps to the first column (row).
      {"bitmap of no width", pxvkBitmap, {30, 20, 30, 60}, 1, 1, {30, 40}, 1000},
      {"bitmap of no height", pxvkBitmap, {0, 30, 100, 30}, 1, 1, {80, 30}, 0},
      {"bitmap of no height, left", pxvkBitmap, {0, 30, 100, 30}, 1, 1, {10, 30}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    view_->RemoveAllObjects();
    const int32_t h = Add(c.Kind, c.Box.Left, c.Box.Top, c.Box.Right, c.Box.Bottom);
    TPXVObject& r = *view_->GetObject(h);
    r.BrushStyle = c.Brush;
    r.PenWidth = c.Pen;
    if (c.Kind == pxvkBitmap) view_->SetObjBitmap(h, bitmap.get());
    // Starts at a value no distance can have, so an expected 0 proves that the search wrote it.
    double d = -1;
    // The handle comes back even at a distance of 1000, since no limit is set here. Tests that
    // need a miss by distance set MaxSelectionDistance.
    EXPECT_EQ(view_->ObjectAt(CX(c.At.X), CY(c.At.Y), d), h);
    EXPECT_NEAR(d, c.Want, 1.0);
  }

  view_->RemoveAllObjects();
  view_->FilledHitTest = 1;
  const int32_t box = Add(pxvkBox, 10, 10, 60, 60);
  double d = -1;
  view_->ObjectAt(CX(35), CY(30), d);
  EXPECT_EQ(d, 0) << "FilledHitTest fills a clear box";
  view_->FilledHitTest = 0;
  view_->RemoveObject(box);

  // A closed filled triangle, an angle and a line label's box.
  const int32_t poly = Add(pxvkPolyline, 0, 0, 0, 0);
  // The long side runs along x + y = 100, so (30, 30) is inside the closed triangle. Opened, the
  // nearest segment is the top one at y = 10, 20 away; the long side is about 28 away.
  for (TPoint p : {TPoint(10, 10), TPoint(90, 10), TPoint(10, 90)}) view_->AddPolylinePoint(poly, p.X, p.Y);
  view_->GetObject(poly)->BrushStyle = 0;
  view_->SetObjPolylineClosed(poly, true);
  EXPECT_EQ(view_->ObjectAt(CX(30), CY(30), d), poly);
  EXPECT_EQ(d, 0);
  view_->SetObjPolylineClosed(poly, false);
  view_->ObjectAt(CX(30), CY(30), d);
  EXPECT_NEAR(d, 20, 0.5) << "open: the distance to its segments";
  view_->RemoveObject(poly);

  const int32_t angle = Add(pxvkAngle, 10, 10, 50, 50);
  // The second point is the vertex, so the arms run along y = 10 and x = 50. The probe at (30, 15)
  // is 5 from the first and 20 from the second.
  view_->SetObjAnglePoints(angle, {{10, 10}, {50, 10}, {50, 50}});
  EXPECT_EQ(view_->ObjectAt(CX(30), CY(15), d), angle);
  EXPECT_NEAR(d, 5, 0.01);
  view_->RemoveObject(angle);

  const int32_t label = Add(pxvkLineLabel, 10, 10, 20, 10);
  // The line itself is more than 70 pixels from the probe, so a distance of 0 can only come from
  // the label's rectangle.
  view_->GetObject(label)->LabelRect = TRect(60, 60, 80, 70);
  EXPECT_EQ(view_->ObjectAt(CX(70), CY(65), d), label);
  EXPECT_EQ(d, 0) << "inside its label";
}

TEST_F(VectMouseTest, ObjectSearchLimits) {
  // Of equal distances the last drawn wins.
  const int32_t a = Add(pxvkLine, 10, 40, 90, 40);
  // Both lines are 10 pixels from the probe at y = 50, one above and one below, so distance alone
  // cannot choose between them.
  const int32_t b = Add(pxvkLine, 10, 60, 90, 60);
  double d = 0;
  EXPECT_EQ(view_->ObjectAt(CX(50), CY(50), d), b);
  view_->RemoveObject(b);
  Add(pxvkLine, 10, 60, 90, 60);
  view_->RemoveObject(a);
  // Now the upper line is the one drawn last. Finding it shows that the tie follows the drawing
  // order and not the position.
  const int32_t c = Add(pxvkLine, 10, 40, 90, 40);
  EXPECT_EQ(view_->ObjectAt(CX(50), CY(50), d), c);
  view_->RemoveAllObjects();

  // MaxSelectionDistance counts client pixels.
  view_->MaxSelectionDistance = 5;
  const int32_t line = Add(pxvkLine, 10, 40, 90, 40);
  Zoom(100);
  EXPECT_EQ(view_->ObjectAt(CX(50), CY(43), d), line);
  Zoom(200);
  EXPECT_EQ(view_->ObjectAt(CX(50), CY(43), d), PXV_ALL) << "3 picture pixels are 6 client pixels";
  // The distance is still written when the search returns nothing, and it stays in picture pixels,
  // although the limit was compared as 3 x 2 = 6 client pixels against 5.
  EXPECT_EQ(d, 3);
  view_->MaxSelectionDistance = -1;

  // Without objects on layers the search covers the part of the picture shown: at 200 % the
  // view shows picture columns 0 to 159, so a line at x 180 is out of reach.
  view_->RemoveAllObjects();
  Add(pxvkLine, 180, 0, 180, 140);
  // The next check means something only if the line at 180 really lies beyond the view's right
  // edge, so the test stops here should the host's window be wider.
  ASSERT_LT(view_->ClientToBitmapX(view_->ClientWidth() - 1, false), 175);
  EXPECT_EQ(view_->ObjectAt(view_->ClientWidth() - 1, CY(50), d), PXV_ALL);
  Zoom(100);
  EXPECT_GE(view_->ObjectAt(CX(150), CY(50), d), 0) << "shown: found";
}

TEST_F(VectMouseTest, GripCursors) {
  view_->SetAutoCursors(true);
  view_->SetMouseInteractVt({miObjectSelect});
  const int32_t box = Add(pxvkBox, 20, 20, 120, 80);
  const int32_t angle = Add(pxvkAngle, 140, 20, 180, 60);
  // The vertex is in the middle, at (160, 60), with the arms going up to both sides.
  view_->SetObjAnglePoints(angle, {{140, 20}, {160, 60}, {180, 20}});
  view_->AddSelObject(box);
  view_->AddSelObject(angle);
  struct Case {
    TPoint At;
    TCursor Want;
  };
  // On the box, opposite corners share a cursor, and so do opposite sides: 1786 and 1788 for the
  // two diagonals, 1789 left and right, 1787 top and bottom. The point (40, 20) is on the outline
  // but between two grips and gives 1790, as does any place where the object is held to be moved.
  // All three points of the angle use 1788.
  const Case cases[] = {
      {{20, 20}, 1786},  {{120, 80}, 1786}, {{40, 20}, 1790}, {{120, 20}, 1788}, {{20, 80}, 1788},
      {{20, 50}, 1789},  {{120, 50}, 1789}, {{70, 20}, 1787}, {{70, 80}, 1787},  {{160, 60}, 1788},
      {{140, 20}, 1788}, {{180, 20}, 1788},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.At.X) + "," + std::to_string(c.At.Y));
    MouseMove(view_, CX(c.At.X), CY(c.At.Y));
    EXPECT_EQ(view_->Cursor(), c.Want);
  }
  MouseMove(view_, CX(70), CY(50));
  EXPECT_NE(view_->Cursor(), 1790) << "inside a clear box holds nothing";
  // At y = 30 the arms pass x = 145 and x = 175, so this point is inside the angle but more than
  // 13 pixels from either arm. The later probe at (150, 40) is exactly on the first arm.
  MouseMove(view_, CX(160), CY(30));
  EXPECT_NE(view_->Cursor(), 1790) << "an angle is held only near its arms";
  MouseMove(view_, CX(150), CY(40));
  EXPECT_EQ(view_->Cursor(), 1790);

  // A polyline's points and segments under point editing.
  view_->RemoveAllObjects();
  const int32_t poly = Add(pxvkPolyline, 0, 0, 0, 0);
  for (TPoint p : {TPoint(20, 20), TPoint(100, 20), TPoint(100, 80)}) view_->AddPolylinePoint(poly, p.X, p.Y);
  view_->AddSelObject(poly);
  view_->SetMouseInteractVt({miEditPolyline});
  PaintNow(view_);
  MouseMove(view_, CX(100), CY(20));
  EXPECT_EQ(view_->Cursor(), 1790);
  // One pixel off the point still counts as on it. Ctrl changes the cursor because a click would
  // then delete the point instead of dragging it.
  MouseMove(view_, CX(101), CY(21), {ssCtrl});
  EXPECT_EQ(view_->Cursor(), 1792);
  // Between two points, on the segment itself, where a click inserts a new point.
  MouseMove(view_, CX(60), CY(20));
  EXPECT_EQ(view_->Cursor(), 1791);
}

TEST_F(VectMouseTest, ResizingByGrips) {
  view_->SetMouseInteractVt({miObjectSelect});
  struct Case {
    const char* Name;
    TRect Box;
    bool Locked;
    TPoint Press, To;  // picture
    TRect Want;
  };
  // The locked boxes are 100 x 50, a ratio of 2 to 1. Pulling the right side to 140 makes the
  // width 120 and so the height 60, with the bottom at 80. Pulling the top up to 10 makes the
  // height 60 and the width 120, which grows to the left because the right side stays at 120. A
  // height of 0 has no ratio to keep, so that box follows the mouse freely.
  const Case cases[] = {
      {"grip 7 keeps the ratio", {20, 20, 120, 70}, true, {120, 45}, {140, 45}, {20, 20, 140, 80}},
      {"grip 9 keeps the ratio", {20, 20, 120, 70}, true, {70, 70}, {70, 80}, {20, 20, 140, 80}},
      {"grip 8 keeps the ratio", {20, 20, 120, 70}, true, {70, 20}, {70, 10}, {0, 10, 120, 70}},
      {"grip 2 free", {20, 20, 120, 70}, false, {120, 70}, {130, 90}, {20, 20, 130, 90}},
      {"zero extent skips the ratio", {20, 40, 120, 40}, true, {120, 40}, {130, 45}, {20, 40, 130, 45}},
      {"boxes end ordered", {20, 20, 60, 60}, false, {20, 20}, {80, 90}, {60, 60, 80, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    view_->RemoveAllObjects();
    // In the last case the pulled corner passes the fixed one at (60, 60). The stored box is then
    // put in order, so the fixed corner becomes its top left.
    const int32_t h = Filled(pxvkBox, c.Box.Left, c.Box.Top, c.Box.Right, c.Box.Bottom);
    view_->GetObject(h)->AspectRatioLocked = c.Locked;
    view_->AddSelObject(h);
    DragPic(c.Press.X, c.Press.Y, {c.To});
    EXPECT_EQ(Box(h), c.Want);
  }
  // A line keeps the direction it was dragged to.
  view_->RemoveAllObjects();
  const int32_t line = Add(pxvkLine, 20, 20, 60, 60);
  view_->AddSelObject(line);
  DragPic(20, 20, {{80, 90}});
  // The dragged end goes past the other one and is not swapped with it: for a line the order of
  // the ends is its direction, which arrow heads and the like depend on.
  EXPECT_EQ(Box(line), TRect(80, 90, 60, 60));
}

TEST_F(VectMouseTest, MovingByGrips) {
  view_->SetMouseInteractVt({miObjectSelect});
  const int32_t h = Filled(pxvkBox, 20, 20, 60, 60);
  view_->AddSelObject(h);

  // Without pxvsSizeable every grip moves; without pxvsMovable nothing is held.
  view_->GetObject(h)->Style -= pxvsSizeable;
  // The press is on the bottom right grip, yet the whole box shifts by 10 and 5 and keeps its 40 x
  // 40.
  DragPic(60, 60, {{70, 65}});
  EXPECT_EQ(Box(h), TRect(30, 25, 70, 65));
  view_->GetObject(h)->Style += pxvsSizeable;
  view_->GetObject(h)->Style -= pxvsMovable;
  // From here on the press is in the middle of the filled box, which holds it for moving and
  // touches no grip.
  DragPic(50, 45, {{60, 50}});
  EXPECT_EQ(Box(h), TRect(30, 25, 70, 65));
  view_->GetObject(h)->Style += pxvsMovable;

  // The application may refuse a step.
  view_->SetOnObjectMoveResize(
      TPXVObjectMoveResizeEvent([](TObject*, int32_t, int32_t, int32_t& X, int32_t& Y) { X = Y = 0; }));
  DragPic(50, 45, {{60, 50}});
  EXPECT_EQ(Box(h), TRect(30, 25, 70, 65));
  view_->SetOnObjectMoveResize({});

  // The selection's union stays inside the picture without AllowMoveOutside.
  view_->AllowMoveOutside = 0;
  // A shift of -40 would put the left side at -10. The step is dropped whole rather than
  // shortened, so the box stays at 30 and does not stop at 0. The -5 that follows fits and is
  // applied.
  DragPic(50, 45, {{10, 45}});
  EXPECT_EQ(Box(h), TRect(30, 25, 70, 65)) << "a step that leaves the picture is refused";
  DragPic(50, 45, {{45, 45}});
  EXPECT_EQ(Box(h), TRect(25, 25, 65, 65));
  view_->AllowMoveOutside = 1;

  // At 200 % the offsets are whole picture pixels from the press, so moves do not drift.
  Zoom(200);
  const int32_t x = CX(45), y = CY(45);
  MouseDown(view_, x, y);
  // At 200 % three client pixels make one whole picture pixel and four make two, counted from the
  // press: 25 + 1 = 26, then 25 + 2 = 27. Adding up rounded steps instead would lose the last
  // single client pixel and leave the box at 26.
  MouseMove(view_, x + 3, y, {ssLeft});
  EXPECT_EQ(Box(h).Left, 26);
  MouseMove(view_, x + 4, y, {ssLeft});
  EXPECT_EQ(Box(h).Left, 27);
  // Jumps between 7 and 1 client pixels, 3 and 0 picture pixels from the press. Rounding errors
  // would build up over these moves if each step were added to the last, and the box would not
  // return to where it began.
  for (int32_t i = 0; i < 15; ++i) MouseMove(view_, x + (i % 2 ? 7 : 1), y + 1, {ssLeft});
  MouseMove(view_, x + 1, y, {ssLeft});
  MouseUp(view_, x + 1, y);
  EXPECT_EQ(Box(h), TRect(25, 25, 65, 65));
}

TEST_F(VectMouseTest, SelectionByClickAndRubberBand) {
  view_->SetMouseInteractVt({miObjectSelect});
  // Without a limit the nearest object is taken however far away it is, so the clicks on empty
  // picture below could never clear the selection.
  view_->MaxSelectionDistance = 5;
  const int32_t a = Filled(pxvkBox, 10, 10, 50, 50);
  const int32_t b = Filled(pxvkBox, 70, 10, 110, 50);
  const int32_t c = Filled(pxvkBox, 10, 70, 40, 100);
  // b and c form one group, so selecting either brings in the other; a stays on its own.
  view_->GetObject(b)->GroupIndex = view_->GetObject(c)->GroupIndex = 7;
  std::vector<std::string> log;
  // The prefix is captured by value and the log by reference, so all handlers write into one list
  // and the order between different events can be checked.
  auto record = [&](const char* What) {
    return TPXUserSelectObject([&log, What](TObject*, int32_t h) { log.push_back(What + std::to_string(h)); });
  };
  view_->SetOnUserSelectObject(record("+"));
  view_->SetOnUserDeselectObject(record("-"));
  auto named = [&](const char* What) {
    return TPXVObjectClickEvent([&log, What](TObject*, int32_t h) { log.push_back(What + std::to_string(h)); });
  };
  view_->SetOnObjectClick(named("click"));
  view_->SetOnObjectDblClick(named("dbl"));
  const std::string A = std::to_string(a), B = std::to_string(b);

  ClickPic(30, 30);
  EXPECT_EQ(Selection(), std::vector<int32_t>{a});
  ClickPic(90, 30, {ssShift});
  EXPECT_EQ(Selection(), (std::vector<int32_t>{a, b, c})) << "with its group";
  // A press on a selected object decides at the release.
  MouseDown(view_, CX(30), CY(30), mbLeft, {ssShift});
  EXPECT_EQ(Selection(), (std::vector<int32_t>{a, b, c}));
  MouseUp(view_, CX(30), CY(30), mbLeft, {ssShift});
  EXPECT_EQ(Selection(), (std::vector<int32_t>{b, c}));
  ClickPic(150, 120);
  EXPECT_TRUE(Selection().empty());
  // A group member that joins through another's click is not reported: there is a "+" for b but
  // none for c. The click on empty picture does report both as deselected, and gives no click
  // event since no object was hit.
  EXPECT_EQ(log, (std::vector<std::string>{"+" + A, "click" + A, "+" + B, "click" + B, "-" + A, "click" + A, "-" + B,
                                           "-" + std::to_string(c)}));

  // Without SelectOnMouseDown the release selects.
  view_->SetSelectOnMouseDown(false);
  MouseDown(view_, CX(30), CY(30));
  EXPECT_TRUE(Selection().empty());
  MouseUp(view_, CX(30), CY(30));
  EXPECT_EQ(Selection(), std::vector<int32_t>{a});
  view_->SetSelectOnMouseDown(true);

  // The rubber band takes the boxes inside it, edges included, with their groups.
  int32_t selectEvents = 0;
  view_->SetOnSelectObject(TNotifyEvent([&](TObject*) { ++selectEvents; }));
  // The band ends up as (0, 60, 40, 100), whose right and bottom edges are exactly those of c. b
  // lies far outside it and comes in only through the group, while a is dropped.
  DragPic(0, 60, {{20, 80}, {40, 100}});
  EXPECT_EQ(Selection(), (std::vector<int32_t>{b, c}));
  EXPECT_GT(selectEvents, 0);

  log.clear();
  DoubleClick(view_, CX(30), CY(30));
  EXPECT_NE(std::find(log.begin(), log.end(), "dbl" + A), log.end());

  // Hovering reports the object under the mouse.
  int32_t over = -100;
  view_->SetOnObjectOver(TPXVObjectClickEvent([&](TObject*, int32_t h) { over = h; }));
  MouseMove(view_, CX(90), CY(25));
  MouseMove(view_, CX(90), CY(30));
  EXPECT_EQ(over, b);
}

TEST_F(VectMouseTest, DoubleClickOnTextOpensItsEditor) {
  view_->SetMouseInteractVt({miObjectSelect});
  const int32_t box = Filled(pxvkBox, 10, 10, 50, 50);
  const int32_t text = Add(pxvkText, 70, 10, 130, 30);
  // Another object is selected first, so the double click has to change the selection as well as
  // open the editor.
  view_->AddSelObject(box);
  int32_t dbl = -1;
  view_->SetOnObjectDblClick(TPXVObjectClickEvent([&](TObject*, int32_t h) { dbl = h; }));
  DoubleClick(view_, CX(100), CY(20));
  EXPECT_EQ(dbl, text);
  EXPECT_EQ(view_->EditingObject(), text);
  EXPECT_EQ(Selection(), std::vector<int32_t>{text});
  // Closes the text's editor, otherwise the last check would see it still open and not what the
  // double click on the box did.
  view_->ResetMouseAction();
  DoubleClick(view_, CX(30), CY(30));
  EXPECT_EQ(dbl, box);
  EXPECT_FALSE(view_->IsTextEditing()) << "a box opens nothing";
}

TEST_F(VectMouseTest, PolylinesClickByClick) {
  view_->SetMouseInteractVt({miPutPolyLine});
  int32_t news = 0;
  view_->SetOnNewObject(TPXVNewObject([&](TObject*, int32_t) { ++news; }));
  // Reads the stored points directly, up to the count the view reports.
  auto points = [&](int32_t h) {
    std::vector<TPoint> p;
    for (int32_t i = 0; i < view_->GetObjPolylinePointCount(h); ++i) p.push_back(view_->GetObject(h)->PolyPoints[i]);
    return p;
  };

  // End mode 0: a double click ends it; a click on the last point adds none.
  ClickPic(10, 10);
  ClickPic(60, 10);
  ClickPic(60, 10);
  // The double click first adds its own point and then ends the line, so three points come out of
  // four clicks: the repeated one at (60, 10) is left out.
  DoubleClick(view_, CX(60), CY(60));
  ASSERT_EQ(view_->ObjectsCount(), 1);
  const int32_t first = view_->GetListObject(0);
  EXPECT_EQ(points(first), (std::vector<TPoint>{{10, 10}, {60, 10}, {60, 60}}));
  EXPECT_EQ(news, 1);
  EXPECT_EQ(Selection(), std::vector<int32_t>{first});
  // A DrawingKind of 0 means nothing is being drawn any more; while a polyline is unfinished it
  // holds pxvkPolyline.
  EXPECT_EQ(view_->DrawingKind, 0);

  // Points are clamped into the picture unless FreePolylinePoints.
  for (uint8_t free : {0, 1}) {
    view_->FreePolylinePoints = free;
    view_->RemoveAllObjects();
    ClickPic(10, 10);
    MouseDown(view_, CX(230), CY(20));
    MouseUp(view_, CX(230), CY(20));
    DoubleClick(view_, CX(230), CY(20));
    // The picture is 200 pixels wide, so 230 is pulled back to its last column, 199. Only the last
    // point's x is compared, as the double click on the same place adds nothing new.
    EXPECT_EQ(points(view_->GetListObject(0)).back().X, free ? 230 : 199);
  }
  view_->FreePolylinePoints = 0;

  // AutoClosePolylines 1 closes ends less than 10 pixels apart in x and in y, 2 always.
  struct Close {
    uint8_t Mode;
    TPoint Last;
    bool Closed;
  };
  // The first point is (10, 10). An end at (15, 14) is 5 and 4 away and closes; (15, 30) is near
  // in x but 20 away in y and does not. Mode 2 closes from 30 and 40 away, and mode 0 stays open
  // even when the last point equals the first.
  for (const Close& c : {Close{1, {15, 14}, true}, Close{1, {15, 30}, false}, Close{2, {40, 50}, true},
                         Close{0, {10, 10}, false}}) {
    SCOPED_TRACE(c.Mode * 100 + c.Last.Y);
    view_->AutoClosePolylines = c.Mode;
    view_->RemoveAllObjects();
    ClickPic(10, 10);
    ClickPic(60, 10);
    ClickPic(60, 60);
    DoubleClick(view_, CX(c.Last.X), CY(c.Last.Y));
    EXPECT_EQ(view_->GetObject(view_->GetListObject(0))->PolylineClosed != 0, c.Closed);
  }
  view_->AutoClosePolylines = 0;

  // End mode 2: one drag draws the whole polyline freehand and the release ends it.
  view_->PolylineEndMode = 2;
  view_->RemoveAllObjects();
  news = 0;
  // Each move adds a point, and the release at the last of them adds no second copy.
  DragPic(10, 10, {{20, 15}, {30, 25}, {40, 40}});
  EXPECT_EQ(points(view_->GetListObject(0)), (std::vector<TPoint>{{10, 10}, {20, 15}, {30, 25}, {40, 40}}));
  EXPECT_EQ(news, 1);
  EXPECT_EQ(view_->DrawingKind, 0);

  // End mode 1: neither ends it; a reset leaves it as drawn, without a new-object event.
  view_->PolylineEndMode = 1;
  view_->RemoveAllObjects();
  news = 0;
  ClickPic(10, 10);
  // In this mode the double click still adds its point, once, but the line goes on, so the reset
  // below is what stops the drawing.
  DoubleClick(view_, CX(50), CY(20));
  EXPECT_EQ(view_->DrawingKind, pxvkPolyline);
  view_->ResetMouseAction();
  EXPECT_EQ(view_->DrawingKind, 0);
  EXPECT_EQ(points(view_->GetListObject(0)), (std::vector<TPoint>{{10, 10}, {50, 20}}));
  EXPECT_EQ(news, 0);
}

TEST_F(VectMouseTest, AnglesTakeThreeClicks) {
  view_->SetMouseInteractVt({miPutAngle});
  int32_t news = 0;
  view_->SetOnNewObject(TPXVNewObject([&](TObject*, int32_t) { ++news; }));
  ClickPic(20, 80);
  ClickPic(60, 60);
  EXPECT_EQ(news, 0);
  // A move between clicks shifts only the preview of the open arm. The third point must come from
  // the click at (100, 20) and not from here.
  MouseMove(view_, CX(90), CY(30));
  ClickPic(100, 20);
  ASSERT_EQ(view_->ObjectsCount(), 1);
  const TPXVObject& r = Newest();
  EXPECT_EQ(r.Kind, pxvkAngle);
  EXPECT_EQ(r.AnglePoints[0], TPoint(20, 80));
  EXPECT_EQ(r.AnglePoints[1], TPoint(60, 60));
  EXPECT_EQ(r.AnglePoints[2], TPoint(100, 20));
  // The vertex (60, 60) is the centre. The half sizes, 40 and 20, are the distances of the first
  // point from it, so the box is 20 to 100 by 40 to 80. The third point at y = 20 lies above this
  // box, which means the box is no bound of the points.
  EXPECT_EQ(TRect(r.X1, r.Y1, r.X2, r.Y2), TRect(20, 40, 100, 80)) << "centred on the vertex";
  EXPECT_EQ(news, 1);
  EXPECT_EQ(Selection(), std::vector<int32_t>{view_->GetListObject(0)});
}

TEST_F(VectMouseTest, EditingPolylinePoints) {
  const int32_t h = Add(pxvkPolyline, 0, 0, 0, 0);
  for (TPoint p : {TPoint(20, 20), TPoint(100, 20), TPoint(100, 80)}) view_->AddPolylinePoint(h, p.X, p.Y);
  view_->AddSelObject(h);
  view_->SetMouseInteractVt({miEditPolyline});
  PaintNow(view_);
  int32_t changes = 0;
  // Connected after the object is built and selected, so only the point editing is counted.
  view_->SetOnVectorialChanged(TNotifyEvent([&](TObject*) { ++changes; }));

  // A dragged point refits the box and the base.
  DragPic(100, 80, {{110, 90}, {120, 100}});
  EXPECT_EQ(view_->GetObjPolylinePoint(h, 2), TPoint(120, 100));
  EXPECT_EQ(Box(h), TRect(20, 20, 120, 100));
  // The points are stored relative to this base rectangle and are scaled from it to the object's
  // box. Both must move together, or the dragged line would be drawn stretched.
  EXPECT_EQ(view_->GetObject(h)->PolyBaseRect, TRect(20, 20, 120, 100));
  // The whole drag is one change, although two moves went into it.
  EXPECT_EQ(changes, 1);
  PaintNow(view_);

  // A click on a segment inserts a point there.
  ClickPic(60, 20);
  ASSERT_EQ(view_->GetObjPolylinePointCount(h), 4);
  // The new point goes between the ends of the segment that was hit, here after index 0, and not
  // to the end of the list.
  EXPECT_EQ(view_->GetObjPolylinePoint(h, 1), TPoint(60, 20));
  PaintNow(view_);

  // Ctrl+click deletes a point while more than 2 remain.
  MouseDown(view_, CX(60), CY(20), mbLeft, {ssCtrl});
  MouseUp(view_, CX(60), CY(20), mbLeft, {ssCtrl});
  EXPECT_EQ(view_->GetObjPolylinePointCount(h), 3);
  for (int32_t i = 0; i < 2; ++i) {
    PaintNow(view_);
    MouseDown(view_, CX(20), CY(20), mbLeft, {ssCtrl});
    MouseUp(view_, CX(20), CY(20), mbLeft, {ssCtrl});
  }
  EXPECT_EQ(view_->GetObjPolylinePointCount(h), 2) << "2 points stay";

  // A box collapsed in x: an inserted point takes the base's left edge there.
  view_->RemoveAllObjects();
  const int32_t flat = Add(pxvkPolyline, 0, 0, 0, 0);
  for (TPoint p : {TPoint(10, 10), TPoint(50, 60)}) view_->AddPolylinePoint(flat, p.X, p.Y);
  TPXVObject& r = *view_->GetObject(flat);
  // Squeezes the box to no width while the base rectangle stays 10 to 50 by 10 to 60. A click has
  // to be mapped back from the box to the base, and in x that would divide by 0, so the base's
  // left edge, 10, is used. The height is unchanged, so y = 35 stays 35.
  r.X2 = r.X1 = 30;
  view_->AddSelObject(flat);
  PaintNow(view_);
  ClickPic(30, 35);
  ASSERT_EQ(view_->GetObjPolylinePointCount(flat), 3);
  EXPECT_EQ(view_->GetObject(flat)->PolyPoints[1], TPoint(10, 35));
}

TEST_F(VectMouseTest, UnStampModeAndDragLength) {
  view_->SetMouseInteractVt({miPutLine, miUnStampMode});
  ClickPic(30, 30);
  EXPECT_EQ(view_->ObjectsCount(), 0) << "a click makes nothing";
  DragPic(30, 30, {{60, 40}});
  EXPECT_EQ(view_->ObjectsCount(), 1);
  view_->RemoveAllObjects();

  std::vector<double> lengths;
  view_->SetOnDragLenEnd(TPXVDragLenEndEvent([&](TObject*, double v) { lengths.push_back(v); }));
  view_->SetMouseInteractVt({miDragLen});
  ClickPic(30, 30);
  DragPic(10, 10, {{20, 20}, {40, 50}});
  ASSERT_EQ(lengths.size(), 2u);
  // Both end pixels count, so a click measures 1 x 1 pixel, and the drag from (10, 10) to (40, 50)
  // measures 31 x 41 rather than 30 x 40.
  EXPECT_DOUBLE_EQ(lengths[0], std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(lengths[1], std::hypot(31.0, 41.0));
  EXPECT_EQ(view_->ObjectsCount(), 0);
  // The display belongs to the drag and goes away at the release.
  EXPECT_FALSE(view_->MeasureDisplayOn());
}

TEST_F(VectMouseTest, ClickThatChangesNothingLeavesTheUndoList) {
  view_->SetObjAutoUndo(true);
  view_->SetObjUndoLimit(5);
  view_->SetMouseInteractVt({miObjectSelect});
  // With undo switched on, a click on empty picture must leave no step, or the user would undo
  // something that shows no effect.
  ClickPic(150, 120);
  EXPECT_EQ(view_->ObjUndoCount(), 0);
  view_->SetMouseInteractVt({miPutBox});
  ClickPic(20, 20);
  EXPECT_EQ(view_->ObjUndoCount(), 1);

  // Shared with the processing engine: the step withdrawn is its newest object entry.
  view_->SetObjUndoMode(pxumShared);
  TPixoranProc* proc = view_->GetProc();
  proc->SetUndoLimit(10);
  // Lists the source of each undo entry with the newest first, as the expected lists show: the
  // selection step saved last comes out at index 0.
  auto sources = [&] {
    std::vector<TPXUndoSource> s(static_cast<size_t>(proc->UndoCount()));
    int32_t code = 0;
    for (int32_t i = 0; i < proc->UndoCount(); ++i) proc->GetUndoInfo(i, s[static_cast<size_t>(i)], code);
    return s;
  };
  ClickPic(60, 60);
  // Puts a foreign entry on top of the object entry. Withdrawing simply the newest step would
  // remove this one, and the list compared at the end would show it.
  proc->SaveUndo(pxuSelection, true);
  ASSERT_EQ(sources(), (std::vector<TPXUndoSource>{pxuSelection, pxuObject}));
  view_->SetMouseInteractVt({miObjectSelect});
  // Keeps the click below from reaching the nearest box, which would select it and not count as a
  // click that changes nothing.
  view_->MaxSelectionDistance = 5;
  ClickPic(150, 120);
  EXPECT_EQ(sources(), (std::vector<TPXUndoSource>{pxuSelection, pxuObject}));
}

namespace {

// A plug-in object that records the mouse events it receives.
class MouseProbe : public TPXVExtendedObject {
 public:
  // Static because the object on the picture works with its own instance made by MakeCopy, which
  // the test has no pointer to; all instances write into this one log.
  inline static std::vector<std::string> Log;
  std::unique_ptr<TPXVExtendedObject> MakeCopy() override { return std::make_unique<MouseProbe>(); }
  void MouseDown(TMouseButton, TShiftState, int32_t, int32_t) override { Log.push_back("down"); }
  void MouseUp(TMouseButton, TShiftState, int32_t, int32_t) override { Log.push_back("up"); }
  void MouseMove(TShiftState, int32_t, int32_t) override { Log.push_back("move"); }
  void MouseEnter() override { Log.push_back("enter"); }
  void MouseLeave() override { Log.push_back("leave"); }
};

}  // namespace

TEST_F(VectMouseTest, PlugInObjectsGetTheMouse) {
  // The template lends its extension to the next object added. It is taken away again right after,
  // and the placed object still records events, so it owns a separate instance.
  view_->GetObject(PXV_TEMPLATE)->Extension.reset(std::make_unique<MouseProbe>());
  Add(pxvkExtended, 20, 20, 60, 60);
  view_->GetObject(PXV_TEMPLATE)->Extension.reset();
  view_->SetMouseInteractVt({miObjectSelect});
  // Drops whatever was recorded while the object was being set up.
  MouseProbe::Log.clear();
  // A move outside the object records nothing, which gives the next one a clear entry to report:
  // enter comes first, then the same move.
  MouseMove(view_, CX(100), CY(100));
  MouseMove(view_, CX(40), CY(40));
  MouseMove(view_, CX(41), CY(40));
  MouseMove(view_, CX(100), CY(100));
  ClickPic(30, 30);
  // Leaving gives no move of its own. The click records only down and up, since enter and leave
  // follow from moves and none was sent before it.
  EXPECT_EQ(MouseProbe::Log, (std::vector<std::string>{"enter", "move", "move", "leave", "down", "up"}));
}

TEST_F(VectMouseTest, ObjectsOnLayersTakeThePressedLayer) {
  view_->ObjectsOnLayers = 1;
  Zoom(200);
  const int32_t layer = view_->LayersAdd(pxlkImage, 30, 20, 50, 40);
  view_->Layers(layer)->SetPosX(30);
  view_->Layers(layer)->SetPosY(20);
  view_->Update();
  PaintNow(view_);
  view_->SetMouseInteractVt({miPutBox});
  TPXLayer* L = view_->Layers(layer);
  // All points are given in the layer's own pixels. The layer sits at (30, 20) and the zoom is 200
  // %, so a mix-up of layer, picture and client coordinates would show in the box.
  MouseDown(view_, L->LayerToClientX(10), L->LayerToClientY(5));
  MouseMove(view_, L->LayerToClientX(25), L->LayerToClientY(15), {ssLeft});
  MouseUp(view_, L->LayerToClientX(25), L->LayerToClientY(15));
  ASSERT_EQ(view_->ObjectsCount(), 1);
  EXPECT_EQ(Newest().LayerIndex, layer);
  EXPECT_EQ(TRect(Newest().X1, Newest().Y1, Newest().X2, Newest().Y2), TRect(10, 5, 25, 15)) << "in layer pixels";
  double d = -1;
  // The point is on the box's left edge, x = 10, so the distance is 0 whether or not the box is
  // filled.
  EXPECT_EQ(view_->ObjectAt(L->LayerToClientX(10), L->LayerToClientY(10), d), view_->GetListObject(0));
  EXPECT_EQ(d, 0);
  // Picture point (5, 5) is outside the layer, so the search there goes through a different
  // layer's objects and finds none.
  EXPECT_EQ(view_->ObjectAt(CX(5), CY(5), d), PXV_ALL) << "another layer's objects are not searched";
}

TEST_F(VectMouseTest, RulersAndBitmapsWhileDrawn) {
  // The ruler being drawn shows on the window through its painter.
  view_->SetMouseInteractVt({miPutRuler});
  // Taken before the press, so the comparison during the drag sees the ruler while it is not yet
  // an object.
  const std::vector<TColorRef> before = Pixels();
  MouseDown(view_, CX(10), CY(40));
  MouseMove(view_, CX(100), CY(40), {ssLeft});
  EXPECT_NE(Pixels(), before);
  MouseUp(view_, CX(100), CY(40));
  EXPECT_EQ(Newest().Kind, pxvkRuler);
  EXPECT_EQ(TRect(Newest().X1, Newest().Y1, Newest().X2, Newest().Y2), TRect(10, 40, 100, 40));

  // A bitmap keeps its picture's proportions when its template asks for it (64 x 64 here).
  view_->SetMouseInteractVt({miPutBitmap});
  view_->GetObject(PXV_TEMPLATE)->AspectRatioLocked = 1;
  DragPic(10, 10, {{50, 20}});
  EXPECT_EQ(Newest().Kind, pxvkBitmap);
  // The width of 40 decides and the square picture makes the height 40 as well, so the bottom is
  // at 50 although the mouse stopped at 20.
  EXPECT_EQ(TRect(Newest().X1, Newest().Y1, Newest().X2, Newest().Y2), TRect(10, 10, 50, 50));
}

TEST_F(VectMouseTest, MeasureDisplayFollowsTheMouse) {
  view_->SetMouseInteractVt({miArea});
  view_->Select(CX(10), CY(10), CX(50), CY(30), 0);  // after the tool change, which drops the selection
  MouseMove(view_, CX(90), CY(90));
  // The selection is 40 x 20, which makes 800. The tolerance leaves room for how the edge pixels
  // are counted. The same rectangle gives 2 x (40 + 20) = 120 for the length below.
  EXPECT_NEAR(view_->LastMeasure(), 800, 60) << "the selection's area";
  EXPECT_TRUE(view_->MeasureDisplayOn());
  view_->SetMouseInteractVt({miLineLen});
  view_->Select(CX(10), CY(10), CX(50), CY(30), 0);
  MouseMove(view_, CX(100), CY(100));
  EXPECT_NEAR(view_->LastMeasure(), 120, 2) << "the closed rectangle's perimeter";
}

// Moving a selection repaints only the areas its objects and grips cover; the window then shows
// what a repaint of the whole view shows, with overlapping objects, arrow heads, wide pens with
// round ends, antialiasing on and off, objects on layers and a zoomed view. The press on the
// selection paints nothing; the first move's paint begins the drag's fast drawing, which changes
// the look of the unselected ellipse far from the selection too.
TEST_F(VectMouseTest, SelectionMoveRepaintsAsTheWholeView) {
  view_->SetMouseInteractVt({miObjectSelect});
  struct Case {
    double Zoom;
    bool Antialias;
    uint8_t OnLayers;
  };
  const Case cases[] = {{100, true, 0}, {100, false, 0}, {200, true, 0}, {100, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Zoom) + (c.Antialias ? " aa" : "") + (c.OnLayers ? " layers" : ""));
    view_->RemoveAllObjects();
    view_->ObjectsOnLayers = c.OnLayers;
    view_->SetObjAntialias(c.Antialias);
    Zoom(c.Zoom);
    // Stays unselected beneath the moving objects. Being half transparent, it shows a background
    // that was not restored, or was blended twice.
    const int32_t under = Filled(pxvkBox, 30, 20, 90, 70);
    view_->GetObject(under)->Transparency = 128;
    const int32_t box = Filled(pxvkBox, 20, 10, 60, 40);
    const int32_t ellipse = Add(pxvkEllipse, 70, 30, 110, 60);
    view_->GetObject(ellipse)->PenWidth = 3;
    const int32_t line = Add(pxvkLine, 40, 60, 100, 80);
    view_->GetObject(line)->EndShape = 1;
    view_->GetObject(line)->ShapeWidth = 8;
    view_->GetObject(line)->ShapeHeight = 8;
    const int32_t plain = Add(pxvkLine, 100, 10, 70, 35);  // round ends, no arrow heads
    view_->GetObject(plain)->PenWidth = 4;
    Add(pxvkEllipse, 120, 90, 150, 110);
    for (int32_t i = 0; i < view_->ObjectsCount(); ++i)
      view_->GetObject(view_->GetListObject(i))->PenColor = clBlack;  // outlines that show on the white picture
    for (int32_t h : {box, ellipse, line, plain}) view_->AddSelObject(h);
    view_->Update();
    PaintNow(view_);
    auto window = [&] { return ClientPixels(view_); };
    // The press is inside the filled box and away from its grips, so the drag moves the whole
    // selection and resizes nothing.
    MouseDown(view_, CX(25), CY(15), mbLeft);
    // The targets go forward, then back past the start, then far forward, so areas left behind lie
    // on every side of the objects.
    for (const TPoint& to : {TPoint(30, 15), TPoint(38, 27), TPoint(20, 5), TPoint(45, 33)}) {
      const int32_t count = view_->RepaintCount();
      MouseMove(view_, CX(to.X), CY(to.Y), TShiftState{ssLeft});
      Pump();
      // Makes sure the move painted at all. Without a paint the comparison would say nothing about
      // the partial repaint.
      ASSERT_GT(view_->RepaintCount(), count);
      const std::vector<TColorRef> moved = window();
      // Asks for the whole view to be painted again with nothing else changed, so any difference
      // to the picture before is an area the move failed to refresh.
      view_->Update();
      Pump();
      ASSERT_EQ(moved, window()) << to.X << "," << to.Y;
    }
    MouseUp(view_, CX(45), CY(33), mbLeft);
    // The offset counts from the press to the last move: (45 - 25, 33 - 15) = (20, 18), added to
    // (20, 10, 60, 40).
    EXPECT_EQ(Box(box), TRect(40, 28, 80, 58));
    AdvanceTime(100);  // the fast drawing ends
  }
}

// A random walk of a user's mouse work: objects placed by dragging in the put modes, clicks and
// shift-clicks, drags that move the selection, pull its grips or draw a selection band, over a
// picture of varying colour at varying zoom and scroll. After every step the window must show
// what a repaint of the whole view shows: no step leaves a stale area behind. A pause after each
// step ends the fast drawing of a drag, so that every drag begins it anew.
TEST_F(VectMouseTest, ARandomWalkOfMouseWorkRepaintsAsTheWholeView) {
  // With colours that vary from place to place, a stale or shifted area differs from its
  // surroundings; on a plain picture it could pass unnoticed.
  view_->GetPXBitmap()->Assign(Gradient(200, 150).get());
  view_->SetObjAntialias(true);
  const auto boxes = [&] {
    std::vector<TRect> b;
    for (int32_t i = 0; i < view_->ObjectsCount(); ++i) b.push_back(Box(view_->GetListObject(i)));
    return b;
  };
  // A press at From, moves through Via and the release at the last. A move that moved or
  // resized objects is looked at (the bands drawn over the window while an object is placed or a
  // selection band is pulled are not the view's paint).
  const auto drag = [&](TPoint From, std::vector<TPoint> Via) {
    // The comparison is with the state at the press, not at the previous move, so once objects
    // have moved the later moves are looked at too, as long as the boxes differ from the start.
    const std::vector<TRect> before = boxes();
    MouseDown(view_, CX(From.X), CY(From.Y), mbLeft);
    for (const TPoint& p : Via) {
      MouseMove(view_, CX(p.X), CY(p.Y), TShiftState{ssLeft});
      if (boxes() != before)
        ExpectShowsWholeRepaint(view_, "moved to " + std::to_string(p.X) + "," + std::to_string(p.Y));
      // Leaves only this lambda; the step loop checks for the failure again and ends the test
      // there.
      if (testing::Test::HasFatalFailure()) return;
    }
    MouseUp(view_, CX(Via.back().X), CY(Via.back().Y), mbLeft);
  };
  const TPXMouseInteractVtItems putModes[] = {miPutBox, miPutEllipse, miPutLine};
  const double zooms[] = {50, 100, 150, 200};
  // Seeds and their steps: the later seeds showed faults within their first steps.
  const std::pair<uint32_t, int32_t> runs[] = {{1, 60}, {2, 60}, {3, 60}, {19, 10}, {33, 10}, {35, 25}, {37, 20}};
  for (const auto& [seed, steps] : runs) {
    SCOPED_TRACE(seed);
    // The seed fixes the walk, and every pick takes the next number from it. Adding, removing or
    // reordering a pick changes all steps after it, so the chosen seeds would no longer lead to
    // the situations they were picked for.
    std::mt19937 random(seed);
    const auto pick = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(random); };
    // Reaches 10 pixels beyond the 200 x 150 picture on each side, so objects and clicks also
    // cross its edges.
    const auto point = [&] { return TPoint(pick(-10, 210), pick(-10, 160)); };
    view_->RemoveAllObjects();
    view_->SetMouseInteractVt({miObjectSelect});
    Zoom(100);
    for (int32_t step = 0; step < steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      std::string what;
      const int32_t action = pick(0, 9);
      // Of ten values two place an object, four drag, two click, one zooms and one scrolls. An
      // empty picture always places, which also keeps the pick of an existing object further down
      // within a valid range.
      if (action <= 1 || view_->ObjectsCount() == 0) {
        const TPXMouseInteractVtItems mode = putModes[pick(0, 2)];
        view_->SetMouseInteractVt({mode});
        const TPoint a = point(), b = point();
        what = "place " + std::to_string(int(mode)) + " " + std::to_string(a.X) + "," + std::to_string(a.Y) + " to " +
               std::to_string(b.X) + "," + std::to_string(b.Y);
        DragPic(a.X, a.Y, {TPoint((a.X + b.X) / 2, (a.Y + b.Y) / 2), b});
        if (view_->ObjectsCount() > 0) {
          // Colours and pens are written straight into the object, behind the view's back, so the
          // Update that follows is what brings them to the window.
          TPXVObject& r = Newest();
          r.PenColor = TColor(pick(0, 0xFFFFFF));
          r.PenWidth = pick(1, 5);
          r.BrushColor = TColor(pick(0, 0xFFFFFF));
          r.BrushStyle = uint8_t(pick(0, 1));
          view_->Update();
        }
        view_->SetMouseInteractVt({miObjectSelect});
      } else if (action <= 5) {
        // From an object's centre or corner (a grip when selected), or anywhere.
        TPoint from = point();
        if (pick(0, 3) > 0) {
          const TRect box = Box(view_->GetListObject(pick(0, view_->ObjectsCount() - 1)));
          // 0 to 3 are the corners, the lowest bit choosing right over left and the next one
          // bottom over top; 4 is the centre. So 1 is the top right and 2 the bottom left.
          const int32_t corner = pick(0, 4);
          from = corner == 4 ? TPoint((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2)
                             : TPoint(corner % 2 ? box.Right : box.Left, corner / 2 ? box.Bottom : box.Top);
        }
        const TPoint to(from.X + pick(-40, 40), from.Y + pick(-30, 30));
        what = "drag " + std::to_string(from.X) + "," + std::to_string(from.Y) + " to " + std::to_string(to.X) + "," +
               std::to_string(to.Y);
        // The first move goes a third of the way in x only, the second the rest in both
        // directions. From (100, 50) to (130, 70) it passes (110, 50).
        drag(from, {TPoint(from.X + (to.X - from.X) / 3, from.Y), to});
      } else if (action <= 7) {
        const TPoint at = point();
        const bool shift = pick(0, 1) == 1;
        what = std::string(shift ? "shift-click " : "click ") + std::to_string(at.X) + "," + std::to_string(at.Y);
        ClickPic(at.X, at.Y, shift ? TShiftState{ssShift} : TShiftState{});
      } else if (action == 8) {
        const double zoom = zooms[pick(0, 3)];
        what = "zoom " + std::to_string(zoom);
        // Calls the view directly and not the Zoom helper, which would scroll back to the corner,
        // so zooms are also tried on a scrolled view.
        view_->SetZoom(zoom);
      } else {
        int32_t maxX, maxY;
        view_->GetMaxViewXY(maxX, maxY);
        // Held at 0 from below because the distribution needs a range whose upper end is not under
        // its lower one.
        const int32_t x = pick(0, std::max(maxX, 0)), y = pick(0, std::max(maxY, 0));
        what = "scroll " + std::to_string(x) + "," + std::to_string(y);
        view_->SetViewXY(x, y);
      }
      SCOPED_TRACE(what);
      ASSERT_FALSE(HasFatalFailure());
      // Runs after every kind of action, the ones that should change nothing included, so a fault
      // is reported at the step that caused it, with the seed and the action in the trace.
      ExpectShowsWholeRepaint(view_, "after the step");
      ASSERT_FALSE(HasFatalFailure());
      AdvanceTime(100);
    }
  }
}
