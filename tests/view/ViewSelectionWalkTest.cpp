// A random walk of a user's selection work in the image view: every selection mouse mode with
// Shift, Ctrl and Alt, moves and grip drags of the selection, the operations a program calls
// (rectangles, select all, deselect, polygons, the wand and chroma key, moving, the stack, the
// stream, undo and redo, deleting and cropping to the selection), zoom, scroll, hover and the
// outline's timer, over a picture with and without layers. After every step the window shows
// what a whole repaint shows and the selection is consistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/pxxBitmaps_mask.h"
#include "proc/pixoranproc.h"
#include "tests/view/SelectionTestSupport.h"

namespace {

// What a selection is, as the user and the processing see it: the polygons with their values
// and kind, whether it is present, and the mask's size, depth and pixel values.
struct TSelectionState {
  std::vector<TPoint> Points;
  std::vector<int32_t> Values;
  int32_t Kind = 0;
  bool Present = false;
  int32_t Width = 0, Height = 0, Depth = 0;
  std::vector<int32_t> Pixels;
  bool operator==(const TSelectionState&) const = default;
};

// Which parts of two selection states differ.
std::string Difference(const TSelectionState& A, const TSelectionState& B) {
  std::string d;
  if (A.Points != B.Points) d += " points";
  if (A.Values != B.Values) d += " values";
  if (A.Kind != B.Kind) d += " kind " + std::to_string(A.Kind) + "/" + std::to_string(B.Kind);
  if (A.Present != B.Present) d += " presence";
  if (A.Width != B.Width || A.Height != B.Height || A.Depth != B.Depth) d += " mask size";
  if (A.Pixels != B.Pixels) {
    int32_t n = 0;
    for (size_t i = 0; i < std::min(A.Pixels.size(), B.Pixels.size()); ++i) n += A.Pixels[i] != B.Pixels[i];
    d += " " + std::to_string(n) + " mask pixels";
  }
  return d;
}

TSelectionState StateOf(TPixoranView* V) {
  TSelectionState s;
  const TPXVectorizedSelection* p = V->SelPolygons();
  s.Points.assign(p->Points.begin(), p->Points.begin() + p->PointCount);
  s.Values = p->SubPolygonValues;
  s.Kind = p->Kind;
  s.Present = V->SelectionPresent();
  TPXMask* m = V->SelMask();
  s.Width = m->Width(), s.Height = m->Height(), s.Depth = m->BitsPerPixel();
  for (int32_t y = 0; y < m->Height(); ++y)
    for (int32_t x = 0; x < m->Width(); ++x) s.Pixels.push_back(m->GetPixel(x, y));
  return s;
}

// The box (x1, y1, x2, y2) of the mask's set pixels, found by looking at every pixel; empty when
// none is set.
std::vector<int32_t> SetPixelBox(TPXMask* M) {
  int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = -1, y2 = -1;
  for (int32_t y = 0; y < M->Height(); ++y)
    for (int32_t x = 0; x < M->Width(); ++x)
      if (M->GetPixel(x, y)) x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
  if (x2 < 0) return {};
  return {x1, y1, x2, y2};
}

// A 240 x 170 picture of a gradient with four solid blocks, for the wand and the chroma key.
std::unique_ptr<TPXBitmap> BlockPicture() {
  std::unique_ptr<TPXBitmap> b = ViewTest::Gradient(240, 170);
  const TColor colours[] = {clRed, clBlue, clLime, clWhite};
  for (int32_t i = 0; i < 4; ++i)
    b->FillRect(20 + 55 * i, 30 + 25 * (i % 2), 60 + 55 * i, 90 + 30 * (i % 3), static_cast<double>(colours[i]));
  return b;
}

}  // namespace

TEST_F(ViewTest, ARandomWalkOfSelectionWorkRepaintsAsTheWholeViewAndKeepsTheSelectionConsistent) {
  TPixoranView* view = NewView(300, 220);
  view->SetEnableAlphaChannel(true);
  const TPXMouseInteract modes[] = {{miSelect},          {miSelectCircle},    {miSelectLasso},
                                    {miSelectPolygon},   {miSelectMagicWand}, {miSelectChromaKey},
                                    {miSelectZoom},      {miSelect, miZoom}};
  const char* modeNames[] = {"rectangle", "ellipse",    "lasso",          "polygon",
                             "wand",      "chroma key", "zoom rectangle", "rectangle and click zoom"};
  const TPXSelectionOption toggled[] = {pxsoFilled,     pxsoMarkOuter,  pxsoShowCenter,
                                        pxsoPolygonSizeable, pxsoCutBorders, pxsoAutoTerminatePolySelect,
                                        pxsoRightButtonTerminatePolySelect, pxsoDisableOneClickDeselect};
  const TPXSelectionOptions startOptions = view->SelectionOptions();
  bool withLayers = false;
  const auto begin = [&] {
    view->SetMouseInteractGeneral({miSelect});
    while (view->LayersCount() > 1) view->LayersRemove(view->LayersCount() - 1, false);
    view->SetLayersCurrent(0);
    view->GetPXBitmap()->Assign(BlockPicture().get());
    if (withLayers) {
      for (const TRect r : {TRect(60, 40, 180, 130), TRect(150, 100, 230, 160)}) {
        const int32_t at = view->LayersAdd(pxlkImage, r.Left, r.Top, 0, 0);
        view->Layers(at)->GetBitmap()->Assign(Gradient(r.Width(), r.Height()).get());
      }
    }
    // Nothing of a seed's walk is left for the next one: a seed repeats alone.
    while (view->SelStackCount() > 0) view->PopSelection(true, 0);
    view->Deselect();
    view->SetSelectionOptions(startOptions);
    view->SetSelectionRatio(-1);
    view->SetSelGridColumns(1);
    view->SetWandMode(0);
    view->SetZoom(100);
    view->SetViewXY(0, 0);
    view->Update();
    view->Proc()->ClearAllUndo();
    view->Proc()->ClearAllRedo();
    Pump();
  };

  // The selection as the model promises it, once no shape is being drawn: a present selection
  // has selected pixels (a polygon still open may have none yet), an absent one has neither
  // pixels nor polygons, the mask's box holds its pixels, and a lone rectangle inside the picture
  // is selected (over what the mask held before: a layer switch keeps only the mask).
  const auto expectConsistent = [&](const std::string& What) {
    SCOPED_TRACE(What);
    ASSERT_FALSE(view->DrawingRect);
    ASSERT_FALSE(view->DrawingEllipse);
    ASSERT_EQ(view->SelGrip, 0);
    ASSERT_EQ(view->SelMoving, -1);
    TPXMask* m = view->SelMask();
    ASSERT_EQ(m->Width(), view->GetCurrentImageWidth());
    ASSERT_EQ(m->Height(), view->GetCurrentImageHeight());
    const std::vector<int32_t> pixels = SetPixelBox(m);
    if (view->PolygonOpen) {
      ASSERT_TRUE(view->SelectionPresent());
      ASSERT_GT(view->GetSelectionPointCount(), 0);
      return;
    }
    ASSERT_FALSE(view->LassoOpen);
    ASSERT_EQ(view->SelectionPresent(), !pixels.empty());
    if (pixels.empty()) {
      ASSERT_TRUE(m->IsEmpty());
      ASSERT_EQ(view->GetSelectionPointCount(), 0);
      return;
    }
    // The mask's box may be wider than its pixels (clearing never shrinks it), never narrower.
    ASSERT_TRUE(m->X1() <= pixels[0] && m->Y1() <= pixels[1] && m->X2() >= pixels[2] && m->Y2() >= pixels[3])
        << m->X1() << "," << m->Y1() << "," << m->X2() << "," << m->Y2();
    const TPXVectorizedSelection* p = view->SelPolygons();
    if (p->Kind == 1 && p->SubPolygonValues.size() == 1 && p->SubPolygonValues[0] != 0 && p->X2 <= m->Width() &&
        p->Y2 <= m->Height()) {
      for (int32_t y = p->Y1; y < p->Y2; ++y)
        for (int32_t x = p->X1; x < p->X2; ++x) ASSERT_NE(m->GetPixel(x, y), 0) << x << "," << y;
    }
  };

  const auto clientOf = [&](int32_t X, int32_t Y) {
    return TPoint(view->BitmapToClientX(X, true), view->BitmapToClientY(Y, true));
  };
  const auto at = [](TPoint P) { return std::to_string(P.X) + "," + std::to_string(P.Y); };
  const TShiftState modifiers[] = {{}, {}, {ssShift}, {ssCtrl}, {ssAlt}};
  const auto modifierName = [](TShiftState S) {
    return S.Contains(ssShift) ? " with Shift" : S.Contains(ssCtrl) ? " with Ctrl" : S.Contains(ssAlt) ? " with Alt" : "";
  };

  const auto step = [&](const TPick& pick, std::string& what) {
    const TPoint anywhere(pick(0, view->ClientWidth() - 1), pick(0, view->ClientHeight() - 1));
    // A point of the selection (a selected pixel), a grip of its box, or anywhere.
    const auto pressPoint = [&]() -> TPoint {
      const std::vector<int32_t> box = SetPixelBox(view->SelMask());
      const int32_t where = pick(0, 2);
      if (box.empty() || where == 0) return anywhere;
      if (where == 1) {
        for (int32_t tries = 0; tries < 50; ++tries) {
          const int32_t x = pick(box[0], box[2]), y = pick(box[1], box[3]);
          if (view->SelMask()->GetPixel(x, y)) return clientOf(x, y);
        }
        return anywhere;
      }
      const TPXVectorizedSelection* p = view->SelPolygons();
      const int32_t xs[] = {p->X1, (p->X1 + p->X2) / 2, p->X2}, ys[] = {p->Y1, (p->Y1 + p->Y2) / 2, p->Y2};
      const TPoint c = clientOf(xs[pick(0, 2)], ys[pick(0, 2)]);
      return TPoint(std::clamp(c.X, 0, view->ClientWidth() - 1), std::clamp(c.Y, 0, view->ClientHeight() - 1));
    };
    const int32_t action = pick(0, 29);
    if (action < 2) {
      const int32_t m = pick(0, static_cast<int32_t>(std::size(modes)) - 1);
      what = std::string("mode ") + modeNames[m];
      view->SetMouseInteractGeneral(modes[m]);
    } else if (action < 9) {
      const TShiftState shift = modifiers[pick(0, 4)];
      const TPoint from = pressPoint();
      what = "drag from " + at(from) + modifierName(shift);
      const TPoint to = DragChecked(view, from, pick(1, 4), TPoint(60, 50), pick, what, shift);
      if (::testing::Test::HasFatalFailure()) return;
      what += " to " + at(to);
      MouseUp(view, to.X, to.Y, mbLeft, shift);
    } else if (action < 12) {
      const TShiftState shift = modifiers[pick(0, 4)];
      const TPoint p = pick(0, 1) ? anywhere : pressPoint();
      what = "click " + at(p) + modifierName(shift);
      MouseMove(view, p.X, p.Y, shift);
      MouseDown(view, p.X, p.Y, mbLeft, shift);
      MouseUp(view, p.X, p.Y, mbLeft, shift);
    } else if (action == 12) {
      what = "double click " + at(anywhere);
      MouseMove(view, anywhere.X, anywhere.Y);
      DoubleClick(view, anywhere.X, anywhere.Y);
    } else if (action == 13) {
      what = "right click " + at(anywhere);
      MouseMove(view, anywhere.X, anywhere.Y);
      MouseDown(view, anywhere.X, anywhere.Y, mbRight);
      MouseUp(view, anywhere.X, anywhere.Y, mbRight);
    } else if (action == 14) {
      what = WalkStep(view, wsHover, pick, {});
    } else if (action == 15) {
      const int32_t ticks = pick(1, 3);
      what = std::to_string(ticks) + " outline ticks";
      for (int32_t i = 0; i < ticks; ++i) {
        AdvanceTime(view->AntsTimer()->Interval());
        Pump();
      }
    } else if (action == 16) {
      what = WalkStep(view, wsZoom, pick, {50, 75, 100, 150, 200, 300});
    } else if (action == 17) {
      what = WalkStep(view, wsScroll, pick, {});
    } else if (action <= 21) {
      // What a program calls, in picture coordinates.
      view->SetSelectionBase(pxsbBitmap);
      const int32_t w = view->GetCurrentImageWidth(), h = view->GetCurrentImageHeight();
      switch (pick(0, 7)) {
        case 0: {
          const int32_t x1 = pick(-10, w), y1 = pick(-10, h), x2 = pick(-10, w + 10), y2 = pick(-10, h + 10);
          const uint8_t op = static_cast<uint8_t>(pick(0, 2));
          what = "select " + at(TPoint(x1, y1)) + " to " + at(TPoint(x2, y2)) + " op " + std::to_string(op);
          view->Select(x1, y1, x2, y2, op);
          break;
        }
        case 1:
          what = "select all";
          view->Select(0, 0, w, h, 0);
          break;
        case 2:
          what = "deselect";
          view->Deselect();
          break;
        case 3: {
          what = "polygon by points";
          const int32_t n = pick(3, 5);
          for (int32_t i = 0; i < n; ++i) view->AddSelectionPoint(pick(0, w), pick(0, h));
          view->EndPolygonSelection(pick(0, 1) == 1, false);
          break;
        }
        case 4: {
          const int32_t x = pick(0, w - 1), y = pick(0, h - 1);
          const uint8_t op = static_cast<uint8_t>(pick(0, 2));
          what = "wand at " + at(TPoint(x, y)) + " op " + std::to_string(op);
          view->SelectMagicWand(x, y, op);
          break;
        }
        case 5: {
          const uint8_t op = static_cast<uint8_t>(pick(0, 2));
          what = "chroma key op " + std::to_string(op);
          view->SelectChromaKey(pick(0, 1) ? -1 : pick(0, w - 1), pick(0, h - 1), op);
          break;
        }
        case 6: {
          const int32_t dx = pick(-30, 30), dy = pick(-30, 30);
          const bool resize = pick(0, 2) == 0;
          what = std::string(resize ? "resize selection by " : "move selection by ") + at(TPoint(dx, dy));
          view->MoveSelection(dx, dy, resize);
          break;
        }
        default: {
          const bool push = pick(0, 1) == 1 || view->SelStackCount() == 0;
          what = push ? "push selection" : "pop selection";
          if (push) view->PushSelection();
          else view->PopSelection(true, static_cast<uint8_t>(pick(0, 1)));
          break;
        }
      }
      view->SetSelectionBase(pxsbClientArea);
    } else if (action == 22) {
      // A polygon still open has no mask yet: what it stores reads back as no selection.
      what = "stream round trip";
      const bool open = view->PolygonOpen;
      const TSelectionState before = StateOf(view);
      TMemoryStream s;
      view->SaveSelectionToStream(&s);
      s.SetPosition(0);
      ASSERT_TRUE(view->LoadSelectionFromStream(&s, 0));
      if (!open) {
        ASSERT_EQ(Difference(StateOf(view), before), "") << what;
      }
    } else if (action == 23) {
      what = "save selection undo";
      view->Proc()->SaveUndo(pxuSelection, true);
    } else if (action == 24) {
      what = "undo and redo";
      if (view->Proc()->CanUndo()) {
        TPXUndoSource source;
        int32_t code;
        view->Proc()->GetUndoInfo(0, source, code);
        const bool open = view->PolygonOpen;
        const TSelectionState before = StateOf(view);
        view->Proc()->Undo(true);
        view->Proc()->Redo(true);
        if (source == pxuSelection && !open) {
          ASSERT_EQ(Difference(StateOf(view), before), "") << what;
        }
      }
    } else if (action == 25) {
      what = WalkStep(view, wsUndoRedo, pick, {});
    } else if (action == 26) {
      const int32_t k = pick(0, static_cast<int32_t>(std::size(toggled)) - 1);
      TPXSelectionOptions o = view->SelectionOptions();
      const bool on = !o.Contains(toggled[k]);
      what = "option " + std::to_string(static_cast<int32_t>(toggled[k])) + (on ? " on" : " off");
      if (on) o.Include(toggled[k]);
      else o.Exclude(toggled[k]);
      view->SetSelectionOptions(o);
    } else if (action == 27) {
      switch (pick(0, 2)) {
        case 0: {
          const uint16_t key = static_cast<uint16_t>(VK_LEFT + pick(0, 3));
          const TShiftState shift = modifiers[pick(0, 3)];
          what = "key " + std::to_string(key) + modifierName(shift);
          Press(key, "", shift);
          break;
        }
        case 1: {
          const int32_t w = pick(0, 2);
          what = "wand mode " + std::to_string(w);
          view->SetWandMode(static_cast<uint8_t>(w));
          break;
        }
        default: {
          const double ratios[] = {-1, -1, 0.5, -2};
          const double r = ratios[pick(0, 3)];
          what = "ratio " + std::to_string(r);
          view->SetSelectionRatio(r);
          if (!view->SelectionOptions().Contains(pxsoSizeable))
            view->SetSelectionOptions(view->SelectionOptions() + pxsoSizeable);
          break;
        }
      }
    } else if (action == 28) {
      // Deleting the selected pixels, or cropping the picture to the selection's box.
      const std::vector<int32_t> box = SetPixelBox(view->SelMask());
      if (pick(0, 1)) {
        what = "delete selection";
        view->Proc()->CutSelection(false, true, false, true);
      } else if (!box.empty() && box[2] - box[0] > 20 && box[3] - box[1] > 20) {
        // The selection is the picture now: it goes.
        what = "crop to selection";
        view->Proc()->Crop(box[0], box[1], box[2], box[3]);
        view->Deselect();
      } else {
        what = "crop skipped";
      }
    } else {
      const int32_t n = view->LayersCount();
      const int32_t i = pick(0, n - 1);
      what = "current layer " + std::to_string(i);
      view->SetLayersCurrent(i);
    }
    if (::testing::Test::HasFatalFailure()) return;
    // A picture cropped small gets its size back.
    if (view->GetCurrentImageWidth() < 40 || view->GetCurrentImageHeight() < 40) {
      what += ", picture renewed";
      view->SetLayersCurrent(0);
      view->GetPXBitmap()->Assign(BlockPicture().get());
      view->Update();
    }
    expectConsistent(what);
  };
  for (const bool layers : {false, true}) {
    SCOPED_TRACE(layers ? "with layers" : "one picture");
    withLayers = layers;
    Walk(view, {1u, 2u, 3u, 4u, 5u, 6u}, 90, begin, step);
    if (HasFatalFailure()) return;
  }
}

// ---------------------------------------------------------------------------------------------
// What the walk found, one case each

using SelectionWalkCasesTest = SelectionViewTest;

// The window shows a change of how the selection is marked (by its mask or its polygons, with
// grips or without, the composed picture's outer marking) at once, whatever brought it.
TEST_F(SelectionWalkCasesTest, TheWindowFollowsChangesOfTheSelectionsMarking) {
  const TPXSelectionOptions options = view_->SelectionOptions();
  const auto triangle = [&] {
    view_->Deselect();
    for (const TPoint p : {TPoint(30, 10), TPoint(70, 40), TPoint(30, 70)}) view_->AddSelectionPoint(p.X, p.Y);
    view_->EndPolygonSelection(false, false);
  };
  struct TCase {
    const char* Name;
    std::function<void()> Before, Change;
  };
  const TCase cases[] = {
      // A rectangle moved by a program is drawn by its polygons; once it is no rectangle, a move
      // that goes nowhere draws it by its mask again.
      {"a move that goes nowhere",
       [&] {
         view_->Select(0, 0, 100, 80, 0);
         view_->MoveSelection(-5, -5, false);
         view_->Select(10, 10, 20, 20, 1);
       },
       [&] { view_->MoveSelection(0, 5, false); }},
      // A press that starts a move hides the grips before the pointer moves.
      {"a press inside",
       [&] { view_->Select(10, 10, 90, 70, 0); },
       [&] {
         MouseMove(view_, C(50, 40).X, C(50, 40).Y);
         MouseDown(view_, C(50, 40).X, C(50, 40).Y);
       }},
      // A rectangle added during a drag goes when the pointer makes it one of no width.
      {"an added rectangle of no width",
       [&] { view_->Select(10, 10, 40, 40, 0); },
       [&] {
         MouseMove(view_, C(60, 50).X, C(60, 50).Y, {ssShift});
         MouseDown(view_, C(60, 50).X, C(60, 50).Y, mbLeft, {ssShift});
         MouseMove(view_, C(80, 70).X, C(80, 70).Y, {ssShift, ssLeft});
         Pump();
         MouseMove(view_, C(60, 75).X, C(60, 75).Y, {ssShift, ssLeft});
       }},
      // The outline a mask draws is left out while the fast drawing after a zoom runs; not
      // animated, it comes back when the drawing ends.
      {"the end of the fast drawing",
       [&] {
         view_->SetSelectionOptions(options - pxsoAnimated);
         view_->Select(10, 10, 90, 70, 0);
         view_->SetZoom(150);
       },
       [&] {
         for (int32_t tick = 0; tick < 3; ++tick) {
           AdvanceTime(view_->AntsTimer()->Interval());
           Pump();
         }
       }},
      // A drag's scroll paints the view without the outline, which comes back afterwards.
      {"a scroll while dragging",
       [&] {
         view_->Select(10, 10, 90, 70, 0);
         view_->SetZoom(400);
       },
       [&] {
         view_->PointerPos = [&] { return ScreenOf(view_, view_->ClientWidth() + 20, 40); };
         view_->ScrollWhileDragging();
         view_->PointerPos = nullptr;
       }},
      // The outside of the selection is marked in the composed picture: it follows the mask.
      {"a moved mask marked outside",
       [&] {
         view_->SetSelectionOptions(options + pxsoMarkOuter);
         triangle();
       },
       [&] { view_->MoveSelectionBy(5, 5, false); }},
      {"a drawn rectangle replacing a mask marked outside",
       [&] {
         view_->SetSelectionOptions(options + pxsoMarkOuter);
         triangle();
       },
       [&] {
         MouseMove(view_, C(80, 10).X, C(80, 10).Y);
         MouseDown(view_, C(80, 10).X, C(80, 10).Y);
         MouseMove(view_, C(95, 30).X, C(95, 30).Y, {ssLeft});
       }},
  };
  view_->SetMouseInteractGeneral({miSelect});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Before();
    PaintNow(view_);
    c.Change();
    ExpectShowsWholeRepaint(view_, c.Name);
    MouseUp(view_, 0, 0);
    view_->SetSelectionOptions(options);
    view_->SetZoom(100);
  }
}

// The rubber line of an open polygon is part of the window: a repaint draws it over the
// outline, and the pointer moving on, or the outline's timer, leave nothing of it behind.
TEST_F(SelectionWalkCasesTest, ThePolygonsRubberLineIsPaintedAndTakenAwayExactly) {
  view_->SetMouseInteractGeneral({miSelectPolygon});
  PaintNow(view_);
  for (const TPoint p : {TPoint(20, 20), TPoint(80, 20), TPoint(80, 60)}) Click(view_, C(p.X, p.Y).X, C(p.X, p.Y).Y);
  ASSERT_TRUE(view_->PolygonOpen);
  // The line to (50, 5) crosses the first edge.
  MouseMove(view_, C(50, 5).X, C(50, 5).Y);
  ExpectShowsWholeRepaint(view_, "hover across the outline");
  AdvanceTime(view_->AntsTimer()->Interval());
  Pump();
  ExpectShowsWholeRepaint(view_, "a tick");
  MouseMove(view_, C(30, 70).X, C(30, 70).Y);
  ExpectShowsWholeRepaint(view_, "hover on");
  // A click there adds the point where the line ended: the line goes, the outline's edge comes.
  Click(view_, C(30, 70).X, C(30, 70).Y);
  ExpectShowsWholeRepaint(view_, "a point added");
}

// A program's change of the selection ends a polygon the user is drawing; the next click begins
// a new polygon instead of going on from the last one of the changed selection.
TEST_F(SelectionWalkCasesTest, ProgramChangesEndAPolygonBeingDrawn) {
  TMemoryStream stored;
  view_->Select(10, 10, 40, 40, 0);
  view_->SaveSelectionToStream(&stored);
  struct TCase {
    const char* Name;
    std::function<void()> Change;
  };
  const TCase cases[] = {
      {"select", [&] { view_->Select(10, 10, 40, 40, 0); }},
      {"select to add", [&] { view_->Select(10, 10, 40, 40, 1); }},
      {"magic wand", [&] { view_->SelectMagicWand(5, 5, 0); }},
      {"load", [&] {
         stored.SetPosition(0);
         view_->LoadSelectionFromStream(&stored, 0);
       }},
      // Resized by a key, the polygon of one point renders no pixel: the selection is gone.
      {"resize by key", [&] { Press(VK_RIGHT, "", {ssCtrl}); }},
  };
  view_->SetMouseInteractGeneral({miSelectPolygon});
  PaintNow(view_);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    view_->Deselect();
    Click(view_, C(60, 60).X, C(60, 60).Y);
    ASSERT_TRUE(view_->PolygonOpen);
    c.Change();
    EXPECT_FALSE(view_->PolygonOpen);
    // With Shift (no move of the selection, no deselecting), the click's point begins a polygon.
    MouseDown(view_, C(70, 30).X, C(70, 30).Y, mbLeft, {ssShift});
    MouseUp(view_, C(70, 30).X, C(70, 30).Y, mbLeft, {ssShift});
    const int32_t n = view_->GetSelectionPointCount();
    EXPECT_TRUE(n == 1 || IsPolygonSeparator(view_->GetSelectionPoint(n - 2))) << n;
  }
}

// With one-click deselecting off, a lasso click (no move) changes nothing: no polygon is left
// open to draw on and no point is added, whatever the modifier.
TEST_F(SelectionWalkCasesTest, ALassoClickLeavesTheSelectionAsItWas) {
  view_->SetSelectionOptions(view_->SelectionOptions() + pxsoDisableOneClickDeselect);
  view_->SetMouseInteractGeneral({miSelectLasso});
  for (const bool before : {false, true})
    for (const TShiftState shift : {TShiftState{}, TShiftState{ssShift}, TShiftState{ssCtrl}}) {
      SCOPED_TRACE(std::string(before ? "over a selection" : "no selection") +
                   (shift.Contains(ssShift) ? " with Shift" : shift.Contains(ssCtrl) ? " with Ctrl" : ""));
      view_->Deselect();
      if (before) view_->Select(10, 10, 50, 50, 0);
      PaintNow(view_);
      const int32_t points = view_->GetSelectionPointCount();
      const std::vector<int32_t> box = MaskBox(view_);
      const TPoint p = C(70, 60), q = C(20, 30);
      MouseMove(view_, p.X, p.Y, shift);
      MouseDown(view_, p.X, p.Y, mbLeft, shift);
      MouseUp(view_, p.X, p.Y, mbLeft, shift);
      EXPECT_FALSE(view_->PolygonOpen);
      EXPECT_EQ(view_->GetSelectionPointCount(), points);
      EXPECT_EQ(view_->SelectionPresent(), before);
      EXPECT_EQ(MaskBox(view_), box);
      MouseMove(view_, q.X, q.Y, shift);
      ExpectShowsWholeRepaint(view_, "the pointer moved on");
    }
}

// A shape reshaped by a grip selects what its new shape covers, with Ctrl held (which does not
// keep the grip from the press) and in the magic wand's mode.
TEST_F(SelectionWalkCasesTest, AGripDragReplacesWhatTheOldShapeSelected) {
  struct TCase {
    TPXMouseInteract Mode;
    TShiftState Shift;
  };
  for (const TCase& c : {TCase{{miSelect}, {ssCtrl}}, TCase{{miSelectCircle}, {ssCtrl}},
                         TCase{{miSelectMagicWand}, {}}}) {
    SCOPED_TRACE(c.Mode.Contains(miSelect) ? "rectangle" : c.Mode.Contains(miSelectCircle) ? "ellipse" : "wand");
    view_->SetMouseInteractGeneral(c.Mode);
    view_->Select(10, 10, 90, 70, 0);
    PaintNow(view_);
    const TPoint grip = C(90, 40), to = C(50, 40);
    MouseMove(view_, grip.X, grip.Y, c.Shift);
    MouseDown(view_, grip.X, grip.Y, mbLeft, c.Shift);
    MouseMove(view_, to.X, to.Y, c.Shift + TShiftState{ssLeft});
    MouseUp(view_, to.X, to.Y, mbLeft, c.Shift);
    const TPXVectorizedSelection* p = view_->SelPolygons();
    ASSERT_LT(p->X2, 90) << p->X1 << "," << p->Y1 << " " << p->X2 << "," << p->Y2;
    EXPECT_EQ(MaskBox(view_), (std::vector<int32_t>{p->X1, p->Y1, p->X2 - 1, p->Y2 - 1}));
  }
}

// A selection left without pixels is no selection: every pixel removed, an ellipse or rectangle
// drag that came back to its press point, or a cut mask moved off the picture (then a mask with polygons
// follows the polygons, which stop at the edge).
TEST_F(SelectionWalkCasesTest, ASelectionWithoutPixelsIsGone) {
  const TPXSelectionOptions options = view_->SelectionOptions();
  view_->Select(10, 10, 50, 50, 0);
  view_->Select(0, 0, 60, 60, 2);
  EXPECT_FALSE(view_->SelectionPresent());
  EXPECT_EQ(view_->GetSelectionPointCount(), 0);

  view_->SetSelectionOptions(options + pxsoDisableOneClickDeselect);
  view_->SetMouseInteractGeneral({miSelectCircle});
  view_->Select(10, 10, 50, 50, 0);
  PaintNow(view_);
  const TPoint p = C(70, 60);
  MouseMove(view_, p.X, p.Y);
  MouseDown(view_, p.X, p.Y);
  MouseMove(view_, p.X + 20, p.Y + 15, {ssLeft});
  MouseMove(view_, p.X, p.Y, {ssLeft});
  MouseUp(view_, p.X, p.Y);
  EXPECT_FALSE(view_->SelectionPresent());
  EXPECT_TRUE(MaskBox(view_).empty());

  // The same with a rectangle added by Shift: drawn on the way, gone at the press point. What was
  // selected before stays as it was.
  view_->SetMouseInteractGeneral({miSelect});
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "over a selection" : "no selection");
    view_->Deselect();
    if (before) view_->Select(10, 10, 50, 50, 0);
    const std::vector<int32_t> box = MaskBox(view_);
    MouseMove(view_, p.X, p.Y, {ssShift});
    MouseDown(view_, p.X, p.Y, mbLeft, {ssShift});
    MouseMove(view_, p.X + 20, p.Y + 15, {ssShift, ssLeft});
    MouseMove(view_, p.X, p.Y, {ssShift, ssLeft});
    MouseUp(view_, p.X, p.Y, mbLeft, {ssShift});
    EXPECT_EQ(view_->SelectionPresent(), before);
    EXPECT_EQ(MaskBox(view_), box);
    if (!before) {
      EXPECT_EQ(view_->GetSelectionPointCount(), 0);
    }
  }

  view_->SetSelectionOptions(options + pxsoCutBorders);
  view_->Deselect();
  for (const TPoint q : {TPoint(60, 10), TPoint(90, 40), TPoint(60, 70)}) view_->AddSelectionPoint(q.X, q.Y);
  view_->EndPolygonSelection(false, false);
  view_->MoveSelectionBy(200, 0, true);
  EXPECT_TRUE(view_->SelectionPresent());
  const TPXVectorizedSelection* s = view_->SelPolygons();
  const std::vector<int32_t> box = MaskBox(view_);
  ASSERT_FALSE(box.empty());
  EXPECT_EQ(box[0], s->X1);
  view_->SetWandMode(1);  // a mask without polygons
  view_->SelectMagicWand(5, 5, 0);
  ASSERT_EQ(view_->GetSelectionPointCount(), 0);
  view_->MoveSelectionBy(200, 0, true);
  EXPECT_FALSE(view_->SelectionPresent());
  view_->SetSelectionOptions(options);

  // A crop past every selected pixel: deleting the selection afterwards deletes nothing.
  view_->Select(100, 80, 130, 100, 0);
  ASSERT_TRUE(view_->SelectionPresent());
  view_->Proc()->Crop(0, 0, 60, 50);
  EXPECT_FALSE(view_->SelectionPresent());
  EXPECT_EQ(view_->GetSelectionPointCount(), 0);
  const std::unique_ptr<TPXBitmap> cropped = TPXBitmap::CreateCopy(view_->GetPXBitmap());
  view_->Proc()->CutSelection(false, true, false, true);
  int32_t changed = 0;
  for (int32_t y = 0; y < cropped->Height(); ++y)
    for (int32_t x = 0; x < cropped->Width(); ++x)
      changed += !(view_->GetPXBitmap()->GetPixelRGB(x, y) == cropped->GetPixelRGB(x, y));
  EXPECT_EQ(changed, 0);
}
