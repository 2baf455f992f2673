// The main window as its stored description builds it: the components with their classes,
// parents, alignment and geometry, the menu, the dialogs, the event bindings; what it paints;
// start-up and shutdown; the zoom, help and colour actions and the handlers before any open.
#include <cmath>
#include <initializer_list>
#include <utility>

#include "controls/CvBmpBtn.h"
#include "controls/CvButton.h"
#include "controls/CvMenuStylers.h"
#include "controls/CvMenus.h"
#include "controls/CvPanel.h"
#include "controls/CvRadChk.h"
#include "controls/CvSpnEdt.h"
#include "controls/CvStatus.h"
#include "controls/CvTabs.h"
#include "controls/CvTrkBar.h"
#include "dialogs/pxopensavedlg.h"
#include "mview/pxmview.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/gdi/ImgList.h"
#include "platform/rtl/TypInfo.h"
#include "tests/app/QuillaneTestSupport.h"
#include "vector/pxvect.h"
#include "view/pixoran.h"

namespace {

// Red sits in the low byte, green in the next, blue in the third. Rgb(226, 240, 246) is 0xF6F0E2,
// or 16183522, the number the form's colour is compared with below. Arguments must lie in 0 to
// 255.
constexpr TColorRef Rgb(int R, int G, int B) { return RGB(R, G, B); }

// Adds nothing to QuillaneTest; it gives the tests their suite name, while Open, Close, Pump,
// WriteOptions and dir_ come from the base.
class QuillaneForm : public QuillaneTest {};

// Compares the opened window with tables of expected values. A changed form description needs the
// matching row changed here too, and most checks are EXPECTs, so one run lists many differences.
TEST_F(QuillaneForm, ComponentsAsStored) {
  // The language items carry tags 0 to 5, so 7 matches none of them. The captions and titles
  // checked below are therefore the stored ones, not those of a language file.
  WriteOptions("[LANGUAGE]\nDefault=7\n");
  TFrmQuillane* f = Open();
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(Reports().empty()) << Reports().front();
  EXPECT_EQ(f->Name(), "FrmQuillane");
  EXPECT_EQ(f->Caption(), "Quillane");
  EXPECT_EQ(Application()->Title(), "Quillane");
  EXPECT_EQ(f->Width(), 740);
  EXPECT_EQ(f->Height(), 540);
  EXPECT_EQ(f->Constraints()->MinWidth(), 600);
  EXPECT_EQ(f->Constraints()->MinHeight(), 460);
  EXPECT_EQ(f->Color(), static_cast<TColor>(16183522));
  EXPECT_EQ(f->Font()->Name(), "Tahoma");
  EXPECT_EQ(f->Font()->Height(), -11);
  EXPECT_EQ(GetEnumProp(f, "Position"), "poScreenCenter");
  // Without scaling, the pixel sizes in the table below hold as stored whatever the screen's
  // resolution.
  EXPECT_EQ(GetEnumProp(f, "Scaled"), "False");

  // Class, parent, alignment and the geometry the window fixes (-1: set by the alignment).
  struct Row {
    const char* Name;
    const char* Class;
    // Name of the direct parent, so a control moved into another panel fails even if it looks the
    // same on screen.
    const char* Parent;
    TAlign Align;
    // The loop skips negative entries, also for controls without alignment: BtnFit has 8, 5, -1,
    // -1, so its position is checked but its size is not.
    int32_t Left, Top, Width, Height;
  } rows[] = {
      {"CvPanel1", "TCvPanel", "FrmQuillane", alTop, -1, -1, -1, 75},
      {"Image1", "TImage", "CvPanel1", alClient, -1, -1, -1, -1},
      {"BtnOpen", "TCvToolButton", "CvPanel1", alNone, 5, 10, 99, 65},
      {"BtnSaveAs", "TCvToolButton", "CvPanel1", alNone, 107, 10, 99, 65},
      {"BtnNewVer", "TCvToolButton", "CvPanel1", alNone, 619, 10, 99, 65},
      {"CvStatusBar1", "TCvStatusBar", "FrmQuillane", alBottom, -1, -1, -1, 19},
      {"CvStatusPane1", "TCvStatusPane", "CvStatusBar1", alClient, -1, -1, -1, -1},
      {"CvPanel2", "TCvPanel", "FrmQuillane", alClient, -1, -1, -1, -1},
      {"CvPanel4", "TCvPanel", "CvPanel2", alClient, -1, -1, -1, -1},
      {"PixoranDis", "TPixoran", "CvPanel4", alClient, -1, -1, -1, -1},
      {"CvPanel5", "TCvPanel", "CvPanel4", alBottom, -1, -1, -1, 36},
      {"CvPanel6", "TCvPanel", "CvPanel5", alNone, -1, -1, 131, 32},
      {"BtnFit", "TCvToolButton", "CvPanel6", alNone, 8, 5, -1, -1},
      {"BtnReal", "TCvToolButton", "CvPanel6", alNone, 38, 5, -1, -1},
      {"BtnZoomOut", "TCvToolButton", "CvPanel6", alNone, 68, 5, -1, -1},
      {"BtnZoomIn", "TCvToolButton", "CvPanel6", alNone, 98, 5, -1, -1},
      {"CvPageControl1", "TCvPageControl", "CvPanel2", alRight, -1, -1, 250, -1},
      {"TabSheet1", "TCvTabSheet", "CvPageControl1", alClient, -1, -1, -1, -1},
      {"CvPanel3", "TCvPanel", "TabSheet1", alClient, -1, -1, -1, -1},
      {"CvGroupBox1", "TCvGroupBox", "CvPanel3", alTop, -1, -1, -1, 111},
      {"Label6", "TLabel", "CvGroupBox1", alNone, -1, -1, -1, -1},
      {"Image2", "TImage", "CvGroupBox1", alNone, 52, 53, 23, 17},
      {"BtnLeft", "TCvBmpButton", "CvGroupBox1", alNone, 14, 50, 33, 23},
      {"BtnTop", "TCvBmpButton", "CvGroupBox1", alNone, 47, 24, 33, 23},
      {"BtnRight", "TCvBmpButton", "CvGroupBox1", alNone, 78, 50, 33, 23},
      {"BtnBottom", "TCvBmpButton", "CvGroupBox1", alNone, 47, 75, 33, 23},
      {"Label8", "TLabel", "CvGroupBox1", alNone, -1, -1, -1, -1},
      {"SpinEditSpc", "TCvSpinEdit", "CvGroupBox1", alNone, -1, -1, -1, -1},
      {"CvGroupBox2", "TCvGroupBox", "CvPanel3", alTop, -1, -1, -1, 63},
      {"TrackBarSize", "TCvTrackBar", "CvGroupBox2", alNone, -1, -1, 181, 24},
      {"Label9", "TLabel", "CvGroupBox2", alNone, -1, -1, -1, -1},
      {"CvGroupBox4", "TCvGroupBox", "CvPanel3", alTop, -1, -1, -1, 89},
      {"TrackBarTranBegin", "TCvTrackBar", "CvGroupBox4", alNone, -1, -1, 181, 24},
      {"TrackBarTranEnd", "TCvTrackBar", "CvGroupBox4", alNone, -1, -1, 181, 24},
      {"CvGroupBox5", "TCvGroupBox", "CvPanel3", alTop, -1, -1, -1, 60},
      {"RadioButtonColor", "TCvRadioButton", "CvGroupBox5", alNone, -1, -1, -1, -1},
      {"RadioButtonH", "TCvRadioButton", "CvGroupBox5", alNone, -1, -1, -1, -1},
      {"RadioButtonBW", "TCvRadioButton", "CvGroupBox5", alNone, -1, -1, -1, -1},
      {"TabSheet2", "TCvTabSheet", "CvPageControl1", alClient, -1, -1, -1, -1},
      {"CvPanel7", "TCvPanel", "TabSheet2", alClient, -1, -1, -1, -1},
      {"CvGroupBox6", "TCvGroupBox", "CvPanel7", alTop, -1, -1, -1, 89},
      {"CheckBoxRemoveAlpa", "TCvCheckBox", "CvGroupBox6", alNone, -1, -1, -1, -1},
      {"PanelBkColor", "TCvPanel", "CvGroupBox6", alNone, -1, -1, 41, 17},
      {"CvGroupBox3", "TCvGroupBox", "CvPanel7", alTop, -1, -1, -1, 138},
      {"CheckBoxWave", "TCvCheckBox", "CvGroupBox3", alNone, -1, -1, -1, -1},
      {"SpinEditZF", "TCvSpinEdit", "CvGroupBox3", alNone, -1, -1, -1, -1},
      {"SpinEditBC", "TCvSpinEdit", "CvGroupBox3", alNone, -1, -1, -1, -1},
      {"SpinEditXW", "TCvSpinEdit", "CvGroupBox3", alNone, -1, -1, -1, -1},
      {"CvPanel8", "TCvPanel", "CvPanel2", alRight, -1, -1, 5, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    // The cast gives null both for a missing name and for a component that is no control, so the
    // next line catches either case before the pointer is used.
    auto* c = dynamic_cast<TControl*>(f->FindComponent(r.Name));
    ASSERT_TRUE(c);
    // Compares the exact class name, so a descendant class put in its place would fail too.
    EXPECT_EQ(c->ClassName(), r.Class);
    ASSERT_TRUE(c->Parent());
    EXPECT_EQ(c->Parent()->Name(), r.Parent);
    EXPECT_EQ(c->Align(), r.Align);
    if (r.Left >= 0) { EXPECT_EQ(c->Left(), r.Left); }
    if (r.Top >= 0) { EXPECT_EQ(c->Top(), r.Top); }
    if (r.Width >= 0) { EXPECT_EQ(c->Width(), r.Width); }
    if (r.Height >= 0) { EXPECT_EQ(c->Height(), r.Height); }
  }
  // The spacer lies between the view and the options.
  EXPECT_EQ(f->CvPanel8->Left() + 5, f->CvPageControl1->Left());
  // Together with the line above, this shows there is no gap or overlap: view panel, 5-pixel
  // spacer, then options. All three are children of CvPanel2, so their Left values share one
  // origin.
  EXPECT_EQ(f->CvPanel4->Left() + f->CvPanel4->Width(), f->CvPanel8->Left());
  // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // comma between the anchors would split the macro's arguments. The one-anchor set on the next
  // line needs none.
  EXPECT_EQ(f->BtnNewVer->Anchors(), (TAnchors{akTop, akRight}));
  // Anchored neither left nor right, the zoom bar keeps its relative place when its parent widens;
  // the widening test below relies on this.
  EXPECT_EQ(f->CvPanel6->Anchors(), TAnchors{akTop});
  EXPECT_EQ(f->CvPageControl1->ActivePage(), f->TabSheet1);
  EXPECT_EQ(GetEnumProp(f->CvPageControl1, "TabStyle"), "tsRoundCorners");

  // Buttons and controls.
  EXPECT_EQ(f->BtnOpen->Caption(), "&Open");
  EXPECT_EQ(f->BtnSaveAs->Caption(), "&Save As");
  EXPECT_EQ(f->BtnNewVer->Caption(), "Help");
  EXPECT_FALSE(f->BtnSaveAs->Enabled());
  EXPECT_EQ(f->BtnSaveAs->DisabledIndex(), 2);
  EXPECT_EQ(f->BtnOpen->Images(), f->ImageListBar);
  EXPECT_EQ(f->ImageListBar->Count(), 4);
  // Indices run from 0 to 6. The menu items checked below use 0 and 1 and the zoom buttons 3 to 6,
  // so a shorter list would leave BtnZoomIn without its picture.
  EXPECT_EQ(f->ImageListBtn->Count(), 7);
  struct Hinted {
    // Held as the base type, hence the casts in the loop; they are valid because the table above
    // has already checked that all four are TCvToolButton.
    TControl* Control;
    const char* Hint;
    int32_t Image;
  } zoom[] = {{f->BtnFit, "Fit", 3}, {f->BtnReal, "Real size", 4}, {f->BtnZoomOut, "Zoom in", 5}, {f->BtnZoomIn, "Zoom out", 6}};
  for (const Hinted& h : zoom) {
    EXPECT_EQ(h.Control->Hint(), h.Hint);
    EXPECT_TRUE(h.Control->ShowHint());
    EXPECT_EQ(static_cast<TCvToolButton*>(h.Control)->ImageIndex(), h.Image);
    EXPECT_EQ(static_cast<TCvToolButton*>(h.Control)->Images(), f->ImageListBtn);
  }
  TCvBmpButton* sides[] = {f->BtnLeft, f->BtnTop, f->BtnRight, f->BtnBottom};
  const char* sideHints[] = {"Left", "Top", "Right", "Bottom"};
  // Both arrays run in tag order, Left, Top, Right, Bottom, so index 0 goes with tag 1 and index 3
  // with tag 4. Reordering one of them alone breaks the pairing.
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sides[i]->Tag(), i + 1);
    EXPECT_EQ(sides[i]->GroupIndex(), 2);
    // The four share one group, and BtnBottom, at index 3, is the one that starts pressed.
    EXPECT_EQ(sides[i]->Down(), i == 3);
    EXPECT_EQ(sides[i]->Hint(), sideHints[i]);
    EXPECT_EQ(sides[i]->Bitmaps()->TransparentColor(), clOlive);
    // The same 33 pixels as the button's width in the table above, so the picture spans the
    // button.
    EXPECT_EQ(sides[i]->Bitmaps()->Up()->Width(), 33);
  }
  for (TCvTrackBar* t : {f->TrackBarSize, f->TrackBarTranBegin, f->TrackBarTranEnd}) {
    EXPECT_EQ(t->Min(), 0);
    EXPECT_EQ(t->Max(), 100);
    EXPECT_EQ(t->Position(), 0);
    EXPECT_EQ(t->CustomThumb()->Width(), 54);
    EXPECT_EQ(t->CustomThumb()->Height(), 18);
    // The same number as the form's own colour, so the track matches the window's background.
    EXPECT_EQ(t->TrackColor(), static_cast<TColor>(16183522));
    EXPECT_EQ(t->TrackFrameColor(), static_cast<TColor>(13408306));
  }
  struct Spin {
    TCvSpinEdit* Edit;
    int32_t Min, Max, Value;
  } spins[] = {{f->SpinEditSpc, -500, 500, 0}, {f->SpinEditZF, 0, 100, 10}, {f->SpinEditBC, 0, 100, 30}, {f->SpinEditXW, 0, 359, 0}};
  // These are the stored defaults; the options written at the top of this test hold no [OPTIONS]
  // section that could replace them.
  for (const Spin& s : spins) {
    SCOPED_TRACE(s.Edit->Name());
    EXPECT_EQ(s.Edit->Min(), s.Min);
    EXPECT_EQ(s.Edit->Max(), s.Max);
    EXPECT_EQ(s.Edit->IntValue(), s.Value);
    EXPECT_TRUE(s.Edit->AllowBlank());
    EXPECT_TRUE(s.Edit->AllowKeyEdit());
  }
  // Hidden, yet still created and bound to its handler, as the component table and the bindings
  // test require.
  EXPECT_FALSE(f->RadioButtonBW->Visible());
  EXPECT_TRUE(f->RadioButtonColor->Checked());
  EXPECT_EQ(f->PanelBkColor->Color(), clWhite);
  EXPECT_EQ(f->Label6->Caption(), "Postion");
  EXPECT_EQ(f->Label6->Font()->Color(), clNavy);
  EXPECT_TRUE(f->Label6->Font()->Style().Contains(fsBold));

  // The view.
  TPixoran* v = f->PixoranDis;
  // A system colour index, not an RGB value. The painting test sees it resolved, as (212, 208,
  // 200).
  EXPECT_EQ(v->Background(), clBtnFace);
  EXPECT_EQ(v->BorderStyle(), bsNone);
  EXPECT_EQ(v->ZoomFilter(), rfFastLinear);
  EXPECT_EQ(v->BackgroundStyle(), pxbsChessboard);
  EXPECT_EQ(v->MouseWheelParams()->Action(), pxmwZoom);
  EXPECT_FALSE(v->LayerOptions().Contains(loKeyboardShortcuts));
  EXPECT_TRUE(v->TabStop());

  // The menu.
  EXPECT_EQ(f->Menu(), f->CvMainMenu1);
  EXPECT_EQ(f->CvMainMenu1->MenuStyler(), f->CvMenuFantasyStyler1);
  EXPECT_EQ(f->CvMainMenu1->Images(), f->ImageListBtn);
  EXPECT_EQ(GetEnumProp(f->CvMenuFantasyStyler1, "Style"), "fsCustom");
  EXPECT_EQ(f->M_Files->Caption(), "  &File  ");
  EXPECT_EQ(f->M_Language->Caption(), "  &Languages  ");
  EXPECT_EQ(f->M_Open->ImageIndex(), 0);
  EXPECT_EQ(f->M_SaveAs->ImageIndex(), 1);
  EXPECT_EQ(f->N4->Caption(), "-");
  EXPECT_EQ(f->M_Close->Caption(), "E&xit");
  EXPECT_EQ(f->M_Close->ShortCut(), ShortCut(VK_F4, TShiftState{ssAlt}));
  // The order must follow the tags, since the loop expects item i to have tag i: English 0, German
  // 1, up to Dutch 5.
  TMenuItem* langs[] = {f->M_English, f->M_German, f->M_Spanish, f->M_French, f->M_Italian, f->M_Dutch};
  const char* names[] = {"English", "German", "Spanish", "French", "Italian", "Dutch"};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(langs[i]->Caption(), names[i]);
    EXPECT_EQ(langs[i]->Tag(), i);
    EXPECT_TRUE(langs[i]->RadioItem());
    EXPECT_EQ(langs[i]->GroupIndex(), 1);
    // English is checked although the options name language 7, so a number without an item leaves
    // the stored mark in place.
    EXPECT_EQ(langs[i]->Checked(), i == 0);
    EXPECT_EQ(langs[i]->Parent(), f->M_Language);
  }

  // The dialogs: the save dialog's sixteen filters.
  EXPECT_EQ(f->OpenPixoranDialog1->Title(), "打开图片");
  EXPECT_EQ(f->SavePixoranDialog1->Title(), "另存为");
  EXPECT_FALSE(f->SavePixoranDialog1->AutoSetFilter());
  EXPECT_TRUE(f->SavePixoranDialog1->Options().Contains(ofOverwritePrompt));
  EXPECT_TRUE(f->SavePixoranDialog1->Options().Contains(ofHideReadOnly));
  const char* patterns[] = {"*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif", "*.gif", "*.jpg;*.jpeg;*.jpe;*.jif", "*.pcx",
                            "*.bmp;*.dib;*.rle", "*.ico", "*.png", "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix",
                            "*.pxm;*.ppm;*.pgm;*.pbm", "*.wbmp", "*.jp2", "*.j2k;*.jpc;*.j2c", "*.ps;*.eps", "*.pdf",
                            "*.dcx", "*.psd"};
  // Filters count from 1 but the array from 0: patterns[0], the TIFF group, is filter 1, and
  // "*.png" at index 6 is filter 7.
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(f->SavePixoranDialog1->FilterPattern(i + 1), patterns[i]);
  // An empty pattern one past the end shows that there are no more than sixteen filters.
  EXPECT_EQ(f->SavePixoranDialog1->FilterPattern(17), "");
}

// Checks the wiring without firing any event. Several events share a handler, so renaming a method
// such as TrackBarTranBeginChange affects ten rows at once.
TEST_F(QuillaneForm, EventBindings) {
  TFrmQuillane* f = Open();
  struct Binding {
    TComponent* Component;
    const char* Event;
    // Looked up by name at run time, so the compiler does not notice a misspelt or renamed
    // handler; this test has to.
    const char* Method;
  } bindings[] = {
      {f, "OnCreate", "FormCreate"},
      {f, "OnDestroy", "FormDestroy"},
      {f->BtnOpen, "OnClick", "M_OpenClick"},
      {f->M_Open, "OnClick", "M_OpenClick"},
      {f->BtnSaveAs, "OnClick", "M_SaveAsClick"},
      {f->M_SaveAs, "OnClick", "M_SaveAsClick"},
      {f->BtnNewVer, "OnClick", "BtnNewVerClick"},
      {f->BtnFit, "OnClick", "BtnFitClick"},
      {f->BtnReal, "OnClick", "BtnRealClick"},
      {f->BtnZoomOut, "OnClick", "BtnZoomOutClick"},
      {f->BtnZoomIn, "OnClick", "BtnZoomInClick"},
      {f->BtnLeft, "OnClick", "BtnLeftClick"},
      {f->BtnTop, "OnClick", "BtnLeftClick"},
      {f->BtnRight, "OnClick", "BtnLeftClick"},
      {f->BtnBottom, "OnClick", "BtnLeftClick"},
      {f->TrackBarSize, "OnChange", "TrackBarTranBeginChange"},
      {f->TrackBarTranBegin, "OnChange", "TrackBarTranBeginChange"},
      {f->TrackBarTranEnd, "OnChange", "TrackBarTranBeginChange"},
      {f->RadioButtonColor, "OnClick", "TrackBarTranBeginChange"},
      {f->RadioButtonH, "OnClick", "TrackBarTranBeginChange"},
      {f->RadioButtonBW, "OnClick", "TrackBarTranBeginChange"},
      {f->CheckBoxWave, "OnClick", "TrackBarTranBeginChange"},
      {f->SpinEditZF, "OnChange", "TrackBarTranBeginChange"},
      {f->SpinEditBC, "OnChange", "TrackBarTranBeginChange"},
      {f->SpinEditXW, "OnChange", "TrackBarTranBeginChange"},
      {f->SpinEditSpc, "OnChange", "SpinEditSpcChange"},
      {f->CheckBoxRemoveAlpa, "OnClick", "CheckBoxRemoveAlpaClick"},
      {f->PanelBkColor, "OnClick", "PanelBkColorClick"},
      {f->M_Files, "OnClick", "M_FilesClick"},
      {f->M_Close, "OnClick", "M_CloseClick"},
      {f->M_English, "OnClick", "M_EnglishClick"},
      {f->M_German, "OnClick", "M_EnglishClick"},
      {f->M_Spanish, "OnClick", "M_EnglishClick"},
      {f->M_French, "OnClick", "M_EnglishClick"},
      {f->M_Italian, "OnClick", "M_EnglishClick"},
      {f->M_Dutch, "OnClick", "M_EnglishClick"},
  };
  for (const Binding& b : bindings) {
    SCOPED_TRACE(b.Component->Name() + "." + b.Event);
    // Reads the handler bound to the event and compares it with the form's method of that name, so
    // a wrong handler fails as well as a missing one.
    EXPECT_TRUE(GetMethodProp(b.Component, b.Event) == MethodAddress(f, b.Method));
  }
}

TEST_F(QuillaneForm, WideningMovesHelpAndKeepsTheZoomBarCentred) {
  TFrmQuillane* f = Open();
  const int32_t help = f->BtnNewVer->Left();
  // Twice the distance between the bar's centre and its parent's, doubled to stay in whole
  // numbers. With a client width of 480 and the bar 131 wide at 174, it is 348 + 131 - 480 = -1. A
  // limit of 2 thus allows one pixel of rounding. It reads live values at each call.
  const auto centre = [&] { return f->CvPanel6->Left() * 2 + f->CvPanel6->Width() - f->CvPanel5->ClientWidth(); };
  EXPECT_LE(std::abs(centre()), 2);
  f->SetWidth(f->Width() + 160);
  Pump();
  // Anchored right and not left, the button moves by the full 160, while the centred zoom bar
  // moves by about half of that.
  EXPECT_EQ(f->BtnNewVer->Left(), help + 160);
  EXPECT_LE(std::abs(centre()), 2);
  // The options keep their width, so the view takes up all the added space.
  EXPECT_EQ(f->CvPageControl1->Width(), 250);
}

TEST_F(QuillaneForm, PaintsTheBandTheSwatchAndTheChessboard) {
  WriteOptions("[LANGUAGE]\nDefault=7\n");
  TFrmQuillane* f = Open();
  // The form's colour 16183522, or 0xF6F0E2, as seen on screen: red is the low byte 0xE2, 226.
  EXPECT_EQ(Pixel(f->CvPanel2, 2, 2), Rgb(226, 240, 246));
  // The banner behind the tool bar and the position picture are the program's pictures.
  const std::pair<const char*, TImage*> pictures[] = {{"QUILLANE_BANNER", f->Image1}, {"QUILLANE_POSITION", f->Image2}};
  for (const auto& [name, image] : pictures) {
    SCOPED_TRACE(name);
    TBitmap expected;
    expected.LoadFromResourceName(HInstance, name);
    TBitmap* shown = image->Picture()->Bitmap();
    // Sizes must agree before the pixel loop, which uses the expected bitmap's bounds to read from
    // both.
    ASSERT_EQ(shown->Width(), expected.Width());
    ASSERT_EQ(shown->Height(), expected.Height());
    // Samples every third row and fifth column to save time, and stops at the first difference
    // instead of reporting thousands.
    for (int32_t y = 0; y < expected.Height(); y += 3)
      for (int32_t x = 0; x < expected.Width(); x += 5)
        ASSERT_EQ(shown->Canvas()->Pixels(x, y), expected.Canvas()->Pixels(x, y)) << x << "," << y;
  }
  // The position picture is drawn at its own size where the form puts it.
  TBitmap* position = f->Image2->Picture()->Bitmap();
  // Top left, middle and bottom right of a 23 by 17 picture, whose last pixel is (22, 16). A
  // stretched or shifted drawing would be likely to miss at one of them.
  for (const TPoint p : {TPoint{0, 0}, TPoint{11, 8}, TPoint{22, 16}}) {
    // Read through the group box, so the image's own offset is added: with the picture at (52,
    // 53), the middle point (11, 8) is read at (63, 61). The buttons around it do not cover this
    // area.
    EXPECT_EQ(Pixel(f->CvGroupBox1, f->Image2->Left() + p.X, f->Image2->Top() + p.Y),
              ColorToRGB(position->Canvas()->Pixels(p.X, p.Y)));
  }
  // The empty view: 16-pixel squares of clBtnFace and (240, 255, 255).
  const TColorRef a = Pixel(f->PixoranDis, 4, 4), b = Pixel(f->PixoranDis, 20, 4);
  EXPECT_TRUE((a == Rgb(212, 208, 200) && b == Rgb(240, 255, 255)) || (a == Rgb(240, 255, 255) && b == Rgb(212, 208, 200)))
      << std::hex << a << " " << b;
  // One square down from the first point the colour must have swapped to b; this tells a
  // chessboard from vertical stripes.
  EXPECT_EQ(Pixel(f->PixoranDis, 4, 20), b);
  // The swatch lies on the second page, which must be active before its pixels can be read.
  f->CvPageControl1->SetActivePage(f->TabSheet2);
  Pump();
  EXPECT_EQ(Pixel(f->PanelBkColor, 20, 8), Rgb(255, 255, 255));
  Close();
  // Written only after Close, because shutdown writes the settings and would overwrite this file.
  // The next Open then reads it.
  WriteOptions("[OPTIONS]\nBkColor=$0000FF\n[LANGUAGE]\nDefault=7\n");
  f = Open();
  f->CvPageControl1->SetActivePage(f->TabSheet2);
  Pump();
  // The stored value has red in its low byte, so $0000FF shows as pure red, not blue.
  EXPECT_EQ(Pixel(f->PanelBkColor, 20, 8), Rgb(255, 0, 0));
}

// The menu bar in the styler's look: its items on the root gradient from (141, 210, 243) down
// to (57, 171, 225) with white text; the hovered item from (141, 210, 243) in its frame.
TEST_F(QuillaneForm, PaintsTheStyledMenuBar) {
  WriteOptions("[LANGUAGE]\nDefault=7\n");
  TFrmQuillane* f = Open();
  TWinControl* bar = f->MenuBar();
  ASSERT_NE(bar, nullptr);
  // GetMenuItemRect answers in screen coordinates; subtracting the bar's origin turns them into
  // the bar's own, which Pixel and MouseMove take here.
  const TPoint o = bar->ClientToScreen(TPoint(0, 0));
  for (int32_t index : {0, 1}) {
    SCOPED_TRACE(index);
    TRect r;
    ASSERT_TRUE(GetMenuItemRect(f->Handle(), f->CvMainMenu1->Handle(), index, &r));
    r.Offset(-o.X, -o.Y);
    EXPECT_EQ(Pixel(bar, r.Left + 2, r.Top), Rgb(141, 210, 243));
    // Bottom is exclusive, so the last row is one above it. The gradient need not reach its end
    // colour exactly there, hence the tolerance of 8 per channel.
    const TColorRef bottom = Pixel(bar, r.Left + 2, r.Bottom - 1);
    EXPECT_NEAR(GetRValue(bottom), 57, 8);
    EXPECT_NEAR(GetGValue(bottom), 171, 8);
    EXPECT_NEAR(GetBValue(bottom), 225, 8);
    // The caption: pixels far lighter than any of the gradient (whose red stays at most 141).
    int32_t light = 0;
    // Each comparison adds 1 or 0, so this counts the light pixels over the whole item; more than
    // ten is taken as text being drawn.
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) light += GetRValue(Pixel(bar, x, y)) >= 220;
    EXPECT_GT(light, 10);
  }
  TRect file;
  ASSERT_TRUE(GetMenuItemRect(f->Handle(), f->CvMainMenu1->Handle(), 0, &file));
  file.Offset(-o.X, -o.Y);
  // The pointer goes to the middle of the File item, and the hover look is read only after the
  // messages are pumped.
  MouseMove(bar, (file.Left + file.Right) / 2, (file.Top + file.Bottom) / 2);
  Pump();
  EXPECT_EQ(Pixel(bar, file.Left, file.Top + 3), Rgb(48, 129, 208));
  // Near the bottom an item at rest is close to (57, 171, 225), so the light colour here can only
  // come from the hover look.
  EXPECT_EQ(Pixel(bar, file.Left + 3, file.Bottom - 2), Rgb(141, 210, 243));
}

// Opens twice: once with the defaults, then with a faulty language file, to show which start-up
// steps still take effect.
TEST_F(QuillaneForm, StartUpAndShutdown) {
  TFrmQuillane* f = Open();
  EXPECT_EQ(AppDir, dir_.Path());
  EXPECT_EQ(MsgError, "Error");
  EXPECT_EQ(MsgOpenError, "Can not open file");
  ASSERT_TRUE(f->ImageSrc());
  EXPECT_FALSE(f->ImageLoaded());
  // No reflection layer exists yet; the layer count of 1 below agrees with that.
  EXPECT_EQ(f->ReflectLayer(), -1);
  EXPECT_EQ(f->PixoranDis->GetPXBitmap()->Width(), 1);
  EXPECT_EQ(f->PixoranDis->LayersCount(), 1);
  EXPECT_EQ(f->PixoranDis->IO()->PreviewFont()->Name(), "Tahoma");
  // The dialogs' panes have the window's font; their preview views are made on first need
  // (not at start-up) and then show in that font too.
  for (TOpenPixoranDialog* d :
       std::initializer_list<TOpenPixoranDialog*>{f->OpenPixoranDialog1, f->SavePixoranDialog1}) {
    // Must come before PreviewView and FramesView are called, since those calls create the views
    // and could change the count.
    EXPECT_EQ(d->PicturePanel()->ControlCount(), 6);
    EXPECT_EQ(d->PicturePanel()->Font()->Name(), "Tahoma");
    EXPECT_EQ(d->PreviewView()->Font()->Name(), "Tahoma");
    EXPECT_EQ(d->PreviewView()->Font()->Height(), -11);
    EXPECT_EQ(d->FramesView()->Font()->Name(), "Tahoma");
  }
  Close();
  // The settings are written at shutdown.
  EXPECT_NE(ReadOptions().find("[OPTIONS]"), std::string::npos);

  // A bad value in the language file ends FormCreate there: reported, the window still opens.
  WriteOptions("[LANGUAGE]\nDefault=1\n");
  // Default=1 selects German, and the order of the keys matters: Caption is applied, "abc" fails
  // as a number, and BtnOpen.Caption after it is never reached.
  WriteLanguage("German.isl", "[FrmQuillane]\nCaption=Fenster\nBtnOpen.Left=abc\nBtnOpen.Caption=Nicht\n");
  f = Open();
  // An ASSERT, because the next line indexes the list.
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], "'abc' is not a valid integer value.");
  EXPECT_EQ(f->Caption(), "Fenster");
  EXPECT_EQ(Application()->Title(), "Quillane");
  EXPECT_EQ(f->BtnOpen->Caption(), "&Open");
  EXPECT_EQ(f->Tag(), 1);  // the value read stays: the switch did not end
  EXPECT_TRUE(f->Visible());
}

// With no picture open, the settings and zoom handlers must leave the view untouched and open no
// dialog; just the percentage labels follow the sliders.
TEST_F(QuillaneForm, BeforeAnOpenOnlyTheLabelsReact) {
  WriteOptions("[OPTIONS]\nSize=37\nTranB=30\nTranE=60\n[LANGUAGE]\nDefault=7\n");
  TFrmQuillane* f = Open();
  EXPECT_EQ(f->Label9->Caption(), "37%");
  EXPECT_EQ(f->Label1->Caption(), "30%");
  EXPECT_EQ(f->Label2->Caption(), "60%");
  // The size label runs against the slider: position 10 reads 90%, that is, 100 minus the
  // position.
  f->TrackBarSize->SetPosition(10);
  EXPECT_EQ(f->Label9->Caption(), "90%");
  const double zoom = f->PixoranDis->Zoom();
  // The buttons are of two classes, so the list has to name the common base; a plain braced list
  // could not deduce one type.
  for (TControl* c : std::initializer_list<TControl*>{f->BtnFit, f->BtnReal, f->BtnZoomOut, f->BtnZoomIn, f->BtnLeft,
                                                      f->BtnSaveAs})
    Click(c, 5, 5);
  f->SpinEditSpc->SetIntValue(20);
  f->CheckBoxRemoveAlpa->SetChecked(true);
  // Called directly as well, because BtnSaveAs starts disabled and a click on it need not reach
  // the handler.
  f->M_SaveAsClick(f->M_SaveAs);
  Pump();
  // Exact comparison of doubles is right here: the value must not have been recalculated at all.
  EXPECT_EQ(f->PixoranDis->Zoom(), zoom);
  EXPECT_EQ(f->PixoranDis->LayersCount(), 1);
  EXPECT_EQ(f->PixoranDis->GetPXBitmap()->Width(), 1);
  EXPECT_TRUE(TDialogScript::Shown().empty());
  // The File menu enables Save As from ImageLoaded; Exit closes the window.
  f->M_SaveAs->SetEnabled(true);
  f->M_FilesClick(f->M_Files);
  EXPECT_FALSE(f->M_SaveAs->Enabled());
  f->M_Close->Click();
  Pump();
  EXPECT_FALSE(f->Visible());
}

TEST_F(QuillaneForm, AltF4Closes) {
  TFrmQuillane* f = Open();
  // The key press goes to the focused window, so the form takes the focus first.
  f->SetFocus();
  Pump();
  Press(VK_F4, "", TShiftState{ssAlt});
  Pump();
  EXPECT_FALSE(f->Visible());
}

TEST_F(QuillaneForm, HelpOpensTheGuideBesideTheProgram) {
  // The temporary stream closes at the end of this statement, so the guide is complete on disk
  // before the window opens.
  std::ofstream(dir_.File("Guide.html")) << "<html></html>";
  TFrmQuillane* f = Open();
  Click(f->BtnNewVer, 10, 10);
  const auto shown = TDialogScript::Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Kind, "ShellExecute");
  EXPECT_EQ(shown[0].Title, "Open");
  EXPECT_EQ(shown[0].Text, "file://" + dir_.File("Guide.html"));
  f->OpenURL("   ");
  // Asks for the list again, since the copy above would not grow. Still one entry: a URL of spaces
  // launches nothing.
  EXPECT_EQ(TDialogScript::Shown().size(), 1u);
}

TEST_F(QuillaneForm, BackgroundColourDialog) {
  TFrmQuillane* f = Open();
  TColor seen = clNone;
  TDialogAnswer cancel = TDialogAnswer::Cancelled();
  // Runs while the dialog is open, the one moment its starting colour can be read. It captures
  // seen by reference, so seen must outlive the click below.
  cancel.WhileOpen = [&](TCommonDialog* d) { seen = static_cast<TColorDialog*>(d)->Color(); };
  // Answers are queued before the click, because the handler takes its answer while it runs.
  TDialogScript::Push(cancel);
  f->PanelBkColorClick(f->PanelBkColor);
  EXPECT_EQ(seen, clWhite);
  // Cancelling leaves the swatch as it was, even though the dialog had started from its colour.
  EXPECT_EQ(f->PanelBkColor->Color(), clWhite);
  TDialogScript::Push(TDialogAnswer::ChooseColor(static_cast<TColor>(0x00FF00)));
  f->PanelBkColorClick(f->PanelBkColor);
  EXPECT_EQ(f->PanelBkColor->Color(), static_cast<TColor>(0x00FF00));
  // Both queued answers are used up, so each of the two clicks did open a dialog.
  EXPECT_EQ(TDialogScript::Pending(), 0u);
}

}  // namespace
