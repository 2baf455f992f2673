// The vector view as a component: defaults, tool choice, unit factors and the measure display,
// measures, coordinate conversions, plug-in classes and the helpers of core it leans on.
#include <cmath>
#include <cstring>

#include "core/hypxutils_logfont.h"
#include "core/hypxutils_mapped.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pxioparams.h"
#include "tests/vector/VectTestSupport.h"
#include "view/hypxdefs_edit.h"

namespace {

// A plug-in object that keeps one number and records its calls.
class CounterObject : public TPXVExtendedObject {
 public:
  // The payload: MakeCopy carries it over, and the stream holds it as 4 raw bytes. Saving and
  // loading must agree on that size, or whatever follows in the stream is read from the wrong
  // place.
  int32_t Value = 0;
  // Not owned, and not copied by MakeCopy: a copy starts with null until AttachToRecord gives it
  // its own record.
  TPXVObject* Attached = nullptr;
  // Static because loading creates its instances out of the test's reach. It keeps counting across
  // tests, so it is zeroed before a load is measured.
  inline static int32_t Loads = 0;
  std::unique_ptr<TPXVExtendedObject> MakeCopy() override {
    auto c = std::make_unique<CounterObject>();
    c->Value = Value;
    return c;
  }
  void AttachToRecord(TPXVObject& Record) override { Attached = &Record; }
  void SaveToStream(TStream* Stream) override { Stream->WriteBuffer(&Value, 4); }
  void LoadFromStream(TStream* Stream) override {
    Stream->ReadBuffer(&Value, 4);
    ++Loads;
  }
};

}  // namespace

TEST_F(VectTest, DefaultsAfterCreate) {
  EXPECT_TRUE(view_->MouseInteractVt().Empty());
  EXPECT_EQ(view_->MUnit(), pxuPixels);
  EXPECT_EQ(view_->FloatDigits(), 2);
  EXPECT_EQ(view_->FloatPrecision(), 15);
  EXPECT_TRUE(view_->ShareBitmaps());
  EXPECT_TRUE(view_->ZoomObjectsWidth());
  EXPECT_EQ(view_->BitmapResampleFilter(), rfNone);
  EXPECT_EQ(view_->ObjUndoLimit(), 1);
  EXPECT_FALSE(view_->ObjAutoUndo());
  EXPECT_TRUE(view_->ObjAntialias());
  EXPECT_TRUE(view_->SelectOnMouseDown());
  EXPECT_EQ(view_->ObjUndoMode(), pxumSeparated);
  EXPECT_EQ(view_->Scale(), 1.0);
  EXPECT_EQ(view_->GripSize, 5);
  EXPECT_EQ(view_->GripShape, 1);
  // A value of -1 sets no limit, so a hit test may return an object far from the point.
  EXPECT_EQ(view_->MaxSelectionDistance, -1);
  EXPECT_EQ(view_->ObjectsOnLayers, 1);
  EXPECT_EQ(view_->RenderAntialias, 0);
  EXPECT_EQ(view_->FastDragDrawing, 1);
  EXPECT_EQ(view_->HostKind(), pxhkVectorView);

  // The pointer is kept and read again after SetMUnit, so a unit change has to update this same
  // template record.
  const TPXVObject* t = view_->GetObject(PXV_TEMPLATE);
  ASSERT_TRUE(t->LogFont.has_value());
  EXPECT_STREQ(t->LogFont->lfFaceName, "Arial");
  EXPECT_EQ(t->RulerUnits, static_cast<uint8_t>(view_->MUnit()));
  EXPECT_EQ(t->RulerType, 2);
  EXPECT_EQ(t->Transparency, 255);
  EXPECT_EQ(t->Style, (TPXVObjectStyle{pxvsSelectable, pxvsMovable, pxvsSizeable, pxvsVisible}));
  EXPECT_EQ(t->SoftShadow->OffsetX, 0);
  EXPECT_EQ(t->ArcEndAngle, 2 * M_PI);

  view_->SetMUnit(pxuCentimeters);
  EXPECT_EQ(t->RulerUnits, static_cast<uint8_t>(pxuCentimeters));
  // Taken after the unit change, so that only the two template writes below are measured.
  const int32_t repaints = view_->RepaintCount();
  view_->SetObjName(PXV_TEMPLATE, "next");
  view_->SetObjText(PXV_TEMPLATE, u"x");
  EXPECT_EQ(view_->RepaintCount(), repaints) << "the template never repaints";
}

TEST_F(VectTest, ToolChoice) {
  struct Step {
    TPXMouseInteractVt Write, Want;
  } steps[] = {
      {{miPutBox, miPutLine}, {miPutLine}},
      {{miPutLine, miPutBox}, {miPutBox}},
      {{miArea, miUnStampMode}, {miArea, miUnStampMode}},
      {{miObjectSelect, miPutEllipse}, {miPutEllipse}},
      {{miPutEllipse, miDragLen, miPutMemo}, {miPutMemo}},
      {{miPutMemo}, {miPutMemo}},  // adds nothing new: taken as it is
  };
  // The steps build on each other, so their order matters: a tool that is new against the current
  // set replaces the old one. After {miPutLine}, writing {miPutLine, miPutBox} leaves only
  // miPutBox. miUnStampMode is no tool and stays beside miArea.
  for (const Step& s : steps) {
    view_->SetMouseInteractVt(s.Write);
    EXPECT_EQ(view_->MouseInteractVt(), s.Want);
  }

  // A measuring tool keeps the general modes and shows the display at the centre; a drawing
  // tool clears them.
  const TPXMouseInteract general{miSelect};
  // The tool set is emptied first, because general modes and drawing tools push each other out.
  view_->SetMouseInteractVt({});
  view_->SetMouseInteractGeneral(general);
  view_->SetMouseInteractVt({miArea, miUnStampMode});
  EXPECT_EQ(view_->MouseInteractGeneral(), general);
  EXPECT_TRUE(view_->MeasureDisplayOn());
  // With nothing measured yet, the top left corner of the box sits at the centre of the client
  // area.
  const TRect box = view_->MeasureBoxRect();
  EXPECT_EQ(box.Left, view_->ClientWidth() / 2);
  EXPECT_EQ(box.Top, view_->ClientHeight() / 2);

  // Writing the set that is already in force must not cause a repaint.
  const int32_t repaints = view_->RepaintCount();
  view_->SetMouseInteractVt(view_->MouseInteractVt());
  EXPECT_EQ(view_->RepaintCount(), repaints);

  view_->SetMouseInteractVt({miPutBox, miUnStampMode});
  EXPECT_TRUE(view_->MouseInteractGeneral().Empty());
  EXPECT_FALSE(view_->MeasureDisplayOn());
  // The exclusion works both ways: setting a general mode removes the drawing tool miPutBox but
  // leaves miUnStampMode.
  view_->SetMouseInteractGeneral(general);
  EXPECT_EQ(view_->MouseInteractVt(), (TPXMouseInteractVt{miUnStampMode}));
}

TEST_F(VectTest, UnitFactorsFollowResolutionAndScale) {
  TIOParams* p = view_->IO()->Params();
  p->SetDpiX(300);
  p->SetDpiY(300);
  view_->SetMUnit(pxuMillimeters);
  view_->SetScale(2);
  // A factor is the scale times the units per inch over the dots per inch: 2 * 25.4 / 300 is about
  // 0.169 mm a pixel, and half the resolution doubles it.
  EXPECT_DOUBLE_EQ(view_->UnitFactorX(), 2 * 25.4 / 300);
  EXPECT_DOUBLE_EQ(view_->UnitFactorY(), 2 * 25.4 / 300);
  p->SetDpiX(150);  // the setter tells the view
  EXPECT_DOUBLE_EQ(view_->UnitFactorX(), 2 * 25.4 / 150);
  // The scale goes back to 1 so that the fallback for a resolution of 0, where the division is
  // impossible, shows as a plain 1.0.
  view_->SetScale(1);
  view_->SetMUnit(pxuInches);
  p->SetDpiX(0);
  p->SetDpiY(0);
  EXPECT_EQ(view_->UnitFactorX(), 1.0);
  EXPECT_EQ(view_->UnitFactorY(), 1.0);
}

TEST_F(VectTest, MeasureTextAndDisplay) {
  view_->SetFloatDigits(3);
  // FloatDigits 3 neither pads 12.5 nor shortens 2/3. The number of figures follows
  // FloatPrecision: 15 by default, and 4 gives 0.6667. An area adds a superscript two, the UTF-8
  // bytes C2 B2.
  EXPECT_EQ(view_->MeasureText(12.5, false), "12.5 pixels");
  EXPECT_EQ(view_->MeasureText(2.0 / 3, true), "0.666666666666667 pixels\xC2\xB2");
  view_->SetFloatPrecision(4);
  EXPECT_EQ(view_->MeasureText(2.0 / 3, false), "0.6667 pixels");

  std::vector<std::string> seen;
  view_->SetOnMeasureHint(TPXVMeasureHintEvent([&](TObject*, std::string& Text, double) {
    seen.push_back("hint:" + Text);
    Text = "A";
  }));
  view_->SetOnPresentMeasure(TPXOnPresentMeasure([&](TObject*, std::string& Text, double, TPXVValType Type) {
    seen.push_back("present:" + Text + (Type == pxvtArea ? ":area" : ":length"));
    Text += "B";
  }));
  // The handlers form a chain: the hint handler gets the formatted text and makes it "A", and the
  // present handler gets that "A" and appends "B".
  EXPECT_EQ(view_->MeasureText(1, true), "AB");
  EXPECT_EQ(seen, (std::vector<std::string>{"hint:1 pixels\xC2\xB2", "present:A:area"}));
  // Both handlers are removed, or the box below would be sized for their text instead of "42
  // pixels".
  view_->SetOnMeasureHint({});
  view_->SetOnPresentMeasure({});

  // The box: text + 12 each way, kept inside the display, filled from 6 pixels in, framed; the
  // screen under it comes back when it goes.
  TCanvas* c = view_->Canvas();
  Pump();
  // Read after pending paints are done and before the box covers this point, as the reference for
  // the last check.
  const TColor under = c->Pixels(300, 230);
  view_->SetMouseInteractVt({miLineLen});
  // At (310, 235) the box would run past the right and bottom edges, so it must be pushed back
  // until it touches both.
  view_->DrawHintBox(310, 235, 42, false);
  const TRect box = view_->MeasureBoxRect();
  const TSize text = [&] {
    // The width and height only match in bold, the style in which the box writes its text.
    c->Font()->SetStyle({TFontStyle::fsBold});
    return c->TextExtent("42 pixels");
  }();
  EXPECT_EQ(box.Width(), text.cx + 12);
  EXPECT_EQ(box.Height(), text.cy + 12);
  EXPECT_EQ(box.Right, view_->GetDisplayWidth());
  EXPECT_EQ(box.Bottom, view_->GetDisplayHeight());
  // The probes move inward: offset 6 hits the grey frame and offset 7 the fill. The fill is not
  // one colour: white at the top left, 0x60FFFF near the bottom.
  EXPECT_EQ(c->Pixels(box.Left + 6, box.Top + 6), static_cast<TColor>(0x808080));
  EXPECT_EQ(c->Pixels(box.Left + 7, box.Top + 7), clWhite);
  EXPECT_EQ(c->Pixels(box.Left + 8, box.Bottom - 3), static_cast<TColor>(0x60FFFF));
  EXPECT_EQ(view_->LastMeasure(), 42);
  view_->DrawHintBox(-1000000, -1000000, 0, false);
  EXPECT_EQ(view_->LastMeasure(), 42) << "0 shows the last value";
  view_->SetMouseInteractVt({});
  EXPECT_EQ(c->Pixels(300, 230), under);
}

TEST_F(VectTest, MeasuresAndExtent) {
  EXPECT_EQ(view_->GetObjectsExtent(), TRect(0, 0, 0, 0));
  Add(pxvkLine, 10, 20, 5, 40);
  // The extent starts at the origin, not at the object, and ends one past the largest coordinates.
  // The line runs backwards in X, so the right edge is max(10, 5) + 1 = 11 and the bottom 40 + 1 =
  // 41.
  EXPECT_EQ(view_->GetObjectsExtent(), TRect(0, 0, 11, 41));

  TIOParams* p = view_->IO()->Params();
  p->SetDpiX(254);
  p->SetDpiY(127);
  view_->SetMUnit(pxuMillimeters);
  // The resolutions differ on purpose: 0.1 mm by 0.2 mm makes 0.02 square mm a pixel, and using
  // one axis twice would give another result. The 10 by 10 square thus measures 2.
  const double fxfy = (25.4 / 254) * (25.4 / 127);
  // Both directions have to give the same positive area; a signed sum would turn negative for one
  // of them.
  for (bool clockwise : {true, false}) {
    std::vector<TPoint> square{{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    if (!clockwise) std::reverse(square.begin(), square.end());
    view_->Deselect();
    for (const TPoint& pt : square)
      view_->AddSelectionPoint(view_->BitmapToClientX(pt.X, false), view_->BitmapToClientY(pt.Y, false));
    view_->EndPolygonSelection(false, false);
    ASSERT_GE(view_->GetSelectionPointCount(), 4);
    EXPECT_NEAR(view_->SelectionArea(), 100 * fxfy, 1e-9) << clockwise;
  }
}

// Without polygon points the area counts the set pixels of a 1-bit selection mask, in the
// measure unit.
TEST_F(VectTest, SelectionAreaOfAMask) {
  TIOParams* p = view_->IO()->Params();
  p->SetDpiX(254);
  p->SetDpiY(127);
  view_->SetMUnit(pxuMillimeters);
  const double fxfy = (25.4 / 254) * (25.4 / 127);
  TPXBitmap* b = view_->GetPXBitmap();
  b->Fill(static_cast<double>(clWhite));
  // Rows 30 to 34 and columns 40 to 46 give 5 * 7 = 35 black pixels. Row 35 stays white and cuts
  // off the single pixel at row 36, so mode 1 finds 35 and mode 2 finds 36.
  for (int32_t y = 30; y < 35; ++y)
    for (int32_t x = 40; x < 47; ++x) b->SetPixel24(x, y, TRGB{0, 0, 0});
  b->SetPixel24(40, 36, TRGB{0, 0, 0});  // a separate pixel, selected by the global wand only
  struct Case {
    uint8_t Mode;
    int32_t Pixels;
  } cases[] = {{1, 35}, {2, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Mode));
    view_->Deselect();
    view_->SetWandMode(c.Mode);
    view_->SetWandTolerance(0);
    view_->SelectMagicWand(view_->BitmapToClientX(42, false), view_->BitmapToClientY(32, false), 0);
    // Two points enclose no area, so the result has to come from the mask: 35 * 0.02 = 0.7, or
    // 0.72 with the separate pixel.
    ASSERT_LE(view_->GetSelectionPointCount(), 2);
    ASSERT_NE(view_->SelectionMask(), nullptr);
    EXPECT_NEAR(view_->SelectionArea(), c.Pixels * fxfy, 1e-9);
  }
  view_->Deselect();
  EXPECT_EQ(view_->SelectionArea(), 0);
}

TEST_F(VectTest, ConversionsThroughLayers) {
  view_->SetZoom(200);
  const int32_t layer = view_->LayersAdd(pxlkImage, 30, 20, 50, 40);
  view_->Layers(layer)->SetPosX(30);
  view_->Layers(layer)->SetPosY(20);
  view_->Update();
  EXPECT_EQ(view_->ObjBitmapToClientX(5, layer), view_->Layers(layer)->LayerToClientX(5));
  // Shows that the layer really shifts the result; without the offset the check above would prove
  // nothing.
  EXPECT_NE(view_->ObjBitmapToClientX(5, layer), view_->BitmapToClientX(5, false));
  EXPECT_EQ(view_->ObjBitmapToClientX(5, 7), view_->BitmapToClientX(5, false)) << "past the last layer";
  EXPECT_EQ(view_->ObjClientToBitmapY(100, 7), view_->ClientToBitmapY(100, false));
  // With ObjectsOnLayers at 0 the layer index is ignored and picture coordinates apply.
  view_->ObjectsOnLayers = 0;
  EXPECT_EQ(view_->ObjBitmapToClientX(5, layer), view_->BitmapToClientX(5, false));
}

TEST_F(VectTest, HitTestFindsTheNearestTopmostObject) {
  view_->ObjectsOnLayers = 0;
  const int32_t box = Add(pxvkBox, 10, 10, 60, 60);
  const int32_t line = Add(pxvkLine, 0, 100, 100, 100);
  double d = 0;
  // The point (35, 99) is 1 above the line at y = 100 and 39 below the box's bottom edge. The next
  // one, (12, 30), is 2 from the box's left edge and 70 from the line.
  EXPECT_EQ(view_->ObjectAt(view_->BitmapToClientX(35, false), view_->BitmapToClientY(99, false), d), line);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(view_->ObjectAt(view_->BitmapToClientX(12, false), view_->BitmapToClientY(30, false), d), box);
  EXPECT_EQ(d, 2) << "a clear box is hit on its outline";
  // A hidden object takes no part, so the line wins although it is 70 pixels away.
  view_->GetObject(box)->Style -= pxvsVisible;
  EXPECT_EQ(view_->ObjectAt(view_->BitmapToClientX(12, false), view_->BitmapToClientY(30, false), d), line);
  double unused = 0;
  view_->GetObject(line)->Style -= pxvsSelectable;
  // The box is hidden and the line no longer selectable, which leaves nothing to find. PXV_ALL
  // serves as the answer for no object.
  EXPECT_EQ(view_->FindObjectAt(view_->BitmapToClientX(12, false), view_->BitmapToClientY(30, false), true, unused),
            PXV_ALL);
  // The line's 70 pixels now exceed the limit, so ObjectAt finds nothing either.
  view_->MaxSelectionDistance = 5;
  EXPECT_EQ(view_->ObjectAt(view_->BitmapToClientX(12, false), view_->BitmapToClientY(30, false), d), PXV_ALL);
}

TEST_F(VectTest, PluginClassesByName) {
  RegisterExtendedObjectClass<CounterObject>("Counter");
  EXPECT_EQ(CreateExtendedObject("Nothing"), nullptr);
  EXPECT_EQ(CreateExtendedObject("counter"), nullptr) << "names compare exactly";
  auto made = CreateExtendedObject("Counter");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(GetExtendedObjectClassName(*made), "Counter");

  TPXVObject source;
  source.Kind = pxvkExtended;
  static_cast<CounterObject*>(made.get())->Value = 77;
  // The source record takes over the object and made is empty from here on.
  source.Extension.reset(std::move(made));
  const int32_t h = view_->AddObject(source);
  // Adding a record copies its extension through MakeCopy, so the view holds a separate object
  // with the same Value. Its Handle and Attached must point to the view's own record, not to
  // source.
  auto* copy = static_cast<CounterObject*>(view_->GetObject(h)->Extension.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source.Extension.get());
  EXPECT_EQ(copy->Value, 77);
  EXPECT_EQ(copy->Handle, h);
  EXPECT_EQ(copy->Attached, view_->GetObject(h));

  TMemoryStream m;
  view_->SaveObjectsToStream(&m, PXV_ALL);
  m.SetPosition(0);
  // Copies made earlier do not count; only the one object read from the stream may raise this.
  CounterObject::Loads = 0;
  ASSERT_TRUE(view_->LoadObjectsFromStreamEx(&m, false));
  EXPECT_EQ(CounterObject::Loads, 1);
  auto* loaded = static_cast<CounterObject*>(view_->GetObject(0)->Extension.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Value, 77);

  // Without the class the load stops with its own error; what was read before stays.
  Add(pxvkBox);
  TMemoryStream two;
  view_->SaveObjectsToStream(&two, PXV_ALL);
  // The classes are dropped after saving, so the stream names one that can no longer be created.
  FreeExtendedObjectClasses();
  two.SetPosition(0);
  TPixoranVect* other = NewView<TPixoranVect>(50, 50);
  other->AddNewObject(true);
  EXPECT_EQ(ErrorOf([&] { other->LoadObjectsFromStreamEx(&two, true); }), "Unregistered extended object class");
  // The one object is the view's own, added before the load. The Counter record comes first in the
  // stream, so the load stops before the box behind it is reached.
  EXPECT_EQ(other->ObjectsCount(), 1);
}

TEST(VectCore, LogFontConversions) {
  LOGFONTA a{};
  a.lfHeight = -16;
  a.lfWeight = 700;
  a.lfItalic = 1;
  // Only 4 bytes are copied; the terminator comes from the zeroed structure. A lone E9 is not
  // valid UTF-8, so it is converted and becomes C3 A9.
  std::memcpy(a.lfFaceName, "Caf\xE9", 4);  // Windows-1252
  LOGFONT f;
  LogFontAToW(a, f);
  EXPECT_EQ(f.lfHeight, -16);
  EXPECT_EQ(f.lfWeight, 700);
  EXPECT_EQ(f.lfItalic, 1);
  EXPECT_STREQ(f.lfFaceName, "Caf\xC3\xA9");
  // Six bytes are the five of the name plus the terminator. Converting them again would turn each
  // of the last two letters' bytes into a character of its own.
  std::memcpy(a.lfFaceName, "Caf\xC3\xA9", 6);  // valid UTF-8 stays
  LogFontAToW(a, f);
  EXPECT_STREQ(f.lfFaceName, "Caf\xC3\xA9");

  LOGFONTW w;
  LogFontToW(f, w);
  // The two UTF-8 bytes C3 A9 become a single UTF-16 unit, so the terminator is at index 4, not 5.
  EXPECT_EQ(w.lfFaceName[3], u'\xE9');
  EXPECT_EQ(w.lfFaceName[4], 0);
  LOGFONT back;
  LogFontFromW(w, back);
  EXPECT_STREQ(back.lfFaceName, f.lfFaceName);
  EXPECT_EQ(back.lfHeight, -16);
}

TEST(VectCore, MappedPolylineDistanceAndInside) {
  // The triangle (0, 0), (10, 0), (0, 10) stored at twice the size and half mapped, moved by 100.
  const TPoint pts[] = {{0, 0}, {20, 0}, {0, 20}};
  // The factors 0.5 and offsets 100 map the points to (100, 100), (110, 100) and (100, 110); the 3
  // is the number of points used.
  const auto dist = [&](int32_t x, int32_t y, bool closed, int32_t pen) {
    return DistanceToMappedPolyline(x, y, pts, closed, pen, 0.5, 0.5, 100, 100, 0, 0, 3);
  };
  EXPECT_DOUBLE_EQ(dist(105, 97, false, 1), 3);
  // The slanted edge lies on x + y = 210 and this point has 202, hence 8 / sqrt(2), about 5.66. If
  // the left edge x = 100 counted, the distance would be 3.
  EXPECT_DOUBLE_EQ(dist(97, 105, false, 1), 8 / std::sqrt(2.0)) << "open: the closing edge does not count";
  EXPECT_DOUBLE_EQ(dist(96, 105, true, 1), 4);
  EXPECT_DOUBLE_EQ(dist(105, 97, false, 4), 1) << "less half the pen";
  // Half the pen is taken off: 3 - 2 = 1. For the pen of 5, 1 - 2.5 stops at 0 and does not go
  // negative.
  EXPECT_DOUBLE_EQ(dist(105, 99, false, 5), 0);
  // The sum 204 is below 210, so the point is inside, while 216 is beyond the slanted edge. With
  // only two points used there is no area to be in.
  EXPECT_TRUE(PointInMappedPolygon(102, 102, pts, 0.5, 0.5, 100, 100, 0, 0, 3));
  EXPECT_FALSE(PointInMappedPolygon(108, 108, pts, 0.5, 0.5, 100, 100, 0, 0, 3));
  EXPECT_FALSE(PointInMappedPolygon(102, 102, pts, 0.5, 0.5, 100, 100, 0, 0, 2));
}

TEST_F(VectTest, TextEditingInPlace) {
  const int32_t h = Add(pxvkText, 20, 30, 80, 50);
  view_->SetObjText(h, u"old");
  int32_t activated = 0, deactivated = 0;
  view_->SetOnActivateTextEdit(TNotifyEvent([&](TObject*) { ++activated; }));
  view_->SetOnDeactivateTextEdit(TNotifyEvent([&](TObject*) { ++deactivated; }));
  // BeginTextEdit opens the object chosen here, so the choice has to come first, and again for
  // each later editing.
  view_->SetEditingObject(h);
  view_->BeginTextEdit();
  TPXEdit* editor = view_->TextEditor();
  ASSERT_TRUE(editor->Visible());
  EXPECT_EQ(activated, 1);
  EXPECT_EQ(editor->Left(), view_->BitmapToClientX(20, false));
  EXPECT_EQ(editor->Top(), view_->BitmapToClientY(30, false));
  EXPECT_EQ(editor->Text(), "old");
  view_->SetZoom(200);
  EXPECT_EQ(editor->Left(), view_->BitmapToClientX(20, false)) << "the editor follows the zoom";
  EXPECT_EQ(editor->Width(), view_->BitmapToClientX(80, false) - view_->BitmapToClientX(20, false));
  editor->SetText("new text");
  // Ending the mouse action closes the editor and stores its text, unlike Escape, which would
  // restore "old".
  view_->ResetMouseAction();
  EXPECT_FALSE(view_->IsTextEditing());
  EXPECT_FALSE(editor->Visible());
  EXPECT_EQ(deactivated, 1);
  EXPECT_EQ(*view_->GetObject(h)->Text, u"new text");

  // Enter in the editor ends the editing too; a text that is not editable opens nothing.
  view_->SetEditingObject(h);
  view_->BeginTextEdit();
  editor->SetText("typed");
  uint16_t key = VK_RETURN;
  // The handler is called directly, without the focus or the message loop. It sets key to 0 to
  // mark Enter as used.
  editor->OnKeyDown()(editor, key, {});
  EXPECT_EQ(key, 0);
  EXPECT_FALSE(view_->IsTextEditing());
  EXPECT_EQ(*view_->GetObject(h)->Text, u"typed");
  view_->GetObject(h)->TextEditable = 0;
  view_->SetEditingObject(h);
  view_->BeginTextEdit();
  EXPECT_EQ(view_->EditingObject(), -1);
  EXPECT_FALSE(editor->Visible());

  // A text that sizes itself takes the extent of its text.
  view_->GetObject(h)->TextAutoSize = 1;
  view_->SetObjText(h, u"wide wide text");
  const TPXVObject& r = *view_->GetObject(h);
  // The box was 80 - 20 = 60 wide, so the longer text has to widen it.
  EXPECT_GT(r.X2 - r.X1, 60);
  EXPECT_GT(r.Y2, r.Y1);
}
