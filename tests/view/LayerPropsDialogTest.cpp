// The layer properties dialog, driven through its stored form on an image view.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>
#include <cctype>
#include <functional>
#include <string>

#include "core/pxsettings.h"
#include "layers/pxxLayers.h"
#include "layers/pxxLayers_props.h"
#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_line.h"
#include "layers/pxxLayers_polyline.h"
#include "layers/pxxLayers_shape.h"
#include "layers/pxxCanvasUtils.h"
#include "layers/pxxLayers_text.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls_pages.h"
#include "platform/forms/ComCtrls_range.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls_memo.h"
#include "tests/view/ViewTestSupport.h"
#include "view/pxxColorButton.h"
#include "view/pxxLayerProps.h"
#include "view/pxxRichEdit.h"

namespace {

class LayerPropsDialogTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    RegisterLayerPropertiesClasses();
    view_ = NewView(300, 200);
    SetPicture(view_, 120, 80, clWhite);
    view_->LayersAdd(pxlkImage, 10, 10, 40, 30);
    view_->LayersAdd(pxlkImage, 20, 20, 40, 30);
    GlobalSettingsInstance()->FLayerPropsAdvancedTab = 1;
    TPXLayerProperties::LastPageIndex() = 0;
  }
  void TearDown() override {
    dialog_.reset();
    GlobalSettingsInstance()->FLayerPropsAdvancedTab = 0;
    GlobalSettingsInstance()->FDialogHeaderStyle = 0;
    ViewTest::TearDown();
  }
  // Runs the dialog modally on layer Index; Script drives it and ends it with a button.
  TModalResult Run(int32_t Index, const std::function<void(TPXLayerProperties*)>& Script) {
    dialog_.reset(TCustomForm::Create<TPXLayerProperties>(nullptr));
    dialog_->SetView(view_);
    dialog_->SetLayerIndex(Index);
    // The script runs once the dialog has shown (its showing processes pending messages).
    dialog_->SetOnShow([this, Script](TObject*) {
      Application()->QueueCall([this, Script] {
        Pump();
        Script(dialog_.get());
        Pump();
      });
    });
    return dialog_->ShowModal();
  }
  static std::string Props(TPXLayer* L) {
    TStringList s;
    LayerPropertiesToStrings(L, &s);
    return s.Text();
  }
  static void TypeInto(TEdit* Edit, const std::string& Text) {
    Edit->SetFocus();
    Edit->SelectAll();
    for (char c : Text) Press(c == '-' ? static_cast<uint16_t>(VK_OEM_MINUS) : static_cast<uint16_t>(std::toupper(c)), std::string(1, c));
  }
  // Picks an item of a drop-down list as the user does: focus and arrow keys.
  static void Pick(TComboBox* Box, int32_t Index) {
    Box->SetFocus();
    for (int32_t i = 0; i < Box->Items()->Count() && Box->ItemIndex() != Index; ++i)
      Press(Box->ItemIndex() < Index ? VK_DOWN : VK_UP);
    ASSERT_EQ(Box->ItemIndex(), Index);
  }
  static void TypeIntoMemo(TMemo* Memo, const std::string& Text) {
    Memo->SetFocus();
    Memo->SelectAll();
    for (char c : Text) Press(static_cast<uint16_t>(std::toupper(c)), std::string(1, c));
  }
  TPixoranView* view_ = nullptr;
  std::unique_ptr<TPXLayerProperties> dialog_;
};

TEST_F(LayerPropsDialogTest, TitlesPagesAndCroppingFollowTheLayer) {
  struct Case {
    int32_t Index;
    const char* Title;
    bool CropEnabled;
  } cases[] = {{0, "Background Layer (Image)", false}, {2, "Layer 2 (Image)", true}};
  for (const Case& c : cases) {
    Run(c.Index, [&](TPXLayerProperties* d) {
      EXPECT_EQ(d->Caption(), "Layer Properties");
      EXPECT_EQ(d->lblSelectedLayer->Caption(), c.Title);
      EXPECT_EQ(d->chkLayerCropped->Enabled(), c.CropEnabled);
      // An image layer shows General, Style and (when set) Advanced only.
      EXPECT_TRUE(d->tabGeneral->TabVisible());
      EXPECT_TRUE(d->tabStyle->TabVisible());
      EXPECT_TRUE(d->tabAdvanced->TabVisible());
      EXPECT_FALSE(d->tabShape->TabVisible() || d->tabLine->TabVisible() || d->tabText->TabVisible() ||
                   d->tabAngle->TabVisible());
      EXPECT_EQ(d->PageControl1->ActivePage(), d->tabGeneral);
      // The layer's values are in the controls.
      EXPECT_EQ(d->edtPosX->Text(), IntToStr(view_->Layers(c.Index)->GetPosX()));
      EXPECT_EQ(d->trkOpacity->Position(), 100);
      EXPECT_EQ(d->cmbOperation->Items()->Count(), 38);
      EXPECT_NE(d->memProps->Text().find("PXLP_Name="), std::string::npos);
      Click(d->btnOK, 10, 10);
    });
  }
}

// What a person sees of every page the dialog shows for each kind of layer: no control covers
// another one beside it, and none reaches out of its page or group box.
TEST_F(LayerPropsDialogTest, NoControlOfAPageCoversAnother) {
  for (const TPXLayerKind kind : {pxlkImage, pxlkShape, pxlkLine, pxlkPolyline, pxlkText, pxlkAngle}) {
    const int32_t index = view_->LayersAdd(kind, 10, 10, 120, 60);
    Run(index, [&](TPXLayerProperties* d) {
      EXPECT_EQ(CoveredControlsOnEveryPage(d, d->PageControl1), "") << "layer kind " << static_cast<int>(kind);
      Click(d->btnCancel, 10, 10);
    });
  }
}

TEST_F(LayerPropsDialogTest, SoftShadowFollowsTheTypedValue) {
  struct Case {
    const char* Typed;
    bool Enabled;
    int32_t Offset;
  } cases[] = {{"20", true, 20}, {"0", false, 3}, {"-5", false, 3}};
  for (const Case& c : cases) {
    TPXLayer* layer = view_->Layers(1);
    layer->SoftShadow()->Enabled = 0;
    layer->SoftShadow()->OffsetX = layer->SoftShadow()->OffsetY = 3;
    EXPECT_EQ(Run(1, [&](TPXLayerProperties* d) {
                d->PageControl1->SetActivePage(d->tabStyle);
                Pump();
                TypeInto(d->edtSoftShadow, c.Typed);
                // The intensity is editable for any value but 0.
                EXPECT_EQ(d->edtSSIntensity->Enabled(), std::string(c.Typed) != "0");
                Click(d->btnOK, 10, 10);
              }),
              mrOk);
    EXPECT_EQ(layer->SoftShadow()->Enabled != 0, c.Enabled) << c.Typed;
    EXPECT_EQ(layer->SoftShadow()->OffsetX, c.Offset) << c.Typed;
    EXPECT_EQ(layer->SoftShadow()->OffsetY, c.Offset) << c.Typed;
  }
}

TEST_F(LayerPropsDialogTest, ChangesGoLiveOkKeepsThemCancelRestoresEveryLine) {
  TPXLayer* layer = view_->Layers(1);
  const std::string before = Props(layer);
  auto change = [&](TPXLayerProperties* d) {
    TypeInto(d->edtName, "Sky");
    TypeInto(d->edtPosX, "33");
    Click(d->chkLayerLocked, 5, 8);
    d->PageControl1->SetActivePage(d->tabStyle);
    Pump();
    Click(d->chkBorder, 5, 8);
    TypeInto(d->edtSoftShadow, "7");
    d->trkOpacity->SetFocus();
    Press(VK_HOME);
    // Written at once.
    EXPECT_EQ(layer->Name(), "Sky");
    EXPECT_EQ(layer->GetPosX(), 33);
    EXPECT_TRUE(layer->Locked());
    EXPECT_NE(layer->BorderColor(), clNone);
    EXPECT_EQ(layer->Opacity(), 0.0);
    EXPECT_EQ(layer->SoftShadow()->OffsetX, 7);
  };
  EXPECT_EQ(Run(1, [&](TPXLayerProperties* d) {
              change(d);
              Click(d->btnCancel, 10, 10);
            }),
            mrCancel);
  EXPECT_EQ(Props(layer), before);
  // The dialog reopens on the page it closed on.
  EXPECT_EQ(TPXLayerProperties::LastPageIndex(), 1);
  EXPECT_EQ(Run(1, [&](TPXLayerProperties* d) {
              EXPECT_EQ(d->PageControl1->ActivePage(), d->tabStyle);
              d->PageControl1->SetActivePage(d->tabGeneral);
              change(d);
              Click(d->btnOK, 10, 10);
            }),
            mrOk);
  EXPECT_EQ(layer->Name(), "Sky");
  EXPECT_EQ(layer->GetPosX(), 33);
  // A page hidden for the next layer is not shown: the first page is.
  TPXLayerProperties::LastPageIndex() = 6;
  GlobalSettingsInstance()->FLayerPropsAdvancedTab = 0;
  Run(1, [&](TPXLayerProperties* d) {
    EXPECT_EQ(d->PageControl1->ActivePage(), d->tabGeneral);
    // Shift+click on the title shows every page.
    MouseDown(d->lblSelectedLayer, 3, 3, mbLeft, {ssShift});
    MouseUp(d->lblSelectedLayer, 3, 3);
    EXPECT_TRUE(d->tabShape->TabVisible() && d->tabAngle->TabVisible() && d->tabAdvanced->TabVisible());
    Click(d->btnOK, 10, 10);
  });
}

// Closing the window (its close box, Alt+F4) ends the dialog as Cancel does, so it puts the
// layer back as Cancel does: the view is not left with changes its opener was told were dropped.
TEST_F(LayerPropsDialogTest, ClosingTheWindowPutsBackTheLayerAsCancelDoes) {
  TPXLayer* layer = view_->Layers(1);
  const std::string before = Props(layer);
  EXPECT_EQ(Run(1, [&](TPXLayerProperties* d) {
              TypeInto(d->edtName, "Sky");
              TypeInto(d->edtPosX, "33");
              EXPECT_EQ(layer->GetPosX(), 33);
              SimulateUserClose(d->Handle());
            }),
            mrCancel);
  EXPECT_EQ(Props(layer), before);
  // OK keeps what was changed.
  EXPECT_EQ(Run(1, [&](TPXLayerProperties* d) {
              TypeInto(d->edtPosX, "34");
              Click(d->btnOK, 10, 10);
            }),
            mrOk);
  EXPECT_EQ(layer->GetPosX(), 34);
}

// Cancel after a change of style puts a slanting line back as it was: its length, shown rounded,
// is not fitted again (which shortened the line by a pixel at each Cancel).
TEST_F(LayerPropsDialogTest, CancelPutsASlantingLineBackWhole) {
  const int32_t index = view_->LayersAdd(pxlkLine, 20, 60, 120, 40);
  auto* line = dynamic_cast<TPXLineLayer*>(view_->Layers(index));
  ASSERT_NE(line, nullptr);
  line->SetEndPoints(false, true, 20, 60, 140, 100);
  const std::string before = Props(line);
  for (int32_t run = 0; run < 2; ++run) {
    EXPECT_EQ(Run(index, [&](TPXLayerProperties* d) {
                d->PageControl1->SetActivePage(d->tabStyle);
                Pump();
                TypeInto(d->edtSoftShadow, "5");
                Click(d->btnCancel, 10, 10);
              }),
              mrCancel);
    EXPECT_EQ(Props(line), before) << "Cancel " << run + 1;
  }
}

TEST_F(LayerPropsDialogTest, AdvancedListAppliesTypedProperties) {
  TPXLayer* layer = view_->Layers(2);
  Run(2, [&](TPXLayerProperties* d) {
    d->PageControl1->SetActivePage(d->tabAdvanced);
    d->memProps->SetText("PXLP_Name=From list\r\nPXLP_Opacity=0.5\r\nPXLP_Width=abc");
    Click(d->btnUpdateProps, 10, 10);
    EXPECT_EQ(layer->Name(), "From list");
    EXPECT_EQ(layer->Opacity(), 0.5);
    // The controls follow the layer.
    EXPECT_EQ(d->edtName->Text(), "From list");
    EXPECT_EQ(d->trkOpacity->Position(), 50);
    Click(d->btnOK, 10, 10);
  });
}

// The dialog repaints itself as any window does when asked (the view it edits is updated by its
// own changes, not by the dialog's repaint).
TEST_F(LayerPropsDialogTest, ARepaintPaintsTheDialog) {
  Run(1, [&](TPXLayerProperties* d) {
    int32_t paints = 0;
    d->SetOnPaint(TNotifyEvent([&](TObject*) { ++paints; }));
    Pump();
    paints = 0;
    static_cast<TControl*>(d)->Repaint();
    EXPECT_GT(paints, 0);
    Click(d->btnOK, 10, 10);
  });
}

TEST_F(LayerPropsDialogTest, HeaderStylesPaintTheBackground) {
  GlobalSettingsInstance()->FDialogHeaderStyle = 1;
  Run(1, [&](TPXLayerProperties* d) {
    // Striped rows of grey 240, 251, 255, 251 behind the title.
    EXPECT_EQ(Pixel(d, 2, 0), RGB(240, 240, 240));
    EXPECT_EQ(Pixel(d, 2, 1), RGB(251, 251, 251));
    EXPECT_EQ(Pixel(d, 2, 2), RGB(255, 255, 255));
    Click(d->btnOK, 10, 10);
  });
  GlobalSettingsInstance()->FDialogHeaderStyle = 0;
  Run(1, [&](TPXLayerProperties* d) {
    EXPECT_EQ(Pixel(d, 2, 0), static_cast<TColorRef>(ColorToRGB(clBtnFace)));
    Click(d->btnOK, 10, 10);
  });
}

TEST_F(LayerPropsDialogTest, HeaderStylesTwoAndThreePaintTheBackground) {
  // 2: a grey gradient with noise.
  GlobalSettingsInstance()->FDialogHeaderStyle = 2;
  Run(1, [&](TPXLayerProperties* d) {
    bool differs = false;
    for (int32_t x = 0; x < 40; ++x) {
      const TColorRef c = Pixel(d, x, 1);
      EXPECT_TRUE(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c)) << x;
      EXPECT_GE(GetRValue(c), 160) << x;
      EXPECT_LE(GetRValue(c), 218) << x;
      differs |= c != static_cast<TColorRef>(ColorToRGB(clBtnFace));
    }
    EXPECT_TRUE(differs);
    Click(d->btnOK, 10, 10);
  });
  // 3: the header picture tiled; without a picture nothing.
  GlobalSettingsInstance()->FDialogHeaderStyle = 3;
  Run(1, [&](TPXLayerProperties* d) {
    EXPECT_EQ(Pixel(d, 2, 0), static_cast<TColorRef>(ColorToRGB(clBtnFace)));
    Click(d->btnOK, 10, 10);
  });
  auto tile = std::make_unique<TBitmap>();
  tile->SetPixelFormat(pf24bit);
  tile->SetSize(2, 1);
  tile->Canvas()->SetPixels(0, 0, static_cast<TColor>(RGB(200, 30, 40)));
  tile->Canvas()->SetPixels(1, 0, static_cast<TColor>(RGB(20, 90, 210)));
  GlobalSettingsInstance()->FDialogHeaderPicture = std::move(tile);
  Run(1, [&](TPXLayerProperties* d) {
    for (int32_t x = 0; x < 6; ++x)
      for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(Pixel(d, x, y), x % 2 ? RGB(20, 90, 210) : RGB(200, 30, 40)) << x << "," << y;
    Click(d->btnOK, 10, 10);
  });
  GlobalSettingsInstance()->FDialogHeaderPicture.reset();
}

// A shape layer: its title, the modifier controls only for the shapes that take a modifier, and
// a shape change that refits the box to the new shape's ratio only while the ratio is locked.
TEST_F(LayerPropsDialogTest, ShapeLayerTitleModifierAndRatioRefit) {
  const int32_t index = view_->LayersAdd(pxlkShape, 10, 10, 200, 100);
  auto* shape = dynamic_cast<TPXShapeLayer*>(view_->Layers(index));
  ASSERT_NE(shape, nullptr);
  shape->SetShape(static_cast<TPXShape>(4));
  int32_t fitted = -1;  // a shape whose ratio is far from the box's 2
  for (int32_t s = 0; s < 100 && fitted < 0; ++s) {
    const double r = ShapePreferredAspectRatio(static_cast<TPXShape>(s));
    if (r > 0 && std::abs(r - 2) > 0.5) fitted = s;
  }
  ASSERT_GE(fitted, 0);
  const double ratio = ShapePreferredAspectRatio(static_cast<TPXShape>(fitted));
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    shape->SetShape(static_cast<TPXShape>(4));
    shape->SetPosX(10), shape->SetPosY(10), shape->SetWidth(200), shape->SetHeight(100);
    shape->SetAspectRatioLocked(locked);
    Run(index, [&](TPXLayerProperties* d) {
      EXPECT_EQ(d->lblSelectedLayer->Caption(), "Layer 3 (Shape)");
      EXPECT_TRUE(d->tabShape->TabVisible());
      if (!locked) {
        const std::set<int32_t> withModifier{3, 13, 16, 38, 77, 79, 83, 85, 86};
        for (int32_t s = 0; s < 100; ++s) {
          d->cmbShape->SetItemIndex(s);
          d->UpdateControlStates();
          const bool want = withModifier.count(s) > 0;
          EXPECT_EQ(d->edtModifier->Enabled(), want) << s;
          EXPECT_EQ(d->updModifier->Enabled(), want) << s;
          EXPECT_EQ(d->lblModifier->Enabled(), want) << s;
        }
        d->cmbShape->SetItemIndex(4);
        d->UpdateControlStates();
      }
      d->cmbShape->SetItemIndex(fitted);
      d->cmbShape->OnChange()(d->cmbShape);
      Click(d->btnOK, 10, 10);
    });
    EXPECT_EQ(static_cast<int32_t>(shape->Shape()), fitted);
    if (!locked) {
      EXPECT_EQ((std::vector<int32_t>{shape->GetPosX(), shape->GetPosY(), shape->GetWidth(), shape->GetHeight()}),
                (std::vector<int32_t>{10, 10, 200, 100}));
      continue;
    }
    EXPECT_NEAR(static_cast<double>(shape->GetWidth()) / shape->GetHeight(), ratio, 0.05);
    EXPECT_TRUE(shape->GetWidth() == 200 || shape->GetHeight() == 100);
    EXPECT_NEAR(shape->GetPosX() + shape->GetWidth() / 2.0, 110, 1);
    EXPECT_NEAR(shape->GetPosY() + shape->GetHeight() / 2.0, 60, 1);
  }
}

// The rotation box of a text layer: mode 0 turns the layer, 1 only its border shape, 2 both.
TEST_F(LayerPropsDialogTest, TextLayerRotateModeRoutesTheRotation) {
  const int32_t index = view_->LayersAdd(pxlkText, 10, 10, 200, 60);
  auto* text = dynamic_cast<TPXTextLayer*>(view_->Layers(index));
  ASSERT_NE(text, nullptr);
  struct Case {
    uint8_t Mode;
    double Rotate, Border;
  } cases[] = {{0, 30, 5}, {1, 0, 30}, {2, 30, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Mode));
    view_->SetTextLayerRotateMode(c.Mode);
    text->SetRotate(0);
    text->SetBorderRotate(5);
    Run(index, [&](TPXLayerProperties* d) {
      // Mode 1 shows the border's angle.
      EXPECT_EQ(d->updRotate->Position(), c.Mode == 1 ? 5 : 0);
      TypeInto(d->edtRotate, "30");
      Click(d->btnOK, 10, 10);
    });
    EXPECT_EQ(text->Rotate(), c.Rotate);
    EXPECT_EQ(text->BorderRotate(), c.Border);
  }
  view_->SetTextLayerRotateMode(0);
}

TEST_F(LayerPropsDialogTest, FormattedTextKeepsItsFormattingAndFontButtonUsesTheDialog) {
  const int32_t index = view_->LayersAdd(pxlkText, 10, 10, 200, 60);
  auto* text = dynamic_cast<TPXTextLayer*>(view_->Layers(index));
  ASSERT_NE(text, nullptr);
  text->SetEnableFormatting(true);
  text->SetRichText("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 {\\b Bold} plain\\par}");
  ASSERT_EQ(text->Text(), "Bold plain");
  TDialogScript::Start();
  Run(index, [&](TPXLayerProperties* d) {
    d->PageControl1->SetActivePage(d->tabText);
    Pump();
    TPXRichEdit* rich = d->RichEditor();
    ASSERT_NE(rich, nullptr);
    EXPECT_TRUE(rich->Visible());
    EXPECT_TRUE(rich->Enabled());
    EXPECT_EQ(rich->Parent(), d->tabText);
    EXPECT_EQ(rich->Left(), d->memText->Left());
    EXPECT_EQ(rich->Top(), d->memText->Top());
    EXPECT_EQ(rich->Top() + rich->Height(), d->btnSetFont->Top() + d->btnSetFont->Height());
    EXPECT_EQ(rich->GetText(), "Bold plain");
    // Typing in the editor keeps the bold word: RichText is written and Text follows it.
    rich->SetFocus();
    rich->SetSelection(10, 10, false);
    Press('X', "x");
    Pump();
    EXPECT_EQ(text->Text(), "Bold plainx");
    EXPECT_NE(text->RichText().find("\\b"), std::string::npos) << text->RichText();
    EXPECT_EQ(d->memText->Text(), "Bold plainx");
    // The font button (under the editor here, whose tool bar takes its place) opens the layer's
    // font dialog and reads the chosen font back.
    TDialogScript::Push(TDialogAnswer::ChooseFont("Courier New", 20));
    d->btnSetFont->Click();
    Pump();
    EXPECT_EQ(text->Font()->Name(), "Courier New");
    EXPECT_EQ(d->updFontSize->Position(), 20);
    Click(d->btnOK, 10, 10);
  });
  EXPECT_EQ(TDialogScript::Pending(), 0u);
  TDialogScript::Stop();
  EXPECT_NE(text->RichText().find("\\b"), std::string::npos);
}

TEST_F(LayerPropsDialogTest, ShapeListsDrawTheirShapes) {
  const int32_t index = view_->LayersAdd(pxlkShape, 10, 10, 60, 60);
  Run(index, [&](TPXLayerProperties* d) {
    d->PageControl1->SetActivePage(d->tabShape);
    d->cmbShape->SetItemIndex(5);
    d->cmbShape->Invalidate();
    Pump();
    // The selected shape's preview in its colour, and its name, in the list's face.
    int preview = 0;
    for (int32_t y = 0; y < d->cmbShape->Height(); ++y)
      for (int32_t x = 0; x < d->cmbShape->Width() - 20; ++x) preview += Pixel(d->cmbShape, x, y) == RGB(0xE5, 0x39, 0x35);
    EXPECT_GT(preview, 8);
    Click(d->btnOK, 10, 10);
  });
}

TEST_F(LayerPropsDialogTest, LinePagesWriteTheLayer) {
  const int32_t index = view_->LayersAdd(pxlkLine, 10, 10, 120, 40);
  auto* line = dynamic_cast<TPXLineLayer*>(view_->Layers(index));
  ASSERT_NE(line, nullptr);
  Run(index, [&](TPXLayerProperties* d) {
    EXPECT_TRUE(d->tabLine->TabVisible() && d->tabText->TabVisible());
    EXPECT_FALSE(d->tabShape->TabVisible() || d->tabAngle->TabVisible());
    d->PageControl1->SetActivePage(d->tabLine);
    Pump();
    // A line without label shows its label as hidden: text, font and ruler controls are off.
    EXPECT_EQ(d->cmbLabelPosition->ItemIndex(), 0);
    for (TControl* c : std::initializer_list<TControl*>{d->chkRulerMode, d->memText, d->edtFontSize, d->btnSetFont})
      EXPECT_FALSE(c->Enabled()) << c->Name();
    Pick(d->cmbStartShape, 2);
    Pick(d->cmbEndShape, 6);
    TypeInto(d->edtShapeSize, "30");
    EXPECT_EQ(line->LineStartShape(), 2);
    EXPECT_EQ(line->LineEndShape(), 6);
    EXPECT_EQ(line->LineShapeSize(), 30);
    Pick(d->cmbLabelPosition, 3);
    EXPECT_EQ(line->LabelPosition(), 3);
    for (TControl* c : std::initializer_list<TControl*>{d->chkRulerMode, d->memText, d->edtFontSize, d->btnSetFont})
      EXPECT_TRUE(c->Enabled()) << c->Name();
    // The ruler writes its flag and takes the label's text away from the user.
    Click(d->chkRulerMode, 5, 8);
    EXPECT_TRUE(line->IsRuler());
    EXPECT_FALSE(d->memText->Enabled());
    Click(d->chkRulerMode, 5, 8);
    EXPECT_FALSE(line->IsRuler());
    d->PageControl1->SetActivePage(d->tabText);
    Pump();
    TypeIntoMemo(d->memText, "Hi");
    TypeInto(d->edtFontSize, "20");
    Pick(d->cmbAlignment, 1);
    Click(d->chkReadOnly, 5, 8);
    EXPECT_EQ(line->LabelText(), "Hi");
    EXPECT_EQ(line->Font()->Size(), 20);
    EXPECT_EQ(line->LabelAlignment(), 1);
    EXPECT_TRUE(line->ReadOnly());
    // The line's own colour and width are its border on the Style page.
    d->PageControl1->SetActivePage(d->tabStyle);
    Pump();
    TypeInto(d->edtBorderWidth, "4");
    EXPECT_EQ(line->LineWidth(), 4);
    Click(d->btnOK, 10, 10);
  });
  EXPECT_EQ(line->LabelText(), "Hi");
  EXPECT_EQ(line->LineEndShape(), 6);
}

TEST_F(LayerPropsDialogTest, LineEndListsDrawEachFigureWithItsName) {
  const int32_t index = view_->LayersAdd(pxlkLine, 10, 10, 120, 40);
  Run(index, [&](TPXLayerProperties* d) {
    d->PageControl1->SetActivePage(d->tabLine);
    Pump();
    TComboBox* box = d->cmbEndShape;
    // Each row's picture in the closed list's face: the figure in the preview colour, the name in
    // the list's text colour to its right.
    struct Face {
      int32_t FigureRows = 0, FigureLeft = 1 << 30, FigureRight = -1, TextLeft = 1 << 30;
    };
    // Read with the focus elsewhere, so that the face is not drawn as selected.
    auto read = [&]() {
      d->edtShapeSize->SetFocus();
      box->Invalidate();
      Pump();
      Face f;
      const int32_t w = box->Width() - 20, h = box->Height();
      for (int32_t y = 0; y < h; ++y) {
        bool row = false;
        for (int32_t x = 0; x < w; ++x) {
          const TColorRef p = Pixel(box, x, y);
          const int r = GetRValue(p), g = GetGValue(p), b = GetBValue(p);
          if (r > 150 && g < 120 && b < 120) {  // the preview's red, antialiased edges included
            row = true;
            f.FigureLeft = std::min(f.FigureLeft, x);
            f.FigureRight = std::max(f.FigureRight, x);
          } else if (r == g && g == b && r < 100 && x > f.FigureLeft) {
            f.TextLeft = std::min(f.TextLeft, x);
          }
        }
        f.FigureRows += row;
      }
      return f;
    };
    std::vector<Face> faces;
    for (int32_t i = 0; i < 8; ++i) {
      Pick(box, i);
      faces.push_back(read());
    }
    // "None" is the bare sample line; every figure stands above and below it.
    EXPECT_LE(faces[0].FigureRows, 2);
    for (int32_t i = 1; i < 8; ++i) EXPECT_GE(faces[i].FigureRows, 4) << i;
    // The name follows the sample in every row.
    for (int32_t i = 0; i < 8; ++i) {
      EXPECT_GT(faces[i].FigureRight, faces[i].FigureLeft + 10) << i;
      EXPECT_LT(faces[i].TextLeft, box->Width() - 20) << i;
      EXPECT_GT(faces[i].TextLeft, faces[i].FigureRight) << i;
    }
    // Circle and diamond end before the arrow's tip, which sits where the plain line ends.
    EXPECT_NEAR(faces[1].FigureRight, faces[0].FigureRight, 1);
    EXPECT_LT(faces[2].FigureRight, faces[1].FigureRight);
    EXPECT_LT(faces[3].FigureRight, faces[1].FigureRight);
    // Disabled, the row turns grey: no preview red is left.
    Pick(box, 1);
    box->SetEnabled(false);
    EXPECT_EQ(read().FigureRows, 0);
    box->SetEnabled(true);
    Click(d->btnOK, 10, 10);
  });
}

TEST_F(LayerPropsDialogTest, PolylineClosingAndStyleWriteTheLayer) {
  const int32_t index = view_->LayersAdd(pxlkPolyline, 10, 10, 100, 60);
  auto* polyline = dynamic_cast<TPXPolylineLayer*>(view_->Layers(index));
  ASSERT_NE(polyline, nullptr);
  const bool closed = polyline->PolylineClosed();
  Run(index, [&](TPXLayerProperties* d) {
    EXPECT_FALSE(d->tabShape->TabVisible() || d->tabLine->TabVisible() || d->tabText->TabVisible() ||
                 d->tabAngle->TabVisible());
    EXPECT_TRUE(d->chkPolylineClosed->Enabled());
    EXPECT_EQ(d->chkPolylineClosed->Checked(), closed);
    Click(d->chkPolylineClosed, 5, 8);
    EXPECT_EQ(polyline->PolylineClosed(), !closed);
    d->PageControl1->SetActivePage(d->tabStyle);
    Pump();
    TypeInto(d->edtBorderWidth, "5");
    EXPECT_EQ(polyline->LineWidth(), 5);
    Click(d->btnCancel, 10, 10);
  });
  // Cancel puts both back.
  EXPECT_EQ(polyline->PolylineClosed(), closed);
  EXPECT_NE(polyline->LineWidth(), 5);
}

TEST_F(LayerPropsDialogTest, AnglePageWritesTheLayer) {
  const int32_t index = view_->LayersAdd(pxlkAngle, 20, 20, 120, 120);
  auto* angle = dynamic_cast<TPXAngleLayer*>(view_->Layers(index));
  ASSERT_NE(angle, nullptr);
  double inverted = 0;
  Run(index, [&](TPXLayerProperties* d) {
    EXPECT_TRUE(d->tabAngle->TabVisible());
    EXPECT_FALSE(d->tabShape->TabVisible() || d->tabLine->TabVisible() || d->tabText->TabVisible());
    d->PageControl1->SetActivePage(d->tabAngle);
    Pump();
    // The page shows the layer's angles; typing one turns the arms.
    EXPECT_EQ(d->updSweepAngle->Position(), 90);
    EXPECT_EQ(d->updStartAngle->Position(), static_cast<int32_t>(Round(angle->GetStartAngle())));
    TypeInto(d->edtSweepAngle, "45");
    EXPECT_NEAR(angle->GetAngle(), 45, 0.5);
    // A new start angle turns the first arm only: the sweep shown follows the layer.
    TypeInto(d->edtStartAngle, "30");
    EXPECT_NEAR(angle->GetStartAngle(), 30, 0.5);
    EXPECT_EQ(d->updSweepAngle->Position(), static_cast<int32_t>(Round(angle->GetAngle())));
    EXPECT_NE(d->updSweepAngle->Position(), 45);
    // The box follows the arms; the General page shows where it went.
    EXPECT_EQ(d->updWidth->Position(), angle->GetWidth());
    EXPECT_EQ(d->updPosX->Position(), angle->GetPosX());
    const double before = angle->GetAngle();
    Click(d->btnInvertAngle, 10, 10);
    EXPECT_NEAR(angle->GetAngle(), 360 - before, 1e-6);
    EXPECT_EQ(d->updSweepAngle->Position(), static_cast<int32_t>(Round(360 - before)));
    inverted = angle->GetAngle();
    TypeInto(d->edtAngleFontSize, "18");
    EXPECT_EQ(angle->Font()->Size(), 18);
    Click(d->btnOK, 10, 10);
  });
  EXPECT_EQ(angle->GetAngle(), inverted);
}

}  // namespace
