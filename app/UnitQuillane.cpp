// The main window: its components, pictures, start-up and shutdown, zoom and help.
#include "app/UnitQuillane.h"

#include "app/MLFunctions.h"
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
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/gdi/ImgList.h"
#include "view/pixoran.h"

// Runs the main window from its construction to its destruction and answers its zoom, help and
// menu events. DoCreate finds the components by name, fills in their pictures and lets the base
// class fire FormCreate, which sets the globals below, loads the options and applies a language. A
// form Tag from 0 to 5 selects that language; another value leaves the choice to
// DetectSystemLanguage, which may answer LanguageNone. AppDir has to be set before the options and
// language steps, which work from that folder. The picture actions depend on FImageLoaded and
// FReflectLayer through PictureShown.
TFrmQuillane* FrmQuillane = nullptr;
std::string AppDir;
uint8_t CurrentLanguage = LanguageNone;
std::string MsgError;
std::string MsgOpenError;
std::string AppDirOverride;

// The stored description refers to handlers by these strings, so renaming one here without
// changing the description breaks the binding. BtnTop, BtnRight and BtnBottom, like the language
// items after M_English, have no entry of their own name.
PX_CLASS_INFO(TFrmQuillane, TForm, [](TPropertyBuilder<TFrmQuillane>& b) {
  using C = TFrmQuillane;
  b.Method("FormCreate", &C::FormCreate);
  b.Method("FormDestroy", &C::FormDestroy);
  b.Method("M_OpenClick", &C::M_OpenClick);
  b.Method("M_SaveAsClick", &C::M_SaveAsClick);
  b.Method("BtnNewVerClick", &C::BtnNewVerClick);
  b.Method("BtnFitClick", &C::BtnFitClick);
  b.Method("BtnRealClick", &C::BtnRealClick);
  b.Method("BtnZoomOutClick", &C::BtnZoomOutClick);
  b.Method("BtnZoomInClick", &C::BtnZoomInClick);
  b.Method("BtnLeftClick", &C::BtnLeftClick);
  b.Method("TrackBarTranBeginChange", &C::TrackBarTranBeginChange);
  b.Method("SpinEditSpcChange", &C::SpinEditSpcChange);
  b.Method("CheckBoxRemoveAlpaClick", &C::CheckBoxRemoveAlpaClick);
  b.Method("PanelBkColorClick", &C::PanelBkColorClick);
  b.Method("M_FilesClick", &C::M_FilesClick);
  b.Method("M_CloseClick", &C::M_CloseClick);
  b.Method("M_EnglishClick", &C::M_EnglishClick);
})

namespace {

// The component of the form named Name, of class T; EComponentError when it is missing or of
// another class (the stored description and the class disagree).
template <class T>
void Bind(TComponent* Form, T*& Field, const char* Name) {
  // dynamic_cast passes a null pointer through as null, so the single test below catches a missing
  // component as well as one of another class. T must be a complete type here, which is why the
  // control headers are included above.
  Field = dynamic_cast<T*>(Form->FindComponent(Name));
  if (!Field) throw EComponentError(Format("The main window has no component %s of the expected class", Name));
}

// The caller owns the bitmap. Where the result is passed on with .get() in one expression, it is
// freed at the end of that statement, so the receiver must not keep the pointer.
std::unique_ptr<TBitmap> ResourceBitmap(const std::string& Name) {
  auto b = std::make_unique<TBitmap>();
  b->LoadFromResourceName(HInstance, Name);
  return b;
}

// The guide page of the Help button, beside the program.
constexpr const char* GuidePage = "Guide.html";

}  // namespace

// The component fields are still null after construction; they become usable only once DoCreate
// has run BindComponents.
TFrmQuillane::TFrmQuillane(TComponent* AOwner) : TForm(AOwner) {}

// Defaulted here rather than in the header because destroying the unique_ptr in FImageSrc needs
// the full TPixoran type, which the header only declares.
TFrmQuillane::~TFrmQuillane() = default;

// The order matters: LoadPictures dereferences the fields that BindComponents fills, and the base
// call fires OnCreate, whose handler FormCreate uses PixoranDis. An exception from either of the
// first two steps keeps FormCreate from running.
void TFrmQuillane::DoCreate() {
  BindComponents();
  LoadPictures();
  TForm::DoCreate();
}

// Each name must match both the field and the component in the stored description. The first
// mismatch raises and leaves the later fields null. A new component needs a field in the class, a
// line here and the header of its class.
void TFrmQuillane::BindComponents() {
  Bind(this, CvPanel1, "CvPanel1");
  Bind(this, Image1, "Image1");
  Bind(this, BtnOpen, "BtnOpen");
  Bind(this, BtnSaveAs, "BtnSaveAs");
  Bind(this, BtnNewVer, "BtnNewVer");
  Bind(this, CvStatusBar1, "CvStatusBar1");
  Bind(this, CvStatusPane1, "CvStatusPane1");
  Bind(this, CvPanel2, "CvPanel2");
  Bind(this, CvPanel4, "CvPanel4");
  Bind(this, PixoranDis, "PixoranDis");
  Bind(this, CvPanel5, "CvPanel5");
  Bind(this, CvPanel6, "CvPanel6");
  Bind(this, BtnFit, "BtnFit");
  Bind(this, BtnReal, "BtnReal");
  Bind(this, BtnZoomOut, "BtnZoomOut");
  Bind(this, BtnZoomIn, "BtnZoomIn");
  Bind(this, CvPageControl1, "CvPageControl1");
  Bind(this, TabSheet1, "TabSheet1");
  Bind(this, CvPanel3, "CvPanel3");
  Bind(this, CvGroupBox1, "CvGroupBox1");
  Bind(this, Label6, "Label6");
  Bind(this, Image2, "Image2");
  Bind(this, BtnLeft, "BtnLeft");
  Bind(this, BtnTop, "BtnTop");
  Bind(this, BtnRight, "BtnRight");
  Bind(this, BtnBottom, "BtnBottom");
  Bind(this, Label8, "Label8");
  Bind(this, SpinEditSpc, "SpinEditSpc");
  Bind(this, CvGroupBox2, "CvGroupBox2");
  Bind(this, Label7, "Label7");
  Bind(this, TrackBarSize, "TrackBarSize");
  Bind(this, Label9, "Label9");
  Bind(this, CvGroupBox4, "CvGroupBox4");
  Bind(this, Label10, "Label10");
  Bind(this, TrackBarTranBegin, "TrackBarTranBegin");
  Bind(this, Label1, "Label1");
  Bind(this, TrackBarTranEnd, "TrackBarTranEnd");
  Bind(this, Label2, "Label2");
  Bind(this, CvGroupBox5, "CvGroupBox5");
  Bind(this, Label12, "Label12");
  Bind(this, RadioButtonColor, "RadioButtonColor");
  Bind(this, RadioButtonH, "RadioButtonH");
  Bind(this, RadioButtonBW, "RadioButtonBW");
  Bind(this, TabSheet2, "TabSheet2");
  Bind(this, CvPanel7, "CvPanel7");
  Bind(this, CvGroupBox6, "CvGroupBox6");
  Bind(this, Label14, "Label14");
  Bind(this, CheckBoxRemoveAlpa, "CheckBoxRemoveAlpa");
  Bind(this, PanelBkColor, "PanelBkColor");
  Bind(this, Label11, "Label11");
  Bind(this, CvGroupBox3, "CvGroupBox3");
  Bind(this, CheckBoxWave, "CheckBoxWave");
  Bind(this, Label3, "Label3");
  Bind(this, SpinEditZF, "SpinEditZF");
  Bind(this, Label4, "Label4");
  Bind(this, SpinEditBC, "SpinEditBC");
  Bind(this, Label5, "Label5");
  Bind(this, SpinEditXW, "SpinEditXW");
  Bind(this, CvPanel8, "CvPanel8");
  Bind(this, ImageListBtn, "ImageListBtn");
  Bind(this, ImageListBar, "ImageListBar");
  Bind(this, CvMainMenu1, "CvMainMenu1");
  Bind(this, M_Files, "M_Files");
  Bind(this, M_Open, "M_Open");
  Bind(this, M_SaveAs, "M_SaveAs");
  Bind(this, N4, "N4");
  Bind(this, M_Close, "M_Close");
  Bind(this, M_Language, "M_Language");
  Bind(this, M_English, "M_English");
  Bind(this, M_German, "M_German");
  Bind(this, M_Spanish, "M_Spanish");
  Bind(this, M_French, "M_French");
  Bind(this, M_Italian, "M_Italian");
  Bind(this, M_Dutch, "M_Dutch");
  Bind(this, CvMenuFantasyStyler1, "CvMenuFantasyStyler1");
  Bind(this, OpenPixoranDialog1, "OpenPixoranDialog1");
  Bind(this, SavePixoranDialog1, "SavePixoranDialog1");
  Bind(this, ColorDialog1, "ColorDialog1");
}

// The form's picture data lives in the program's BITMAP resources (resources/BITMAP/README).
void TFrmQuillane::LoadPictures() {
  // Loaded straight into the pictures' own bitmaps: no copy of the banner.
  Image1->Picture()->Bitmap()->LoadFromResourceName(HInstance, "QUILLANE_BANNER");
  Image2->Picture()->Bitmap()->LoadFromResourceName(HInstance, "QUILLANE_POSITION");
  // The lists are emptied first so that the images added start at index 0, whatever the stored
  // description had put there. Fuchsia pixels become the transparent part.
  ImageListBtn->Clear();
  ImageListBtn->AddMasked(ResourceBitmap("QUILLANE_GLYPHS16").get(), clFuchsia);
  ImageListBar->Clear();
  ImageListBar->AddMasked(ResourceBitmap("QUILLANE_GLYPHS40").get(), clFuchsia);
  const struct {
    TCvBmpButton* Button;
    const char* Side;
  } buttons[] = {{BtnLeft, "LEFT"}, {BtnTop, "TOP"}, {BtnRight, "RIGHT"}, {BtnBottom, "BOTTOM"}};
  for (const auto& b : buttons) {
    // Resource names are put together from the side and the state: BtnLeft takes QUILLANE_LEFT_UP,
    // QUILLANE_LEFT_DOWN and QUILLANE_LEFT_HOT. A further side needs three resources named the
    // same way.
    const std::string prefix = std::string("QUILLANE_") + b.Side;
    b.Button->Bitmaps()->SetUp(ResourceBitmap(prefix + "_UP").get());
    b.Button->Bitmaps()->SetDown(ResourceBitmap(prefix + "_DOWN").get());
    b.Button->Bitmaps()->SetHot(ResourceBitmap(prefix + "_HOT").get());
  }
  // One bitmap serves the three track bars and is freed when this method returns, so
  // SetCustomThumb must not hold on to the pointer it is given.
  const auto thumb = ResourceBitmap("QUILLANE_THUMB");
  for (TCvTrackBar* t : {TrackBarSize, TrackBarTranBegin, TrackBarTranEnd}) t->SetCustomThumb(thumb.get());
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void TFrmQuillane::FormCreate(TObject*) {
  // 1. The application's title and the window's caption (a language file may replace the caption).
  Application()->SetTitle("Quillane");
  SetCaption("Quillane");
  // 2.
  MsgError = DefaultMsgError;
  // Both texts are set before the options and the language are handled, so an error box shown from
  // then on has a caption and a message.
  MsgOpenError = DefaultMsgOpenError;
  // 3.
  AppDir = AppDirOverride.empty() ? GetAppDir() : AppDirOverride;
  // 4. The source picture's view is made on its first need (ImageSrc).
  // 5.
  PixoranDis->Blank();
  // 6.
  PixoranDis->IO()->PreviewFont()->Assign(Font());
  // 7.
  FImageLoaded = false;
  // -1 stands for no reflection layer. Layer 0 is the base picture, so PictureShown accepts 0 and
  // above only together with FImageLoaded, and the zoom buttons stay inert until a build succeeds.
  FReflectLayer = -1;
  // 8.
  LoadOptions();
  // 9.
  CurrentLanguage = Tag() >= 0 && Tag() < LanguageCount ? static_cast<uint8_t>(Tag()) : DetectSystemLanguage();
  // 10.
  ApplyLanguage(CurrentLanguage);
}

// FImageSrc is mutable so that this const getter can create it. The view has no owner component,
// so the unique_ptr alone frees it; callers must not delete the pointer or keep it beyond
// FormDestroy.
TPixoran* TFrmQuillane::ImageSrc() const {
  if (!FImageSrc) FImageSrc = std::make_unique<TPixoran>(nullptr);
  return FImageSrc.get();
}

// The source view is gone by the time SaveOptions runs, so saving must not count on the loaded
// picture: calling ImageSrc() there would create a fresh, empty view.
void TFrmQuillane::FormDestroy(TObject*) {
  ReleaseReflectionCache();
  FImageSrc.reset();
  SaveOptions();
}

// ---------------------------------------------------------------------------------------------
// Zoom and help

void TFrmQuillane::FitIfLarger(TPixoran* View) {
  // One side being too large is enough, and an exact match does not count: in an 800 x 600 view,
  // an extent of 800 x 600 gets zoom 100, while 801 x 600 or 400 x 700 is fitted.
  if (View->GetExtentWidth() > View->Width() || View->GetExtentHeight() > View->Height()) View->Fit(true);
  else View->SetZoom(100);
}

void TFrmQuillane::BtnFitClick(TObject*) {
  // PictureShown is also false after a failed build, when BuildOrDrop has cleared the layers
  // although the source picture is still loaded, so there is nothing to zoom then.
  if (PictureShown()) FitIfLarger(PixoranDis);
}

void TFrmQuillane::BtnRealClick(TObject*) {
  if (PictureShown()) PixoranDis->SetZoom(100);
}

void TFrmQuillane::BtnZoomOutClick(TObject*) {
  if (PictureShown()) PixoranDis->SetZoom(PixoranDis->Zoom() * 1.2);
}

void TFrmQuillane::BtnZoomInClick(TObject*) {
  if (PictureShown()) PixoranDis->SetZoom(PixoranDis->Zoom() * 0.8);
}

// The leading :: selects the free function of MLFunctions. Without it the method would call itself
// without end.
void TFrmQuillane::OpenURL(const std::string& Url) { ::OpenURL(Url); }

// The path is joined without a separator, so AppDir must end in "/". GetAppDir ensures that, but
// AppDirOverride is taken as it stands and has to bring its own.
void TFrmQuillane::BtnNewVerClick(TObject*) { OpenURL(AppDir + GuidePage); }

// Brings the menu item up to date when the File menu is clicked. M_SaveAsClick tests PictureShown
// again itself, so it does not depend on this having run.
void TFrmQuillane::M_FilesClick(TObject*) { M_SaveAs->SetEnabled(PictureShown()); }

// Nothing is saved here: the options are written by FormDestroy when the window is destroyed.
void TFrmQuillane::M_CloseClick(TObject*) { Close(); }
