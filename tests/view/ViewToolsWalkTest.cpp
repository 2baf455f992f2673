// A random walk of the painting tools as a user works with them: brush strokes of every kind and
// paint mode, cloning, colour and alpha fills, and cropping with the frame, on a colour or grey
// picture with or without an alpha channel, on the background or on another image layer, under
// zoom and scrolling, with undo and redo in between. Whatever a stroke, click or key stored
// undoes to the picture exactly as it was and redoes to what it made, nothing changes without an
// undo entry, and after each step the window shows what a whole repaint shows. (The tools' own
// walks look at the window while a stroke or a frame is being drawn.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/view/PictureStateSupport.h"
#include "view/tools/pixoranview_brush.h"
#include "view/tools/pixoranview_clone.h"
#include "view/tools/pixoranview_crop.h"
#include "view/tools/pixoranview_fillrotate.h"

TEST_F(ViewTest, ARandomWalkOfThePaintingToolsUndoesAndRedoesExactly) {
  TPixoranView* v = NewView(260, 200);
  v->SetScrollBars(ssBoth);
  TPixoranProc* proc = v->Proc();
  v->SetLayerOptions(v->LayerOptions() + loAutoUndoChangesByUser);
  proc->SetAutoUndo(true);
  proc->SetUndoLimit(1000);
  const TPXMouseInteractItems modes[] = {miBrushTool, miCloneTool, miColorFill, miAlphaFill, miCropTool};
  const char* names[] = {"brush", "clone", "colour fill", "alpha fill", "crop"};
  uint32_t seed = 0;
  const auto begin = [&] {
    v->SetMouseInteractGeneral({});
    v->Deselect();
    v->LayersClear(true);
    SetPicture(v, 120 + int32_t(seed % 3) * 17, 90 + int32_t(seed % 2) * 23);
    v->GetPXBitmap()->Assign(Gradient(120 + int32_t(seed % 3) * 17, 90 + int32_t(seed % 2) * 23).get());
    if (seed % 4 == 1) v->GetPXBitmap()->SetPixelFormat(px8g);
    if (seed % 3 == 2) {
      TPXBitmap* a = v->GetPXBitmap()->GetAlphaChannel();
      for (int32_t y = 0; y < a->Height(); ++y)
        for (int32_t x = 0; x < a->Width(); ++x) a->Scanline(y)[x] = uint8_t(255 - x * 2);
    }
    if (seed % 5 == 3) {
      const int32_t layer = v->LayersAdd(pxlkImage, 30, 20, 70, 50);
      TPXBitmap* picture = dynamic_cast<TPXImageLayer*>(v->Layers(layer))->Bitmap();
      picture->Assign(Gradient(70, 50).get());
      v->SetLayersCurrent(layer);
    }
    v->SetEnableAlphaChannel(true);
    v->SetZoom(100);
    v->Update();
    proc->ClearAllUndo();
    proc->ClearAllRedo();
    v->SetMouseInteractGeneral({modes[seed % std::size(modes)]});
    ++seed;
  };
  // A point on the view, mostly on the current picture.
  const auto point = [&](const TPick& Pick) {
    TPXBitmap* b = v->GetPXBitmap();
    if (Pick(0, 3) == 0 || !b || b->Width() == 0)
      return TPoint(Pick(0, v->ClientWidth() - 1), Pick(0, v->ClientHeight() - 1));
    const bool relative = v->LayersCurrent() > 0;
    return TPoint(v->BitmapToClientX(Pick(0, b->Width() - 1), relative),
                  v->BitmapToClientY(Pick(0, b->Height() - 1), relative));
  };
  // Presses and moves stay within the window: the tools' undo is what this walk is after (what
  // the brush's and the clone's outlines do with a pointer outside the window is another matter).
  const auto inside = [&](TPoint P) {
    return TPoint(std::clamp(P.X, 0, v->ClientWidth() - 1), std::clamp(P.Y, 0, v->ClientHeight() - 1));
  };
  const auto step = [&](const TPick& Pick, std::string& What) {
    const int32_t undos = proc->UndoCount();
    const TPictureState before = StateOf(v);
    const auto at = [](TPoint P) { return " at " + std::to_string(P.X) + "," + std::to_string(P.Y); };
    switch (Pick(0, 11)) {
      case 0: {  // another tool, its settings
        const int32_t m = Pick(0, int32_t(std::size(modes)) - 1);
        v->SetMouseInteractGeneral({modes[m]});
        What = names[m];
        if (TPXBrushToolInteraction* brush = v->GetBrushTool(); brush && m == 0) {
          brush->BrushKind = uint8_t(Pick(0, bkEraser));
          brush->PaintMode = uint8_t(Pick(0, 2));
          brush->BrushWidth = brush->BrushHeight = Pick(1, 30);
          brush->Opacity = Pick(0, 1) ? 255 : Pick(0, 255);
          brush->AlphaMode = uint8_t(Pick(0, 3) == 0);
          brush->Feather = Pick(0, 3) == 0 ? Pick(1, 6) : 0;
          brush->BrushColor = TColor(Pick(0, 0xFFFFFF));
          What += " kind " + std::to_string(brush->BrushKind) + ", paint mode " + std::to_string(brush->PaintMode) +
                  ", size " + std::to_string(brush->BrushWidth) + ", opacity " + std::to_string(brush->Opacity) +
                  ", alpha mode " + std::to_string(brush->AlphaMode) + ", feather " + std::to_string(brush->Feather);
        } else if (TPXCloneToolInteraction* clone = v->GetCloneTool(); clone && m == 1) {
          clone->CloneSize = Pick(2, 30);
          clone->Opacity = Pick(0, 1) ? 255 : Pick(0, 255);
          What += " size " + std::to_string(clone->CloneSize) + ", opacity " + std::to_string(clone->Opacity);
        } else if (TPXFillToolInteraction* fill = v->GetFillTool(); fill && (m == 2 || m == 3)) {
          fill->FillColor = TColor(Pick(0, 0xFFFFFF));
          fill->FillAlpha = uint8_t(Pick(0, 255));
          fill->FillTolerance = Pick(0, 3) * 20;
          What += " tolerance " + std::to_string(fill->FillTolerance);
        }
        // The tool takes its new settings (its cursor's size among them) when it starts again.
        v->SetMouseInteractGeneral({});
        v->SetMouseInteractGeneral({modes[m]});
        return;
      }
      case 1:
      case 2:
      case 3:
      case 4: {  // a stroke or a frame drawn
        const TShiftState s = Pick(0, 4) == 0 ? TShiftState{ssShift} : TShiftState{};
        TPoint p = inside(point(Pick));
        What = "drag from" + at(p) + (s.Contains(ssShift) ? " with Shift" : "");
        MouseMove(v, p.X, p.Y, s);
        MouseDown(v, p.X, p.Y, mbLeft, s);
        for (int32_t k = Pick(0, 5); k > 0; --k) {
          p = inside(TPoint(p.X + Pick(-40, 40), p.Y + Pick(-40, 40)));
          MouseMove(v, p.X, p.Y, s + TShiftState{ssLeft});
          What += ", to" + at(p);
        }
        MouseUp(v, p.X, p.Y, mbLeft, s);
        break;
      }
      case 5:
      case 6: {  // a click
        const TPoint p = inside(point(Pick));
        const TMouseButton b = Pick(0, 3) == 0 ? mbRight : mbLeft;
        What = std::string(b == mbRight ? "right " : "") + "click" + at(p);
        MouseMove(v, p.X, p.Y);
        MouseDown(v, p.X, p.Y, b);
        MouseUp(v, p.X, p.Y, b);
        break;
      }
      case 7: {  // Enter applies a crop frame, Esc drops a frame or a clone's source
        const bool enter = Pick(0, 1);
        What = enter ? "Enter" : "Esc";
        Press(enter ? VK_RETURN : VK_ESCAPE);
        break;
      }
      case 8:
        What = WalkStep(v, wsUndoRedo, Pick, {});
        return;
      case 9:
        What = WalkStep(v, wsZoom, Pick, {25, 50, 100, 150, 300});
        return;
      case 10:
        What = WalkStep(v, wsScroll, Pick, {});
        return;
      default:
        What = WalkStep(v, wsHover, Pick, {});
        return;
    }
    Pump();
    SCOPED_TRACE(What);
    ExpectUndoAndRedoExact(v, undos, before);
  };
  Walk(v, {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}, 60, begin, step);
  // A clone source set by a press beside a stretched layer, its marker away from the pointer.
  seed = 153;
  Walk(v, {154u}, 100, begin, step);
}
