// TfIOPreviews: pages and working values, OK/Apply/Cancel, the lock timer, the result preview
// and the layout.
#include "dialogs/iopreviews.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/hypxutils.h"
#include "core/hypxutils_streams.h"
#include "core/hypxutils_text.h"
#include "core/hypxutils_ui.h"
#include "core/pxsettings.h"
#include "core/pxwords.h"
#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pxioparams.h"
#include "layers/pxxLayers_draw.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls_pages.h"
#include "platform/forms/ComCtrls_progress.h"
#include "platform/forms/ComCtrls_range.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/StdCtrls_groupbox.h"
#include "proc/pixoranproc.h"
#include "view/pixoranview.h"
#include "view/pxxColorButton.h"

PX_CLASS_INFO(TfIOPreviews, TForm)

void RegisterIOPreviewsClasses() {
  // ExecuteIOPreviews comes through here for every dialog; the tests keep a class from being
  // registered twice.
  if (!GetClass("TPixoranView")) RegisterClass(TPixoranView::StaticClass());
  if (!GetClass("TPXColorButton")) RegisterClass(TPXColorButton::StaticClass());
  if (!GetClass("TfIOPreviews")) RegisterClass(TfIOPreviews::StaticClass());
}

namespace {

std::string LangWord(uint16_t Index) { return GetLanguageWord(Index); }
std::string WordColon(uint16_t Index) { return GetLanguageWord(Index) + ":"; }

TColor ToColor(const TRGB& C) { return RGBToTColor(C.r, C.g, C.b); }
TRGB ToRGB(TColor C) { return TColorToRGB(C); }

// (samples, bits) of the colour rows of the BMP, PCX, PNG and Targa pages.
struct TSamplesBits {
  int32_t Samples, Bits;
};
// The index is the row of the page's colours list, so the order must follow the list. Rows 3 and 4
// both stand for three samples of 8 bits.
constexpr TSamplesBits kBmpRows[] = {{1, 1}, {1, 4}, {1, 8}, {3, 8}, {3, 8}};
constexpr TSamplesBits kPcxRows[] = {{1, 1}, {1, 4}, {1, 8}, {3, 8}};
// The Targa page uses this table as well.
constexpr TSamplesBits kPngRows[] = {{1, 1}, {1, 8}, {3, 8}};
// Rows of ComboBox4 on the full TIFF page. The simplified page has its own table without the
// 16-bit row, so the same index can mean different things on the two pages.
constexpr TSamplesBits kTiff1Rows[] = {{1, 1}, {1, 4}, {1, 8}, {1, 16}, {3, 8}};
constexpr TSamplesBits kTiff2Rows[] = {{1, 1}, {1, 4}, {1, 8}, {3, 8}};

template <size_t N>
TSamplesBits Row(const TSamplesBits (&Rows)[N], int32_t Index) {
  // The clamp covers a list with nothing selected: its index of -1 gives row 0.
  return Rows[std::clamp<int32_t>(Index, 0, static_cast<int32_t>(N) - 1)];
}

// The page bit of a file type (0 for types without a page).
TPXPreviewsPages PageOfType(int32_t FileType) {
  // The numbers are those WriteActivePage stores as FileType; the two lists must agree. Types 13
  // and 14 share one page.
  switch (FileType) {
    case 1: return ppTIFF;
    case 2: return ppGIF;
    case 3: return ppJPEG;
    case 4: return ppPCX;
    case 5: return ppBMP;
    case 8: return ppPNG;
    case 11: return ppTGA;
    case 13:
    case 14: return ppJ2000;
    default: return 0;
  }
}

// Text that is not a number, such as an edit emptied while typing, gives Default instead of an
// error.
int32_t ReadInt(TEdit* E, int32_t Default) { return TextToIntDef(E->Text(), Default); }

}  // namespace

// Turns a compression code into its row in the lists built by FillTiffLists. Without LZW the rows
// behind it move up by one: code 7 (JPEG) is row 6 with LZW and row 5 without. Codes that are not
// listed give row 0, uncompressed.
int32_t TiffCompressionToIndex(int32_t Compression, bool WithLzw) {
  switch (Compression) {
    case 1:
    case 2:
    case 3:
    case 4: return Compression;
    case 5: return WithLzw ? 5 : 6;
    case 7: return WithLzw ? 6 : 5;
    case 8: return WithLzw ? 7 : 6;
    case 9: return WithLzw ? 8 : 7;
    default: return 0;
  }
}

// The way back from list row to compression code. Row 5 is code 5 with LZW and code 7 without, so
// WithLzw must be the value the list was filled with. An index of -1 gives 0, uncompressed.
int32_t TiffIndexToCompression(int32_t Index, bool WithLzw) {
  if (Index >= 1 && Index <= 4) return Index;
  if (WithLzw) {
    switch (Index) {
      case 5: return 5;
      case 6: return 7;
      case 7: return 8;
      case 8: return 9;
      default: return 0;
    }
  }
  switch (Index) {
    case 5: return 7;
    case 6: return 8;
    case 7: return 9;
    default: return 0;
  }
}

TfIOPreviews::TfIOPreviews(TComponent* AOwner) : TForm(AOwner) {}

TfIOPreviews::~TfIOPreviews() {
  // The source view shows a lent picture: never free it with the view.
  if (pxnSource) pxnSource->SetExternalBitmap(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Creation

void TfIOPreviews::BindComponents() {
  // Looks a component up by name and checks its class against the field's own type. A form that
  // lacks one fails here with its name, not later on a null pointer.
  auto bind = [this](auto*& Field, const char* Name) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(Field)>>;
    Field = dynamic_cast<T*>(FindComponent(Name));
    if (!Field) throw EComponentError(Format("The parameters preview form has no component %s", Name));
  };
// The macro passes the field's own name as the text to look for, so a field and its component must
// be named alike.
#define PX_BIND(name) bind(name, #name)
  PX_BIND(Image1); PX_BIND(lblSource); PX_BIND(lblPreview); PX_BIND(pxnSource); PX_BIND(pxnPreview);
  PX_BIND(pbrPreview); PX_BIND(PageControl1); PX_BIND(btnOK); PX_BIND(btnCancel); PX_BIND(btnPreview);
  PX_BIND(btnApply); PX_BIND(chkLockPreview); PX_BIND(tmrApplyAct);
  PX_BIND(TabSheetJPEG1); PX_BIND(TabSheetJPEG2); PX_BIND(TabSheetTIFF1); PX_BIND(TabSheetTIFF2);
  PX_BIND(TabSheetGIF1); PX_BIND(TabSheetGIF2); PX_BIND(TabSheetBMP1); PX_BIND(TabSheetPCX1);
  PX_BIND(TabSheetPNG1); PX_BIND(TabSheetTGA1); PX_BIND(TabSheetJ20001);
  PX_BIND(Edit22); PX_BIND(Edit23); PX_BIND(Edit16); PX_BIND(TrackBar13); PX_BIND(TrackBar2); PX_BIND(TrackBar1);
  PX_BIND(ComboBox1); PX_BIND(ComboBox13); PX_BIND(CheckBox2); PX_BIND(CheckBox3); PX_BIND(UpDown11);
  PX_BIND(UpDown1); PX_BIND(UpDown2); PX_BIND(GroupBox5); PX_BIND(GroupBox1); PX_BIND(GroupBox2); PX_BIND(GroupBox3);
  PX_BIND(ComboBox2); PX_BIND(ComboBox3); PX_BIND(ComboBox4); PX_BIND(ComboBox16); PX_BIND(ComboBox17);
  PX_BIND(Edit1); PX_BIND(Edit2); PX_BIND(Edit3); PX_BIND(Edit4); PX_BIND(Edit5); PX_BIND(Edit6); PX_BIND(Edit7);
  PX_BIND(Edit8); PX_BIND(Label8); PX_BIND(Label10);
  PX_BIND(ComboBox5); PX_BIND(ComboBox18); PX_BIND(Edit9); PX_BIND(Edit10); PX_BIND(Edit11); PX_BIND(Edit12);
  PX_BIND(CheckBox4); PX_BIND(CheckBox5); PX_BIND(Label34); PX_BIND(btnGIFTransparentColor); PX_BIND(btnGIFBackground);
  PX_BIND(ComboBox6); PX_BIND(ComboBox7); PX_BIND(ComboBox8); PX_BIND(ComboBox9);
  PX_BIND(ComboBox10); PX_BIND(ComboBox11); PX_BIND(ComboBox12); PX_BIND(CheckBox6); PX_BIND(Label54);
  PX_BIND(btnPNGBackground); PX_BIND(ComboBox14); PX_BIND(CheckBox1); PX_BIND(Edit13); PX_BIND(Edit14);
  PX_BIND(Label63); PX_BIND(Label64); PX_BIND(Label65); PX_BIND(btnTGABackground); PX_BIND(Edit15);
  PX_BIND(ComboBox15); PX_BIND(Label71);
#undef PX_BIND
}

void TfIOPreviews::WireEvents() {
  const TNotifyEvent changed(this, &TfIOPreviews::ValueChanged);
  for (int32_t i = 0; i < ComponentCount(); ++i) {
    TComponent* c = Components(i);
    // The handlers go to all edits, lists, track bars and colour buttons found on the form. A new
    // control of these classes is therefore connected by itself, but does nothing useful until its
    // handler has a case for it.
    if (auto* e = dynamic_cast<TEdit*>(c)) e->SetOnChange(changed);
    else if (auto* cb = dynamic_cast<TComboBox*>(c)) cb->SetOnChange(changed);
    else if (auto* t = dynamic_cast<TTrackBar*>(c)) {
      t->SetThumbLength(20);
      t->SetOnChange(TNotifyEvent(this, &TfIOPreviews::TrackChanged));
    } else if (auto* b = dynamic_cast<TPXColorButton*>(c)) {
      b->SetOnChange(TNotifyEvent(this, &TfIOPreviews::ColorChanged));
    }
  }
  // Check boxes are connected by name because chkLockPreview needs a handler of its own.
  for (TCheckBox* c : {CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox1}) c->SetOnClick(changed);
  chkLockPreview->SetOnClick(TNotifyEvent(this, &TfIOPreviews::LockClick));
  btnOK->SetOnClick(TNotifyEvent(this, &TfIOPreviews::OKClick));
  btnApply->SetOnClick(TNotifyEvent(this, &TfIOPreviews::ApplyClick));
  btnPreview->SetOnClick(TNotifyEvent(this, &TfIOPreviews::PreviewClick));
  tmrApplyAct->SetOnTimer(TNotifyEvent(this, &TfIOPreviews::TimerTick));
  PageControl1->SetOnChanging(TTabChangingEvent(this, &TfIOPreviews::PageChanging));
  PageControl1->SetOnChange(TNotifyEvent(this, &TfIOPreviews::PageChanged));
  // Zooming or scrolling the source moves the preview along; there is no such handler for the
  // other direction.
  pxnSource->SetOnViewChange(TViewChangeEvent(this, &TfIOPreviews::SourceViewChange));
  for (TPixoranView* v : {pxnSource, pxnPreview}) v->SetOnProgress(TPXProgressEvent(this, &TfIOPreviews::ViewProgress));
  btnGIFTransparentColor->SetOnGetPalette(TGetPaletteEvent(this, &TfIOPreviews::GifPalette));
  btnGIFBackground->SetOnGetPalette(TGetPaletteEvent(this, &TfIOPreviews::GifPalette));
  btnPNGBackground->SetOnGetPalette(TGetPaletteEvent(this, &TfIOPreviews::BackgroundPalette));
  btnTGABackground->SetOnGetPalette(TGetPaletteEvent(this, &TfIOPreviews::BackgroundPalette));
}

void TfIOPreviews::DoCreate() {
  // The fields must be bound first, as WireEvents and the rest of this method use them.
  BindComponents();
  WireEvents();
  FActivated = false;
  // Holds MakePreview back until Activation has set up the pages and values.
  FPreviewAllowed = false;
  FColorReductionMode = 1;
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  for (TPixoranView* v : {pxnSource, pxnPreview}) {
    v->IO()->SetPreviewFont(GetDefaultUIFont());
    v->SetZoomFilter(static_cast<TResampleFilter>(s->FPreviewZoomFilter));
  }
  btnApply->SetEnabled(false);
  // The buttons' own pictures; showing them is the settings' choice (Activation).
  const std::pair<TBitBtn*, const char*> glyphs[] = {{btnOK, "PXPREVIEWS_OK"},
                                                     {btnCancel, "PXPREVIEWS_CANCEL"},
                                                     {btnPreview, "PXPREVIEWS_PREVIEW"},
                                                     {btnApply, "PXPREVIEWS_APPLY"}};
  for (const auto& [button, name] : glyphs) {
    TBitmap glyph;
    glyph.LoadFromResourceName(HInstance, name);
    button->SetGlyph(&glyph);
  }
  TForm::DoCreate();
}

bool TfIOPreviews::SetPages(TPXPreviewsPages Value) {
  FPages = Value;
  // In automatic mode the page of the parameters' file type is added, so the parameters must be
  // set before this call.
  if ((FPages & ppAuto) && FParams) FPages |= PageOfType(FParams->FileType);
  // False means that automatic mode found no page, because there are no parameters or the file
  // type has none. ExecuteIOPreviews then shows no dialog.
  return FPages != ppAuto;
}

void TfIOPreviews::SetSimplified(bool Value) {
  FSimplified = Value;
  const int32_t ppi = Screen()->PixelsPerInch();
  // The measures are written for 96 pixels per inch: 540 becomes 675 on a screen with 120.
  auto scale = [ppi](int32_t v) { return static_cast<int32_t>(std::nearbyint(static_cast<double>(v) * ppi / 96.0)); };
  // The size the last dialog was left at (read first: resizing stores the new one).
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  const int32_t savedW = s->FPreviewsDialogWidth, savedH = s->FPreviewsDialogHeight;
  int32_t h = scale(Value ? 390 : 470);
  int32_t w = scale(540);
  if (Value) PageControl1->SetHeight(130);
  Constraints()->SetMinWidth(w);
  Constraints()->SetMinHeight(h);
  // The size from last time counts where it is larger than the minimum for this mode, separately
  // for width and height.
  w = std::max(w, savedW);
  h = std::max(h, savedH);
  SetClientWidth(w);
  SetClientHeight(h);
}

void TfIOPreviews::ApplyWords() {
  SetCaption(LangWord(37));
  lblSource->SetCaption(WordColon(1));
  lblPreview->SetCaption(WordColon(2));
  btnOK->SetCaption(LangWord(3));
  btnCancel->SetCaption(LangWord(4));
  btnPreview->SetCaption(LangWord(0));
  btnApply->SetCaption(LangWord(118));
  chkLockPreview->SetCaption(LangWord(5));
  chkLockPreview->SetHint("Automatically updates your preview with the changes you have selected");
  // A name the form does not have is skipped, unlike in BindComponents, so a missing caption label
  // does not stop the dialog.
  auto set = [this](const char* Name, const std::string& Text) {
    if (auto* l = dynamic_cast<TControl*>(FindComponent(Name))) l->SetCaption(Text);
  };
  for (const char* n : {"Label23", "Label72"}) set(n, WordColon(38));
  set("Label26", WordColon(39));
  set("Label27", WordColon(40));
  for (const char* n : {"Label57", "Label7", "Label71"}) set(n, WordColon(49));
  set("CheckBox2", LangWord(42));
  set("CheckBox3", LangWord(46));
  for (const char* n : {"Label5", "Label81", "Label37", "Label43", "Label56"}) set(n, WordColon(47));
  set("CheckBox1", WordColon(47));
  for (const char* n : {"Label6", "Label20"}) set(n, WordColon(48));
  for (const char* n : {"Label19", "Label82", "Label21", "Label87", "Label38", "Label44", "Label49", "Label62"})
    set(n, WordColon(57));
  for (const char* n : {"Label12", "Label64"}) set(n, WordColon(51));
  for (const char* n : {"Label13", "Label65"}) set(n, WordColon(52));
  set("Label14", WordColon(53));
  set("Label15", WordColon(54));
  set("Label16", LangWord(55));
  Label8->SetCaption(LangWord(62) + " (" + LangWord(56) + "):");
  Label10->SetCaption(LangWord(63) + " (" + LangWord(56) + "):");
  set("CheckBox4", WordColon(58));
  set("Label34", WordColon(59));
  set("CheckBox5", WordColon(60));
  set("CheckBox6", LangWord(60));
  for (const char* n : {"Label35", "Label54", "Label63"}) set(n, WordColon(61));
  set("Label31", WordColon(62));
  set("Label32", WordColon(63));
  set("Label33", WordColon(64));
  set("Label55", WordColon(65));
  set("Label66", WordColon(121));
  for (TGroupBox* g : {GroupBox5, GroupBox2, GroupBox3}) g->SetCaption(" " + LangWord(45) + " ");
  GroupBox1->SetCaption(" " + LangWord(50) + " ");
  // The captions beside the size labels are found by the end of their names, so a page that
  // follows the naming needs no entry here.
  for (int32_t i = 0; i < ComponentCount(); ++i) {
    auto* l = dynamic_cast<TLabel*>(Components(i));
    if (!l) continue;
    const std::string& n = l->Name();
    if (n.ends_with("OrigCap") || n == "lblJPEGDesc") l->SetCaption(WordColon(43));
    else if (n.ends_with("CompCap") || n == "lblJPEGInfo") l->SetCaption(WordColon(44));
  }
}

// ---------------------------------------------------------------------------------------------
// Activation and pages

bool TfIOPreviews::LzwPresent() const { return GlobalSettingsInstance()->FTIFFLZWCompress != nullptr; }

void TfIOPreviews::FillTiffLists() {
  // The order of the rows is what TiffCompressionToIndex and TiffIndexToCompression count on. LZW
  // sits between the fax rows and JPEG and appears only if a compressor is installed.
  for (TComboBox* c : {ComboBox2, ComboBox16}) {
    TStrings* items = c->Items();
    items->Clear();
    for (const char* t : {"Uncompressed", "CCITT1D", "G3Fax1D", "G3Fax2D", "G4Fax"}) items->Add(t);
    if (LzwPresent()) items->Add("LZW");
    for (const char* t : {"JPEG", "Packbits", "ZIP"}) items->Add(t);
  }
}

void TfIOPreviews::MoveSizeLabels(const char* Page) {
  // Puts the caption and value of both sizes at fixed heights. For page BMP1 these are
  // lblBMP1OrigCap and lblBMP1Orig at 61, and lblBMP1CompCap and lblBMP1Comp at 77.
  const int32_t tops[2] = {61, 77};
  const char* kinds[2] = {"Orig", "Comp"};
  for (int k = 0; k < 2; ++k) {
    for (const std::string& suffix : {std::string("Cap"), std::string()}) {
      if (auto* l = dynamic_cast<TControl*>(FindComponent(std::string("lbl") + Page + kinds[k] + suffix)))
        l->SetTop(tops[k]);
    }
  }
}

void TfIOPreviews::DoShow() {
  TForm::DoShow();
  // The set-up runs at the first showing; a form that is hidden and shown again keeps its state.
  if (!FActivated) Activation();
}

void TfIOPreviews::Activation() {
  FActivated = true;
  // While FFilling is true the change handlers accept events as the user's input; while it is
  // false they return at once. ShowWorkingValues switches it off around its own changes.
  FFilling = true;
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  if (!s->FDialogButtonGlyphs) {
    // An empty picture removes the one DoCreate loaded.
    TBitmap none;
    for (TBitBtn* b : {btnOK, btnCancel, btnPreview, btnApply}) b->SetGlyph(&none);
  }
  // The lock replaces the Preview button, so the button is hidden and disabled whenever the box is
  // checked, as in LockClick.
  chkLockPreview->SetChecked(FDefaultLock);
  btnPreview->SetEnabled(!chkLockPreview->Checked());
  btnPreview->SetVisible(!chkLockPreview->Checked());
  // The page control stays hidden until the tabs are chosen and the lists filled, so the
  // intermediate states are not seen.
  PageControl1->SetVisible(false);
  for (int32_t i = 0; i < PageControl1->PageCount(); ++i) PageControl1->Pages(i)->SetTabVisible(false);
  TPXFileFormatInfo* e = FParams ? FileFormatByType(FParams->FileType) : nullptr;
  // The page that belongs to the file format of the parameters; it is the one to open with.
  const TPXPreviewsPages own = e ? e->DialogPage : 0;
  struct TPage {
    TTabSheet* Sheet;
    TPXPreviewsPages Bit;
  };
  const TPage full[] = {{TabSheetJPEG1, ppJPEG}, {TabSheetTIFF1, ppTIFF}, {TabSheetGIF1, ppGIF},
                        {TabSheetBMP1, ppBMP},   {TabSheetPCX1, ppPCX},   {TabSheetPNG1, ppPNG},
                        {TabSheetTGA1, ppTGA},   {TabSheetJ20001, ppJ2000}};
  // JPEG, TIFF and GIF have separate sheets for the simplified dialog. The other formats use the
  // same sheet in both modes, trimmed further down.
  const TPage simple[] = {{TabSheetJPEG2, ppJPEG}, {TabSheetTIFF2, ppTIFF}, {TabSheetGIF2, ppGIF},
                          {TabSheetBMP1, ppBMP},   {TabSheetPCX1, ppPCX},   {TabSheetPNG1, ppPNG},
                          {TabSheetTGA1, ppTGA},   {TabSheetJ20001, ppJ2000}};
  TTabSheet* active = nullptr;
  for (const TPage& p : FSimplified ? simple : full) {
    // ppAll lets every sheet of the chosen table through; otherwise a sheet needs its own bit in
    // FPages.
    if (!(FPages & (ppAll | p.Bit))) continue;
    p.Sheet->SetTabVisible(true);
    if (own & p.Bit) active = p.Sheet;
  }
  if (FSimplified) {
    for (const char* page : {"BMP1", "PCX1", "PNG1", "TGA1", "J20001"}) MoveSizeLabels(page);
    // These controls have no place in the simplified mode. Their values are still loaded and
    // written back, so hiding them does not change the parameters.
    for (TControl* c : std::initializer_list<TControl*>{Label54, btnPNGBackground, GroupBox3, Label63, btnTGABackground,
                                                        Label64, Edit13, Label65, Edit14, Label71, ComboBox15})
      c->SetVisible(false);
  }
  // The format's own page is not among the shown ones, so the first visible tab is opened.
  if (!active) {
    for (int32_t i = 0; i < PageControl1->PageCount() && !active; ++i)
      if (PageControl1->Pages(i)->TabVisible()) active = PageControl1->Pages(i);
  }
  if (active) PageControl1->SetActivePage(active);
  FillTiffLists();
  for (TPixoranView* v : {pxnSource, pxnPreview}) {
    v->SetChessboardStyle(12, bsSolid, 0x1FFFFFFF, 0x1FFFFFFF);
    v->SetBackground(s->FPreviewBackgroundColor);
    v->SetBackgroundStyle(static_cast<TPXBackgroundStyle>(s->FPreviewBackgroundStyle));
  }
  PageControl1->SetVisible(true);
  // The views are styled and the TIFF lists filled by now; setting a list's row needs its items to
  // be there.
  LoadWorkingValues();
  ShowWorkingValues();
  pxnSource->Fit(true);
  PageChanged(PageControl1);
  // Allowed only from here on. PageChanged above also asks for a preview when the lock is on, and
  // this order lets that request fall through so that one preview is made.
  FPreviewAllowed = true;
  MakePreview();
}

// Both sheets of a format give the same page bit, so the callers need not know which mode the
// dialog is in. An unknown or missing sheet gives 0, for which nothing is shown, written or
// previewed.
TPXPreviewsPages TfIOPreviews::ActivePageKind() const {
  TTabSheet* a = PageControl1->ActivePage();
  if (a == TabSheetJPEG1 || a == TabSheetJPEG2) return ppJPEG;
  if (a == TabSheetTIFF1 || a == TabSheetTIFF2) return ppTIFF;
  if (a == TabSheetGIF1 || a == TabSheetGIF2) return ppGIF;
  if (a == TabSheetBMP1) return ppBMP;
  if (a == TabSheetPCX1) return ppPCX;
  if (a == TabSheetPNG1) return ppPNG;
  if (a == TabSheetTGA1) return ppTGA;
  if (a == TabSheetJ20001) return ppJ2000;
  return 0;
}

// Control events that arrive while the page is being switched are not input; PageChanged turns the
// handlers on again.
void TfIOPreviews::PageChanging(TObject*, bool&) { FFilling = false; }

void TfIOPreviews::PageChanged(TObject*) {
  FFilling = true;
  // The working values are read afresh from the parameters, so changes on the page just left are
  // lost unless Apply stored them.
  LoadWorkingValues();
  ShowWorkingValues();
  if (chkLockPreview->Checked()) MakePreview();
  // The controls now show what the parameters hold, so there is nothing to apply.
  btnApply->SetEnabled(false);
}

// ---------------------------------------------------------------------------------------------
// Values in and out

void TfIOPreviews::LoadWorkingValues() {
  // Without parameters the working values keep what they have.
  if (!FParams) return;
  const TIOParams& p = *FParams;
  W.JpegQuality = p.JPEG_Quality;
  W.JpegColorSpace = p.JPEG_ColorSpace;
  W.JpegDCTMethod = p.JPEG_DCTMethod;
  W.JpegHuffman = p.JPEG_OptimalHuffman;
  W.JpegProgressive = p.JPEG_Progressive;
  W.JpegSmoothing = p.JPEG_Smoothing;
  W.TiffCompression = p.TIFF_Compression;
  W.TiffImageIndex = p.TIFF_ImageIndex;
  W.TiffPhotometric = p.TIFF_Photometric;
  W.TiffXPos = p.TIFF_XPos;
  W.TiffYPos = p.TIFF_YPos;
  W.TiffDocumentName = p.TIFF_DocumentName;
  W.TiffDescription = p.TIFF_ImageDescription;
  W.TiffPageName = p.TIFF_PageName;
  W.TiffPageNumber = p.TIFF_PageNumber;
  W.TiffPageCount = p.TIFF_PageCount;
  W.Samples = p.SamplesPerPixel;
  W.Bits = p.BitsPerSample;
  // A colour table has at most 8 bits per pixel here: parameters with 16 bits per sample show as
  // 8.
  W.GifBits = std::clamp(p.BitsPerSample, 1, 8);
  W.GifImageIndex = p.GIF_ImageIndex;
  W.GifXPos = p.GIF_XPos;
  W.GifYPos = p.GIF_YPos;
  W.GifDelay = p.GIF_DelayTime;
  W.GifTransparent = p.GIF_HasTransparentColor;
  W.GifTransparentColor = p.GIF_TransparentColor;
  W.GifInterlaced = p.GIF_Interlaced;
  W.GifBackground = p.GIF_Background;
  W.BmpCompression = p.BMP_Compression ? 1 : 0;
  // Combinations that match no row leave the row as it was. Three samples of 5 bits share row 3
  // with three samples of 8, so writing the page back turns them into 8.
  if (p.SamplesPerPixel == 1 && p.BitsPerSample == 1) W.BmpColorsRow = 0;
  else if (p.SamplesPerPixel == 1 && p.BitsPerSample == 4) W.BmpColorsRow = 1;
  else if (p.SamplesPerPixel == 1 && p.BitsPerSample == 8) W.BmpColorsRow = 2;
  else if (p.SamplesPerPixel == 3 && (p.BitsPerSample == 5 || p.BitsPerSample == 8)) W.BmpColorsRow = 3;
  W.PcxCompression = p.PCX_Compression ? 1 : 0;
  if (p.SamplesPerPixel == 1 && p.BitsPerSample == 1) W.PcxColorsRow = 0;
  else if (p.SamplesPerPixel == 1 && p.BitsPerSample == 4) W.PcxColorsRow = 1;
  else if (p.SamplesPerPixel == 1 && p.BitsPerSample == 8) W.PcxColorsRow = 2;
  else if (p.SamplesPerPixel == 3) W.PcxColorsRow = 3;
  // One sample of 1 bit is row 0, one sample of any other depth is row 1, and more samples are row
  // 2, matching kPngRows.
  W.PngColorsRow = p.SamplesPerPixel == 1 ? (p.BitsPerSample == 1 ? 0 : 1) : 2;
  W.TgaColorsRow = W.PngColorsRow;
  W.PngInterlaced = p.PNG_Interlaced;
  W.PngFilter = p.PNG_Filter;
  W.PngLevel = p.PNG_Compression;
  W.PngBackground = p.PNG_Background;
  W.TgaCompressed = p.TGA_Compressed;
  W.TgaName = p.TGA_JobName;
  W.TgaDescription = p.TGA_ImageID;
  W.TgaKeyColor = p.TGA_KeyColor;
  W.J2000Rate = p.J2000_Rate;
  W.J2000ColorSpace = p.J2000_ColorSpace;
}

// TIFF1: the colours row from (samples, bits), then corrected by the photometric row.
void TfIOPreviews::ShowTiff1Colors() {
  int32_t row;
  // First guess from the sample layout alone: one sample of 2 to 4 bits is row 1, one of 16 bits
  // is row 3, and more than one sample is row 4.
  if (W.Samples == 1 && W.Bits == 1) row = 0;
  else if (W.Samples == 1 && W.Bits >= 2 && W.Bits <= 4) row = 1;
  else if (W.Samples == 1 && W.Bits == 16) row = 3;
  else if (W.Samples == 1) row = 2;
  else row = 4;
  const int32_t ph = W.TiffPhotometric;
  // The photometric value overrules the guess. Values 5 to 7 need full colour, a value above 1
  // rules out the 1-bit row, and 0 or 1 leave just the 1-bit and the 8-bit row: one sample of 4
  // bits with value 1 ends in row 2.
  if (ph >= 5 && ph <= 7) row = 4;
  else if (ph > 1 && row == 0) row = 4;
  else if (ph <= 1) row = W.Bits == 1 ? 0 : 2;
  W.TiffColorsRow = row;
}

void TfIOPreviews::ShowTiff2() {
  // The simplified page has no photometric list, so the compression decides: the fax methods 1 to
  // 4 work on 1-bit data and JPEG (7) on three samples of 8 bits. This changes the working values,
  // not yet the parameters.
  if (W.TiffCompression >= 1 && W.TiffCompression <= 4) {
    W.Samples = 1;
    W.Bits = 1;
  } else if (W.TiffCompression == 7) {
    W.Samples = 3;
    W.Bits = 8;
  }
}

void TfIOPreviews::ShowWorkingValues() {
  // Setting the controls below fires their change events. With the handlers off these are ignored
  // and do not count as edits.
  FFilling = false;
  const bool lzw = LzwPresent();
  switch (ActivePageKind()) {
    case ppJPEG:
      // The full and the simplified sheet are filled together, whichever of them is shown.
      for (TEdit* e : {Edit22, Edit16}) e->SetText(IntToStr(W.JpegQuality));
      for (TTrackBar* t : {TrackBar13, TrackBar2}) t->SetPosition(W.JpegQuality);
      ComboBox13->SetItemIndex(W.JpegColorSpace);
      ComboBox1->SetItemIndex(W.JpegDCTMethod);
      CheckBox2->SetChecked(W.JpegHuffman);
      CheckBox3->SetChecked(W.JpegProgressive);
      Edit23->SetText(IntToStr(W.JpegSmoothing));
      break;
    case ppTIFF: {
      if (PageControl1->ActivePage() == TabSheetTIFF2) {
        ShowTiff2();
        ComboBox16->SetItemIndex(TiffCompressionToIndex(W.TiffCompression, lzw));
        // The same rows as kTiff2Rows: more than one sample is row 3, 1 bit is row 0, 2 to 4 bits
        // are row 1 and anything deeper is row 2.
        int32_t row = W.Samples > 1 ? 3 : W.Bits == 1 ? 0 : (W.Bits >= 2 && W.Bits <= 4) ? 1 : 2;
        ComboBox17->SetItemIndex(row);
      } else {
        ComboBox2->SetItemIndex(TiffCompressionToIndex(W.TiffCompression, lzw));
        ComboBox3->SetItemIndex(W.TiffPhotometric);
        ShowTiff1Colors();
        ComboBox4->SetItemIndex(W.TiffColorsRow);
        Edit1->SetText(IntToStr(W.TiffImageIndex));
        Edit2->SetText(IntToStr(W.TiffXPos));
        Edit3->SetText(IntToStr(W.TiffYPos));
        Edit4->SetText(W.TiffDocumentName);
        Edit5->SetText(W.TiffDescription);
        Edit6->SetText(W.TiffPageName);
        Edit7->SetText(IntToStr(W.TiffPageNumber));
        Edit8->SetText(IntToStr(W.TiffPageCount));
      }
      break;
    }
    case ppGIF:
      // The lists start at 1 bit, so 8 bits is row 7.
      ComboBox5->SetItemIndex(W.GifBits - 1);
      ComboBox18->SetItemIndex(W.GifBits - 1);
      Edit9->SetText(IntToStr(W.GifImageIndex));
      Edit10->SetText(IntToStr(W.GifXPos));
      Edit11->SetText(IntToStr(W.GifYPos));
      Edit12->SetText(IntToStr(W.GifDelay));
      CheckBox4->SetChecked(W.GifTransparent);
      // The transparent colour can be chosen only while transparency is on; ValueChanged keeps the
      // same rule when the box is clicked.
      Label34->SetEnabled(W.GifTransparent);
      btnGIFTransparentColor->SetEnabled(W.GifTransparent);
      btnGIFTransparentColor->SetSelectedColor(ToColor(W.GifTransparentColor));
      CheckBox5->SetChecked(W.GifInterlaced);
      btnGIFBackground->SetSelectedColor(ToColor(W.GifBackground));
      break;
    case ppBMP:
      ComboBox6->SetItemIndex(W.BmpCompression);
      ComboBox7->SetItemIndex(W.BmpColorsRow);
      break;
    case ppPCX:
      ComboBox8->SetItemIndex(W.PcxCompression);
      ComboBox9->SetItemIndex(W.PcxColorsRow);
      break;
    case ppPNG:
      ComboBox10->SetItemIndex(W.PngColorsRow);
      CheckBox6->SetChecked(W.PngInterlaced);
      ComboBox11->SetItemIndex(W.PngFilter);
      ComboBox12->SetItemIndex(W.PngLevel);
      btnPNGBackground->SetSelectedColor(ToColor(W.PngBackground));
      break;
    case ppTGA:
      ComboBox14->SetItemIndex(W.TgaColorsRow);
      CheckBox1->SetChecked(W.TgaCompressed);
      Edit13->SetText(W.TgaName);
      Edit14->SetText(W.TgaDescription);
      btnTGABackground->SetSelectedColor(ToColor(W.TgaKeyColor));
      break;
    case ppJ2000: {
      // Edit and track bar work in thousandths: a rate of 0.25 shows as 250, and ValueChanged
      // divides by 1000 again.
      const int32_t pos = static_cast<int32_t>(std::nearbyint(W.J2000Rate * 1000.0));
      Edit15->SetText(IntToStr(pos));
      TrackBar1->SetPosition(pos);
      ComboBox15->SetItemIndex(W.J2000ColorSpace);
      break;
    }
    default: break;
  }
  // The original size: row length times height of the source picture.
  const std::string orig = BytesToText(OriginalSize(), 102400);
  // The size is the same for all formats, so the labels of every page are set in one pass, found
  // by their names, such as lblBMP1Orig.
  for (int32_t i = 0; i < ComponentCount(); ++i) {
    auto* l = dynamic_cast<TLabel*>(Components(i));
    if (l && l->Name().starts_with("lbl") && l->Name().ends_with("Orig")) l->SetCaption(orig);
  }
  // The handlers are left on, whatever the state was on entry.
  FFilling = true;
}

int64_t TfIOPreviews::OriginalSize() const {
  TPXBitmap* b = pxnSource ? pxnSource->GetPXBitmap() : nullptr;
  // No picture counts as size 0.
  if (!b || b->IsEmpty()) return 0;
  // Multiplied in 64 bits. A 640 x 480 picture with rows of 1920 bytes gives 921600.
  return b->GetRowLen() * int64_t{b->Height()};
}

void TfIOPreviews::RestartLockTimer() {
  if (!chkLockPreview->Checked()) return;
  // Switching the timer off and on starts its interval again, so a run of quick changes leads to
  // one preview after the last of them.
  tmrApplyAct->SetEnabled(false);
  tmrApplyAct->SetEnabled(true);
}

void TfIOPreviews::TrackChanged(TObject* Sender) {
  if (!FFilling) return;
  auto* t = static_cast<TTrackBar*>(Sender);
  // Any bar that is not one of the two JPEG bars is taken for the JPEG 2000 bar. A further track
  // bar on the form would need its own case here.
  TEdit* e = t == TrackBar13 ? Edit22 : t == TrackBar2 ? Edit16 : Edit15;
  // Writing the edit runs its handler, which takes the value.
  e->SetText(IntToStr(t->Position()));
  btnApply->SetEnabled(true);
}

void TfIOPreviews::ColorChanged(TObject* Sender) {
  if (!FFilling) return;
  auto* b = static_cast<TPXColorButton*>(Sender);
  const TRGB c = ToRGB(b->SelectedColor());
  // Colours do not restart the lock timer: MakePreview does not use them, so a new preview would
  // look the same.
  if (b == btnGIFTransparentColor) W.GifTransparentColor = c;
  else if (b == btnGIFBackground) W.GifBackground = c;
  else if (b == btnPNGBackground) W.PngBackground = c;
  else if (b == btnTGABackground) W.TgaKeyColor = c;
  btnApply->SetEnabled(true);
}

void TfIOPreviews::ValueChanged(TObject* Sender) {
  // Changes made by the form itself are not taken as input.
  if (!FFilling) return;
  bool restart = false;
  // Stores a value converted to the field's type and asks for a new preview if it differs. Fields
  // that do not affect the preview, such as names, positions and page numbers, are assigned
  // directly below and so do not start the timer.
  auto take = [&restart](auto& Field, auto Value) {
    if (Field != static_cast<std::remove_reference_t<decltype(Field)>>(Value)) {
      Field = static_cast<std::remove_reference_t<decltype(Field)>>(Value);
      restart = true;
    }
  };
  const bool lzw = LzwPresent();
  if (Sender == Edit22 || Sender == Edit16) {
    const int32_t q = ReadInt(static_cast<TEdit*>(Sender), 50);
    TTrackBar* t = Sender == Edit22 ? TrackBar13 : TrackBar2;
    // Edit and bar set each other. Moving the bar just when it differs ends the exchange after one
    // round.
    if (t->Position() != q) t->SetPosition(q);
    take(W.JpegQuality, q);
  } else if (Sender == Edit15) {
    // Unreadable text counts as 1000, which is a rate of 1.0.
    const int32_t r = ReadInt(Edit15, 1000);
    if (TrackBar1->Position() != r) TrackBar1->SetPosition(r);
    take(W.J2000Rate, r / 1000.0);
  } else if (Sender == Edit23) {
    take(W.JpegSmoothing, ReadInt(Edit23, 0));
  } else if (Sender == ComboBox13) {
    // An index of -1, nothing selected, is stored as the first row.
    take(W.JpegColorSpace, std::max(0, ComboBox13->ItemIndex()));
  } else if (Sender == ComboBox1) {
    take(W.JpegDCTMethod, std::max(0, ComboBox1->ItemIndex()));
  } else if (Sender == CheckBox2) {
    take(W.JpegHuffman, CheckBox2->Checked());
  } else if (Sender == CheckBox3) {
    take(W.JpegProgressive, CheckBox3->Checked());
  } else if (Sender == ComboBox2) {
    take(W.TiffCompression, TiffIndexToCompression(ComboBox2->ItemIndex(), lzw));
  } else if (Sender == ComboBox3 || Sender == ComboBox4) {
    // Photometric value and colours depend on each other: the list the user changed stands, and
    // the other is corrected to fit.
    int32_t ph = std::max(0, ComboBox3->ItemIndex()), row = std::max(0, ComboBox4->ItemIndex());
    // The handlers are off so that correcting the other list does not come back in here and
    // correct the first one.
    FFilling = false;
    if (Sender == ComboBox3) {
      // Values 0 and 1 allow the 1-bit row or else the 8-bit one, so row 4 becomes 2. Values 2 and
      // 5 to 7 need full colour, row 4, and value 3 needs the 8-bit row.
      if (ph <= 1 && row > 0) row = 2;
      else if (ph == 2 || (ph >= 5 && ph <= 7)) row = 4;
      else if (ph == 3) row = 2;
      ComboBox4->SetItemIndex(row);
    } else {
      // The 1-bit row lowers any value above 1 to 1, and the 4-bit row means value 3. For the
      // 8-bit row 0 and 1 stay, while 2 and anything above 3 become 3: value 6 gives min(6, 3) =
      // 3. Rows 3 and 4 leave the value alone.
      if (row == 0 && ph > 1) ph = 1;
      else if (row == 1) ph = 3;
      else if (row == 2) ph = ph == 2 ? 3 : std::min(ph, 3);
      ComboBox3->SetItemIndex(ph);
    }
    FFilling = true;
    TSamplesBits sb = Row(kTiff1Rows, row);
    // Value 5 has four samples per pixel, which no row of the table offers.
    if (ph == 5) sb = {4, 8};
    take(W.TiffPhotometric, ph);
    take(W.Samples, sb.Samples);
    take(W.Bits, sb.Bits);
    W.TiffColorsRow = row;
  } else if (Sender == ComboBox16) {
    const int32_t comp = TiffIndexToCompression(ComboBox16->ItemIndex(), lzw);
    take(W.TiffCompression, comp);
    FFilling = false;
    // The compression fixes the colours: methods 1 to 4 take one sample of 1 bit with photometric
    // value 1, and JPEG takes three samples of 8 bits with value 6. Other methods leave the
    // colours as they are.
    if (comp >= 1 && comp <= 4) {
      ComboBox17->SetItemIndex(0);
      take(W.Samples, 1);
      take(W.Bits, 1);
      take(W.TiffPhotometric, 1);
    } else if (comp == 7) {
      ComboBox17->SetItemIndex(3);
      take(W.Samples, 3);
      take(W.Bits, 8);
      take(W.TiffPhotometric, 6);
    }
    FFilling = true;
  } else if (Sender == ComboBox17) {
    const TSamplesBits sb = Row(kTiff2Rows, ComboBox17->ItemIndex());
    take(W.Samples, sb.Samples);
    take(W.Bits, sb.Bits);
    FFilling = false;
    const bool fax = W.TiffCompression >= 1 && W.TiffCompression <= 4;
    // Here the colours win. If the present compression cannot hold them, such as 8 bits with a fax
    // method or 1 bit with JPEG, it falls back to uncompressed.
    if ((sb.Bits > 1 && fax) || (W.TiffCompression == 7 && !(sb.Bits == 8 && sb.Samples == 3))) {
      ComboBox16->SetItemIndex(0);
      take(W.TiffCompression, 0);
    }
    FFilling = true;
  } else if (Sender == Edit1) {
    // From here to the page count the fields go into the file but do not show in the preview, so
    // they are stored without the restart.
    W.TiffImageIndex = ReadInt(Edit1, 0);
  } else if (Sender == Edit2) {
    W.TiffXPos = ReadInt(Edit2, 0);
  } else if (Sender == Edit3) {
    W.TiffYPos = ReadInt(Edit3, 0);
  } else if (Sender == Edit4) {
    W.TiffDocumentName = Edit4->Text();
  } else if (Sender == Edit5) {
    W.TiffDescription = Edit5->Text();
  } else if (Sender == Edit6) {
    W.TiffPageName = Edit6->Text();
  } else if (Sender == Edit7) {
    W.TiffPageNumber = ReadInt(Edit7, 0);
  } else if (Sender == Edit8) {
    W.TiffPageCount = ReadInt(Edit8, 0);
  } else if (Sender == ComboBox5 || Sender == ComboBox18) {
    // Row 0 is 1 bit, so the depth is the row plus one.
    take(W.GifBits, static_cast<TComboBox*>(Sender)->ItemIndex() + 1);
  } else if (Sender == Edit9) {
    W.GifImageIndex = ReadInt(Edit9, 0);
  } else if (Sender == Edit10) {
    W.GifXPos = ReadInt(Edit10, 0);
  } else if (Sender == Edit11) {
    W.GifYPos = ReadInt(Edit11, 0);
  } else if (Sender == Edit12) {
    W.GifDelay = ReadInt(Edit12, 0);
  } else if (Sender == CheckBox4) {
    W.GifTransparent = CheckBox4->Checked();
    Label34->SetEnabled(W.GifTransparent);
    btnGIFTransparentColor->SetEnabled(W.GifTransparent);
  } else if (Sender == CheckBox5) {
    take(W.GifInterlaced, CheckBox5->Checked());
  } else if (Sender == ComboBox6) {
    take(W.BmpCompression, ComboBox6->ItemIndex() > 0 ? 1 : 0);
  } else if (Sender == ComboBox7) {
    take(W.BmpColorsRow, ComboBox7->ItemIndex());
  } else if (Sender == ComboBox8) {
    take(W.PcxCompression, ComboBox8->ItemIndex() > 0 ? 1 : 0);
  } else if (Sender == ComboBox9) {
    take(W.PcxColorsRow, ComboBox9->ItemIndex());
  } else if (Sender == ComboBox10) {
    take(W.PngColorsRow, ComboBox10->ItemIndex());
  } else if (Sender == ComboBox11) {
    take(W.PngFilter, ComboBox11->ItemIndex());
  } else if (Sender == ComboBox12) {
    take(W.PngLevel, ComboBox12->ItemIndex());
  } else if (Sender == CheckBox6) {
    take(W.PngInterlaced, CheckBox6->Checked());
  } else if (Sender == ComboBox14) {
    take(W.TgaColorsRow, ComboBox14->ItemIndex());
  } else if (Sender == CheckBox1) {
    take(W.TgaCompressed, CheckBox1->Checked());
  } else if (Sender == Edit13) {
    W.TgaName = Edit13->Text();
  } else if (Sender == Edit14) {
    W.TgaDescription = Edit14->Text();
  } else if (Sender == ComboBox15) {
    take(W.J2000ColorSpace, ComboBox15->ItemIndex());
  }
  // Asked for once after the whole chain, however many fields one event has changed.
  if (restart) RestartLockTimer();
  btnApply->SetEnabled(true);
}

// Copies the working values of the open page into the parameters, together with its file type. The
// page that is open at OK or Apply therefore also decides the format; values of other pages are
// not written.
void TfIOPreviews::WriteActivePage() {
  if (!FParams) return;
  TIOParams& p = *FParams;
  switch (ActivePageKind()) {
    case ppJPEG:
      p.JPEG_Quality = W.JpegQuality;
      p.JPEG_ColorSpace = W.JpegColorSpace;
      // A value above 2 is not passed on; the parameters keep their previous method.
      if (W.JpegDCTMethod <= 2) p.JPEG_DCTMethod = W.JpegDCTMethod;
      p.JPEG_OptimalHuffman = W.JpegHuffman;
      p.JPEG_Progressive = W.JpegProgressive;
      p.JPEG_Smoothing = W.JpegSmoothing;
      p.FileType = 3;
      break;
    case ppTIFF:
      p.TIFF_Compression = static_cast<uint8_t>(W.TiffCompression);
      p.SetImageIndex(W.TiffImageIndex);
      p.TIFF_Photometric = static_cast<uint8_t>(W.TiffPhotometric);
      p.TIFF_XPos = W.TiffXPos;
      p.TIFF_YPos = W.TiffYPos;
      p.TIFF_DocumentName = W.TiffDocumentName;
      p.TIFF_ImageDescription = W.TiffDescription;
      p.TIFF_PageName = W.TiffPageName;
      p.TIFF_PageNumber = W.TiffPageNumber;
      p.TIFF_PageCount = W.TiffPageCount;
      p.SamplesPerPixel = W.Samples;
      p.BitsPerSample = W.Bits;
      p.FileType = 1;
      break;
    case ppGIF:
      p.BitsPerSample = W.GifBits;
      p.SetImageIndex(W.GifImageIndex);
      p.GIF_XPos = W.GifXPos;
      p.GIF_YPos = W.GifYPos;
      p.GIF_DelayTime = W.GifDelay;
      p.GIF_HasTransparentColor = W.GifTransparent;
      p.GIF_TransparentColor = W.GifTransparentColor;
      p.GIF_Interlaced = W.GifInterlaced;
      p.GIF_Background = W.GifBackground;
      p.FileType = 2;
      break;
    case ppBMP: {
      p.BMP_Compression = static_cast<uint8_t>(W.BmpCompression);
      // Row clamps the index, so a list without a selection is written as the first row.
      const TSamplesBits sb = Row(kBmpRows, W.BmpColorsRow);
      p.SamplesPerPixel = sb.Samples;
      p.BitsPerSample = sb.Bits;
      p.FileType = 5;
      break;
    }
    case ppPCX: {
      p.PCX_Compression = W.PcxCompression != 0;
      const TSamplesBits sb = Row(kPcxRows, W.PcxColorsRow);
      p.SamplesPerPixel = sb.Samples;
      p.BitsPerSample = sb.Bits;
      p.FileType = 4;
      break;
    }
    case ppPNG: {
      const TSamplesBits sb = Row(kPngRows, W.PngColorsRow);
      p.SamplesPerPixel = sb.Samples;
      p.BitsPerSample = sb.Bits;
      p.PNG_Interlaced = W.PngInterlaced;
      p.PNG_Filter = static_cast<uint8_t>(W.PngFilter);
      p.PNG_Compression = W.PngLevel;
      p.PNG_Background = W.PngBackground;
      p.FileType = 8;
      break;
    }
    case ppTGA: {
      // Targa offers the same three layouts as PNG and shares its table.
      const TSamplesBits sb = Row(kPngRows, W.TgaColorsRow);
      p.SamplesPerPixel = sb.Samples;
      p.BitsPerSample = sb.Bits;
      p.TGA_Compressed = W.TgaCompressed;
      p.TGA_JobName = W.TgaName;
      p.TGA_ImageID = W.TgaDescription;
      p.TGA_KeyColor = W.TgaKeyColor;
      p.FileType = 11;
      break;
    }
    case ppJ2000:
      p.J2000_Rate = W.J2000Rate;
      p.J2000_ColorSpace = static_cast<uint8_t>(W.J2000ColorSpace);
      // Colour space 0 is stored as one grey sample, any other as three.
      p.SamplesPerPixel = W.J2000ColorSpace == 0 ? 1 : 3;
      p.BitsPerSample = 8;
      // A .jp2 target stays one; everything else is a code stream.
      p.FileType = p.FileType == 13 ? 13 : 14;
      break;
    default: break;
  }
}

void TfIOPreviews::OKClick(TObject*) {
  // The parameters are written before the result is set, so they are complete when ShowModal
  // returns mrOk.
  WriteActivePage();
  SetModalResult(mrOk);
}

void TfIOPreviews::ApplyClick(TObject*) {
  WriteActivePage();
  // Stays off until the next change, which shows that the values on the page are stored.
  btnApply->SetEnabled(false);
}

void TfIOPreviews::LockClick(TObject*) {
  const bool locked = chkLockPreview->Checked();
  btnPreview->SetVisible(!locked);
  btnPreview->SetEnabled(!locked);
  // Switching the lock on makes a preview at once, since changes made while it was off did not
  // start the timer.
  if (locked) MakePreview();
}

void TfIOPreviews::PreviewClick(TObject*) { MakePreview(); }

void TfIOPreviews::TimerTick(TObject*) {
  // The timer is stopped first, so it acts once per change and cannot fire again after a slow
  // preview.
  tmrApplyAct->SetEnabled(false);
  MakePreview();
  pxnPreview->Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Result preview

void TfIOPreviews::SetSizeLabels(TPXPreviewsPages Kind, int64_t Size) {
  const std::string text = FileSizeToText(Size);
  std::vector<const char*> names;
  switch (Kind) {
    // The formats with two sheets have two labels, and both are set, so the size is right in
    // either mode. Labels that are not found are skipped.
    case ppJPEG: names = {"lblJPEG1Comp", "lblJPEG2Comp"}; break;
    case ppTIFF: names = {"lblTIFF1Comp", "lblTIFF2Comp"}; break;
    case ppGIF: names = {"lblGIF1Comp", "lblGIF2Comp"}; break;
    case ppBMP: names = {"lblBMP1Comp"}; break;
    case ppPCX: names = {"lblPCX1Comp"}; break;
    case ppPNG: names = {"lblPNG1Comp"}; break;
    case ppTGA: names = {"lblTGA1Comp"}; break;
    case ppJ2000: names = {"lblJ20001Comp"}; break;
    default: break;
  }
  for (const char* n : names)
    if (auto* l = dynamic_cast<TLabel*>(FindComponent(n))) l->SetCaption(text);
}

void TfIOPreviews::SyncPreviewView() {
  // Painting is held back so that zoom and position show up together in one repaint.
  pxnPreview->LockPaint();
  pxnPreview->SetZoom(pxnSource->Zoom());
  pxnPreview->SetViewXY(pxnSource->ViewX(), pxnSource->ViewY());
  pxnPreview->UnlockPaint();
}

void TfIOPreviews::MakePreview() {
  // Previews asked for during the set-up are dropped here; Activation makes the first one itself.
  if (!FPreviewAllowed) return;
  TPXBitmap* source = pxnSource->GetPXBitmap();
  if (!source || source->IsEmpty()) return;
  ++FPreviewCount;
  const TCursor saved = Screen()->Cursor();
  Screen()->SetCursor(crHourGlass);
  // JPEG and JPEG 2000 are really encoded into this stream and decoded again, so the preview shows
  // their true losses. The other formats go to the stream below.
  TMemoryStream m;
  TNulStream n;
  TPixoranIO* io = pxnSource->IO();
  io->SetColorReductionMode(FColorReductionMode);
  FProgressBase = 0;
  TIOParams* p = io->Params();
  // The source picture may carry the very parameters the dialog edits: the preview's settings
  // are put back afterwards, so only OK and Apply change them.
  TIOParams kept;
  // The page's values are written into the source view's own parameters for encoding; this copy
  // brings the old ones back at the end.
  kept.Assign(p);
  const TPXPreviewsPages kind = ActivePageKind();
  // The other formats are only counted; their look is simulated by colour reduction.
  auto simulate = [&](bool Gray, bool Reduce) {
    try {
      pxnPreview->AssignFrom(pxnSource);
    } catch (const Exception&) {
      SetCaption("Result cannot be shown but parameters may be entered");
    }
    TIOParams* r = pxnPreview->IO()->Params();
    // The preview takes over the parameters just used for encoding, so the colour reduction below
    // works from the same depth.
    r->Assign(p);
    if (Gray) {
      pxnPreview->Proc()->ConvertToGray();
      // A grey result carries no colour map, which also tells the palette handlers that there are
      // no colours to offer.
      r->FreeColorMap();
      return;
    }
    if (!Reduce) return;
    // One sample of 4 bits gives 16 colours. Three samples of 8 bits give over 16 million, so the
    // picture stays as it is and the old map is dropped before the return.
    const int64_t count = ColorCountFromBits(r->BitsPerSample, r->SamplesPerPixel);
    r->FreeColorMap();
    if (count > 256 || count < 2) return;
    std::vector<TRGB> map(static_cast<size_t>(count));
    // The reduction fills the map with the colours it chose. They are stored in the preview's
    // parameters, where GifPalette and BackgroundPalette pick them up.
    pxnPreview->Proc()->ConvertToPalette(static_cast<int32_t>(count), map, FColorReductionMode);
    r->SetColorMap(map.data(), static_cast<int32_t>(count));
  };
  try {
    switch (kind) {
      case ppJPEG:
        // Encoding and decoding both report 0 to 100, so each gets half of the bar: the divisor of
        // 2 here, and a base of 50 before loading.
        FProgressDivisor = 2;
        p->JPEG_Quality = W.JpegQuality;
        p->JPEG_ColorSpace = W.JpegColorSpace;
        if (W.JpegDCTMethod <= 2) p->JPEG_DCTMethod = W.JpegDCTMethod;
        p->JPEG_OptimalHuffman = W.JpegHuffman;
        p->JPEG_Smoothing = W.JpegSmoothing;
        p->JPEG_Progressive = W.JpegProgressive;
        io->SaveToStreamJpeg(&m);
        SetSizeLabels(ppJPEG, m.Size());
        // Saving leaves the stream at its end; loading has to start at the beginning.
        m.SetPosition(0);
        FProgressBase = 50;
        pxnPreview->IO()->LoadFromStreamJpeg(&m);
        break;
      case ppJ2000:
        FProgressDivisor = 2;
        p->J2000_Rate = W.J2000Rate;
        p->J2000_ColorSpace = static_cast<uint8_t>(W.J2000ColorSpace);
        p->BitsPerSample = 8;
        p->SamplesPerPixel = 3;
        io->SaveToStreamJ2k(&m);
        SetSizeLabels(ppJ2000, m.Size());
        m.SetPosition(0);
        FProgressBase = 50;
        pxnPreview->IO()->LoadFromStreamJ2k(&m);
        break;
      case ppTIFF: {
        FProgressDivisor = 1;
        // The LZW routines come from the edited parameters, as the source picture's own need not
        // have any. Without edited parameters there are none.
        p->TIFF_LZWCompress = FParams ? FParams->TIFF_LZWCompress : nullptr;
        p->TIFF_LZWDecompress = FParams ? FParams->TIFF_LZWDecompress : nullptr;
        p->TIFF_Compression = static_cast<uint8_t>(W.TiffCompression);
        p->TIFF_Photometric = static_cast<uint8_t>(W.TiffPhotometric);
        p->SamplesPerPixel = W.Samples;
        p->BitsPerSample = W.Bits;
        io->SaveToStreamTiff(&n);
        SetSizeLabels(ppTIFF, n.Size());
        const int32_t ph = W.TiffPhotometric;
        // One sample of 8 bits with value 0 or 1 is shown as grey. Values from 5 up are full
        // colour and are shown without any reduction.
        simulate(ph <= 1 && W.Bits == 8 && W.Samples == 1, ph < 5);
        break;
      }
      case ppGIF:
        FProgressDivisor = 1;
        p->BitsPerSample = W.GifBits;
        p->SamplesPerPixel = 1;
        p->GIF_Interlaced = W.GifInterlaced;
        io->SaveToStreamGif(&n);
        SetSizeLabels(ppGIF, n.Size());
        simulate(false, true);
        break;
      case ppBMP:
      case ppPCX: {
        FProgressDivisor = 1;
        const TSamplesBits sb = kind == ppBMP ? Row(kBmpRows, W.BmpColorsRow) : Row(kPcxRows, W.PcxColorsRow);
        if (kind == ppBMP) p->BMP_Compression = static_cast<uint8_t>(W.BmpCompression);
        else p->PCX_Compression = W.PcxCompression != 0;
        p->SamplesPerPixel = sb.Samples;
        p->BitsPerSample = sb.Bits;
        if (kind == ppBMP) io->SaveToStreamBmp(&n);
        else io->SaveToStreamPcx(&n);
        SetSizeLabels(kind, n.Size());
        simulate(false, true);
        // simulate has copied the encoding parameters to the preview, so this is the colour count
        // of the chosen row. Rows of at most 256 colours go through a second conversion to exactly
        // that count.
        TIOParams* r = pxnPreview->IO()->Params();
        const int64_t count = ColorCountFromBits(r->BitsPerSample, r->SamplesPerPixel);
        if (count <= 256) pxnPreview->Proc()->ConvertTo(static_cast<int32_t>(count), FColorReductionMode);
        break;
      }
      case ppPNG:
      case ppTGA: {
        FProgressDivisor = 1;
        // The row comes from the page's own field, though both formats read it from the same
        // table.
        const TSamplesBits sb = Row(kPngRows, kind == ppPNG ? W.PngColorsRow : W.TgaColorsRow);
        p->SamplesPerPixel = sb.Samples;
        p->BitsPerSample = sb.Bits;
        if (kind == ppPNG) {
          p->PNG_Interlaced = W.PngInterlaced;
          p->PNG_Filter = static_cast<uint8_t>(W.PngFilter);
          p->PNG_Compression = W.PngLevel;
          io->SaveToStreamPng(&n);
        } else {
          p->TGA_Compressed = W.TgaCompressed;
          io->SaveToStreamTga(&n);
        }
        SetSizeLabels(kind, n.Size());
        simulate(false, true);
        break;
      }
      default: break;
    }
  } catch (const Exception&) {
    // The preview ends; the dialog stays usable.
  }
  // Also reached after a failed encoding, because the handler above swallows the exception. The
  // source's parameters, the cursor and the progress bar are therefore restored in that case too.
  p->Assign(&kept);
  pbrPreview->SetPosition(0);
  pbrPreview->SetVisible(false);
  Screen()->SetCursor(saved);
  // The preview may hold a new picture, so its zoom and position are matched to the source again.
  SyncPreviewView();
}

void TfIOPreviews::SourceViewChange(TObject*, int32_t) { SyncPreviewView(); }

void TfIOPreviews::ViewProgress(TObject*, int32_t Per) {
  // While a decoded format is loading, 80 percent becomes 80 / 2 + 50 = 90. The lower limit of 1
  // guards against division by zero before the first preview has set the divisor.
  pbrPreview->SetPosition(static_cast<int32_t>(std::nearbyint(static_cast<double>(Per) / std::max(1, FProgressDivisor))) +
                          FProgressBase);
  pbrPreview->SetVisible(true);
}

void TfIOPreviews::GifPalette(TObject*, TRGB*& Palette, int32_t& NumCol) {
  TIOParams* r = pxnPreview->IO()->Params();
  // The colours to choose from are those of the last reduction, so a missing map first causes a
  // preview.
  if (r->ColorMap.empty() || r->ColorMapCount == 0) MakePreview();
  // Without a colour map (the preview failed or shows another page) there are no colours.
  if (r->ColorMap.empty() || r->ColorMapCount == 0) {
    Palette = nullptr;
    NumCol = 0;
    return;
  }
  // The button gets a pointer into the preview's own map, which the next preview replaces; it must
  // not be kept.
  Palette = r->ColorMap.data();
  // A depth of 4 bits offers 16 colours, or fewer if the map is shorter.
  NumCol = std::min<int32_t>(1 << std::clamp(W.GifBits, 1, 8), r->ColorMapCount);
}

void TfIOPreviews::BackgroundPalette(TObject*, TRGB*& Palette, int32_t& NumCol) {
  // Unlike GifPalette this does not make a preview: with a full-colour row there would still be no
  // map afterwards.
  TIOParams* r = pxnPreview->IO()->Params();
  if (r->ColorMap.empty() || r->ColorMapCount == 0) {
    // A full-colour result: no palette to choose from.
    Palette = nullptr;
    NumCol = 0;
    return;
  }
  Palette = r->ColorMap.data();
  NumCol = static_cast<int32_t>(
      std::min<int64_t>(ColorCountFromBits(r->BitsPerSample, r->SamplesPerPixel), r->ColorMapCount));
}

// ---------------------------------------------------------------------------------------------
// Layout

void TfIOPreviews::PaintHeader() {
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  const int32_t w = Image1->Width(), h = Image1->Height();
  switch (s->GetDialogHeaderStyle()) {
    case 1: PaintStripedBackground(Image1->Picture()->Bitmap(), w, h); break;
    case 2: PaintNoiseGradientBackground(Image1->Picture()->Bitmap(), w, h); break;
    case 3: {
      TBitmap* b = Image1->Picture()->Bitmap();
      // The bitmap gets the image's size first, so the tiles cover the whole header.
      b->SetSize(w, h);
      TileGraphic(b->Canvas(), w, h, s->FDialogHeaderPicture.get());
      break;
    }
    // Any other style leaves the header picture as it is, and no repaint is needed.
    default: return;
  }
  Image1->Invalidate();
}

void TfIOPreviews::Resize() {
  TForm::Resize();
  // A resize can arrive before BindComponents has set the fields, and there is nothing to lay out
  // then.
  if (!PageControl1 || !btnOK) return;
  // The top of the source label serves as the vertical margin, and the left edge of the page
  // control as the horizontal one.
  const int32_t t = lblSource->Top();
  const int32_t l = PageControl1->Left();
  // Leaves one margin on either side of the page control, up to the buttons at the right.
  PageControl1->SetWidth(btnOK->Left() - 2 * l);
  pbrPreview->SetWidth(PageControl1->Width());
  // The two views share the width with one margin between them: 400 wide with a margin of 10 gives
  // 195 each, and the right one ends flush with the page control.
  const int32_t vw = (PageControl1->Width() - l) / 2;
  pxnSource->SetWidth(vw);
  pxnPreview->SetWidth(vw);
  pxnPreview->SetLeft(PageControl1->Left() + PageControl1->Width() - vw);
  lblPreview->SetLeft(pxnPreview->Left());
  // The layout is built from the bottom up: lock box, page control, progress bar. Each position
  // depends on the one before, and the views get the height that remains.
  chkLockPreview->SetTop(ClientHeight() - t - chkLockPreview->Height());
  PageControl1->SetTop(chkLockPreview->Top() - t - PageControl1->Height());
  pbrPreview->SetTop(PageControl1->Top() - t / 2 - pbrPreview->Height());
  const int32_t vh = pbrPreview->Top() - t / 2 - pxnSource->Top();
  pxnSource->SetHeight(vh);
  pxnPreview->SetHeight(vh);
  if (pxnSource->GetPXBitmap() && !pxnSource->GetPXBitmap()->IsEmpty()) {
    // The new view size needs a new fit. The preview then takes the same zoom, so the two pictures
    // stay comparable.
    pxnSource->Fit(true);
    pxnPreview->SetZoom(pxnSource->Zoom());
  }
  PaintHeader();
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  // Every resize is recorded, including those made by SetSimplified, which is why that method
  // reads the old values first.
  s->FPreviewsDialogWidth = ClientWidth();
  s->FPreviewsDialogHeight = ClientHeight();
}

// ---------------------------------------------------------------------------------------------
// Showing for a caller

bool ExecuteIOPreviews(const TIOPreviewsSetup& Setup, TPXPreviewsPages Pages) {
  // Comes before the form is created, so that the classes used on it are known by name.
  RegisterIOPreviewsClasses();
  std::unique_ptr<TfIOPreviews> form(TCustomForm::Create<TfIOPreviews>(nullptr));
  form->SetDefaultLockPreview(Setup.DefaultLock);
  form->btnApply->SetVisible(Setup.ApplyButton);
  // Has to come before SetPages, which looks up the page from the parameters' file type.
  form->SetEditedParams(Setup.Params);
  form->SetSimplified(Setup.Simplified);
  form->SetColorReductionMode(Setup.ColorReductionMode);
  form->ApplyWords();
  form->Font()->Assign(Setup.Font ? Setup.Font : GetDefaultUIFont());
  // The picture is lent, not handed over, so it is taken out of the view again before the form is
  // destroyed.
  form->pxnSource->SetExternalBitmap(Setup.Picture);
  // The calling view is optional and may be of another class; without it the wheel settings keep
  // their defaults.
  if (auto* v = dynamic_cast<TPixoranView*>(Setup.View)) {
    form->pxnSource->SetMouseWheelParams(v->MouseWheelParams());
    form->pxnPreview->SetMouseWheelParams(v->MouseWheelParams());
  }
  form->pxnSource->Update();
  form->pxnPreview->Blank();
  bool result = false;
  // Without a page to show the dialog is skipped, and the result is the same as for a cancelled
  // one.
  if (form->SetPages(Pages)) {
    if (Setup.Applied) {
      // The form's own Apply handler is kept and runs first, so the parameters are already written
      // when the caller's function is told.
      TNotifyEvent apply = form->btnApply->OnClick();
      form->btnApply->SetOnClick(TNotifyEvent([apply, applied = Setup.Applied](TObject* Sender) {
        if (apply) apply(Sender);
        applied();
      }));
    }
    // Both hooks get the finished form just before it shows, the set-up's own first, so what they
    // change is not overwritten by the calls above.
    if (Setup.BeforeShow) Setup.BeforeShow(form.get());
    if (auto* v = dynamic_cast<TPXView*>(Setup.View); v && v->OnShowDialog())
      v->OnShowDialog()(v, static_cast<TPXDialogKind>(Setup.ViewDialogKind), form.get());
    // True means OK. Values stored with Apply stay in the parameters even when the dialog is
    // cancelled afterwards.
    result = form->ShowModal() == mrOk;
  }
  // The lent picture goes back before the form goes.
  form->pxnSource->SetExternalBitmap(nullptr);
  return result;
}
