// The option handlers after an open: each trigger rebuilds the layers its steps touch (layer 0
// by steps 1-2, the reflection by steps 4-7) and leaves the other as it was, places the
// reflection (step 3) and flattens each layer (steps 8, 9) only where its steps say so; the hints
// of the zoom and position buttons.
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "controls/CvBmpBtn.h"
#include "controls/CvButton.h"
#include "controls/CvPanel.h"
#include "controls/CvRadChk.h"
#include "controls/CvSpnEdt.h"
#include "controls/CvTabs.h"
#include "controls/CvTrkBar.h"
#include "app/UnitQuillane_reflect.h"
#include "tests/app/ReflectReference.h"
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

// A random walk through the options after an open: after every step the window's layers are
// those the nine steps give one by one for its options now, and those of the independent
// reference program (within a level where the wave samples between pixels); the walk ends with
// the layers a fresh window gives when those last options are set before the same open (the
// position buttons are clicked on their page, as a person would). Nothing a step keeps
// for the next one (the waved planes, the shared wave field, the colour tables) leaks an earlier
// setting into the result. Pictures with varied alpha and without alpha, odd sizes, three walks
// each.
TEST_F(QuillaneHandlers, ARandomWalkThroughTheOptionsEndsAsAFreshOpenWithTheLastOptions) {
  Python("d = sys.argv[0].rsplit('/', 1)[0] + '/'\n"
         "y, x = np.mgrid[0:13, 0:23]\n"
         "a = np.dstack([x * 11, y * 19, (x * y) % 256, (x * 37 + y * 53) % 256]).astype(np.uint8)\n"
         "Image.fromarray(a, 'RGBA').save(d + 'alpha.png')\n"
         "Image.fromarray(a[::-1, ::-1].copy(), 'RGBA').save(d + 'alpha2.png')\n"
         "o = a[:, :, :3].copy()\n"
         "Image.fromarray(o, 'RGB').resize((17, 9)).save(d + 'opaque.png')\n"
         "Image.fromarray(255 - o, 'RGB').resize((17, 9)).save(d + 'opaque2.png')\n");
  struct TOptions {
    int32_t Spacing, Size, Begin, End, Colour, Amplitude, Length, Phase;
    bool Wave, Remove;
    TColor Background;
  };
  // Every step's options and layers, for the reference program once the walks are done.
  struct TSeen {
    std::string Where;
    TReflectionParams P;
    TPXBitmap Base, Reflection;
    int32_t X, Y;  // the reflection's place
  };
  std::vector<std::unique_ptr<TSeen>> seen;
  std::ofstream jobs(dir_.File("jobs.txt"));
  std::mt19937 random(20261215);
  const auto pick = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(random); };
  // Pairs of pictures of one size: a walk may open the other one.
  for (const auto& [picture, other] : {std::pair{"alpha.png", "alpha2.png"}, {"opaque.png", "opaque2.png"}})
    for (int32_t walk = 0; walk < 3; ++walk) {
      SCOPED_TRACE(std::string(picture) + " walk " + std::to_string(walk));
      std::string current = picture;
      TFrmQuillane* f = Open();
      OpenFile(dir_.File(current));
      ASSERT_TRUE(f->ImageLoaded());
      TCvBmpButton* const buttons[] = {f->BtnLeft, f->BtnTop, f->BtnRight, f->BtnBottom};
      TCvRadioButton* const colours[] = {f->RadioButtonColor, f->RadioButtonH, f->RadioButtonBW};
      TCvTrackBar* const bars[] = {f->TrackBarSize, f->TrackBarTranBegin, f->TrackBarTranEnd};
      // Small amplitudes and lengths most of the time, so that the wave shows on these pictures.
      const auto waveValue = [&](int32_t Hi) { return pick(0, 3) == 0 ? pick(0, Hi) : pick(0, 12); };
      for (int32_t step = 0; step < 30; ++step) {
        const int32_t action = pick(0, 11);
        switch (action) {
          case 0: {
            TCvBmpButton* b = buttons[pick(0, 3)];
            f->CvPageControl1->SetActivePage(f->TabSheet1);
            Pump();
            b->SetDown(true);
            Click(b, 5, 5);
            break;
          }
          case 1: f->SpinEditSpc->SetIntValue(pick(-40, 40)); break;
          case 2:
          case 3: bars[pick(0, 2)]->SetPosition(pick(0, 100)); break;
          case 4: colours[pick(0, 2)]->SetChecked(true); break;
          case 5: f->CheckBoxWave->SetChecked(!f->CheckBoxWave->Checked()); break;
          case 6: f->SpinEditZF->SetIntValue(waveValue(100)); break;
          case 7: f->SpinEditBC->SetIntValue(waveValue(100)); break;
          case 8: f->SpinEditXW->SetIntValue(pick(0, 359)); break;
          case 10:
            current = current == picture ? other : picture;
            OpenFile(dir_.File(current));
            break;
          case 11: {
            TCvToolButton* const zoom[] = {f->BtnZoomIn, f->BtnZoomOut, f->BtnFit, f->BtnReal};
            Click(zoom[pick(0, 3)], 5, 5);
            break;
          }
          default:
            if (pick(0, 1)) {
              f->CheckBoxRemoveAlpa->SetChecked(!f->CheckBoxRemoveAlpa->Checked());
            } else {
              TDialogScript::Push(TDialogAnswer::ChooseColor(static_cast<TColor>(pick(0, 0xFFFFFF))));
              f->CvPageControl1->SetActivePage(f->TabSheet2);
              Pump();
              Click(f->PanelBkColor, 5, 5);
            }
            break;
        }
        Pump();
        const std::string where = current + ", step " + std::to_string(step) + ", action " + std::to_string(action);
        ASSERT_EQ(LayersText(f->PixoranDis), ReflectionStepByStep(f)) << where;
        auto& record = seen.emplace_back(std::make_unique<TSeen>());
        record->Where = where;
        record->P = f->ReadReflectionParams();
        record->Base.Assign(f->PixoranDis->Layers(0)->GetBitmap());
        record->Reflection.Assign(f->PixoranDis->Layers(1)->GetBitmap());
        record->X = f->PixoranDis->Layers(1)->GetPosX();
        record->Y = f->PixoranDis->Layers(1)->GetPosY();
        jobs << ReflectReferenceJob(dir_.File(current), record->P, dir_.File("ref" + std::to_string(seen.size())));
      }
      const TOptions o{f->SpinEditSpc->IntValue(),
                       f->TrackBarSize->Position(),
                       f->TrackBarTranBegin->Position(),
                       f->TrackBarTranEnd->Position(),
                       f->RadioButtonH->Checked() ? 1 : f->RadioButtonBW->Checked() ? 2 : 0,
                       f->SpinEditZF->IntValue(),
                       f->SpinEditBC->IntValue(),
                       f->SpinEditXW->IntValue(),
                       f->CheckBoxWave->Checked(),
                       f->CheckBoxRemoveAlpa->Checked(),
                       f->PanelBkColor->Color()};
      int32_t down = -1;
      for (int32_t i = 0; i < 4; ++i)
        if (buttons[i]->Down()) down = i;
      ASSERT_GE(down, 0);
      const std::string walked = LayersText(f->PixoranDis);
      EXPECT_TRUE(Reports().empty());
      Close();

      TFrmQuillane* g = Open();
      TCvBmpButton* const fresh[] = {g->BtnLeft, g->BtnTop, g->BtnRight, g->BtnBottom};
      fresh[down]->SetDown(true);
      g->SpinEditSpc->SetIntValue(o.Spacing);
      g->TrackBarSize->SetPosition(o.Size);
      g->TrackBarTranBegin->SetPosition(o.Begin);
      g->TrackBarTranEnd->SetPosition(o.End);
      (o.Colour == 1 ? g->RadioButtonH : o.Colour == 2 ? g->RadioButtonBW : g->RadioButtonColor)->SetChecked(true);
      g->SpinEditZF->SetIntValue(o.Amplitude);
      g->SpinEditBC->SetIntValue(o.Length);
      g->SpinEditXW->SetIntValue(o.Phase);
      g->CheckBoxWave->SetChecked(o.Wave);
      g->CheckBoxRemoveAlpa->SetChecked(o.Remove);
      g->PanelBkColor->SetColor(o.Background);
      Pump();
      OpenFile(dir_.File(current));
      ASSERT_TRUE(g->ImageLoaded());
      EXPECT_EQ(LayersText(g->PixoranDis), walked);
      Close();
    }

  // Every step against the reference, exactly, as the pipeline's own oracle test compares.
  jobs.close();
  ASSERT_EQ(RunTool({kReferencePython, ReflectReferenceScript(), "--batch", dir_.File("jobs.txt")},
                    dir_.File("reference.log")),
            0);
  for (size_t i = 0; i < seen.size(); ++i) {
    TSeen& r = *seen[i];
    SCOPED_TRACE(r.Where);
    const std::string out = dir_.File("ref" + std::to_string(i + 1));
    std::ifstream places(out + "_layer.txt");
    int32_t x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    places >> x0 >> y0 >> x1 >> y1;
    EXPECT_EQ(r.X, x1);
    EXPECT_EQ(r.Y, y1);
    const TReflectDifference base = CompareWithReference(&r.Base, out + "_layer0.png", r.P.KeepAlpha);
    EXPECT_EQ(base.Colour, 0) << "layer 0 " << base.Where;
    EXPECT_EQ(base.Alpha, 0) << "layer 0 " << base.Where;
    const TReflectDifference ref = CompareWithReference(&r.Reflection, out + "_layer1.png", r.P.KeepAlpha);
    EXPECT_EQ(ref.Colour, 0) << "reflection " << ref.Where;
    EXPECT_EQ(ref.Alpha, 0) << "reflection " << ref.Where;
  }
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
