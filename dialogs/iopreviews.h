// TfIOPreviews: the modal dialog in which the user sets the writer options of one picture format
// (JPEG, TIFF, GIF, BMP, PCX, PNG, Targa, JPEG 2000) and sees beside the original what they give
// and how large the file would be. It edits one TIOParams: OK and Apply write the active page's
// values into it, Cancel writes nothing further. Built from the stored form "TFIOPREVIEWS".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/hypxdefs.h"
#include "io/pixoranio_dialogs.h"
#include "io/pixoranio_registry.h"
#include "platform/forms/Forms.h"

class TIOParams;
class TPixoranView;
class TImage;
class TLabel;
class TEdit;
class TCheckBox;
class TComboBox;
class TUpDown;
class TTrackBar;
class TPageControl;
class TTabSheet;
class TBitBtn;
class TProgressBar;
class TGroupBox;
class TPXColorButton;

// Registers the form's classes with the form loader (the views, the colour button, the form).
void RegisterIOPreviewsClasses();

// The rows of the TIFF compression lists and back; WithLzw: the list has the "LZW" row.
int32_t TiffCompressionToIndex(int32_t Compression, bool WithLzw);
int32_t TiffIndexToCompression(int32_t Index, bool WithLzw);

class TfIOPreviews : public TForm {
  PX_CLASS(TfIOPreviews)
 public:
  explicit TfIOPreviews(TComponent* AOwner);
  ~TfIOPreviews() override;

  // The parameters the dialog edits (not owned).
  TIOParams* EditedParams() const { return FParams; }
  void SetEditedParams(TIOParams* Value) { FParams = Value; }
  bool DefaultLockPreview() const { return FDefaultLock; }
  void SetDefaultLockPreview(bool Value) { FDefaultLock = Value; }
  uint8_t ColorReductionMode() const { return FColorReductionMode; }
  void SetColorReductionMode(uint8_t Value) { FColorReductionMode = Value; }
  bool Simplified() const { return FSimplified; }
  TPXPreviewsPages Pages() const { return FPages; }
  bool Activated() const { return FActivated; }

  // Stores the page set, adding the picture's own page for ppAuto; False when nothing would
  // show (the set is ppAuto alone).
  bool SetPages(TPXPreviewsPages Value);
  // Simplified or full pages; sizes the form (at least as large as it was last left).
  void SetSimplified(bool Value);
  void ApplyWords();

  // The page-set bit of the active page (ppJPEG for both JPEG pages and so on).
  TPXPreviewsPages ActivePageKind() const;
  // Encodes the picture with the working values and shows the result and its size.
  void MakePreview();
  // Restarts the 750 ms lock timer while previews are locked.
  void RestartLockTimer();
  // The number of previews made (each MakePreview that ran).
  int32_t PreviewCount() const { return FPreviewCount; }

  // Working values (the options being edited).
  struct TWorking {
    int32_t JpegQuality = 80, JpegSmoothing = 0;
    uint8_t JpegColorSpace = 2, JpegDCTMethod = 0;
    bool JpegHuffman = false, JpegProgressive = false;
    int32_t TiffCompression = 0, TiffImageIndex = 0, TiffPhotometric = 2, TiffXPos = 0, TiffYPos = 0;
    std::string TiffDocumentName, TiffDescription, TiffPageName;
    int32_t TiffPageNumber = -1, TiffPageCount = -1, Samples = 3, Bits = 8;
    int32_t TiffColorsRow = 4;
    int32_t GifBits = 8, GifImageIndex = 0, GifXPos = 0, GifYPos = 0, GifDelay = 0;
    bool GifTransparent = false, GifInterlaced = false;
    TRGB GifTransparentColor{0, 0, 0}, GifBackground{0, 0, 0};
    int32_t BmpCompression = 0, BmpColorsRow = 3, PcxCompression = 1, PcxColorsRow = 3;
    int32_t PngColorsRow = 2, PngFilter = 0, PngLevel = 5;
    bool PngInterlaced = false;
    TRGB PngBackground{0, 0, 0};
    int32_t TgaColorsRow = 2;
    bool TgaCompressed = true;
    std::string TgaName, TgaDescription;
    TRGB TgaKeyColor{0, 0, 0};
    double J2000Rate = 1.0;
    int32_t J2000ColorSpace = 1;
  };
  const TWorking& Working() const { return W; }

  void LoadWorkingValues();
  void ShowWorkingValues();

 protected:
  void DoCreate() override;
  void DoShow() override;
  void Resize() override;

 private:
  // The one-time set-up when the dialog first shows.
  void Activation();
  void BindComponents();
  void WireEvents();
  bool LzwPresent() const;
  void FillTiffLists();
  void PageChanging(TObject* Sender, bool& AllowChange);
  void PageChanged(TObject* Sender);
  void WriteActivePage();
  // Change handlers (return at once while not filling).
  void ValueChanged(TObject* Sender);
  void TrackChanged(TObject* Sender);
  void ColorChanged(TObject* Sender);
  void LockClick(TObject* Sender);
  void OKClick(TObject* Sender);
  void ApplyClick(TObject* Sender);
  void PreviewClick(TObject* Sender);
  void TimerTick(TObject* Sender);
  void SourceViewChange(TObject* Sender, int32_t Change);
  void ViewProgress(TObject* Sender, int32_t Per);
  void GifPalette(TObject* Sender, TRGB*& Palette, int32_t& NumCol);
  void BackgroundPalette(TObject* Sender, TRGB*& Palette, int32_t& NumCol);
  void ShowTiff1Colors();
  void ShowTiff2();
  void SetSizeLabels(TPXPreviewsPages Kind, int64_t Size);
  void SyncPreviewView();
  void PaintHeader();
  void MoveSizeLabels(const char* Page);
  int64_t OriginalSize() const;

  TIOParams* FParams = nullptr;
  bool FActivated = false;
  TPXPreviewsPages FPages = 0;
  bool FSimplified = false;
  TWorking W;
  bool FDefaultLock = false;
  int32_t FProgressBase = 0, FProgressDivisor = 1;
  uint8_t FColorReductionMode = 1;
  bool FFilling = false;
  bool FPreviewAllowed = false;
  int32_t FPreviewCount = 0;

 public:
  // The components of the stored form.
  TImage* Image1 = nullptr;
  TLabel *lblSource = nullptr, *lblPreview = nullptr;
  TPixoranView *pxnSource = nullptr, *pxnPreview = nullptr;
  TProgressBar* pbrPreview = nullptr;
  TPageControl* PageControl1 = nullptr;
  TBitBtn *btnOK = nullptr, *btnCancel = nullptr, *btnPreview = nullptr, *btnApply = nullptr;
  TCheckBox* chkLockPreview = nullptr;
  TTimer* tmrApplyAct = nullptr;
  TTabSheet *TabSheetJPEG1 = nullptr, *TabSheetJPEG2 = nullptr, *TabSheetTIFF1 = nullptr, *TabSheetTIFF2 = nullptr,
            *TabSheetGIF1 = nullptr, *TabSheetGIF2 = nullptr, *TabSheetBMP1 = nullptr, *TabSheetPCX1 = nullptr,
            *TabSheetPNG1 = nullptr, *TabSheetTGA1 = nullptr, *TabSheetJ20001 = nullptr;
  // JPEG
  TEdit *Edit22 = nullptr, *Edit23 = nullptr, *Edit16 = nullptr;
  TTrackBar *TrackBar13 = nullptr, *TrackBar2 = nullptr, *TrackBar1 = nullptr;
  TComboBox *ComboBox1 = nullptr, *ComboBox13 = nullptr;
  TCheckBox *CheckBox2 = nullptr, *CheckBox3 = nullptr;
  TUpDown *UpDown11 = nullptr, *UpDown1 = nullptr, *UpDown2 = nullptr;
  TGroupBox *GroupBox5 = nullptr, *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox3 = nullptr;
  // TIFF
  TComboBox *ComboBox2 = nullptr, *ComboBox3 = nullptr, *ComboBox4 = nullptr, *ComboBox16 = nullptr, *ComboBox17 = nullptr;
  TEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr,
        *Edit7 = nullptr, *Edit8 = nullptr;
  TLabel *Label8 = nullptr, *Label10 = nullptr;
  // GIF
  TComboBox *ComboBox5 = nullptr, *ComboBox18 = nullptr;
  TEdit *Edit9 = nullptr, *Edit10 = nullptr, *Edit11 = nullptr, *Edit12 = nullptr;
  TCheckBox *CheckBox4 = nullptr, *CheckBox5 = nullptr;
  TLabel* Label34 = nullptr;
  TPXColorButton *btnGIFTransparentColor = nullptr, *btnGIFBackground = nullptr;
  // BMP, PCX
  TComboBox *ComboBox6 = nullptr, *ComboBox7 = nullptr, *ComboBox8 = nullptr, *ComboBox9 = nullptr;
  // PNG
  TComboBox *ComboBox10 = nullptr, *ComboBox11 = nullptr, *ComboBox12 = nullptr;
  TCheckBox* CheckBox6 = nullptr;
  TLabel* Label54 = nullptr;
  TPXColorButton* btnPNGBackground = nullptr;
  // Targa
  TComboBox* ComboBox14 = nullptr;
  TCheckBox* CheckBox1 = nullptr;
  TEdit *Edit13 = nullptr, *Edit14 = nullptr;
  TLabel *Label63 = nullptr, *Label64 = nullptr, *Label65 = nullptr;
  TPXColorButton* btnTGABackground = nullptr;
  // JPEG 2000
  TEdit* Edit15 = nullptr;
  TComboBox* ComboBox15 = nullptr;
  TLabel* Label71 = nullptr;
};

// Creates, sets up and shows the dialog modally; True when it closed with OK. False without
// showing anything when the page set gives nothing to show. The form is freed before returning.
// RegisterDialogsUnit installs it as the I/O components' dialog (io/pixoranio_dialogs.h).
bool ExecuteIOPreviews(const TIOPreviewsSetup& Setup, TPXPreviewsPages Pages);
