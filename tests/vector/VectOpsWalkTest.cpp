// A random walk of what a user does with keys and what a program calls on a vector view: objects
// of every kind added with varied pens, brushes, transparency, turned text and shadows; selection,
// removal, property changes, layer keys (arrows, z-order, clipboard, delete), objects to layers
// and back, text edited in place, undo and redo, zoom, scroll and the options that change
// painting. After every step the window shows what a repaint of the whole view shows, an undo
// gives back the objects and layers as they were before its step and a redo as they were after,
// a save and load of the objects gives back an equal store, the selection holds listed objects
// only, and no object paints outside the area its drawing reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "layers/pxxLayers.h"
#include "core/pxsettings.h"
#include "proc/pixoranproc.h"
#include "tests/vector/VectTestSupport.h"
#include "vector/pxvect_layers.h"

namespace {

// A plug-in object that fills its box and keeps one number of its own in streams.
class WalkStamp : public TPXVExtendedObject {
 public:
  int32_t Value = 7;
  std::unique_ptr<TPXVExtendedObject> MakeCopy() override {
    auto c = std::make_unique<WalkStamp>();
    c->Value = Value;
    return c;
  }
  void SaveToStream(TStream* Stream) override { Stream->WriteBuffer(&Value, 4); }
  void LoadFromStream(TStream* Stream) override { Stream->ReadBuffer(&Value, 4); }
  void Draw(TPXBitmap* Target, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool DrawingAlpha, double,
            double) override {
    const TRGB c = DrawingAlpha ? TRGB{255, 255, 255} : TRGB{uint8_t(Value * 40), 90, 200};
    for (int32_t y = std::max(std::min(Y1, Y2), 0); y <= std::min(std::max(Y1, Y2), Target->Height() - 1); ++y)
      for (int32_t x = std::max(std::min(X1, X2), 0); x <= std::min(std::max(X1, X2), Target->Width() - 1); ++x) {
        if (Target->PixelFormat() == px24RGB) reinterpret_cast<TRGB*>(Target->Scanline(y))[x] = c;
        else if (Target->PixelFormat() == px8g) Target->Scanline(y)[x] = 255;
      }
  }
};

// A digest of a bitmap's size, format and rows (alpha included; an alpha channel that is opaque
// throughout is none: the stream's pictures leave such a channel out).
std::string BitmapDigest(TPXBitmap* B) {
  if (!B) return "none";
  bool opaque = B->HasAlphaChannel();
  for (int32_t y = 0; opaque && y < B->Height(); ++y)
    for (int32_t x = 0; opaque && x < B->Width(); ++x) opaque = B->GetAlphaChannel()->Scanline(y)[x] == 255;
  const bool alpha = B->HasAlphaChannel() && !opaque;
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&](const uint8_t* P, int64_t N) {
    for (int64_t i = 0; i < N; ++i) h = (h ^ P[i]) * 1099511628211ull;
  };
  // Row bytes past the last pixel are padding.
  const int64_t bytes = (int64_t(B->Width()) * B->BitCount() + 7) / 8;
  for (int32_t y = 0; y < B->Height(); ++y) mix(B->Scanline(y), bytes);
  if (alpha)
    for (int32_t y = 0; y < B->Height(); ++y) mix(B->GetAlphaChannel()->Scanline(y), B->Width());
  return std::to_string(B->Width()) + "x" + std::to_string(B->Height()) + "/" + std::to_string(int(B->PixelFormat())) +
         (alpha ? "a" : "") + "#" + std::to_string(h);
}

// A stream holds no difference between no text and an empty one.
std::string Utf8(const std::optional<std::u16string>& T) { return "'" + Utf16ToUtf8(T.value_or(u"")) + "'"; }

std::string FontDigest(const std::optional<LOGFONT>& F) {
  if (!F) return "nofont";
  std::ostringstream s;
  s << F->lfHeight << "," << F->lfWidth << "," << F->lfEscapement << "," << F->lfOrientation << "," << F->lfWeight
    << "," << int(F->lfItalic) << int(F->lfUnderline) << int(F->lfStrikeOut) << int(F->lfCharSet) << ","
    << std::string(F->lfFaceName, strnlen(F->lfFaceName, sizeof F->lfFaceName));
  return s.str();
}

}  // namespace

class VectOpsWalkTest : public VectTest {
 public:
  static constexpr int32_t kUndoLimit = 1000;  // every step keeps its entry

  void SetUp() override {
    VectTest::SetUp();
    static bool registered = false;
    if (!registered) RegisterExtendedObjectClass<WalkStamp>("walk stamp");
    registered = true;
    view_->GetPXBitmap()->Assign(Gradient(200, 150).get());
    view_->SetObjUndoMode(pxumShared);
    view_->GetProc()->SetUndoLimit(kUndoLimit);
    view_->SetLayerOptions(view_->LayerOptions() + TPXLayerOptions{loKeyboardShortcuts, loAutoUndoChangesByUser});
    plain_ = NewView<TPixoranView>(10, 10);
    SetPicture(plain_, 200, 150);
    scratch_ = NewView<TPixoranVect>(10, 10);
    view_->SetFocus();
    PaintNow(view_);
  }

  // Every persisted field of every listed object, in drawing order, the kind's fields only (a
  // stream carries no others); pool bitmaps by their content.
  static std::string Describe(TPixoranVect* V) {
    std::ostringstream s;
    s << "scale " << V->Scale() << "\n";
    for (int32_t i = 0; i < V->ObjectsCount(); ++i) {
      const TPXVObject& o = *V->GetObject(V->GetListObject(i));
      const TPXVSoftShadow& sh = *o.SoftShadow;
      // Kinds without a direction are stored ordered when added (a kind changed by code may not be).
      const bool directed = o.Kind == pxvkLine || o.Kind == pxvkRuler || o.Kind == pxvkPolyline || o.Kind == pxvkLineLabel;
      const int32_t x1 = directed ? o.X1 : std::min(o.X1, o.X2), x2 = directed ? o.X2 : std::max(o.X1, o.X2);
      const int32_t y1 = directed ? o.Y1 : std::min(o.Y1, o.Y2), y2 = directed ? o.Y2 : std::max(o.Y1, o.Y2);
      s << "[" << int(o.Kind) << "] " << x1 << "," << y1 << "," << x2 << "," << y2 << " ar"
        << int(o.AspectRatioLocked) << " op" << int(o.Operation) << " L" << o.LayerIndex << " G" << o.GroupIndex
        << " sh" << int(sh.Enabled) << "," << sh.Radius << "," << sh.OffsetX << "," << sh.OffsetY << ","
        << sh.Intensity << "," << int(sh.Color.r) << "." << int(sh.Color.g) << "." << int(sh.Color.b) << " n'"
        << o.Name << "' t" << o.Tag << " pen" << o.PenColor << "/" << int(o.PenStyle) << "/" << o.PenWidth << " br"
        << o.BrushColor << "/" << int(o.BrushStyle) << " st" << int(o.Style.Bits()) << " tr" << o.Transparency
        << " hl" << int(o.Highlight) << " fq" << int(o.FontQuality) << " ud" << o.UserDataLen << ":"
        << std::string(o.UserData.begin(), o.UserData.end()) << " ed" << int(o.TextEditable);
      switch (o.Kind) {
        case pxvkLineLabel:
          s << " lab" << o.LabelBrushColor << "/" << int(o.LabelBrushStyle) << "/" << int(o.LabelPosition) << "/"
            << int(o.LabelBorder) << " text " << Utf8(o.Text) << " " << FontDigest(o.LogFont) << " al"
            << int(o.TextAlign) << " as" << int(o.TextAutoSize) << " curve" << o.CurveCount << " flip"
            << int(o.AlignFlip180);
          [[fallthrough]];
        case pxvkLine:
          s << " ends" << int(o.BeginShape) << int(o.EndShape) << " " << o.ShapeWidth << "x" << o.ShapeHeight;
          break;
        case pxvkArc: s << " arc" << o.ArcStartAngle << "," << o.ArcEndAngle; break;
        case pxvkBitmap:
          s << " bmp " << BitmapDigest(V->GetPoolBitmap(o.BitmapIndex)) << " bb" << int(o.BitmapBorder) << " "
            << Utf8(o.Text);
          break;
        case pxvkRuler: s << " ruler" << int(o.RulerUnits) << "/" << int(o.RulerType) << " " << FontDigest(o.LogFont); break;
        case pxvkPolyline:
          s << " poly" << o.PolyPointCount << ":";
          for (int32_t k = 0; k < o.PolyPointCount; ++k) s << o.PolyPoints[size_t(k)].X << "," << o.PolyPoints[size_t(k)].Y << ";";
          s << " base" << o.PolyBaseRect.Left << "," << o.PolyBaseRect.Top << "," << o.PolyBaseRect.Right << ","
            << o.PolyBaseRect.Bottom << " closed" << int(o.PolylineClosed);
          break;
        case pxvkAngle:
          s << " angle";
          for (const TPoint& p : o.AnglePoints) s << p.X << "," << p.Y << ";";
          s << " " << FontDigest(o.LogFont);
          break;
        case pxvkMemo:
          // A memo without formats gets its default ones when first painted.
          s << " memo " << Utf8(o.Text) << " " << FontDigest(o.LogFont) << " cf";
          for (size_t k = 0; o.Text && k < o.Text->size(); ++k)
            s << (o.CharFormats && k < o.CharFormats->size() ? (*o.CharFormats)[k] : 0) << ",";
          s << " f" << (o.Formats ? o.Formats->size() : o.Text && !o.Text->empty()) << " uf" << int(o.UniformFormat) << " as"
            << int(o.TextAutoSize) << " ls" << o.LineSpacing << " bc" << o.BorderColor << "/" << int(o.BorderStyle)
            << " al" << int(o.TextAlign) << " fl" << o.FixedLineHeight << " bg" << int(o.BitmapBackground);
          if (o.BitmapBackground) s << " " << BitmapDigest(V->GetPoolBitmap(o.BitmapIndex)) << " bb" << int(o.BitmapBorder);
          s << " m" << o.MarginLeft << "," << o.MarginTop << "," << o.MarginRight << "," << o.MarginBottom << " tb"
            << int(o.TextBrushStyle);
          break;
        case pxvkText:
        case pxvkExtended:
          s << " text " << Utf8(o.Text) << " " << FontDigest(o.LogFont) << " al" << int(o.TextAlign) << " as"
            << int(o.TextAutoSize) << " curve" << o.CurveCount << " flip" << int(o.AlignFlip180);
          if (o.Kind == pxvkExtended)
            s << " ext" << (o.Extension ? std::to_string(dynamic_cast<WalkStamp*>(o.Extension.get())->Value) : "-");
          break;
        default: break;
      }
      s << "\n";
    }
    return s.str();
  }
  // The layers as the undo of a layer step gives them back.
  static std::string DescribeLayers(TPixoranView* V) {
    std::ostringstream s;
    for (int32_t i = 0; i < V->GetLayersCount(); ++i) {
      TPXLayer* l = V->GetLayers(i);
      s << int(l->Kind()) << " " << l->GetPosX() << "," << l->GetPosY() << " " << l->GetWidth() << "x"
        << l->GetHeight() << " v" << l->Visible() << " " << BitmapDigest(l->GetBitmap()) << "\n";
    }
    return s.str();
  }
  std::string State() { return Describe(view_) + "--\n" + DescribeLayers(view_); }

  // Invariants that hold between steps.
  void ExpectConsistent() {
    std::vector<int32_t> listed;
    for (int32_t i = 0; i < view_->ObjectsCount(); ++i) listed.push_back(view_->GetListObject(i));
    EXPECT_EQ(view_->GetListObject(view_->ObjectsCount()), -1);
    std::vector<int32_t> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a handle listed twice";
    for (int32_t h : listed) EXPECT_LT(h, view_->ObjHeapCount());
    for (int32_t i = 0; i < view_->SelObjectsCount(); ++i)
      EXPECT_TRUE(std::binary_search(sorted.begin(), sorted.end(), view_->GetSelObject(i)))
          << "selected handle " << view_->GetSelObject(i) << " is not listed";
    EXPECT_EQ(view_->GetSelObject(view_->SelObjectsCount()), -1);
  }

  // A save and load of the objects gives back an equal store.
  void ExpectStreamRoundTrip() {
    TMemoryStream m;
    view_->SaveObjectsToStream(&m, PXV_ALL);
    m.SetPosition(0);
    ASSERT_TRUE(scratch_->LoadObjectsFromStreamEx(&m, false));
    scratch_->SetScale(view_->Scale());
    ASSERT_EQ(Describe(scratch_), Describe(view_)) << "save and load";
  }

  // Each visible object drawn alone in picture coordinates paints only inside the area its
  // drawing reports (DrawnRect widened by its margin, one more pixel of antialiasing), shadows
  // aside. The ground is a colour no object of the tests paints.
  void ExpectDrawnWithinBounds() {
    const int32_t w = view_->GetPXBitmap()->Width(), h = view_->GetPXBitmap()->Height();
    const TRGB ground{3, 2, 1};
    auto b = TPXBitmap::CreateAllocated(w, h, px24RGB);
    for (int32_t i = 0; i < view_->ObjectsCount(); ++i) {
      const int32_t hobj = view_->GetListObject(i);
      TPXVObject& o = *view_->GetObject(hobj);
      if (o.SoftShadow->Enabled || o.Kind == pxvkExtended) continue;
      b->Fill(static_cast<double>(RGB(ground.r, ground.g, ground.b)));
      view_->RenderObjects(true, b.get(), false, hobj, -1, true);
      const TRect r = o.DrawnRect;
      const int32_t m = o.DrawnMargin + 1;
      for (int32_t y = 0; y < h; ++y) {
        const TRGB* row = reinterpret_cast<const TRGB*>(b->Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
          if (row[x].r == ground.r && row[x].g == ground.g && row[x].b == ground.b) continue;
          if (x >= r.Left - m && x <= r.Right + m && y >= r.Top - m && y <= r.Bottom + m) continue;
          ADD_FAILURE() << "object " << hobj << " of kind " << int(o.Kind) << " paints " << x << "," << y
                        << " outside " << r.Left << "," << r.Top << "-" << r.Right << "," << r.Bottom << " margin "
                        << o.DrawnMargin << "\n" << Describe(view_);
          return;
        }
      }
    }
  }

  TPixoranView* plain_ = nullptr;
  TPixoranVect* scratch_ = nullptr;
};

TEST_F(VectOpsWalkTest, ARandomWalkOfKeysAndCallsKeepsObjectsUndoAndWindowInStep) {
  TPixoranProc* proc = view_->GetProc();
  // The undo model: the states the undo (redo) store gives back, newest last.
  std::vector<std::string> undone, redone;
  int32_t undoCount = 0;
  const TPXVObjectKind kinds[] = {pxvkLine, pxvkBox,     pxvkEllipse, pxvkArc,  pxvkBitmap,    pxvkText,
                                  pxvkRuler, pxvkPolyline, pxvkAngle, pxvkMemo, pxvkLineLabel, pxvkExtended};
  const std::vector<double> zooms = {50, 100, 150, 200, 33};
  const auto begin = [&] {
    view_->ResetMouseAction();
    view_->LayersClear(true);
    view_->GetPXBitmap()->Assign(Gradient(200, 150).get());
    view_->RemoveAllObjects();
    proc->ClearAllUndo();
    proc->ClearAllRedo();
    undone.clear();
    redone.clear();
    undoCount = 0;
    view_->SetZoom(100);
    view_->SetViewXY(0, 0);
    view_->SetFocus();
    PaintNow(view_);
  };
  const auto pressKey = [&](uint16_t Key, TShiftState Shift, const std::string& Text = "") {
    Press(Key, Text, Shift);
    Pump();
  };
  const auto listed = [&](const TPick& Pick) { return view_->GetListObject(Pick(0, view_->ObjectsCount() - 1)); };

  const auto step = [&](const TPick& pick, std::string& what) {
    const std::string before = State();
    bool recorded = false;  // the step's undo entry is expected
    const auto record = [&](TPXUndoSource Source) {
      proc->SaveUndo(Source, true);
      recorded = true;
    };
    const int32_t action = view_->ObjectsCount() == 0 ? 0 : pick(0, 19);
    switch (action) {
      case 0:
      case 1: {  // a new object of any kind
        const TPXVObjectKind kind = kinds[pick(0, 11)];
        TPXVObject* t = view_->GetObject(PXV_TEMPLATE);
        t->Kind = kind;
        t->X1 = pick(-20, 190), t->Y1 = pick(-20, 140);
        t->X2 = t->X1 + pick(-60, 80), t->Y2 = t->Y1 + pick(-50, 60);
        t->PenColor = TColor(pick(0, 0xFFFFFF));
        t->PenWidth = pick(1, 6);
        t->PenStyle = uint8_t(pick(0, 9) < 8 ? 0 : pick(1, 5));
        t->BrushColor = TColor(pick(0, 0xFFFFFF));
        t->BrushStyle = uint8_t(pick(0, 2) == 0 ? 0 : 1);
        t->Transparency = pick(0, 2) == 0 ? pick(40, 254) : 255;
        t->SoftShadow->Enabled = uint8_t(pick(0, 5) == 0);
        t->SoftShadow->OffsetX = pick(-4, 4), t->SoftShadow->OffsetY = pick(-4, 4);
        t->Highlight = uint8_t(kind == pxvkBox && pick(0, 4) == 0);
        t->Operation = uint8_t(pick(0, 6) == 0 ? pick(1, 5) : 0);
        t->BeginShape = uint8_t(pick(0, 2)), t->EndShape = uint8_t(pick(0, 2));
        t->ArcStartAngle = pick(0, 360) * 0.0174533, t->ArcEndAngle = pick(0, 360) * 0.0174533;
        t->LayerIndex = pick(0, view_->GetLayersCount() - 1);
        t->GroupIndex = pick(0, 3) == 0 ? pick(1, 2) : 0;
        t->Tag = pick(0, 1000);
        t->Name = "n" + std::to_string(pick(0, 99));
        t->TextAlign = uint8_t(pick(0, 2));
        t->TextAutoSize = uint8_t(pick(0, 3) == 0);
        t->LogFont->lfHeight = -pick(8, 30);
        t->LogFont->lfEscapement = pick(0, 2) == 0 ? pick(0, 3600) : 0;  // turned text
        t->LogFont->lfWeight = pick(0, 1) ? 700 : 400;
        t->LogFont->lfItalic = uint8_t(pick(0, 1));
        t->RulerType = uint8_t(pick(0, 3));
        t->AnglePoints[0] = TPoint(pick(0, 190), pick(0, 140));
        t->AnglePoints[1] = TPoint(pick(0, 190), pick(0, 140));
        t->AnglePoints[2] = TPoint(pick(0, 190), pick(0, 140));
        if (pick(0, 4) == 0) t->UserData = {'u', uint8_t('0' + pick(0, 9))}, t->UserDataLen = 2;
        else t->UserData.clear(), t->UserDataLen = 0;
        record(pxuObject);
        const int32_t h = view_->AddNewObject(false);
        t->UserData.clear(), t->UserDataLen = 0;
        static const char16_t* texts[] = {u"Walk", u"två rader\nhär", u"", u"Ωμέγα 123", u"x"};
        if (kind == pxvkText || kind == pxvkLineLabel || kind == pxvkMemo || kind == pxvkBitmap)
          view_->SetObjText(h, texts[pick(0, 4)]);
        if (kind == pxvkMemo) {
          view_->GetObject(h)->BorderStyle = uint8_t(pick(0, 1) ? 0 : 5);
          view_->GetObject(h)->LineSpacing = pick(0, 4);
          view_->GetObject(h)->MarginLeft = pick(0, 10);
        }
        if (kind == pxvkBitmap || (kind == pxvkMemo && pick(0, 2) == 0)) {
          const int32_t bw = pick(4, 40), bh = pick(4, 30);
          auto b = TPXBitmap::CreateAllocated(bw, bh, px24RGB);
          b->Fill(static_cast<double>(TColor(pick(0, 3) * 0x3F3F3F)));
          if (pick(0, 1)) b->GetAlphaChannel()->Fill(pick(60, 255));
          view_->SetObjBitmap(h, b.get());
          if (kind == pxvkMemo) view_->GetObject(h)->BitmapBackground = 1;
          view_->GetObject(h)->BitmapBorder = uint8_t(pick(0, 1));
        }
        if (kind == pxvkPolyline) {
          for (int32_t k = pick(1, 6); k > 0; --k) view_->AddPolylinePoint(h, pick(0, 199), pick(0, 149));
          view_->SetObjPolylineClosed(h, pick(0, 1) == 1);
        }
        if (kind == pxvkAngle)
          view_->SetObjAnglePoints(h, {TPoint(pick(0, 190), pick(0, 140)), TPoint(pick(0, 190), pick(0, 140)),
                                       TPoint(pick(0, 190), pick(0, 140))});
        if (kind == pxvkExtended) {
          auto stamp = std::make_unique<WalkStamp>();
          stamp->Value = pick(0, 6);
          view_->GetObject(h)->Extension.reset(std::move(stamp));
        }
        view_->Update();
        what = "add kind " + std::to_string(int(kind)) + " as " + std::to_string(h);
        break;
      }
      case 2: {  // selection: one, several, all, none, one unselected
        const int32_t how = pick(0, 4);
        if (how == 0) view_->AddSelObject(listed(pick), pick(0, 1) == 1);
        else if (how == 1) {
          for (int32_t k = pick(2, 4); k > 0; --k) view_->AddSelObject(listed(pick), false);
        } else if (how == 2) {
          for (int32_t i = 0; i < view_->ObjectsCount(); ++i) view_->AddSelObject(view_->GetListObject(i), false);
        } else if (how == 3) view_->UnSelAllObjects();
        else view_->UnSelObject(listed(pick));
        view_->Update();
        what = "select " + std::to_string(how);
        break;
      }
      case 3: {  // remove one, the selected ones or all, recorded by the view
        view_->SetObjAutoUndo(true);
        const int32_t how = pick(0, 5);
        recorded = true;
        if (how == 0) view_->RemoveAllObjects();
        else if (how <= 2) view_->RemoveObject(PXV_SELECTED);
        else view_->RemoveObject(listed(pick));
        view_->SetObjAutoUndo(false);
        what = "remove " + std::to_string(how);
        break;
      }
      case 4: {  // a property of one object changes by code
        const int32_t h = listed(pick);
        record(pxuObject);
        TPXVObject& o = *view_->GetObject(h);
        const int32_t which = pick(0, 7);
        if (which == 0) o.PenColor = TColor(pick(0, 0xFFFFFF)), o.PenWidth = pick(1, 8);
        else if (which == 1) o.BrushStyle = uint8_t(pick(0, 1)), o.BrushColor = TColor(pick(0, 0xFFFFFF));
        else if (which == 2) o.Transparency = pick(0, 255);
        else if (which == 3 && o.LogFont) o.LogFont->lfEscapement = pick(0, 3600);
        else if (which == 4) view_->SetObjText(h, pick(0, 1) ? u"changed" : u"tw\no");
        else if (which == 5) o.Style = pick(0, 1) ? o.Style + TPXVObjectStyle{pxvsHideGrips} : o.Style - TPXVObjectStyle{pxvsHideGrips};
        else if (which == 6) o.LayerIndex = pick(0, view_->GetLayersCount() - 1);
        else o.X2 += pick(-20, 20), o.Y2 += pick(-20, 20);
        view_->Update();
        what = "property " + std::to_string(which) + " of " + std::to_string(h);
        break;
      }
      case 5: {  // arrow keys with their modifiers (the current layer moves or grows)
        static const uint16_t arrows[] = {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN};
        const uint16_t key = arrows[pick(0, 3)];
        TShiftState shift;
        if (pick(0, 1)) shift += ssShift;
        if (pick(0, 2) == 0) shift += ssCtrl;
        record(pxuObjectsAndLayers);
        pressKey(key, shift);
        what = "arrow " + std::to_string(key) + " shift " + std::to_string(int(shift.Contains(ssShift))) +
               " ctrl " + std::to_string(int(shift.Contains(ssCtrl)));
        break;
      }
      case 6: {  // layers: a new one, the current one chosen, z-order, clipboard, delete
        const int32_t how = pick(0, 6);
        if (how == 0) {
          record(pxuObjectsAndLayers);
          auto b = TPXBitmap::CreateAllocated(pick(20, 80), pick(20, 60), px24RGB);
          b->Fill(static_cast<double>(TColor(pick(0, 0xFFFFFF))));
          const int32_t i = view_->LayersAppend(pxlkImage, pick(0, 150), pick(0, 100), b->Width(), b->Height(),
                                                b.get(), true, false, true, true);
          view_->SetLayersCurrent(i);
          what = "new layer";
        } else if (how == 1) {
          view_->SetLayersCurrent(pick(0, view_->GetLayersCount() - 1));
          what = "current layer " + std::to_string(view_->LayersCurrent());
        } else {
          static const uint16_t keys[] = {221, 219, 'C', 'X', 'V'};
          const uint16_t key = how == 6 ? uint16_t(VK_DELETE) : keys[how - 2];
          TShiftState shift = key == VK_DELETE ? TShiftState{} : TShiftState{ssCtrl};
          if ((key == 219 || key == 221) && pick(0, 1)) shift += ssShift;
          pressKey(key, shift);
          what = "layer key " + std::to_string(key);
        }
        break;
      }
      case 7: {  // objects become layers of another view and come back as objects
        record(pxuObject);
        plain_->LayersClear(true);
        CopyVectObjectsToView(view_, plain_);
        ObjectsFromLayers(view_, plain_, false, true);
        what = "objects to layers and back";
        break;
      }
      case 8: {  // another vector view takes the objects
        scratch_->AssignFrom(view_);
        EXPECT_EQ(Describe(scratch_), Describe(view_)) << "assigned";
        what = "assign to another view";
        break;
      }
      case 9: {  // text edited in place: F2, typing, Enter or Escape
        std::vector<int32_t> texts;
        for (int32_t i = 0; i < view_->ObjectsCount(); ++i) {
          const TPXVObject& o = *view_->GetObject(view_->GetListObject(i));
          if ((o.Kind == pxvkText || o.Kind == pxvkMemo) && o.Style.Contains(pxvsSelectable)) texts.push_back(view_->GetListObject(i));
        }
        if (texts.empty()) {
          what = "no text to edit";
          break;
        }
        const int32_t h = texts[size_t(pick(0, int32_t(texts.size()) - 1))];
        record(pxuObject);
        view_->UnSelAllObjects();
        view_->AddSelObject(h, false);
        view_->SetFocus();
        Pump();
        pressKey(VK_F2, {});
        if (!view_->IsTextEditing()) {
          what = "F2 opened nothing";
          break;
        }
        ExpectShowsWholeRepaint(view_, "editor open");
        const int32_t typed = pick(0, 4);
        for (int32_t k = 0; k < typed; ++k) {
          const char c = char('a' + pick(0, 25));
          pressKey(uint16_t(c - 32), {}, std::string(1, c));
        }
        if (pick(0, 3) == 0) pressKey(VK_BACK, {});
        const bool enter = pick(0, 1) == 1;
        const std::u16string old = view_->GetObject(h)->Text.value_or(u"");
        pressKey(enter ? VK_RETURN : VK_ESCAPE, {});
        if (view_->GetObject(h)->Kind == pxvkMemo && enter) pressKey(VK_ESCAPE, {});
        EXPECT_FALSE(view_->IsTextEditing());
        if (view_->GetObject(h)->Kind == pxvkText && !enter) {
          EXPECT_EQ(Utf16ToUtf8(view_->GetObject(h)->Text.value_or(u"")), Utf16ToUtf8(old)) << "Escape keeps the text";
        }
        what = "edit text " + std::to_string(h) + " typed " + std::to_string(typed) + (enter ? " enter" : " escape");
        break;
      }
      case 10:
      case 11: {  // undo or redo
        // Undo gives back the state before its step and moves it to the redo side; redo the reverse.
        const bool undo = pick(0, 2) > 0;
        std::vector<std::string>& from = undo ? undone : redone;
        std::vector<std::string>& to = undo ? redone : undone;
        if (undo ? proc->CanUndo() : proc->CanRedo()) {
          if (undo) proc->Undo(true);
          else proc->Redo(true);
          ASSERT_FALSE(from.empty());
          EXPECT_EQ(State(), from.back()) << (undo ? "undo" : "redo");
          to.push_back(before);
          from.pop_back();
          undoCount = proc->UndoCount();
        }
        what = undo ? "undo" : "redo";
        ExpectConsistent();
        return;
      }
      case 12: what = WalkStep(view_, wsZoom, pick, zooms); break;
      case 13: what = WalkStep(view_, wsScroll, pick, zooms); break;
      case 14: {  // the options that change painting
        const int32_t which = pick(0, 6);
        if (which == 0) view_->SetObjAntialias(!view_->ObjAntialias());
        else if (which == 1) view_->GripShape = uint8_t(pick(0, 1)), view_->GripSize = pick(2, 8);
        else if (which == 2) view_->CenterGrip = uint8_t(pick(0, 1));
        else if (which == 3) view_->ObjectsOnLayers = uint8_t(pick(0, 1));
        else if (which == 4) view_->SetZoomObjectsWidth(!view_->ZoomObjectsWidth());
        else if (which == 5) view_->SetRenderAntialias(pick(0, 1) == 1);
        else view_->ObjectOverlayLock = pick(0, 2) == 0 ? 1 : 0;
        view_->Update();
        what = "option " + std::to_string(which);
        break;
      }
      case 15:
      case 16: {  // copy, cut and paste of one object through its own object stream
        const int32_t h = listed(pick);
        const int32_t how = pick(0, 2);
        TMemoryStream clip;
        view_->SaveObjectsToStream(&clip, h);
        const std::string copied = Describe(view_);
        if (how == 1) {  // cut
          view_->SetObjAutoUndo(true);
          recorded = true;
          view_->RemoveObject(h);
          view_->SetObjAutoUndo(false);
        } else {
          record(pxuObject);
          const int32_t before = view_->ObjectsCount();
          clip.SetPosition(0);
          ASSERT_TRUE(view_->LoadObjectsFromStreamEx(&clip, true));
          ASSERT_EQ(view_->ObjectsCount(), before + 1);
          // The pasted object is the copied one.
          const std::string all = Describe(view_);
          const size_t lastLine = all.rfind('\n', all.size() - 2);
          const size_t at = std::string(copied).find(all.substr(lastLine + 1));
          EXPECT_NE(at, std::string::npos) << "pasted " << all.substr(lastLine + 1);
        }
        what = how == 1 ? "cut " + std::to_string(h) : "copy and paste " + std::to_string(h);
        break;
      }
      case 17: {  // kind, font and bitmap changes by code
        const int32_t h = listed(pick);
        record(pxuObject);
        const int32_t which = pick(0, 4);
        if (which == 0) view_->SetObjKind(h, kinds[pick(0, 10)]);
        else if (which == 1) view_->SetObjFontHeight(h, -pick(6, 40));
        else if (which == 2) view_->SetObjFontName(h, pick(0, 1) ? "DejaVu Sans" : "Arial");
        else if (which == 3) view_->SetObjFontStyles(h, pick(0, 1) ? TFontStyles{TFontStyle::fsBold} : TFontStyles{});
        else view_->SetObjBitmapIndex(h, pick(-1, view_->PoolCount() - 1));
        view_->Update();
        what = "code change " + std::to_string(which) + " of " + std::to_string(h);
        break;
      }
      case 18: {  // objects burnt into the picture or the layers, or a layer removed by code
        record(pxuObjectsAndLayers);
        const int32_t how = pick(0, 2);
        if (how == 0) view_->DrawObjectOntoImage(PXV_SELECTED, pick(0, 1) == 1, false);
        else if (how == 1) view_->DrawObjectsOntoImage(true, false);
        else view_->LayersRemove(pick(1, std::max(1, view_->GetLayersCount() - 1)), false);
        what = "burn or remove layer " + std::to_string(how);
        break;
      }
      default: {  // the objects saved and loaded back in place
        TMemoryStream m;
        view_->SaveObjectsToStream(&m, PXV_ALL);
        m.SetPosition(0);
        record(pxuObject);
        ASSERT_TRUE(view_->LoadObjectsFromStreamEx(&m, false));
        what = "save and load";
        break;
      }
    }
    Pump();
    const std::string after = State();
    if (proc->UndoCount() > undoCount) {
      for (int32_t k = undoCount; k < proc->UndoCount(); ++k) undone.push_back(before);
      redone.clear();
    } else {
      EXPECT_EQ(after, before) << what << ": a change without an undo entry";
      if (recorded && proc->UndoCount() == undoCount) redone.clear();
    }
    undoCount = proc->UndoCount();
    ExpectConsistent();
    ExpectStreamRoundTrip();
    ExpectDrawnWithinBounds();
  };
  // Seeds 2, 6, 7, 12, 13, 22, 28 and 40 each met a fault (now fixed) while the walk was explored.
  Walk(view_, {1, 2, 3, 6, 7, 12, 13, 22, 28, 40, 301}, 40, begin, step);
}


// A bitmap object whose picture is half transparent, or whose own opacity is below 255, is
// blended into the view's back buffer: the buffer gains no alpha channel, and every repaint shows
// the same blend.
TEST_F(VectOpsWalkTest, TransparentBitmapObjectsBlendIntoTheWindowAlike) {
  struct Case {
    int32_t PictureAlpha;  // -1: the picture has no alpha channel
    int32_t Transparency;
  } cases[] = {{128, 255}, {200, 118}, {-1, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.PictureAlpha << " transparency " << c.Transparency);
    view_->RemoveAllObjects();
    SetPicture(view_, 200, 150);
    const int32_t h = Add(pxvkBitmap, 20, 10, 59, 39);
    auto b = TPXBitmap::CreateAllocated(10, 10, px24RGB);
    b->Fill(static_cast<double>(clBlack));
    if (c.PictureAlpha >= 0) b->GetAlphaChannel()->Fill(c.PictureAlpha);
    view_->SetObjBitmap(h, b.get());
    view_->GetObject(h)->Transparency = c.Transparency;
    PaintNow(view_);
    const int32_t expected = 255 - 255 * std::max(c.PictureAlpha, 0) / 255 * c.Transparency / 255;
    const TColorRef shown = Pixel(view_, view_->BitmapToClientX(40, false), view_->BitmapToClientY(25, false));
    EXPECT_NEAR(GetRValue(shown), c.PictureAlpha < 0 ? 255 - c.Transparency : expected, 2);
    EXPECT_FALSE(view_->BackBuffer()->HasAlphaChannel());
    ExpectShowsWholeRepaint(view_, "repainted");
  }
}

// The text a bitmap object keeps travels with it: through a save and load, and into another
// vector view.
TEST_F(VectOpsWalkTest, BitmapObjectsKeepTheirTexts) {
  const int32_t h = Add(pxvkBitmap);
  auto b = TPXBitmap::CreateAllocated(4, 4, px24RGB);
  view_->SetObjBitmap(h, b.get());
  view_->SetObjText(h, u"caption");
  TMemoryStream m;
  view_->SaveObjectsToStream(&m, PXV_ALL);
  m.SetPosition(0);
  ASSERT_TRUE(scratch_->LoadObjectsFromStreamEx(&m, false));
  ASSERT_EQ(scratch_->ObjectsCount(), 1);
  EXPECT_EQ(Utf16ToUtf8(scratch_->GetObject(0)->Text.value_or(u"")), "caption") << "loaded";
  const int32_t copy = CopyObjectToVect(view_, h, scratch_);
  EXPECT_EQ(Utf16ToUtf8(scratch_->GetObject(copy)->Text.value_or(u"")), "caption") << "copied";
}

// A memo drawn after a turned text, in the same paint or the next one, keeps its upright text:
// the memo looks the same with and without the text beside it, straight or through the work
// bitmap (its shadow).
TEST_F(VectOpsWalkTest, AMemoDrawnAfterATurnedTextStaysUpright) {
  for (const bool shadow : {false, true}) {
    SCOPED_TRACE(shadow ? "shadow" : "straight");
    view_->RemoveAllObjects();
    SetPicture(view_, 200, 150);
    const int32_t memo = Add(pxvkMemo, 10, 10, 90, 50);
    view_->SetObjText(memo, u"Walk");
    view_->GetObject(memo)->LogFont->lfHeight = -24;
    view_->GetObject(memo)->PenColor = clBlack;
    view_->GetObject(memo)->SoftShadow->Enabled = shadow;
    PaintNow(view_);
    const TRect area(0, 0, view_->BitmapToClientX(100, false), view_->BitmapToClientY(60, false));
    const std::vector<TColorRef> alone = ClientPixels(view_, area);
    const int32_t text = Add(pxvkText, 110, 80, 180, 110);
    view_->SetObjText(text, u"turned");
    view_->GetObject(text)->LogFont->lfEscapement = 1800;
    for (int32_t paint = 0; paint < 2; ++paint) {
      view_->Update();
      EXPECT_EQ(PixelDifference(alone, ClientPixels(view_, area), area.Right), "") << "paint " << paint;
    }
  }
}

// Every pixel an object paints lies in the area its drawing reports (DrawnRect widened by its
// margin), which the work bitmap's blend and the view's repaints go by.
TEST_F(VectOpsWalkTest, ObjectsPaintOnlyWhereTheirDrawingSays) {
  struct Case {
    const char* Name;
    TPXVObjectKind Kind;
    TRect Box;
    std::function<void(TPixoranVect*, int32_t)> Set;
  };
  const Case cases[] = {
      {"narrow arrow heads on a wide pen", pxvkLine, TRect(40, 80, 150, 70),
       [](TPixoranVect* V, int32_t h) {
         TPXVObject& o = *V->GetObject(h);
         o.PenWidth = 6, o.BeginShape = 2, o.EndShape = 1, o.ShapeWidth = 4, o.ShapeHeight = 24;
       }},
      {"a narrow angle on a wide pen", pxvkAngle, TRect(0, 0, 0, 0),
       [](TPixoranVect* V, int32_t h) {
         V->GetObject(h)->PenWidth = 6;
         V->SetObjAnglePoints(h, {TPoint(160, 120), TPoint(60, 60), TPoint(150, 100)});
       }},
      {"ruler ticks numbered in a large font", pxvkRuler, TRect(96, 76, 104, 54),
       [](TPixoranVect* V, int32_t h) {
         V->GetObject(h)->RulerType = 0;
         V->GetObject(h)->LogFont->lfHeight = -16;
       }},
      {"a box without width on a wide pen", pxvkBox, TRect(80, 40, 80, 100),
       [](TPixoranVect* V, int32_t h) { V->GetObject(h)->PenWidth = 5; }},
      {"an empty line label on a wide pen", pxvkLineLabel, TRect(60, 60, 120, 100),
       [](TPixoranVect* V, int32_t h) {
         V->SetObjText(h, u"");
         V->GetObject(h)->PenWidth = 4;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    view_->RemoveAllObjects();
    const int32_t h = Add(c.Kind, c.Box.Left, c.Box.Top, c.Box.Right, c.Box.Bottom);
    view_->GetObject(h)->PenColor = clRed;
    c.Set(view_, h);
    ExpectDrawnWithinBounds();
  }
}

// Without the antialiasing library, RenderAntialias draws every object through the work bitmap;
// drawn at its own size (objects not antialiased) an object comes out the same on every repaint,
// its smoothed text edges not mixed with what the work bitmap held from the last paint.
struct WithoutGdiPlus {
  TPXPixoranGlobalSettings* S = GlobalSettingsInstance();
  WithoutGdiPlus() { S->FUseGDIPlus = 0; }
  ~WithoutGdiPlus() { S->FUseGDIPlus = 1; }
};

TEST_F(VectOpsWalkTest, WorkBitmapAtOneSizeRepaintsAlike) {
  WithoutGdiPlus withoutGdiPlus;
  view_->SetRenderAntialias(true);
  view_->SetObjAntialias(false);
  view_->GetPXBitmap()->Assign(Gradient(200, 150).get());
  const int32_t h = Add(pxvkAngle);
  view_->GetObject(h)->PenColor = TColor(0x35FE15);
  view_->SetObjAnglePoints(h, {TPoint(129, 7), TPoint(4, 39), TPoint(126, 129)});
  PaintNow(view_);
  for (int32_t paint = 0; paint < 2; ++paint) ExpectShowsWholeRepaint(view_, "paint " + std::to_string(paint));
}

// The gaps of a dotted line take the line's own brush, not the one the object drawn before it
// left on the canvas: the line repaints alike wherever it stands in the list.
TEST_F(VectOpsWalkTest, DottedLinesRepaintAlike) {
  WithoutGdiPlus withoutGdiPlus;
  view_->SetRenderAntialias(true);
  view_->SetObjAntialias(false);
  const int32_t line = Add(pxvkLine, 20, 20, 180, 60);
  view_->GetObject(line)->PenStyle = 2;
  view_->GetObject(line)->PenColor = clBlue;
  const int32_t box = Add(pxvkBox, 30, 80, 90, 120);
  view_->GetObject(box)->BrushStyle = 0;
  view_->GetObject(box)->BrushColor = clRed;
  PaintNow(view_);
  for (int32_t paint = 0; paint < 2; ++paint) ExpectShowsWholeRepaint(view_, "paint " + std::to_string(paint));
}
