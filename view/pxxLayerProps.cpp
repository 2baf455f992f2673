// TPXLayerProperties: reading a layer into the dialog's controls, writing them back live,
// texts from the word table, enabling by kind and the dialog's buttons.
#include "view/pxxLayerProps.h"

#include <algorithm>

#include "core/hypxutils_ui.h"
#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "layers/pxxCanvasUtils.h"
#include "layers/pxxLayers.h"
#include "layers/pxxLayers_angle.h"
#include "layers/pxxLayers_draw.h"
#include "layers/pxxLayers_props.h"
#include "layers/pxxLayers_text.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls_pages.h"
#include "platform/forms/ComCtrls_range.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/ExtCtrls_linklabel.h"
#include "platform/forms/FormLoader.h"
#include "platform/forms/StdCtrls_memo.h"
#include "view/pixoranview.h"
#include "view/pxxColorButton.h"
#include "view/pxxRichEdit.h"

// Edits one layer of a view while the view shows the result. ReadLayer copies the layer's
// properties into the controls, and a change in a control runs ApplyToLayer, or CheckClick for a
// few of them, which writes the layer, refreshes the enabled states and repaints the view.
// FUpdating is the shared guard: while it is true, the change events that filling the controls
// sets off write nothing. DoCreate binds and wires the controls first, then DoShow takes a
// snapshot of the properties, which Cancel or closing the window puts back. The layer is reached
// by view and index on each use.
PX_CLASS_INFO(TPXLayerProperties, TForm)

void RegisterLayerPropertiesClasses() {
  // The form and its colour buttons are created from their class names when the form is loaded, so
  // both must be registered before that. The GetClass tests make repeated calls harmless, which
  // matters because this runs before each opening of the dialog.
  if (!GetClass("TPXColorButton")) RegisterClass(TPXColorButton::StaticClass());
  if (!GetClass("TPXLayerProperties")) RegisterClass(TPXLayerProperties::StaticClass());
}

namespace {

// Shapes whose modifier (points, segment angle) the dialog edits.
bool HasModifier(int32_t Shape) {
  for (int32_t s : {3, 13, 16, 38, 77, 79, 83, 85, 86})
    if (s == Shape) return true;
  return false;
}

// The shape previews of the owner-drawn lists: their colour, and names beside them.
constexpr TColor kShapePreviewColor = static_cast<TColor>(0x3539E5);
constexpr bool kShowShapeNames = true;

std::string LangWord(uint16_t Index) { return GetLanguageWord(Index); }
std::string WordColon(uint16_t Index) { return GetLanguageWord(Index) + ":"; }

// Accepts "1", "True" and "T" in any case; other text, the empty string of an absent key included,
// counts as false.
bool KeyTrue(const std::string& Value) {
  std::string v = UpperCase(Value);
  return v == "1" || v == "TRUE" || v == "T";
}

// A colour as the property keys write it (a name or a number).
TColor KeyColor(const std::string& Value, TColor Default) {
  // Names such as clBlack are tried first through the identifier table of the colour type. If that
  // type has no table, or the name is not in it, the text must be a plain integer; otherwise
  // Default is returned.
  if (TIdentToInt ident = FindIdentToInt(TypeInfo_TColor())) {
    int64_t v = 0;
    if (ident(Value, v)) return static_cast<TColor>(v);
  }
  int32_t v = 0;
  return TryStrToInt(Value, v) ? v : Default;
}

// Returns Default for text that is not an integer, which includes the empty string that KeyValue
// gives for an absent key: "7" gives 7, "" with Default 12 gives 12.
int32_t KeyInt(const std::string& Value, int32_t Default = 0) {
  int32_t v = Default;
  return TryStrToInt(Value, v) ? v : Default;
}

}  // namespace

// One index for all instances of the dialog, kept for the life of the process: DoClose stores the
// active page and the next DoShow opens on it. The reference lets the caller assign to it.
int32_t& TPXLayerProperties::LastPageIndex() {
  static int32_t index = 0;
  return index;
}

TPXLayerProperties::TPXLayerProperties(TComponent* AOwner)
    : TForm(AOwner), FSavedProperties(std::make_unique<TStringList>()) {}

TPXLayerProperties::~TPXLayerProperties() = default;

// Looked up again on each call rather than kept as a pointer, so callers must test for null, and
// code that may change the layer list should not hold on to an earlier result.
TPXLayer* TPXLayerProperties::Layer() const { return FView ? FView->GetLayers(FLayerIndex) : nullptr; }

bool TPXLayerProperties::IsKind(int Kind) const {
  TPXLayer* l = Layer();
  return l && static_cast<int>(l->Kind()) == Kind;
}

// Answers from the snapshot that the last ReadLayer took, not from the layer, so a value written
// with SetKey shows here after the next ReadLayer. An absent key and an empty value both give "".
// Keys are compared in upper case, the form in which FKeys stores them.
std::string TPXLayerProperties::KeyValue(const std::string& Key) const {
  auto it = FKeys.find(UpperCase(Key));
  return it == FKeys.end() ? std::string() : it->second;
}

// Takes the key without its prefix and adds "PXLP_", the prefix ReadLayer strips. Without a layer
// nothing happens. The view is not repainted here, so callers do that after their last key.
void TPXLayerProperties::SetKey(const std::string& Key, const std::string& Value) {
  if (TPXLayer* l = Layer()) SetLayerPropertyByKey(l, "PXLP_" + Key, Value);
}

void TPXLayerProperties::RepaintView() {
  if (FView) FView->Update();
}

// ---------------------------------------------------------------------------------------------
// Creation

void TPXLayerProperties::BindComponents() {
  // The field's own pointer type decides the cast, so a component of the right name but the wrong
  // class fails like a missing one. Raising here stops the dialog at creation instead of leaving a
  // null field for later code to use.
  auto bind = [this](auto*& Field, const char* Name) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(Field)>>;
    Field = dynamic_cast<T*>(FindComponent(Name));
    if (!Field) throw EComponentError(Format("The layer properties form has no component %s", Name));
  };
// One identifier serves as both the field and the component name, so renaming a field here means
// renaming the component in the form as well.
#define PX_BIND(name) bind(name, #name)
  PX_BIND(imgBackground); PX_BIND(lblSelectedLayer); PX_BIND(PageControl1);
  PX_BIND(tabGeneral); PX_BIND(tabStyle); PX_BIND(tabShape); PX_BIND(tabLine); PX_BIND(tabText); PX_BIND(tabAngle);
  PX_BIND(tabAdvanced); PX_BIND(btnOK); PX_BIND(btnCancel);
  PX_BIND(lblName); PX_BIND(edtName); PX_BIND(chkLayerVisible); PX_BIND(chkLayerCropped); PX_BIND(chkIsMask);
  PX_BIND(chkMaskInverted); PX_BIND(chkPolylineClosed); PX_BIND(chkLayerLocked); PX_BIND(chkAspectRatio);
  PX_BIND(btnResetAR); PX_BIND(btnRestoreSize);
  PX_BIND(edtRotate); PX_BIND(edtPosX); PX_BIND(edtPosY); PX_BIND(edtWidth); PX_BIND(edtHeight);
  PX_BIND(updRotate); PX_BIND(updPosX); PX_BIND(updPosY); PX_BIND(updWidth); PX_BIND(updHeight);
  PX_BIND(chkBorder); PX_BIND(chkFill); PX_BIND(btnBorderColor); PX_BIND(btnFillColor); PX_BIND(btnFillColor2);
  PX_BIND(edtBorderWidth); PX_BIND(edtEdgeFeather); PX_BIND(edtSoftShadow); PX_BIND(edtSSIntensity);
  PX_BIND(updBorderWidth); PX_BIND(updEdgeFeather); PX_BIND(updSoftShadow); PX_BIND(updSSIntensity);
  PX_BIND(lblBorderWidth); PX_BIND(lblFillOpacity); PX_BIND(lblGradient); PX_BIND(lblSSIntensity);
  PX_BIND(trkFillOpacity); PX_BIND(trkOpacity); PX_BIND(cmbGradient); PX_BIND(cmbOperation);
  PX_BIND(lblShape); PX_BIND(lblModifier); PX_BIND(cmbShape); PX_BIND(edtModifier); PX_BIND(updModifier);
  PX_BIND(lblLineLabel); PX_BIND(lblLabelPosition); PX_BIND(lblLineShapes); PX_BIND(lblStartShape);
  PX_BIND(lblEndShape); PX_BIND(lblShapeSize); PX_BIND(cmbLabelPosition); PX_BIND(cmbStartShape);
  PX_BIND(cmbEndShape); PX_BIND(chkRulerMode); PX_BIND(lnkEditText); PX_BIND(edtShapeSize); PX_BIND(updShapeSize);
  PX_BIND(lblText); PX_BIND(lblFont); PX_BIND(lblAlignment); PX_BIND(lblTextLayout); PX_BIND(lblTextShape);
  PX_BIND(memText); PX_BIND(edtFontSize); PX_BIND(updFontSize); PX_BIND(btnFontColor); PX_BIND(btnSetFont);
  PX_BIND(cmbAlignment); PX_BIND(cmbTextLayout); PX_BIND(cmbTextShape); PX_BIND(chkReadOnly); PX_BIND(chkAutoSize);
  PX_BIND(chkWordWrap); PX_BIND(edtStartAngle); PX_BIND(edtSweepAngle); PX_BIND(edtAngleFontSize);
  PX_BIND(updStartAngle); PX_BIND(updSweepAngle); PX_BIND(updAngleFontSize); PX_BIND(btnAngleFontColor);
  PX_BIND(btnSetAngleFont); PX_BIND(btnInvertAngle); PX_BIND(memProps); PX_BIND(btnUpdateProps);
#undef PX_BIND
}

// Wires the controls in two passes: a general one by class, then the exceptions by name. The
// second must come later because setting a handler replaces the one before it. btnOK gets no
// handler here, since the edits are already in the layer when it is pressed.
void TPXLayerProperties::WireEvents() {
  const TNotifyEvent apply(this, &TPXLayerProperties::ApplyToLayer);
  // Every editing control writes the layer, unless named below.
  for (int i = 0; i < ComponentCount(); ++i) {
    // The rich editor is not reached by this loop, because MakeRichEditor creates it later and
    // sets its handler itself.
    TComponent* c = Components(i);
    if (auto* e = dynamic_cast<TCustomEdit*>(c)) e->SetOnChange(apply);
    else if (auto* t = dynamic_cast<TTrackBar*>(c)) t->SetOnChange(apply);
    else if (auto* b = dynamic_cast<TPXColorButton*>(c)) b->SetOnChange(apply);
    else if (auto* k = dynamic_cast<TCheckBox*>(c)) k->SetOnClick(apply);
    else if (auto* m = dynamic_cast<TComboBox*>(c)) m->SetOnChange(apply);
  }
  // These controls go to CheckClick because some of them need more than a write: changing the
  // shape or the aspect lock can alter other properties, which must then be read back.
  const TNotifyEvent check(this, &TPXLayerProperties::CheckClick);
  chkBorder->SetOnClick(check);
  chkFill->SetOnClick(check);
  cmbGradient->SetOnChange(check);
  chkAspectRatio->SetOnClick(check);
  chkPolylineClosed->SetOnClick(check);
  cmbShape->SetOnChange(check);
  const TNotifyEvent action(this, &TPXLayerProperties::ButtonAction);
  for (TControl* b : std::initializer_list<TControl*>{btnRestoreSize, btnResetAR, btnInvertAngle, btnUpdateProps, btnCancel})
    b->SetOnClick(action);
  // The link on the line page leads to the text page, where a line layer's label is edited in the
  // same memo as a text layer's text.
  lnkEditText->SetOnLinkClick([this](TObject*, const std::string&, TSysLinkType) {
    PageControl1->SetActivePage(tabText);
  });
  lblSelectedLayer->SetOnMouseDown(TMouseEvent(this, &TPXLayerProperties::ShowAllPages));
  // The shape lists draw each shape; the end-shape lists a sample line with its end.
  const TDrawItemEvent drawShape([this](TWinControl* Control, int32_t Index, const TRect& Rect, TOwnerDrawState State) {
    DrawListItem(Control, Index, Rect, State, false);
  });
  const TDrawItemEvent drawEnd([this](TWinControl* Control, int32_t Index, const TRect& Rect, TOwnerDrawState State) {
    DrawListItem(Control, Index, Rect, State, true);
  });
  cmbShape->SetOnDrawItem(drawShape);
  cmbTextShape->SetOnDrawItem(drawShape);
  cmbStartShape->SetOnDrawItem(drawEnd);
  cmbEndShape->SetOnDrawItem(drawEnd);
  const TNotifyEvent font(this, &TPXLayerProperties::FontClick);
  btnSetFont->SetOnClick(font);
  btnSetAngleFont->SetOnClick(font);
  PageControl1->SetOnResize(TNotifyEvent(this, &TPXLayerProperties::PagesResized));
}

// Styles 1 to 3 draw into the header image's bitmap, and any other value leaves the picture that
// the form was loaded with. The tiled style sizes the bitmap itself before drawing, so that the
// tiles cover the whole image.
void TPXLayerProperties::PaintBackground() {
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  const int32_t w = imgBackground->Width(), h = imgBackground->Height();
  switch (s->GetDialogHeaderStyle()) {
    case 1: PaintStripedBackground(imgBackground->Picture()->Bitmap(), w, h); break;
    case 2: PaintNoiseGradientBackground(imgBackground->Picture()->Bitmap(), w, h); break;
    case 3: {
      TBitmap* b = imgBackground->Picture()->Bitmap();
      b->SetSize(w, h);
      TileGraphic(b->Canvas(), w, h, s->FDialogHeaderPicture.get());
      break;
    }
    default: break;
  }
}

// The order matters: WireEvents, PaintBackground and the page control use fields that
// BindComponents fills. The inherited DoCreate comes last, so that an OnCreate handler finds the
// form bound and wired.
void TPXLayerProperties::DoCreate() {
  BindComponents();
  WireEvents();
  PaintBackground();
  // The starting page when DoShow cannot return to the last one used.
  PageControl1->SetActivePage(tabGeneral);
  TForm::DoCreate();
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void TPXLayerProperties::DoShow() {
  // Runs before the lists are filled and the layer is read, because it sets captions and list
  // texts that the reading then selects from.
  ApplyLanguage();
  if (TApplication* app = Application()) app->ProcessMessages();
  // Owner-drawn lists are at least as tall as a line of text with its borders.
  const int32_t minHeight = Canvas()->TextHeight("Ag") + 2 * GetSystemMetrics(SM_CYBORDER);
  // A list whose items are already taller keeps its height. With a text height of 13 and a border
  // of 1 the minimum is 13 + 2 * 1 = 15.
  for (TComboBox* c : {cmbShape, cmbStartShape, cmbEndShape, cmbTextShape})
    c->SetItemHeight(std::max(c->ItemHeight(), minHeight));
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  if (!s->FDialogButtonGlyphs) {
    btnOK->Glyph()->SetSize(0, 0);
    btnCancel->Glyph()->SetSize(0, 0);
  }
  for (TComboBox* c : {cmbShape, cmbTextShape}) {
    // Each item is its own shape number as text, so item index and shape number are the same.
    // DrawListItem, UpdateControlStates and the reading and writing of shapes rely on that, so the
    // items must not be sorted or thinned out.
    c->Items()->Clear();
    for (int32_t i = 0; i < 100; ++i) c->Items()->Add(IntToStr(i));
  }
  // The snapshot that Cancel restores. It has to be taken before the first edit can reach the
  // layer, and it is not renewed while the dialog is open, so Cancel undoes all edits since the
  // showing.
  LayerPropertiesToStrings(Layer(), FSavedProperties.get());
  FUpdating = false;
  TPXLayer* l = Layer();
  // Without a layer the kind is -1, which matches none of the kinds below, so the pages for
  // particular kinds stay hidden.
  const int kind = l ? static_cast<int>(l->Kind()) : -1;
  tabShape->SetTabVisible(kind == static_cast<int>(pxlkShape));
  tabLine->SetTabVisible(kind == static_cast<int>(pxlkLine));
  // Line layers get the text page too, because their label uses its controls.
  tabText->SetTabVisible(kind == static_cast<int>(pxlkText) || kind == static_cast<int>(pxlkLine));
  tabAngle->SetTabVisible(kind == static_cast<int>(pxlkAngle));
  tabAdvanced->SetTabVisible(s->FLayerPropsAdvancedTab != 0);
  tabGeneral->SetTabVisible(true);
  tabStyle->SetTabVisible(true);
  // Runs after the page visibility is set, since it fills memProps according to whether the
  // advanced page is visible.
  ReadLayer();
  const int32_t last = LastPageIndex();
  // The page used last may be hidden for this kind of layer. If the dialog was closed on the text
  // page and now opens for an image layer, the test fails and the general page chosen in DoCreate
  // stays active.
  if (last >= 0 && last < PageControl1->PageCount() && PageControl1->Pages(last)->TabVisible())
    PageControl1->SetActivePage(PageControl1->Pages(last));
  TForm::DoShow();
}

void TPXLayerProperties::DoClose(TCloseAction& Action) {
  // Stored for every way of closing, OK and Cancel alike.
  LastPageIndex() = PageControl1->ActivePageIndex();
  // Closing the window ends the dialog as Cancel does, so the layer goes back as with Cancel.
  if (ModalResult() == mrCancel) {
    if (TPXLayer* l = Layer()) {
      LayerPropertiesFromStrings(l, FSavedProperties.get());
      RepaintView();
    }
  }
  TForm::DoClose(Action);
}

void TPXLayerProperties::ShowAllPages(TObject*, TMouseButton, TShiftState Shift, int32_t, int32_t) {
  // A press on the layer's title with Shift held shows the pages hidden for this kind. Their
  // controls keep the enabled state that UpdateControlStates gave them.
  if (!Shift.Contains(ssShift)) return;
  for (int32_t i = 0; i < PageControl1->PageCount(); ++i) PageControl1->Pages(i)->SetTabVisible(true);
}

void TPXLayerProperties::PagesResized(TObject*) {
  // The right edge for the controls: the left margin of lblName is repeated on the right. With a
  // page 400 wide and lblName at 8, d is 392; an edit starting at 100 becomes 292 wide and ends at
  // 392, and a button 80 wide moves to 312.
  const int32_t d = tabGeneral->Width() - lblName->Left();
  for (TControl* c : std::initializer_list<TControl*>{edtName, memText}) c->SetWidth(d - c->Left());
  // The rich editor is null until a formatted text layer has been read.
  if (FRichEdit) FRichEdit->SetWidth(d - FRichEdit->Left());
  for (TControl* c : std::initializer_list<TControl*>{btnSetFont, btnResetAR, btnRestoreSize}) c->SetLeft(d - c->Width());
}

// ---------------------------------------------------------------------------------------------
// Texts

void TPXLayerProperties::ApplyLanguage() {
  SetCaption(LangWord(272));
  if (TPXLayer* l = Layer()) {
    // Index 0 has a wording of its own without a number; the others show their index and kind.
    lblSelectedLayer->SetCaption(FLayerIndex > 0
                                     ? Format("%s %d (%s)", LangWord(701).c_str(), FLayerIndex, l->GetKindName().c_str())
                                     : Format("%s (%s)", LangWord(722).c_str(), l->GetKindName().c_str()));
  }
  btnOK->SetCaption(LangWord(3));
  btnCancel->SetCaption(LangWord(4));
  const struct {
    TControl* Control;
    uint16_t Word;
  } pages[] = {{tabGeneral, 230}, {tabStyle, 147}, {tabShape, 714}, {tabLine, 706},
               {tabText, 728},    {tabAngle, 754}, {tabAdvanced, 45}};
  for (const auto& p : pages) p.Control->SetCaption(LangWord(p.Word));
  const bool english = GlobalSettingsInstance()->IsEnglishLanguage();
  // English has its own fixed captions here. In other languages lblFillOpacity shares word 708
  // with lblOpacity in the table below, while in English the two can be told apart.
  lblName->SetCaption(english ? "Layer Name:" : WordColon(51));
  lblFillOpacity->SetCaption(english ? "Fill Opacity:" : WordColon(708));
  // Captions: the word, and a colon after it where marked.
  const struct {
    const char* Name;
    uint16_t Word;
    bool Colon;
  } captions[] = {
      {"chkLayerVisible", 731, false}, {"chkLayerCropped", 738, false}, {"chkLayerLocked", 741, false},
      {"chkAspectRatio", 740, false},  {"chkPolylineClosed", 712, false}, {"chkIsMask", 702, false},
      {"chkMaskInverted", 747, false}, {"lblPosition", 95, false},     {"lblPosX", 29, true},
      {"lblPosY", 30, true},           {"lblWidth", 31, true},         {"lblHeight", 32, true},
      {"lblRotate", 719, true},        {"btnRestoreSize", 732, false}, {"btnResetAR", 745, false},
      {"chkBorder", 306, true},        {"lblBorderWidth", 31, true},   {"chkFill", 181, true},
      {"lblGradient", 698, true},      {"lblOpacity", 708, true},      {"lblOperation", 709, true},
      {"lblFeather", 180, true},       {"lblSoftShadow", 223, true},   {"lblSSIntensity", 184, true},
      {"lblShape", 714, true},         {"lblModifier", 710, true},     {"lblLineLabel", 721, false},
      {"lblLabelPosition", 95, true},  {"chkRulerMode", 718, false},   {"lblLineShapes", 720, false},
      {"lblStartShape", 688, true},    {"lblEndShape", 687, true},     {"lblShapeSize", 96, true},
      {"lblText", 728, true},          {"lblFont", 307, true},         {"lblAngleFont", 307, true},
      {"btnSetFont", 327, false},      {"btnSetAngleFont", 327, false}, {"lblAlignment", 333, true},
      {"lblTextLayout", 705, true},    {"lblTextShape", 714, true},    {"chkReadOnly", 713, false},
      {"chkAutoSize", 691, false},     {"chkWordWrap", 717, false},    {"btnInvertAngle", 755, false},
      {"lblStartAngle", 756, true},    {"lblSweepAngle", 754, true},   {"btnUpdateProps", 715, false},
  };
  // Looked up by name because several of these labels have no field in the class. A name the form
  // lacks is skipped, in contrast to BindComponents, which raises.
  for (const auto& c : captions)
    if (auto* control = dynamic_cast<TControl*>(FindComponent(c.Name)))
      control->SetCaption(c.Colon ? WordColon(c.Word) : LangWord(c.Word));
  lnkEditText->SetCaption("<a>" + LangWord(279) + "</a>");
  const struct {
    const char* Name;
    uint16_t Word;
  } hints[] = {
      {"chkLayerCropped", 739}, {"chkLayerLocked", 734}, {"chkAspectRatio", 733}, {"chkPolylineClosed", 742},
      {"chkIsMask", 704},       {"edtRotate", 727},      {"updRotate", 727},      {"btnRestoreSize", 743},
      {"btnResetAR", 735},      {"btnBorderColor", 693}, {"btnFillColor", 694},   {"btnFillColor2", 695},
      {"edtEdgeFeather", 725},  {"updEdgeFeather", 725}, {"edtSoftShadow", 737},  {"updSoftShadow", 737},
      {"cmbShape", 729},        {"cmbTextShape", 729},   {"chkRulerMode", 724},   {"edtFontSize", 308},
      {"updFontSize", 308},     {"edtAngleFontSize", 308}, {"updAngleFontSize", 308}, {"btnFontColor", 309},
      {"btnAngleFontColor", 309}, {"btnSetFont", 744},   {"btnSetAngleFont", 744}, {"chkAutoSize", 726},
      {"chkWordWrap", 723},
  };
  for (const auto& h : hints)
    if (auto* control = dynamic_cast<TControl*>(FindComponent(h.Name))) control->SetHint(LangWord(h.Word));
  // List items keep their selection.
  auto items = [](TComboBox* Box, const std::vector<std::string>& Texts) {
    // Replacing the text of the selected item can drop the selection, so the index is kept and set
    // again. Entries beyond the shorter of the two lists are left alone: cmbOperation gets one new
    // text and keeps the rest from the form.
    const int32_t index = Box->ItemIndex();
    for (size_t i = 0; i < Texts.size() && static_cast<int32_t>(i) < Box->Items()->Count(); ++i)
      Box->Items()->SetStrings(static_cast<int32_t>(i), Texts[i]);
    Box->SetItemIndex(index);
  };
  items(cmbGradient, {LangWord(707), LangWord(80), LangWord(81), LangWord(700), LangWord(716), LangWord(696), LangWord(696) + " 2", LangWord(697),
                      LangWord(697) + " 2"});
  items(cmbOperation, {LangWord(97)});
  items(cmbLabelPosition, {LangWord(699), LangWord(688), LangWord(687), LangWord(686), LangWord(692), LangWord(689), LangWord(690)});
  items(cmbAlignment, {LangWord(29), LangWord(93), LangWord(112)});
  items(cmbTextLayout, {LangWord(30), LangWord(94), LangWord(112)});
}

// ---------------------------------------------------------------------------------------------
// Reading

void TPXLayerProperties::SyncGeometry(bool PosSize, bool StartAngle, bool SweepAngle) {
  TPXLayer* l = Layer();
  if (!l) return;
  // The earlier value is saved rather than reset to false, because ReadLayer calls this with
  // FUpdating already true and still has controls to fill afterwards.
  const bool saved = FUpdating;
  FUpdating = true;
  if (PosSize) {
    // Kinds that lay themselves out lazily (the angle's margins) show their laid-out box.
    l->UpdateGeometry();
    updPosX->SetPosition(l->GetPosX());
    updPosY->SetPosition(l->GetPosY());
    updWidth->SetPosition(l->GetWidth());
    updHeight->SetPosition(l->GetHeight());
  }
  if (auto* angle = dynamic_cast<TPXAngleLayer*>(l)) {
    if (StartAngle) updStartAngle->SetPosition(static_cast<int32_t>(Round(angle->GetStartAngle())));
    if (SweepAngle) updSweepAngle->SetPosition(static_cast<int32_t>(Round(angle->GetAngle())));
  }
  FUpdating = saved;
}

// Fills the controls from the layer in two ways: common properties come from the getters, those of
// a single kind from the property keys, parsed into FKeys. Call it after any change that did not
// come from the control itself, such as a font choice or a restored size.
void TPXLayerProperties::ReadLayer() {
  TPXLayer* l = Layer();
  if (!l) return;
  const bool saved = FUpdating;
  FUpdating = true;
  TStringList keys;
  LayerPropertiesToStrings(l, &keys);
  FKeys.clear();
  for (int32_t i = 0; i < keys.Count(); ++i) {
    const std::string line = keys.Strings(i);
    const size_t at = line.find('=');
    // The line is split at its first '=', so a value may itself contain one. "PXLP_FontSize=12"
    // has it at position 13, which gives the 8 characters "FontSize" after the prefix, stored as
    // FONTSIZE with the value "12". Lines without the prefix or without '=' are passed over.
    if (line.rfind("PXLP_", 0) == 0 && at != std::string::npos) FKeys[UpperCase(line.substr(5, at - 5))] = line.substr(at + 1);
  }
  SyncGeometry(true, true, true);
  edtName->SetText(l->Name());
  chkLayerVisible->SetChecked(l->Visible());
  chkLayerCropped->SetChecked(l->Cropped());
  chkLayerLocked->SetChecked(l->Locked());
  chkAspectRatio->SetChecked(l->AspectRatioLocked());
  chkIsMask->SetChecked(l->IsMask());
  chkMaskInverted->SetChecked(l->MaskInverted());
  chkMaskInverted->SetVisible(chkIsMask->Checked());
  if (l->Kind() == pxlkPolyline) chkPolylineClosed->SetChecked(KeyTrue(KeyValue("PolylineClosed")));
  // In rotate mode 1 a text layer turns by its BorderRotate key and not by Rotate, so that value
  // is the one shown; ApplyToLayer makes the same distinction when writing.
  const bool textRotation = l->Kind() == pxlkText && FView && FView->TextLayerRotateMode() == 1;
  updRotate->SetPosition(static_cast<int32_t>(
      Round(textRotation ? StrToFloatDef(KeyValue("BorderRotate"), 0) : static_cast<long double>(l->Rotate()))));
  // A border counts as present when it has both a colour and a width. Otherwise the controls show
  // black and width 1, so that ticking the box gives a visible border at once.
  const bool border = l->BorderColor() != clNone && l->BorderWidth() > 0;
  chkBorder->SetChecked(border);
  btnBorderColor->SetSelectedColor(border ? l->BorderColor() : 0);
  updBorderWidth->SetPosition(border ? l->BorderWidth() : 1);
  chkFill->SetChecked(l->FillColor() != clNone);
  btnFillColor->SetSelectedColor(l->FillColor() != clNone ? l->FillColor() : 0xFFFFFF);
  trkFillOpacity->SetPosition(static_cast<int32_t>(Trunc(l->FillOpacity() * 100)));
  // List entry 0 stands for no gradient, and entry n for FillGradient n - 1: a stored gradient of
  // 3 selects entry 4, and ApplyToLayer writes 4 - 1 = 3 back. An absent second colour is what
  // marks a plain fill.
  if (l->FillColor2() == clNone) {
    btnFillColor2->SetSelectedColor(0xFF0000);
    cmbGradient->SetItemIndex(0);
  } else {
    btnFillColor2->SetSelectedColor(l->FillColor2());
    cmbGradient->SetItemIndex(l->FillGradient() + 1);
  }
  trkOpacity->SetPosition(static_cast<int32_t>(Trunc(l->Opacity() * 100)));
  cmbOperation->SetItemIndex(std::max(0, static_cast<int32_t>(l->Operation())));
  updEdgeFeather->SetPosition(l->AlphaEdgeFeathering());
  const TPXVSoftShadow* shadow = l->SoftShadow();
  // The dialog has a single number for the shadow: 0 means disabled, and another value is the
  // offset. The X offset stands for both axes, since ApplyToLayer writes them equal.
  updSoftShadow->SetPosition(shadow->Enabled ? shadow->OffsetX : 0);
  updSSIntensity->SetPosition(shadow->Intensity);
  switch (l->Kind()) {
    case pxlkShape:
      cmbShape->SetItemIndex(KeyInt(KeyValue("Shape")));
      updModifier->SetPosition(KeyInt(KeyValue("ShapeModifier")));
      break;
    case pxlkLine: {
      // A label without text is shown as having no position, unless the line is a ruler, whose
      // label does not depend on a text.
      const bool shown = !KeyValue("LabelText").empty() || KeyTrue(KeyValue("IsRuler"));
      cmbLabelPosition->SetItemIndex(shown ? KeyInt(KeyValue("LabelPosition")) : 0);
      chkRulerMode->SetChecked(KeyTrue(KeyValue("IsRuler")));
      cmbStartShape->SetItemIndex(KeyInt(KeyValue("LineStartShape")));
      cmbEndShape->SetItemIndex(KeyInt(KeyValue("LineEndShape")));
      updShapeSize->SetPosition(KeyInt(KeyValue("LineShapeSize"), 1));
      memText->SetText(StringReplace(KeyValue("LabelText"), "/**/", "\r\n"));
      updFontSize->SetPosition(KeyInt(KeyValue("FontSize"), 1));
      btnFontColor->SetSelectedColor(KeyColor(KeyValue("FontColor"), clBlack));
      cmbAlignment->SetItemIndex(KeyInt(KeyValue("LabelAlignment")));
      cmbTextShape->SetItemIndex(KeyInt(KeyValue("BorderShape")));
      chkReadOnly->SetChecked(KeyTrue(KeyValue("ReadOnly")));
      break;
    }
    case pxlkText:
      // A layer with formatting enabled needs the rich editor, made here on first need. Until the
      // layer has formatted text, its plain text is loaded into it.
      if (auto* text = dynamic_cast<TPXTextLayer*>(l); text && text->EnableFormatting()) {
        MakeRichEditor();
        FRichEdit->SetRTFText(text->RichText().empty() ? text->Text() : text->RichText());
      }
      memText->SetText(StringReplace(KeyValue("Text"), "/**/", "\r\n"));
      updFontSize->SetPosition(KeyInt(KeyValue("FontSize"), 1));
      btnFontColor->SetSelectedColor(KeyColor(KeyValue("FontColor"), clBlack));
      cmbAlignment->SetItemIndex(KeyInt(KeyValue("TextAlignment")));
      cmbTextLayout->SetItemIndex(KeyInt(KeyValue("TextLayout")));
      // A value not in the list gives -1, thus no selection, and ApplyToLayer then writes shape 0.
      cmbTextShape->SetItemIndex(cmbTextShape->Items()->IndexOf(KeyValue("BorderShape")));
      chkReadOnly->SetChecked(KeyTrue(KeyValue("ReadOnly")));
      chkAutoSize->SetChecked(KeyTrue(KeyValue("AutoSize")));
      chkWordWrap->SetChecked(KeyTrue(KeyValue("WordWrap")));
      break;
    case pxlkAngle:
      updAngleFontSize->SetPosition(KeyInt(KeyValue("FontSize"), 12));
      btnAngleFontColor->SetSelectedColor(KeyColor(KeyValue("FontColor"), clBlack));
      break;
    default: break;
  }
  if (tabAdvanced->TabVisible()) memProps->Lines()->Assign(&keys);
  // Restored before the states are set, which does no harm: UpdateControlStates changes enabling
  // and visibility, not values, so no write follows from it.
  FUpdating = saved;
  UpdateControlStates();
}

// ---------------------------------------------------------------------------------------------
// Writing

void TPXLayerProperties::ApplyToLayer(TObject* Sender) {
  // Writes the controls to the layer whichever of them changed; Sender matters for position, size
  // and angles alone. The flag test keeps ReadLayer and SyncGeometry from writing half-filled
  // controls over the layer.
  TPXLayer* l = Layer();
  if (FUpdating || !l) return;
  l->SetName(edtName->Text());
  l->SetVisible(chkLayerVisible->Checked());
  l->SetCropped(chkLayerCropped->Checked());
  l->SetLocked(chkLayerLocked->Checked());
  l->SetIsMask(chkIsMask->Checked());
  l->SetMaskInverted(chkMaskInverted->Checked());
  // Geometry is written just for the edit that changed. The up-downs hold whole numbers that may
  // be out of date for the other values, so writing all four would let one edit overwrite the
  // rest.
  if (Sender == edtPosX) l->SetPosX(updPosX->Position());
  if (Sender == edtPosY) l->SetPosY(updPosY->Position());
  if (Sender == edtWidth) l->SetWidth(updWidth->Position());
  if (Sender == edtHeight) l->SetHeight(updHeight->Position());
  // A resize may alter the angles of an angle layer, so those are read again. Position and size
  // are not, which leaves the edit being typed in untouched.
  if (Sender == edtWidth || Sender == edtHeight) SyncGeometry(false, true, true);
  const int32_t rotate = updRotate->Position();
  const uint8_t mode = FView ? FView->TextLayerRotateMode() : 0;
  // For a text layer, mode 1 writes BorderRotate alone, mode 2 writes both BorderRotate and
  // Rotate, and other modes write Rotate alone. Other kinds of layer take Rotate in any mode.
  if (l->Kind() == pxlkText && (mode == 1 || mode == 2)) SetKey("BorderRotate", IntToStr(rotate));
  if (l->Kind() != pxlkText || mode != 1) {
    // The dialog shows whole degrees. A layer turned by 12.4 shows 12, and because 12.4 rounds to
    // 12 an unrelated edit leaves the fraction in place.
    if (Round(l->Rotate()) != rotate) l->SetRotate(rotate);
  }
  if (chkBorder->Checked()) {
    l->SetBorderColor(btnBorderColor->SelectedColor());
    l->SetBorderWidth(updBorderWidth->Position());
  } else {
    // The width stays in the layer; the missing colour is enough for ReadLayer to show the border
    // as off.
    l->SetBorderColor(clNone);
  }
  l->SetFillColor(chkFill->Checked() ? btnFillColor->SelectedColor() : clNone);
  if (cmbGradient->ItemIndex() > 0) {
    l->SetFillColor2(btnFillColor2->SelectedColor());
    l->SetFillGradient(static_cast<uint8_t>(cmbGradient->ItemIndex() - 1));
  } else {
    l->SetFillColor2(clNone);
  }
  l->SetFillOpacity(trkFillOpacity->Position() / 100.0);
  l->SetOpacity(trkOpacity->Position() / 100.0);
  if (cmbOperation->ItemIndex() >= 0) l->SetOperation(static_cast<uint8_t>(cmbOperation->ItemIndex()));
  l->SetAlphaEdgeFeathering(updEdgeFeather->Position());
  TPXVSoftShadow* shadow = l->SoftShadow();
  const int32_t offset = updSoftShadow->Position();
  shadow->Enabled = offset > 0;
  // At 0 the old offsets stay in the layer and the shadow is merely disabled.
  if (offset > 0) shadow->OffsetX = shadow->OffsetY = offset;
  shadow->Intensity = updSSIntensity->Position();
  // The shadow's fields are assigned directly, with no setter that could notice the change, so the
  // layer is told here.
  l->Changed(true);
  switch (l->Kind()) {
    // The shape itself is not written here but in CheckClick, as is a polyline's closed state.
    case pxlkShape: SetKey("ShapeModifier", IntToStr(updModifier->Position())); break;
    case pxlkLine:
      SetKey("LabelPosition", IntToStr(std::max(0, cmbLabelPosition->ItemIndex())));
      SetKey("IsRuler", chkRulerMode->Checked() ? "True" : "False");
      SetKey("LineStartShape", IntToStr(std::max(0, cmbStartShape->ItemIndex())));
      SetKey("LineEndShape", IntToStr(std::max(0, cmbEndShape->ItemIndex())));
      SetKey("LineShapeSize", IntToStr(updShapeSize->Position()));
      SetKey("LabelText", StringReplace(memText->Text(), "\r\n", "/**/"));
      SetKey("FontSize", IntToStr(updFontSize->Position()));
      SetKey("FontColor", IntToStr(btnFontColor->SelectedColor()));
      SetKey("LabelAlignment", IntToStr(std::max(0, cmbAlignment->ItemIndex())));
      // With nothing selected the layer's present shape is kept, unlike the text case below, which
      // writes 0.
      if (cmbTextShape->ItemIndex() >= 0) SetKey("BorderShape", IntToStr(cmbTextShape->ItemIndex()));
      SetKey("ReadOnly", chkReadOnly->Checked() ? "True" : "False");
      break;
    case pxlkText:
      if (auto* text = dynamic_cast<TPXTextLayer*>(l); text && text->EnableFormatting() && FRichEdit) {
        // Formatted text lives in RichText, which sets the plain Text too; writing Text as
        // well would drop the formatting, so the memo only follows.
        text->SetRichText(FRichEdit->GetRTFText());
        // Setting the memo's text fires its change event, which would enter ApplyToLayer again in
        // the middle of this write; the flag stops that.
        const bool saved = FUpdating;
        FUpdating = true;
        memText->SetText(text->Text());
        FUpdating = saved;
      } else {
        SetKey("Text", StringReplace(memText->Text(), "\r\n", "/**/"));
      }
      SetKey("FontSize", IntToStr(updFontSize->Position()));
      SetKey("FontColor", IntToStr(btnFontColor->SelectedColor()));
      SetKey("TextAlignment", IntToStr(std::max(0, cmbAlignment->ItemIndex())));
      SetKey("TextLayout", IntToStr(std::max(0, cmbTextLayout->ItemIndex())));
      // The item's text is the shape number, matching the IndexOf search in ReadLayer.
      SetKey("BorderShape", IntToStr(cmbTextShape->ItemIndex() >= 0
                                         ? KeyInt(cmbTextShape->Items()->Strings(cmbTextShape->ItemIndex()))
                                         : 0));
      SetKey("AutoSize", chkAutoSize->Checked() ? "True" : "False");
      SetKey("ReadOnly", chkReadOnly->Checked() ? "True" : "False");
      SetKey("WordWrap", chkWordWrap->Checked() ? "True" : "False");
      break;
    case pxlkAngle: {
      SetKey("FontSize", IntToStr(updAngleFontSize->Position()));
      SetKey("FontColor", IntToStr(btnAngleFontColor->SelectedColor()));
      auto* angle = dynamic_cast<TPXAngleLayer*>(l);
      if (!angle) break;
      // The comparison with the rounded angle keeps a fraction, as for the rotation: 30.3 shows
      // 30, and a change event that still holds 30 does not cut it.
      if (Sender == edtStartAngle && updStartAngle->Position() != Round(angle->GetStartAngle())) {
        angle->SetStartAngle(updStartAngle->Position());
        // A new start angle can move the box and the sweep, so both are read back; the start angle
        // is left out because it is the edit in use. After a new sweep just the box is read, for
        // the same reason.
        SyncGeometry(true, false, true);
        break;
      }
      if (Sender == edtSweepAngle && updSweepAngle->Position() != Round(angle->GetAngle())) {
        angle->SetAngle(updSweepAngle->Position());
        SyncGeometry(true, false, false);
      }
      break;
    }
    default: break;
  }
  UpdateControlStates();
  // Comes after the last key, so the view is updated once with all values in place.
  RepaintView();
}

// ---------------------------------------------------------------------------------------------
// Enabling

void TPXLayerProperties::UpdateControlStates() {
  TPXLayer* l = Layer();
  if (!l) return;
  const TPXLayerKind kind = l->Kind();
  chkLayerCropped->SetEnabled(FLayerIndex > 0);
  chkPolylineClosed->SetEnabled(kind == pxlkPolyline);
  chkMaskInverted->SetVisible(chkIsMask->Checked());
  btnRestoreSize->SetEnabled(kind == pxlkImage && !l->IsNaturalSize());
  btnResetAR->SetEnabled(l->SupportsFeature(8));
  chkBorder->SetEnabled(l->SupportsFeature(0));
  const bool border = chkBorder->Enabled() && chkBorder->Checked();
  for (TControl* c : std::initializer_list<TControl*>{lblBorderWidth, edtBorderWidth, updBorderWidth, btnBorderColor})
    c->SetEnabled(border);
  chkFill->SetEnabled(l->SupportsFeature(1));
  const bool fill = chkFill->Enabled() && chkFill->Checked();
  for (TControl* c : std::initializer_list<TControl*>{btnFillColor, lblFillOpacity, trkFillOpacity}) c->SetEnabled(fill);
  // Builds on fill: the gradient controls need a layer that supports them and a ticked fill box.
  // The second colour needs a gradient entry above 0 as well, since entry 0 uses none.
  const bool gradient = fill && l->SupportsFeature(2);
  lblGradient->SetEnabled(gradient);
  cmbGradient->SetEnabled(gradient);
  btnFillColor2->SetEnabled(gradient && cmbGradient->ItemIndex() > 0);
  const bool shadow = updSoftShadow->Position() != 0;
  for (TControl* c : std::initializer_list<TControl*>{lblSSIntensity, edtSSIntensity, updSSIntensity}) c->SetEnabled(shadow);
  const bool shape = kind == pxlkShape;
  lblShape->SetEnabled(shape);
  cmbShape->SetEnabled(shape);
  // The list index is the shape number, so it can be tested directly.
  const bool modifier = shape && HasModifier(cmbShape->ItemIndex());
  for (TControl* c : std::initializer_list<TControl*>{lblModifier, edtModifier, updModifier}) c->SetEnabled(modifier);
  const bool T = kind == pxlkText, L = kind == pxlkLine;
  // T and L are the text and line kinds. S is a line whose label has a position, entry 0 meaning
  // none. E says whether the text can be typed, which ruler mode prevents. So a line with label
  // entry 0 has its font controls disabled, while one in ruler mode keeps them but loses the memo.
  const bool S = L && cmbLabelPosition->ItemIndex() > 0;
  const bool E = (T || S) && !chkRulerMode->Checked();
  if (FRichEdit) {
    auto* text = dynamic_cast<TPXTextLayer*>(l);
    // The editor covers the memo, so for a layer without formatting it must be hidden to let the
    // memo show.
    FRichEdit->SetVisible(text && text->EnableFormatting());
    FRichEdit->SetEnabled(E);
  }
  for (TControl* c : std::initializer_list<TControl*>{lblLineLabel, lblLabelPosition, cmbLabelPosition, lblLineShapes,
                                                      lblStartShape, cmbStartShape, lblEndShape, cmbEndShape,
                                                      lblShapeSize, edtShapeSize, updShapeSize})
    c->SetEnabled(L);
  chkRulerMode->SetEnabled(S);
  lnkEditText->SetEnabled(L && E);
  for (TControl* c : std::initializer_list<TControl*>{lblText, memText}) c->SetEnabled(E);
  for (TControl* c : std::initializer_list<TControl*>{lblFont, edtFontSize, updFontSize, btnFontColor, btnSetFont,
                                                      lblAlignment, cmbAlignment, chkReadOnly, chkAutoSize})
    c->SetEnabled(T || S);
  for (TControl* c : std::initializer_list<TControl*>{lblTextLayout, cmbTextLayout, chkWordWrap}) c->SetEnabled(T);
  const bool textShape = (T || S) && l->SupportsFeature(7);
  lblTextShape->SetEnabled(textShape);
  cmbTextShape->SetEnabled(textShape);
}

// ---------------------------------------------------------------------------------------------
// Buttons and special controls

void TPXLayerProperties::CheckClick(TObject* Sender) {
  // Three groups are handled here. Border, fill and gradient are ordinary edits and go on to
  // ApplyToLayer; the aspect lock and the shape can affect other values, so the dialog is read
  // again; the polyline's closed state needs new control states only.
  TPXLayer* l = Layer();
  if (Sender == chkBorder || Sender == chkFill || Sender == cmbGradient) {
    // While the controls are being filled the layer must not be written, but the controls that
    // depend on these three still follow.
    if (FUpdating) UpdateControlStates();
    else ApplyToLayer(Sender);
    return;
  }
  if (FUpdating || !l) return;
  if (Sender == chkAspectRatio) {
    l->SetAspectRatioLocked(chkAspectRatio->Checked());
    RepaintView();
    // Reading comes after the repaint, so the controls show the layer as the view's update left
    // it.
    ReadLayer();
  } else if (Sender == chkPolylineClosed) {
    if (l->Kind() == pxlkPolyline) SetKey("PolylineClosed", chkPolylineClosed->Checked() ? "True" : "False");
    RepaintView();
    UpdateControlStates();
  } else if (Sender == cmbShape) {
    if (l->Kind() == pxlkShape) {
      SetKey("Shape", IntToStr(cmbShape->ItemIndex()));
      // With the ratio locked, a new shape gets its proportions restored. That can change the
      // size, which is one reason for the ReadLayer below.
      if (l->AspectRatioLocked()) l->RestoreAspectRatio(true);
    }
    RepaintView();
    ReadLayer();
  }
}

// Sets up font and brush for the item's state, then leaves the picture to a shared drawing
// routine. LineEnds tells the line-end lists from the shape lists. Index is cast straight to the
// enumeration, so the order of the items has to match the order of its values.
void TPXLayerProperties::DrawListItem(TWinControl* Control, int32_t Index, const TRect& Rect, TOwnerDrawState State,
                                      bool LineEnds) {
  auto* list = dynamic_cast<TComboBox*>(Control);
  if (!list) return;
  TCanvas* c = list->Canvas();
  const bool selected = State.Contains(odSelected);
  c->Font()->Assign(list->Font());
  c->Font()->SetColor(selected ? clHighlightText : clWindowText);
  c->Brush()->SetColor(selected ? clHighlight : clWindow);
  // A combo box with no selection asks for item -1; there is no shape to draw, so the field is
  // just cleared.
  if (Index < 0) {
    c->FillRect(Rect);
    return;
  }
  if (LineEnds)
    DrawLineEndShapeItem(c, Rect, list->Enabled(), static_cast<TPXLineEndShape>(Index), kShapePreviewColor,
                         kShapePreviewColor, kShowShapeNames);
  else
    DrawShapeListItem(c, Rect, list->Enabled(), static_cast<TPXShape>(Index), kShapePreviewColor, kShowShapeNames);
}

void TPXLayerProperties::MakeRichEditor() {
  // ReadLayer calls this on each reading of a formatted layer, and the editor made the first time
  // is used again.
  if (FRichEdit) return;
  // Over the memo, down to the font button, growing with the page.
  FRichEdit = new TPXRichEdit(this);  // owned by the form
  FRichEdit->SetParent(tabText);
  FRichEdit->SetBounds(memText->Left(), memText->Top(), memText->Width(),
                       btnSetFont->Top() + btnSetFont->Height() - memText->Top());
  FRichEdit->SetAnchors(TAnchors{akLeft, akTop, akRight, akBottom});
  TPXRichAutoToolbar bar;
  bar.SetEnabled(FView && FView->LayerOptions().Contains(loShowRichTextToolbar));
  bar.SetPosition(pxpBelow);
  FRichEdit->SetAutoToolbar(&bar);
  FRichEdit->SetAutoSize(false);
  // Stays disabled until UpdateControlStates, at the end of ReadLayer, decides whether the text
  // may be edited.
  FRichEdit->SetEnabled(false);
  FRichEdit->SetTabOrder(0);
  // WireEvents has already run, so the editor gets its handler here. ReadLayer loads the text with
  // FUpdating true, so the loading itself does not write the layer.
  FRichEdit->SetOnChange(TNotifyEvent(this, &TPXLayerProperties::ApplyToLayer));
}

// Serves the font buttons of both the text and the angle page. The size and colour controls still
// show the old font afterwards, so the dialog is read again; otherwise the next edit would write
// their old values over the choice.
void TPXLayerProperties::FontClick(TObject*) {
  TPXLayer* l = Layer();
  if (FUpdating || !l) return;
  // The layer's own font dialog; its choice replaces the layer's font.
  ApplyFontAction(l, 2, 0);
  ReadLayer();
  RepaintView();
}

void TPXLayerProperties::ButtonAction(TObject* Sender) {
  TPXLayer* l = Layer();
  if (!l) return;
  if (Sender == btnRestoreSize) {
    // The button is enabled for image layers, and the cast also keeps other kinds out.
    if (auto* image = dynamic_cast<TPXImageLayer*>(l)) image->RestoreSize();
    ReadLayer();
    RepaintView();
  } else if (Sender == btnResetAR) {
    l->RestoreAspectRatio(true);
    ReadLayer();
    RepaintView();
  } else if (Sender == btnInvertAngle) {
    // Works as a command and not as a stored state: the value is empty, and the new angles come
    // back through ReadLayer.
    if (l->Kind() == pxlkAngle) SetKey("InvertAngle", "");
    ReadLayer();
    RepaintView();
  } else if (Sender == btnUpdateProps) {
    // Text typed on the advanced page reaches the layer through this button alone; ApplyToLayer
    // does not look at memProps. The reading afterwards brings the other pages into line with what
    // the layer accepted.
    LayerPropertiesFromStrings(l, memProps->Lines());
    RepaintView();
    ReadLayer();
  } else if (Sender == btnCancel) {
    // Puts back the snapshot taken in DoShow. The controls are not read again, as the dialog is
    // about to close.
    LayerPropertiesFromStrings(l, FSavedProperties.get());
    RepaintView();
  }
}
