// The option handlers after an open: each trigger rebuilds the layers its steps touch (layer 0
// by steps 1-2, the reflection by steps 4-7) and leaves the other as it was, places the
// reflection (step 3) and flattens each layer (steps 8, 9) only where its steps say so; the hints
// of the zoom and position buttons.
#include "controls/CvBmpBtn.h"
#include "controls/CvButton.h"
#include "controls/CvPanel.h"
#include "controls/CvRadChk.h"
#include "controls/CvSpnEdt.h"
#include "controls/CvTabs.h"
#include "controls/CvTrkBar.h"
#include "tests/app/QuillaneTestSupport.h"
#include "view/pixoran.h"

namespace {

class QuillaneHandlers : public QuillaneTest {
 protected:
  void SetUp() override {
    QuillaneTest::SetUp();
    WriteOptions("[LANGUAGE]\nDefault=7\n");
    Python("d = sys.argv[0].rsplit('/', 1)[0] + '/'\n"
           "Image.new('RGBA', (20, 12), (40, 60, 200, 255)).save(d + 'pic.png')\n");
  }

  // A mark in the top-left pixel of a layer: gone when the layer was built again.
  static constexpr TRGB kMark{3, 2, 1};
  void Mark(int32_t Layer) { form_->PixoranDis->Layers(Layer)->GetBitmap()->GetPixelPtr24(0, 0)[0] = kMark; }
  bool Marked(int32_t Layer) {
    TPXBitmap* b = form_->PixoranDis->Layers(Layer)->GetBitmap();
    return b->PixelFormat() == px24RGB && b->GetPixelRGB(0, 0) == kMark;
  }
};

TEST_F(QuillaneHandlers, EachTriggerRebuildsItsLayers) {
  TFrmQuillane* f = Open();
  OpenFile(dir_.File("pic.png"));
  ASSERT_TRUE(f->ImageLoaded());
  const struct {
    const char* Trigger;
    std::function<void()> Fire;
    bool Base;        // layer 0 built again (steps 1, 2)
    bool Reflection;  // the reflection built again (steps 4 to 7)
  } cases[] = {
      {"position button", [&] { f->BtnRight->SetDown(true); Click(f->BtnRight, 5, 5); }, true, true},
      {"size", [&] { f->TrackBarSize->SetPosition(f->TrackBarSize->Position() + 10); }, false, true},
      {"start transparency", [&] { f->TrackBarTranBegin->SetPosition(f->TrackBarTranBegin->Position() + 5); }, false, true},
      {"end transparency", [&] { f->TrackBarTranEnd->SetPosition(f->TrackBarTranEnd->Position() + 5); }, false, true},
      {"grey", [&] { f->RadioButtonH->SetChecked(true); }, false, true},
      {"colour", [&] { f->RadioButtonColor->SetChecked(true); }, false, true},
      {"wave", [&] { f->CheckBoxWave->SetChecked(!f->CheckBoxWave->Checked()); }, false, true},
      {"amplitude", [&] { f->SpinEditZF->SetIntValue(f->SpinEditZF->IntValue() + 1); }, false, true},
      {"wave length", [&] { f->SpinEditBC->SetIntValue(f->SpinEditBC->IntValue() + 1); }, false, true},
      {"phase", [&] { f->SpinEditXW->SetIntValue(f->SpinEditXW->IntValue() + 1); }, false, true},
      {"spacing", [&] { f->SpinEditSpc->SetIntValue(f->SpinEditSpc->IntValue() + 7); }, true, false},
      {"remove-alpha", [&] { f->CheckBoxRemoveAlpa->SetChecked(!f->CheckBoxRemoveAlpa->Checked()); }, true, true},
      {"background colour",
       [&] {
         TDialogScript::Push(TDialogAnswer::ChooseColor(static_cast<TColor>(0x00FF00)));
         f->CvPageControl1->SetActivePage(f->TabSheet2);
         Pump();
         Click(f->PanelBkColor, 5, 5);
       },
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Trigger);
    Mark(0);
    Mark(1);
    c.Fire();
    Pump();
    EXPECT_EQ(!Marked(0), c.Base);
    EXPECT_EQ(!Marked(1), c.Reflection);
    EXPECT_EQ(f->PixoranDis->LayersCount(), 2);
    EXPECT_TRUE(Reports().empty());
  }
  // The spacing moves the reflection: right of the picture by 7 more each time.
  const int32_t x = f->PixoranDis->Layers(1)->GetPosX();
  f->SpinEditSpc->SetIntValue(f->SpinEditSpc->IntValue() + 7);
  EXPECT_EQ(f->PixoranDis->Layers(1)->GetPosX(), x + 7);
  // A spin edit's "-" reads as its minimum, and the layers are built again with it: right of
  // the picture at -500 + 20.
  Mark(0);
  f->SpinEditSpc->SetText("-");
  Pump();
  EXPECT_EQ(f->SpinEditSpc->IntValue(), -500);
  EXPECT_FALSE(Marked(0));
  EXPECT_EQ(f->PixoranDis->Layers(1)->GetPosX(), -500 + 20);
}

// With remove-alpha on, the steps of each trigger show one by one: a transparent mark in layer 0
// turns the background colour by step 8 alone, one in the reflection by step 9 alone; the
// picture's transparent border comes back by step 1 (layer 0) or 4 (the reflection) and is
// flattened onto the background only when step 8 or 9 follows; a moved reflection goes back to
// its place by step 3 only.
TEST_F(QuillaneHandlers, EachTriggerRunsItsSteps) {
  Python("d = sys.argv[0].rsplit('/', 1)[0] + '/'\n"
         "a = np.zeros((12, 20, 4), np.uint8)\n"
         "a[:, :] = (9, 9, 9, 0)\n"
         "a[1:-1, 1:-1] = (40, 60, 200, 255)\n"
         "Image.fromarray(a, 'RGBA').save(d + 'border.png')\n");
  TFrmQuillane* f = Open();
  OpenFile(dir_.File("border.png"));
  ASSERT_TRUE(f->ImageLoaded());
  f->CheckBoxRemoveAlpa->SetChecked(true);
  Pump();
  const TRGB border{9, 9, 9};
  const struct {
    const char* Trigger;
    std::function<void()> Prepare, Fire;
    bool S1, S3, S4, S8, S9;
  } cases[] = {
      {"position button", {}, [&] { f->BtnBottom->SetDown(true); Click(f->BtnBottom, 5, 5); }, true, true, true, true, true},
      {"size", {}, [&] { f->TrackBarSize->SetPosition(f->TrackBarSize->Position() + 10); }, false, false, true, false, true},
      {"start transparency", {}, [&] { f->TrackBarTranBegin->SetPosition(f->TrackBarTranBegin->Position() + 5); },
       false, false, true, false, true},
      {"end transparency", {}, [&] { f->TrackBarTranEnd->SetPosition(f->TrackBarTranEnd->Position() + 5); },
       false, false, true, false, true},
      {"grey", {}, [&] { f->RadioButtonH->SetChecked(true); }, false, false, true, false, true},
      {"colour", {}, [&] { f->RadioButtonColor->SetChecked(true); }, false, false, true, false, true},
      // Waved, the reflection's corner is no longer the border: the row turns the wave off.
      {"wave", [&] { f->CheckBoxWave->SetChecked(true); }, [&] { f->CheckBoxWave->SetChecked(false); }, false, false, true,
       false, true},
      {"amplitude", {}, [&] { f->SpinEditZF->SetIntValue(f->SpinEditZF->IntValue() + 1); }, false, false, true, false, true},
      {"wave length", {}, [&] { f->SpinEditBC->SetIntValue(f->SpinEditBC->IntValue() + 1); }, false, false, true, false,
       true},
      {"phase", {}, [&] { f->SpinEditXW->SetIntValue(f->SpinEditXW->IntValue() + 1); }, false, false, true, false, true},
      {"spacing", {}, [&] { f->SpinEditSpc->SetIntValue(f->SpinEditSpc->IntValue() + 7); }, true, true, false, true, false},
      {"remove-alpha", [&] { f->CheckBoxRemoveAlpa->SetChecked(false); }, [&] { f->CheckBoxRemoveAlpa->SetChecked(true); },
       true, false, true, true, true},
      {"background colour",
       [&] {
         f->CvPageControl1->SetActivePage(f->TabSheet2);
         Pump();
       },
       [&] {
         TDialogScript::Push(TDialogAnswer::ChooseColor(static_cast<TColor>(0x0000FF)));
         Click(f->PanelBkColor, 5, 5);
       },
       true, false, true, true, true},
  };
  TPixoran* v = f->PixoranDis;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Trigger);
    if (c.Prepare) c.Prepare();
    Pump();
    for (int32_t layer : {0, 1}) {
      TPXBitmap* b = v->Layers(layer)->GetBitmap();
      ASSERT_EQ(b->PixelFormat(), px24RGB);
      b->GetPixelPtr24(0, 0)[0] = kMark;
      b->SetAlpha(0, 0, 0);
    }
    const int32_t movedX = v->Layers(1)->GetPosX() + 1000;
    v->Layers(1)->SetPosX(movedX);
    c.Fire();
    Pump();
    const TRGB bg = TColorToRGB(f->PanelBkColor->Color());
    auto expected = [&](bool Rebuilt, bool Flattened) { return Flattened ? bg : Rebuilt ? border : kMark; };
    EXPECT_EQ(v->Layers(0)->GetBitmap()->GetPixelRGB(0, 0), expected(c.S1, c.S8));
    EXPECT_EQ(v->Layers(1)->GetBitmap()->GetPixelRGB(0, 0), expected(c.S4, c.S9));
    EXPECT_EQ(v->Layers(1)->GetPosX() != movedX, c.S3);
    EXPECT_EQ(v->LayersCount(), 2);
    EXPECT_TRUE(Reports().empty());
  }
}

// The view's layer keys cannot remove, replace or move the locked reflection.
// The waved planes that track-bar changes keep once the wave's inputs repeat (four bytes a pixel
// of the picture with alpha) go when the wave is turned off and when the window closes.
TEST_F(QuillaneHandlers, WavedPlanesAreFreedWithoutTheWaveAndAtClose) {
  TFrmQuillane* f = Open();
  OpenFile(dir_.File("pic.png"));
  ASSERT_TRUE(f->ImageLoaded());
  for (int round = 0; round < 2; ++round) {
    f->CheckBoxWave->SetChecked(true);
    EXPECT_EQ(ReflectionCacheBytes(), 0) << "a wave step keeps nothing";
    f->TrackBarSize->SetPosition(f->TrackBarSize->Position() - 10);
    EXPECT_EQ(ReflectionCacheBytes(), 20 * 12 * 4);
    if (round == 0) {
      f->CheckBoxWave->SetChecked(false);
      EXPECT_EQ(ReflectionCacheBytes(), 0);
    }
  }
  Close();
  EXPECT_EQ(ReflectionCacheBytes(), 0);
}

TEST_F(QuillaneHandlers, LayerKeysLeaveTheReflection) {
  TFrmQuillane* f = Open();
  OpenFile(dir_.File("pic.png"));
  f->PixoranDis->SetFocus();
  Pump();
  Mark(0);
  Mark(1);
  const int32_t x = f->PixoranDis->Layers(1)->GetPosX(), y = f->PixoranDis->Layers(1)->GetPosY();
  const struct {
    uint16_t Key;
    TShiftState Shift;
  } keys[] = {{VK_DELETE, {}}, {'X', {ssCtrl}}, {'V', {ssCtrl}}, {VK_OEM_4, {ssCtrl}}, {VK_OEM_6, {ssCtrl}},
              {VK_LEFT, {}},   {VK_RIGHT, {}},  {VK_UP, {}},     {VK_DOWN, {}}};
  for (const auto& k : keys) Press(k.Key, "", k.Shift);
  Pump();
  ASSERT_EQ(f->PixoranDis->LayersCount(), 2);
  EXPECT_TRUE(f->PixoranDis->Layers(1)->Locked());
  EXPECT_TRUE(Marked(0));
  EXPECT_TRUE(Marked(1));
  EXPECT_EQ(f->PixoranDis->Layers(1)->GetPosX(), x);
  EXPECT_EQ(f->PixoranDis->Layers(1)->GetPosY(), y);
}

TEST_F(QuillaneHandlers, ZoomAndPositionButtonsShowTheirHints) {
  TFrmQuillane* f = Open();
  const struct {
    TControl* Control;
    const char* Hint;
  } cases[] = {{f->BtnFit, "Fit"},     {f->BtnReal, "Real size"}, {f->BtnZoomOut, "Zoom in"}, {f->BtnZoomIn, "Zoom out"},
               {f->BtnLeft, "Left"},   {f->BtnTop, "Top"},        {f->BtnRight, "Right"},     {f->BtnBottom, "Bottom"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Hint);
    MouseMove(f, 2, 2);
    AdvanceTime(3000);
    MouseMove(c.Control, 6, 6);
    AdvanceTime(Application()->HintPause() + 100);
    THintWindow* w = Application()->HintWindow();
    ASSERT_TRUE(w && w->HandleAllocated() && IsWindowVisible(w->Handle()));
    EXPECT_EQ(w->Caption(), c.Hint);
  }
  Application()->CancelHint();
}

}  // namespace
