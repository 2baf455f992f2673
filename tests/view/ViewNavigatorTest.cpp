// Two views linked as master and navigator: the navigator's set-up, the frame that follows the
// master, dragging the frame, the wheel forwarded to the master, the darkened outside, unlinking,
// and a navigator that never paints a picture the master freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "core/pxxBitmaps.h"
#include "io/pixoranio_registry.h"
#include "tests/common/TestSupport.h"
#include "tests/view/ViewTestSupport.h"

namespace {

class NavigatorTest : public ViewTest {
 protected:
  // A 300 x 200 master at (0, 0) showing a white 1000 x 500 picture at zoom 100, and a
  // 200 x 100 navigator at (320, 0).
  void MakePair() {
    master = NewView(300, 200);
    SetPicture(master, 1000, 500);
    master->SetZoom(100);
    nav = NewView(200, 100);
    nav->SetLeft(320);
    nav->SetScrollBars(ssNone);
    master->SetScrollBars(ssNone);
    Pump();
  }
  // The navigator's frame (its selection) in its bitmap.
  TRect Frame() const {
    const TPXVectorizedSelection* s = nav->SelPolygons();
    return TRect(s->X1, s->Y1, s->X2, s->Y2);
  }
  static bool Near(TColorRef C, int R, int G, int B, int Tol) {
    return std::abs(int(GetRValue(C)) - R) <= Tol && std::abs(int(GetGValue(C)) - G) <= Tol &&
           std::abs(int(GetBValue(C)) - B) <= Tol;
  }

  TPixoranView* master = nullptr;
  TPixoranView* nav = nullptr;
};

}  // namespace

TEST_F(NavigatorTest, LinkingSetsTheNavigatorUpAndSharesThePictureUnlessFlag4) {
  MakePair();
  master->SetNavigator(nav, 0);
  EXPECT_EQ(master->Navigator(), nav);
  EXPECT_TRUE(nav->IsNavigator());
  EXPECT_TRUE(nav->AutoShrink());
  EXPECT_TRUE(nav->AutoStretch());
  EXPECT_EQ(nav->MouseInteractGeneral(), TPXMouseInteract{miSelect});
  EXPECT_EQ(nav->SelectionBase(), pxsbBitmap);
  EXPECT_EQ(nav->SelectionOptions(), (TPXSelectionOptions{pxsoMoveable, pxsoCanScroll}));
  EXPECT_EQ(nav->GetPXBitmap(), master->GetPXBitmap());  // the same object, not a copy
  EXPECT_DOUBLE_EQ(nav->Zoom(), 20);                    // fitted: 1000 into 200
  EXPECT_DOUBLE_EQ(nav->SelectionRatio(), 0);           // a fixed-size frame
  EXPECT_TRUE(bool(nav->OnSelectionChanging()));

  // The master stays the owner view of its picture (loads into the picture update the master).
  EXPECT_EQ(master->GetPXBitmap()->OwnerView(), static_cast<TObject*>(master));
  nav->SetExternalBitmap(nullptr);
  EXPECT_EQ(master->GetPXBitmap()->OwnerView(), static_cast<TObject*>(master));

  master->SetNavigator(nullptr, 0);
  EXPECT_NE(nav->GetPXBitmap(), master->GetPXBitmap());
  EXPECT_EQ(master->GetPXBitmap()->OwnerView(), static_cast<TObject*>(master));
  master->SetNavigator(nav, 4);
  EXPECT_NE(nav->GetPXBitmap(), master->GetPXBitmap());  // flag 4 keeps its own
  // So does a navigator of a virtual picture (its pixels come from a callback).
  master->SetNavigator(nullptr, 0);
  master->GetPXBitmap()->SetOnVirtualPixel(TPXVirtualPixelEvent([](TObject*, int32_t, int32_t, void*) {}));
  master->SetNavigator(nav, 0);
  EXPECT_TRUE(nav->IsNavigator());
  EXPECT_NE(nav->GetPXBitmap(), master->GetPXBitmap());
  master->SetNavigator(nullptr, 0);
  master->GetPXBitmap()->SetOnVirtualPixel(nullptr);
}

TEST_F(NavigatorTest, TheFrameFollowsTheMasterInSharedAndOwnPictures) {
  MakePair();
  master->SetNavigator(nav, 0);
  master->SetViewX(500);
  Pump();
  EXPECT_EQ(master->ViewX(), 500);
  EXPECT_EQ(Frame().Left, 500);
  EXPECT_EQ(Frame().Right - Frame().Left, 300);  // the master's visible width
  EXPECT_EQ(nav->BitmapToClientX(500, false) - nav->BitmapToClientX(0, false), 100);

  // Flag 4 with a 200-pixel copy of its own: the same edge at its column 100.
  master->SetNavigator(nullptr, 0);
  SetPicture(nav, 200, 100);
  master->SetNavigator(nav, 4);
  Pump();
  EXPECT_EQ(Frame().Left, 100);
  EXPECT_EQ(Frame().Right - Frame().Left, 60);

  // Zooming the master resizes the frame; a frame move made by the master never scrolls it
  // back.
  int32_t scrolls = 0;
  master->SetOnViewChange([&](TObject*, int32_t Change) { scrolls += Change == 0; });
  master->SetZoom(200);
  Pump();
  EXPECT_EQ(Frame().Right - Frame().Left, 30);
  scrolls = 0;
  master->SetViewX(700);
  Pump();
  EXPECT_EQ(master->ViewX(), 700);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(Frame().Left, 70);
}

TEST_F(NavigatorTest, DraggingTheFrameScrollsTheMaster) {
  MakePair();
  master->SetNavigator(nav, 0);
  // The frame covers bitmap columns 0..300 = client 0..60 of the picture; drag it 10 client
  // pixels (50 bitmap pixels) right.
  const int32_t x = nav->BitmapToClientX(100, false), y = nav->BitmapToClientY(50, false);
  MouseDown(nav, x, y);
  MouseMove(nav, x + 5, y);
  MouseMove(nav, x + 10, y);
  MouseUp(nav, x + 10, y);
  Pump();
  EXPECT_EQ(master->ViewX(), 50);
  EXPECT_EQ(Frame().Left, 50);
  EXPECT_EQ(Frame().Right - Frame().Left, 300);
}

TEST_F(NavigatorTest, Flag16IgnoresFrameMovesWhileTheNavigatorLacksTheFocus) {
  MakePair();
  master->SetNavigator(nav, 16);
  master->SetFocus();
  Pump();
  ASSERT_FALSE(nav->Focused());
  nav->MoveSelectionBy(50, 0, false);
  master->NavigatorSelectionMoved(nav);
  EXPECT_EQ(master->ViewX(), 0);
  nav->SetFocus();
  Pump();
  master->NavigatorSelectionMoved(nav);
  EXPECT_EQ(master->ViewX(), 50);
}

TEST_F(NavigatorTest, Flag1ForwardsTheWheelToTheMasterAndUnlinkingStopsIt) {
  MakePair();
  int32_t ownWheel = 0;
  nav->SetOnMouseWheel(TMouseWheelEvent([&](TObject*, TShiftState, int32_t, TPoint, bool&) { ++ownWheel; }));
  master->SetNavigator(nav, 1);
  const double navZoom = nav->Zoom();
  Wheel(nav, 100, 50, 120);  // away
  EXPECT_DOUBLE_EQ(master->Zoom(), 92);
  master->SetZoom(100);
  Wheel(nav, 100, 50, -120);  // toward
  EXPECT_DOUBLE_EQ(master->Zoom(), 108);
  EXPECT_DOUBLE_EQ(nav->Zoom(), navZoom);  // the navigator's own wheel action did not run
  EXPECT_EQ(ownWheel, 0);                   // replaced, not chained

  master->SetNavigator(nullptr, 0);
  EXPECT_FALSE(bool(nav->OnMouseWheel()));
  EXPECT_FALSE(bool(nav->OnSelectionChanging()));
  EXPECT_FALSE(nav->IsNavigator());
  Wheel(nav, 100, 50, 120);
  EXPECT_DOUBLE_EQ(master->Zoom(), 108);
}

TEST_F(NavigatorTest, Flag2DarkensOutsideTheFrameOnly) {
  MakePair();
  master->SetNavigator(nav, 2);
  master->SetViewX(500);
  PaintNow(nav);
  const int32_t y = nav->BitmapToClientY(100, false);  // the frame spans rows 0..200
  const TColorRef outside = Pixel(nav, nav->BitmapToClientX(200, false), y);
  const TColorRef inside = Pixel(nav, nav->BitmapToClientX(650, false), y);
  EXPECT_TRUE(Near(outside, 105, 105, 105, 1)) << std::hex << outside;
  EXPECT_EQ(inside, RGB(255, 255, 255));
  // Without flag 2 only the outline marks the frame.
  master->SetNavigator(nav, 0);
  PaintNow(nav);
  EXPECT_EQ(Pixel(nav, nav->BitmapToClientX(200, false), y), RGB(255, 255, 255));
}

TEST_F(NavigatorTest, TheNavigatorNeverPaintsAPictureTheMasterFreed) {
  TestTempDir dir;
  const std::string png = dir.File("other.png");
  {
    auto picture = Gradient(40, 30);
    TPixoranIO::CreateForBitmap(picture.get())->SaveToFile(png, pxftPNG);
  }
  struct Case {
    const char* Name;
    std::function<void(TPixoranView*)> Change;
  };
  const Case cases[] = {
      {"load", [&](TPixoranView* m) { ASSERT_TRUE(m->IO()->LoadFromFile(png, pxftPNG)); }},
      {"clear", [](TPixoranView* m) { m->Clear(); }},
      {"blank", [](TPixoranView* m) { m->Blank(); }},
      {"remove current image layer",
       [](TPixoranView* m) {
         const int32_t i = m->LayersAppend(pxlkImage, 0, 0, 50, 40, nullptr, false, false, false, true);
         m->SetLayersCurrent(i);
         m->LayersRemove(i, false);
       }},
      {"layers clear", [](TPixoranView* m) { m->LayersClear(true); }},
      {"external bitmap",
       [](TPixoranView* m) {
         static std::unique_ptr<TPXBitmap> external;
         external = TPXBitmap::CreateAllocated(64, 32, px24RGB);
         m->SetExternalBitmap(external.get());
         m->SetExternalBitmap(nullptr);
       }},
      {"assign", [](TPixoranView* m) { m->AssignFrom(Gradient(80, 60).get()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MakePair();
    master->SetNavigator(nav, 2);
    c.Change(master);
    Pump();
    PaintNow(nav);
    PaintNow(master);
    EXPECT_EQ(master->Navigator(), nav);
    EXPECT_EQ(nav->GetPXBitmap(), master->GetPXBitmap());
    EXPECT_EQ(nav->GetPXBitmap()->Width(), master->GetPXBitmap()->Width());
    delete master;  // unlinks first
    EXPECT_FALSE(nav->IsNavigator());
    PaintNow(nav);
    delete nav;
  }
}

TEST_F(NavigatorTest, DestroyingEitherSideLeavesNoDanglingLink) {
  MakePair();
  master->SetNavigator(nav, 1);
  delete nav;
  EXPECT_EQ(master->Navigator(), nullptr);
  master->SetViewX(100);
  master->SetZoom(50);
  PaintNow(master);

  nav = NewView(200, 100);
  master->SetNavigator(nav, 2);
  TPXBitmap* shared = master->GetPXBitmap();
  delete master;
  EXPECT_FALSE(nav->IsNavigator());
  EXPECT_NE(nav->GetPXBitmap(), shared);
  EXPECT_FALSE(bool(nav->OnSelectionChanging()));
  PaintNow(nav);
}

TEST_F(NavigatorTest, MergesAndAssignTakeTheLinkDownAndMergesLinkAgainWithNoFlags) {
  MakePair();
  master->LayersAppend(pxlkImage, 10, 10, 50, 40, nullptr, false, false, false, true);
  master->LayersAppend(pxlkImage, 20, 20, 50, 40, nullptr, false, false, false, true);
  master->LayersAppend(pxlkImage, 30, 30, 50, 40, nullptr, false, false, false, true);
  master->SetNavigator(nav, 3);
  master->MergeLayerPair(0, 1, true);
  EXPECT_EQ(master->Navigator(), nav);
  EXPECT_EQ(nav->NavigatorFlags(), 0);
  EXPECT_FALSE(bool(nav->OnMouseWheel()));
  EXPECT_EQ(nav->GetPXBitmap(), master->GetPXBitmap());
  PaintNow(nav);

  master->SetNavigator(nav, 3);
  master->LayersMerge({});
  EXPECT_EQ(master->Navigator(), nav);
  EXPECT_EQ(nav->NavigatorFlags(), 0);
  EXPECT_EQ(nav->GetPXBitmap(), master->GetPXBitmap());
  PaintNow(nav);

  // AssignFrom unlinks first; from a source that is a navigator it links to that source's own
  // navigator (none here).
  TPixoranView* other = NewView(100, 100);
  master->AssignFrom(other);
  EXPECT_EQ(master->Navigator(), nullptr);
  EXPECT_FALSE(nav->IsNavigator());
  master->SetNavigator(nav, 0);
  TPixoranView* third = NewView(100, 100);
  nav->SetNavigator(third, 0);  // the navigator navigates on to a third view
  other->AssignFrom(nav);
  EXPECT_EQ(other->Navigator(), third);
  EXPECT_EQ(nav->Navigator(), nullptr);  // a view is the navigator of one master
  PaintNow(third);
}

TEST_F(NavigatorTest, SelectAndMoveInANavigatorKeepItsBackBuffer) {
  MakePair();
  master->SetNavigator(nav, 2);
  PaintNow(nav);
  ASSERT_FALSE(nav->BackBufferDirty());
  nav->Select(100, 50, 400, 250, 0);
  EXPECT_FALSE(nav->BackBufferDirty());
  nav->MoveSelectionBy(50, 0, false);
  EXPECT_FALSE(nav->BackBufferDirty());
  EXPECT_EQ(Frame().Left, 150);
  // The shading moved with the frame (the outline drawn before the paint gave its place).
  const int32_t y = nav->BitmapToClientY(150, false);
  EXPECT_EQ(Pixel(nav, nav->BitmapToClientX(300, false), y), RGB(255, 255, 255));
  EXPECT_TRUE(Near(Pixel(nav, nav->BitmapToClientX(100, false), y), 105, 105, 105, 1));
}

TEST_F(NavigatorTest, AnEmptyPictureOnEitherSideGivesNoFrameAndNoScroll) {
  MakePair();
  master->SetNavigator(nav, 4);
  nav->GetPXBitmap()->FreeImage();  // the navigator's own picture is empty
  nav->Update();
  master->SetViewX(300);
  nav->MoveSelectionBy(20, 0, false);
  nav->SetFocus();
  master->NavigatorSelectionMoved(nav);
  EXPECT_EQ(master->ViewX(), 300);
  PaintNow(nav);

  master->SetNavigator(nav, 0);
  master->GetPXBitmap()->FreeImage();  // the master's picture is empty
  master->Update();
  master->SetViewX(0);
  PaintNow(nav);
  PaintNow(master);
  EXPECT_EQ(nav->GetPXBitmap(), master->GetPXBitmap());
}

// After a change of either view the navigator's window is what a repaint of it shows, and the
// frame lies over what the master shows: a navigator resized under its darkened outside, a
// picture processed in place, a master widened past its scroll position with flag 8 (no paint
// before the frame moves).
TEST_F(NavigatorTest, TheNavigatorsWindowAndFrameFollowEveryChange) {
  struct Case {
    const char* Name;
    uint8_t Flags;
    std::function<void(TPixoranView* Master, TPixoranView* Nav)> Change;
  };
  const Case cases[] = {
      {"navigator resized", 2, [](TPixoranView*, TPixoranView* n) { n->SetBounds(320, 0, 260, 160); }},
      {"picture flipped", 0, [](TPixoranView* m, TPixoranView*) { m->Proc()->Flip(0); }},
      {"master widened", 8, [](TPixoranView* m, TPixoranView*) { m->SetBounds(0, 0, 600, 200); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MakePair();
    master->GetPXBitmap()->Assign(Gradient(1000, 500).get());
    master->Update();
    master->SetNavigator(nav, c.Flags);
    master->SetViewX(700);
    PaintNow(nav);
    PaintNow(master);
    c.Change(master, nav);
    Pump();
    EXPECT_EQ(Frame().Left, master->ViewX());
    EXPECT_EQ(Frame().Right - Frame().Left, master->VisibleWidth());
    ExpectShowsWholeRepaint(nav, "navigator");
    delete master;
    delete nav;
  }
}

// A random walk of the master and its navigator: the master zoomed (Zoom, the wheel, Fit),
// scrolled (arrow keys, scroll bars, SetViewXY), resized, given new pictures (another size, a
// loaded file, an in-place change and its undo, layers added, moved and removed), the frame
// dragged and clicked in the navigator, the navigator's wheel, its focus and the link's flags
// changed. After every step and every move of a drag both windows show what a repaint of each
// shows, and a frame the master placed lies where the master's visible rectangle maps.
TEST_F(NavigatorTest, ARandomWalkOfNavigatingRepaintsBothViewsAsWhole) {
  TestTempDir dir;
  const std::string png = dir.File("loaded.png");
  TPixoranIO::CreateForBitmap(Gradient(500, 700).get())->SaveToFile(png, pxftPNG);
  master = NewView(300, 200);
  nav = NewView(200, 140);
  nav->SetLeft(320);
  nav->SetScrollBars(ssNone);
  master->SetSelectionOptions(master->SelectionOptions() + pxsoAllowMoveByKeyboard);
  master->Proc()->SetAutoUndo(true);
  const uint8_t flagSets[] = {0, 1, 2, 3, 8, 10, 16, 18, 4, 6};
  // Both windows: the navigator first, as a repaint of the master updates the navigator too.
  const auto checkBoth = [&](const std::string& Where) {
    ExpectShowsWholeRepaint(nav, Where + " (navigator)");
    if (HasFatalFailure()) return;
    ExpectShowsWholeRepaint(master, Where + " (master)");
  };
  // The frame the master placed: the master's visible rectangle in the navigator's bitmap.
  const auto checkFrame = [&](const std::string& Where) {
    if (!nav->IsNavigator() || !nav->SelectionPresent()) return;
    const int32_t imageWidth = master->GetCurrentImageWidth(), navWidth = nav->GetPXBitmap()->Width();
    if (imageWidth <= 0 || navWidth <= 0) return;
    const double d = double(navWidth) / imageWidth;
    const auto at = [&](int32_t Client, bool X) {
      return Round32((X ? master->ClientToBitmapX(Client, false) : master->ClientToBitmapY(Client, false)) * d);
    };
    // The frame stays on the navigator's picture, which may be a layer smaller than the extent.
    const int32_t navHeight = nav->GetPXBitmap()->Height();
    const TRect want(at(master->OffsetX(), true), at(master->OffsetY(), false),
                     std::min(at(master->OffsetX() + master->VisibleWidth(), true), navWidth),
                     std::min(at(master->OffsetY() + master->VisibleHeight(), false), navHeight));
    if (want.Left >= navWidth || want.Top >= navHeight) return;
    const auto text = [](const TRect& R) {
      return std::to_string(R.Left) + "," + std::to_string(R.Top) + "-" + std::to_string(R.Right) + "," +
             std::to_string(R.Bottom);
    };
    EXPECT_EQ(text(Frame()), text(want)) << Where;
  };
  const auto frameCentre = [&] {
    const TRect f = Frame();
    return TPoint(nav->BitmapToClientX((f.Left + f.Right) / 2, false), nav->BitmapToClientY((f.Top + f.Bottom) / 2, false));
  };
  const auto begin = [&] {
    master->SetNavigator(nullptr, 0);
    while (master->LayersCount() > 1) master->LayersRemove(master->LayersCount() - 1, false);
    master->SetBounds(0, 0, 300, 200);
    master->SetScrollBars(ssBoth);
    nav->SetBounds(320, 0, 200, 140);
    master->GetPXBitmap()->Assign(Gradient(900, 600).get());
    master->Update();
    master->SetZoom(100);
    master->SetViewXY(0, 0);
    master->Proc()->ClearAllUndo();
    master->Proc()->ClearAllRedo();
    master->SetNavigator(nav, 0);
    Pump();
  };
  Walk(nav, {1u, 2u, 3u, 4u}, 70, begin, [&](const TPick& pick, std::string& what) {
    const auto at = [](TPoint P) { return std::to_string(P.X) + "," + std::to_string(P.Y); };
    const auto pointIn = [&](TPixoranView* V) {
      return TPoint(pick(0, V->ClientWidth() - 1), pick(0, V->ClientHeight() - 1));
    };
    bool masterMoves = true;  // the step leaves the frame where the master put it
    switch (pick(0, 15)) {
      case 0: what = WalkStep(master, wsZoom, pick, {25, 50, 75, 100, 133, 200, 300}); break;
      case 1: {
        const TPoint p = pointIn(master);
        const int32_t delta = pick(0, 1) ? 120 : -120;
        master->MouseWheelParams()->SetZoomPosition(pick(0, 1) ? pxmwMouse : pxmwCenter);
        what = "master wheel " + std::to_string(delta) + " at " + at(p);
        Wheel(master, p.X, p.Y, delta);
        break;
      }
      case 2: {
        const uint16_t key = static_cast<uint16_t>(VK_LEFT + pick(0, 3));
        const TShiftState shift = pick(0, 1) ? TShiftState{ssShift} : TShiftState{};
        what = "key " + std::to_string(key) + (shift.Empty() ? "" : " with Shift");
        master->SetFocus();
        Pump();
        Press(key, "", shift);
        break;
      }
      case 3: {
        const bool horz = pick(0, 1);
        const int32_t codes[] = {SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_THUMBTRACK, SB_THUMBPOSITION,
                                 SB_TOP, SB_BOTTOM};
        const int32_t code = codes[pick(0, 7)], pos = pick(0, 65535);
        what = std::string(horz ? "hscroll " : "vscroll ") + std::to_string(code) + " " + std::to_string(pos);
        master->Perform(horz ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, pos));
        break;
      }
      case 4: {
        const bool enlarge = pick(0, 1);
        what = std::string("fit") + (enlarge ? " enlarging" : "");
        master->Fit(enlarge);
        break;
      }
      case 5: what = WalkStep(master, wsScroll, pick, {}); break;
      case 6: {
        TPixoranView* v = pick(0, 1) ? master : nav;
        const int32_t w = pick(100, 320), h = pick(70, 240);
        what = std::string(v == master ? "master" : "navigator") + " size " + std::to_string(w) + "x" +
               std::to_string(h);
        v->SetBounds(v == master ? 0 : 330, 0, w, h);
        break;
      }
      case 7: {
        switch (pick(0, 3)) {
          case 0: {
            const int32_t w = pick(40, 1200), h = pick(30, 900);
            what = "picture " + std::to_string(w) + "x" + std::to_string(h);
            SetPicture(master, w, h, static_cast<TColor>(RGB(pick(0, 255), 120, 200)));
            break;
          }
          case 1:
            what = "load";
            master->IO()->LoadFromFile(png, pxftPNG);
            break;
          case 2:
            what = "assign";
            master->AssignFrom(Gradient(pick(50, 1000), pick(50, 800)).get());
            break;
          default:
            what = "flip";
            master->Proc()->Flip(static_cast<uint8_t>(pick(0, 1)));
            break;
        }
        break;
      }
      case 8: {
        const int32_t n = master->LayersCount();
        const int32_t kind = pick(0, 3);
        if (kind == 0 || n == 1) {
          const int32_t x = pick(-50, 600), y = pick(-50, 400);
          what = "add layer at " + std::to_string(x) + "," + std::to_string(y);
          const int32_t i = master->LayersAppend(pxlkImage, x, y, 0, 0, nullptr, false, false, false, true);
          master->Layers(i)->GetBitmap()->Assign(Gradient(pick(20, 300), pick(20, 200)).get());
          master->Update();
        } else if (kind == 1) {
          const int32_t i = pick(1, n - 1), x = pick(-50, 600), y = pick(-50, 400);
          what = "layer " + std::to_string(i) + " to " + std::to_string(x) + "," + std::to_string(y);
          master->Layers(i)->SetPosX(x);
          master->Layers(i)->SetPosY(y);
          master->Update();
        } else if (kind == 2) {
          const int32_t i = pick(0, n - 1);
          what = "current layer " + std::to_string(i);
          master->SetLayersCurrent(i);
        } else {
          const int32_t i = pick(1, n - 1);
          what = "remove layer " + std::to_string(i);
          master->LayersRemove(i, false);
        }
        break;
      }
      case 9: {
        // From the frame's middle mostly; the pointer may leave the navigator.
        TPoint p = pick(0, 3) ? frameCentre() : pointIn(nav);
        what = "drag in the navigator from " + at(p);
        MouseMove(nav, p.X, p.Y);
        MouseDown(nav, p.X, p.Y);
        for (int32_t k = pick(0, 5); k > 0; --k) {
          p = TPoint(p.X + pick(-40, 40), p.Y + pick(-30, 30));
          MouseMove(nav, p.X, p.Y, {ssLeft});
          checkBoth(what + ", at " + at(p));
          if (HasFatalFailure()) return;
        }
        MouseUp(nav, p.X, p.Y);
        masterMoves = false;
        break;
      }
      case 10: {
        const TPoint p = pointIn(nav);
        what = "click in the navigator at " + at(p);
        Click(nav, p.X, p.Y);
        masterMoves = false;
        break;
      }
      case 11: {
        const uint8_t flags = flagSets[pick(0, 9)];
        if (pick(0, 5) == 0) {
          what = "unlink";
          master->SetNavigator(nullptr, 0);
        } else {
          what = "link with flags " + std::to_string(flags);
          master->SetNavigator(nav, flags);
        }
        break;
      }
      case 12: {
        const TPoint p = pointIn(nav);
        const int32_t delta = pick(0, 1) ? 120 : -120;
        what = "navigator wheel " + std::to_string(delta) + " at " + at(p);
        Wheel(nav, p.X, p.Y, delta);
        break;
      }
      case 13: {
        TPixoranView* v = pick(0, 1) ? master : nav;
        what = v == master ? "focus the master" : "focus the navigator";
        v->SetFocus();
        break;
      }
      case 14: what = WalkStep(master, wsUndoRedo, pick, {}); break;
      default: {
        TPixoranView* v = pick(0, 1) ? master : nav;
        what = (v == master ? "master " : "navigator ") + WalkStep(v, wsHover, pick, {});
        break;
      }
    }
    Pump();
    // A frame the user moved stays where it was put (the master follows its corner).
    if (masterMoves) checkFrame(what);
    checkBoth(what);
  });
}
