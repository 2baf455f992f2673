// The parameters preview dialog driven through its stored form: layout, pages, the working
// values written by OK and Apply, the lock timer, the result preview against djpeg and the
// I/O component's DoPreviews, and the save dialog's "Advanced" button that opens it.
#include <gtest/gtest.h>

#include <filesystem>

#include <cctype>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/hypxutils_streams.h"
#include "core/hypxutils_text.h"
#include "core/hypxutils_ui.h"
#include "core/pxsettings.h"
#include "dialogs/iopreviews.h"
#include "dialogs/pxopensavedlg.h"
#include "io/pixoranio.h"
#include "io/pxioparams.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls_pages.h"
#include "platform/forms/ComCtrls_progress.h"
#include "platform/forms/ComCtrls_range.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/StdCtrls_groupbox.h"
#include "tests/common/TestSupport.h"
#include "tests/view/ViewTestSupport.h"
#include "view/pxxColorButton.h"

namespace {

// Fixture that lets a test drive a real modal dialog from inside its own message loop. SetUp fills
// params_ and the global settings, a test may then alter them, and Run builds the form through
// NewDialog, shows it and hands it to the test's script, which must end it. The dialog edits
// params_ by pointer, so a test reads the outcome there once Run returns. Size, LZW coder, glyph
// and header settings are shared by the whole program and have to be put back.
class IOPreviewsTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // Comes before the first NewDialog, which builds the form with its named controls.
    RegisterIOPreviewsClasses();
    picture_ = Gradient(64, 48);
    params_.FileType = 3;
    ForgetSize();
    // The TIFF lists are checked without the LZW coder unless a test sets it.
    lzw_ = GlobalSettingsInstance()->FTIFFLZWCompress;
    // The old pointer was saved in the line before, so TearDown can put it back and the LZW part
    // of the compression test can set it again.
    GlobalSettingsInstance()->FTIFFLZWCompress = nullptr;
  }
  // Zero in both fields stands for "no remembered size": the dialog then opens at its own 540 x
  // 470, or 390 high when simplified, where other values would win over these.
  static void ForgetSize() {
    GlobalSettingsInstance()->FPreviewsDialogWidth = 0;
    GlobalSettingsInstance()->FPreviewsDialogHeight = 0;
  }
  void TearDown() override {
    GlobalSettingsInstance()->FTIFFLZWCompress = lzw_;
    // The view shows picture_, which the fixture owns, so it lets go of the bitmap while both
    // still exist.
    if (form_dialog_) form_dialog_->pxnSource->SetExternalBitmap(nullptr);
    form_dialog_.reset();
    // Cleared after the form is gone, because a living form writes its width here when it is
    // resized; the next test must not inherit it.
    GlobalSettingsInstance()->FPreviewsDialogWidth = 0;
    GlobalSettingsInstance()->FPreviewsDialogHeight = 0;
    ViewTest::TearDown();
  }
  // Builds the dialog without showing it. The fixture keeps ownership, so the returned pointer
  // holds until the next NewDialog or TearDown. Sized = false skips SetSimplified and leaves the
  // controls at their stored bounds, which the layout test compares.
  TfIOPreviews* NewDialog(TPXPreviewsPages Pages, bool Simplified = false, bool Sized = true) {
    // The new form is created before reset deletes the previous one, so for a moment both exist.
    form_dialog_.reset(TCustomForm::Create<TfIOPreviews>(nullptr));
    TfIOPreviews* d = form_dialog_.get();
    // Must come before SetPages: with ppAuto the page is picked from FileType in these parameters.
    d->SetEditedParams(&params_);
    if (Sized) d->SetSimplified(Simplified);
    d->ApplyWords();
    d->pxnSource->SetExternalBitmap(picture_.get());
    d->pxnSource->Update();
    // False means that no page fits, for example ppAuto with type 6. The form is still returned,
    // so the answer is kept aside for the test.
    pages_ok_ = d->SetPages(Pages);
    return d;
  }
  // Shows the dialog modally; Script runs once it shows and ends it with a button.
  TModalResult Run(TPXPreviewsPages Pages, const std::function<void(TfIOPreviews*)>& Script, bool Simplified = false) {
    TfIOPreviews* d = NewDialog(Pages, Simplified);
    // ShowModal does not return until the dialog ends, so the script has to be started from
    // within. OnShow queues it rather than running it at once, which lets the showing finish
    // first. Script is captured by value.
    d->SetOnShow([this, Script](TObject*) {
      Application()->QueueCall([this, Script] {
        // Handles what showing the form has left waiting, so the script starts from a settled
        // dialog; the djpeg test reads a finished result here without asking for a preview.
        Pump();
        Script(form_dialog_.get());
        Pump();
      });
    });
    // Blocks until the script sets a modal result; a script that leaves the dialog open would hang
    // the test.
    return d->ShowModal();
  }
  // Types as a user would, one key at a time, so the edit's change handling runs for each
  // character. SelectAll makes the first key replace the old text. Meant for single-byte
  // characters, since the string is cut byte by byte.
  static void TypeInto(TEdit* Edit, const std::string& Text) {
    Edit->SetFocus();
    Edit->SelectAll();
    // The key code is the upper-case letter while the text keeps its case: "d" is sent as key 'D'
    // with text "d". The cast to unsigned char is needed because toupper is undefined for negative
    // values.
    for (char c : Text) Press(static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(c))), std::string(1, c));
  }
  // Picks a row and then runs the box's own handler by hand, so the dialog reacts as it does to a
  // user's choice. A box without a handler just changes its row.
  static void Choose(TComboBox* Box, int32_t Row) {
    Box->SetItemIndex(Row);
    if (Box->OnChange()) Box->OnChange()(Box);
  }
  // The parameters at their defaults for FileType, TIFF without compression.
  void FreshParams(int32_t FileType) {
    TIOParams fresh;
    // Assign overwrites the whole set, so the file type and the compression are set after it.
    params_.Assign(&fresh);
    params_.FileType = FileType;
    params_.TIFF_Compression = 0;
  }
  static void Toggle(TCheckBox* Box) { Box->SetChecked(!Box->Checked()); }
  // Declaring this overload hides the base class's Press for keys, which TypeInto needs; the using
  // line below brings that one back.
  static void Press(TBitBtn* B) { B->Click(); }
  using ViewTest::Press;

  // Declared before form_dialog_ on purpose: members are destroyed in reverse order, so the form
  // goes first while the picture and the parameters it points to still exist.
  std::unique_ptr<TPXBitmap> picture_;
  TIOParams params_;
  std::unique_ptr<TfIOPreviews> form_dialog_;
  // What SetPages answered in the latest NewDialog, readable after Run as well.
  bool pages_ok_ = false;
  // The coder found at SetUp; null when none is set, in which case the LZW half of the compression
  // test is left out.
  TPXTiffLzwCompressProc lzw_ = nullptr;
};

TEST_F(IOPreviewsTest, StoredFormHasItsControlsAndTexts) {
  // Neither simplified nor sized, so the bounds below are those of the stored form and not of the
  // later layout.
  TfIOPreviews* d = NewDialog(ppAll, false, false);
  struct Case {
    const char* Name;
    const char* Class;
    const char* Parent;
    TRect Bounds;  // left, top, right, bottom; an empty rectangle: not checked
  } cases[] = {
      {"pxnSource", "TPixoranView", "fIOPreviews", TRect(10, 23, 216, 163)},
      {"pxnPreview", "TPixoranView", "fIOPreviews", TRect(227, 23, 433, 163)},
      {"pbrPreview", "TProgressBar", "fIOPreviews", TRect(10, 167, 433, 177)},
      {"btnOK", "TBitBtn", "fIOPreviews", TRect(442, 23, 529, 48)},
      {"btnCancel", "TBitBtn", "fIOPreviews", TRect(442, 54, 529, 79)},
      {"btnPreview", "TBitBtn", "fIOPreviews", TRect(442, 108, 529, 133)},
      {"btnApply", "TBitBtn", "fIOPreviews", TRect(442, 138, 529, 163)},
      {"GroupBox5", "TGroupBox", "TabSheetJPEG1", TRect(8, 43, 407, 132)},
      {"GroupBox1", "TGroupBox", "TabSheetTIFF1", TRect(8, 56, 409, 149)},
      {"TrackBar13", "TTrackBar", "TabSheetJPEG1", TRect(128, 4, 403, 37)},
      {"ComboBox1", "TComboBox", "GroupBox5", TRect()},
      {"btnGIFTransparentColor", "TPXColorButton", "TabSheetGIF1", TRect(319, 30, 353, 47)},
      {"Edit15", "TEdit", "TabSheetJ20001", TRect()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Looked up by stored name rather than by member, so the test also proves that the name exists
    // in the form; a missing or non-visual component gives null and stops the test.
    auto* ctl = dynamic_cast<TControl*>(d->FindComponent(c.Name));
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(ctl->ClassName(), c.Class);
    ASSERT_NE(ctl->Parent(), nullptr);
    EXPECT_EQ(ctl->Parent()->Name(), c.Parent);
    if (!c.Bounds.IsEmpty()) {
      EXPECT_EQ(ctl->BoundsRect(), c.Bounds);
    }
  }
  EXPECT_EQ(d->Caption(), "Parameter Preview");
  EXPECT_EQ(d->lblSource->Caption(), "Original:");
  EXPECT_EQ(d->lblPreview->Caption(), "Result:");
  EXPECT_EQ(d->GroupBox5->Caption(), " Advanced ");
  EXPECT_EQ(d->GroupBox1->Caption(), " Document Info ");
  EXPECT_EQ(d->chkLockPreview->Hint(), "Automatically updates your preview with the changes you have selected");
  EXPECT_EQ(d->btnOK->ModalResult(), mrOk);
  EXPECT_TRUE(d->btnOK->Default());
  EXPECT_EQ(d->btnCancel->ModalResult(), mrCancel);
  // The wait in milliseconds that the lock timer tests count on. The timer starts disabled and has
  // to be set going by a change.
  EXPECT_EQ(d->tmrApplyAct->Interval(), 750u);
  EXPECT_FALSE(d->tmrApplyAct->Enabled());
  EXPECT_EQ(d->TrackBar13->ThumbLength(), 20);
  EXPECT_EQ(d->TrackBar13->Max(), 100);
  EXPECT_EQ(d->TrackBar1->Max(), 1000);
  EXPECT_EQ(d->ComboBox3->Items()->Count(), 8);
  // Eight full pages plus the simplified second versions of JPEG, TIFF and GIF; the other formats
  // use one page for both modes.
  EXPECT_EQ(d->PageControl1->PageCount(), 11);
  EXPECT_FALSE(d->btnApply->Enabled());
}

TEST_F(IOPreviewsTest, PageSetsChooseTheVisiblePages) {
  // Lists the visible tabs in page order. substr(8) drops the leading "TabSheet", so
  // "TabSheetPNG1" becomes "PNG1 " with a trailing blank, which the expected texts carry too.
  auto visible = [](TfIOPreviews* d) {
    std::string s;
    for (int32_t i = 0; i < d->PageControl1->PageCount(); ++i)
      if (d->PageControl1->Pages(i)->TabVisible()) s += d->PageControl1->Pages(i)->Name().substr(8) + " ";
    return s;
  };
  // The rows show the two choices apart: Pages and Simplified decide which tabs are visible,
  // FileType decides which of them is active. With TIFF and JPEG offered and type 1, both tabs
  // show but the TIFF one is in front.
  struct Case {
    TPXPreviewsPages Pages;
    int32_t FileType;
    bool Simplified;
    bool Accepted;
    const char* Visible;
    const char* Active;
  } cases[] = {
      {ppAuto, 8, false, true, "PNG1 ", "TabSheetPNG1"},
      {ppAll, 2, false, true, "JPEG1 TIFF1 GIF1 BMP1 PCX1 PNG1 TGA1 J20001 ", "TabSheetGIF1"},
      {ppAll, 3, true, true, "JPEG2 TIFF2 GIF2 BMP1 PCX1 PNG1 TGA1 J20001 ", "TabSheetJPEG2"},
      {ppTIFF | ppJPEG, 1, false, true, "JPEG1 TIFF1 ", "TabSheetTIFF1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Visible);
    params_.FileType = c.FileType;
    Run(c.Pages, [&](TfIOPreviews* d) {
      EXPECT_EQ(visible(d), c.Visible);
      EXPECT_EQ(d->PageControl1->ActivePage()->Name(), c.Active);
      if (c.Simplified) {
        // These controls sit on pages that serve both modes, so simplified mode hides them instead
        // of switching to another page.
        EXPECT_FALSE(d->GroupBox3->Visible());
        EXPECT_FALSE(d->ComboBox15->Visible());
        EXPECT_EQ(dynamic_cast<TControl*>(d->FindComponent("lblBMP1OrigCap"))->Top(), 61);
      }
      Press(d->btnCancel);
    }, c.Simplified);
    // Read after Run, since the SetPages call happens inside it.
    EXPECT_EQ(pages_ok_, c.Accepted);
  }
  // A type without a page: nothing to show.
  params_.FileType = 6;
  NewDialog(ppAuto);
  EXPECT_FALSE(pages_ok_);
}

// What a person sees of every page, full and simplified, in the stored form's font and in the
// interface font the dialog is shown with when its caller gives none: no control of a page or
// group box covers another one beside it, and none reaches out of its page or group box.
TEST_F(IOPreviewsTest, NoControlOfAPageCoversAnother) {
  // Findings of all four combinations of font and mode are gathered into one text, so a failure
  // lists every overlap at once instead of stopping at the first.
  std::string found;
  for (const bool interfaceFont : {false, true}) {
    for (const bool simplified : {false, true}) {
      TfIOPreviews* d = NewDialog(ppAll, simplified);
      // Set before Show, so the layout that is measured was made with this font.
      if (interfaceFont) d->Font()->Assign(GetDefaultUIFont());
      // Shown without a modal loop, as no button has to be pressed; Pump lets the layout settle
      // before the controls are compared.
      d->Show();
      Pump();
      found += CoveredControlsOnEveryPage(d, d->PageControl1);
      d->Hide();
    }
  }
  EXPECT_EQ(found, "");
}

TEST_F(IOPreviewsTest, SimplifiedSizesAndTheRememberedSize) {
  TfIOPreviews* d = NewDialog(ppAll, false);
  EXPECT_EQ(d->ClientWidth(), 540);
  EXPECT_EQ(d->ClientHeight(), 470);
  // A remembered size takes precedence over the default one, as the 700 x 520 case below shows, so
  // it is cleared before the simplified default is measured.
  ForgetSize();
  d = NewDialog(ppAll, true);
  EXPECT_EQ(d->ClientHeight(), 390);
  EXPECT_EQ(d->PageControl1->Height(), 130);
  GlobalSettingsInstance()->FPreviewsDialogWidth = 700;
  GlobalSettingsInstance()->FPreviewsDialogHeight = 520;
  d = NewDialog(ppAll, false);
  EXPECT_EQ(d->ClientWidth(), 700);
  EXPECT_EQ(d->ClientHeight(), 520);
  // The layout keeps both views equally wide and the pages above the lock box.
  EXPECT_EQ(d->pxnSource->Width(), d->pxnPreview->Width());
  // The result view's right edge lines up with that of the pages.
  EXPECT_EQ(d->pxnPreview->Left() + d->pxnPreview->Width(), d->PageControl1->Left() + d->PageControl1->Width());
  EXPECT_LT(d->PageControl1->Top() + d->PageControl1->Height(), d->chkLockPreview->Top());
  // Resizing alone is enough to store the width; the dialog need not be closed or confirmed.
  d->SetClientWidth(760);
  EXPECT_EQ(GlobalSettingsInstance()->FPreviewsDialogWidth, 760);
}

TEST_F(IOPreviewsTest, TiffCompressionRowsBothWays) {
  // One code with its row in the nine-row and the eight-row list, and the code each row gives
  // back. Without LZW the rows after 4 move up by one: code 7 is row 6 with the coder and row 5
  // without. Code 5 then falls on row 6, which reads back as 8, so the round trip changes it. Code
  // 6 has no row and goes to row 0.
  struct Case {
    int32_t Compression, WithLzw, WithoutLzw, BackWith, BackWithout;
  } cases[] = {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {4, 4, 4, 4, 4}, {5, 5, 6, 5, 8},
               {7, 6, 5, 7, 7}, {8, 7, 6, 8, 8}, {9, 8, 7, 9, 9}, {6, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Compression);
    EXPECT_EQ(TiffCompressionToIndex(c.Compression, true), c.WithLzw);
    EXPECT_EQ(TiffCompressionToIndex(c.Compression, false), c.WithoutLzw);
    EXPECT_EQ(TiffIndexToCompression(c.WithLzw, true), c.BackWith);
    EXPECT_EQ(TiffIndexToCompression(c.WithoutLzw, false), c.BackWithout);
  }
  // Row 8 lies past the end of the eight-row list and comes back as 0, uncompressed.
  EXPECT_EQ(TiffIndexToCompression(8, false), 0);
  // Without the coder the list has eight rows and an LZW file shows "Packbits".
  params_.FileType = 1;
  // Code 5 maps to row 6 here, the Packbits row, as in the table above.
  params_.TIFF_Compression = 5;
  Run(ppAuto, [](TfIOPreviews* d) {
    EXPECT_EQ(d->ComboBox2->Items()->Count(), 8);
    EXPECT_EQ(d->ComboBox2->Text(), "Packbits");
    Press(d->btnCancel);
  });
  // With no coder to set, the nine-row list cannot be checked.
  if (!lzw_) return;
  // Set before Run, because the new dialog fills its list according to whether a coder is there.
  GlobalSettingsInstance()->FTIFFLZWCompress = lzw_;
  Run(ppAuto, [](TfIOPreviews* d) {
    EXPECT_EQ(d->ComboBox2->Items()->Count(), 9);
    EXPECT_EQ(d->ComboBox2->Text(), "LZW");
    Press(d->btnCancel);
  });
}

TEST_F(IOPreviewsTest, TiffColourRulesFollowEachOther) {
  params_.FileType = 1;
  // Starts from RGB, so that choosing two colours next is a conflict the dialog has to settle.
  params_.TIFF_Photometric = 2;
  Run(ppAuto, [](TfIOPreviews* d) {
    Choose(d->ComboBox4, 0);  // B/W with RGB
    EXPECT_EQ(d->ComboBox3->Text(), "BlackIsZero/Gray");
    Choose(d->ComboBox3, 5);  // CMYK
    // Working() holds the values of the page before anything is written to params_. CMYK forces
    // four samples of 8 bits although B/W had been chosen just before.
    EXPECT_EQ(d->Working().Samples, 4);
    EXPECT_EQ(d->Working().Bits, 8);
    Press(d->btnCancel);
  });
  Run(ppAuto, [](TfIOPreviews* d) {
    // The simplified page has its own pair of boxes. G4 fax codes two-colour pictures, so it pulls
    // the colour count down to 2, and choosing 256 colours in turn drops the fax compression. The
    // last choice made wins.
    Choose(d->ComboBox16, 4);  // G4Fax
    EXPECT_EQ(d->ComboBox17->Text(), "2");
    Choose(d->ComboBox17, 2);  // 256 colours
    EXPECT_EQ(d->ComboBox16->Text(), "Uncompressed");
    Press(d->btnCancel);
  }, true);
}

TEST_F(IOPreviewsTest, OkWritesThePagesFieldsAndCancelNothing) {
  // Each row is one format: an edit made through the controls and the fields it must leave in
  // params_. The same edit runs twice, first ended by Cancel and then by OK.
  struct Case {
    const char* Name;
    int32_t FileType;
    // Rows are not always the values they stand for. GIF row 3 gives 4 bits, BMP row 1 gives 4
    // bits, and TIFF row 7 gives code 9 because the list has no LZW row.
    std::function<void(TfIOPreviews*)> Edit;
    // The J2000 rate is typed in thousandths: "250" must give 0.25, while text that is no number,
    // such as "abc", must give 1.0. FileType is checked too, as OK must keep the format of the
    // page.
    std::function<void(const TIOParams&)> Check;
  } cases[] = {
      {"JPEG", 3, [](TfIOPreviews* d) { TypeInto(d->Edit22, "42"); Choose(d->ComboBox13, 1); Toggle(d->CheckBox3); },
       [](const TIOParams& p) { EXPECT_EQ(p.JPEG_Quality, 42); EXPECT_EQ(p.JPEG_ColorSpace, 1); EXPECT_TRUE(p.JPEG_Progressive); EXPECT_EQ(p.FileType, 3); }},
      {"TIFF", 1, [](TfIOPreviews* d) { Choose(d->ComboBox2, 7); TypeInto(d->Edit4, "doc"); },
       [](const TIOParams& p) { EXPECT_EQ(p.TIFF_Compression, 9); EXPECT_EQ(p.TIFF_DocumentName, "doc"); EXPECT_EQ(p.FileType, 1); }},
      {"GIF", 2, [](TfIOPreviews* d) { Choose(d->ComboBox5, 3); Toggle(d->CheckBox5); TypeInto(d->Edit12, "7"); },
       [](const TIOParams& p) { EXPECT_EQ(p.BitsPerSample, 4); EXPECT_TRUE(p.GIF_Interlaced); EXPECT_EQ(p.GIF_DelayTime, 7); EXPECT_EQ(p.FileType, 2); }},
      {"BMP", 5, [](TfIOPreviews* d) { Choose(d->ComboBox6, 1); Choose(d->ComboBox7, 1); },
       [](const TIOParams& p) { EXPECT_EQ(p.BMP_Compression, 1); EXPECT_EQ(p.BitsPerSample, 4); EXPECT_EQ(p.SamplesPerPixel, 1); EXPECT_EQ(p.FileType, 5); }},
      {"PCX", 4, [](TfIOPreviews* d) { Choose(d->ComboBox8, 0); Choose(d->ComboBox9, 2); },
       [](const TIOParams& p) { EXPECT_FALSE(p.PCX_Compression); EXPECT_EQ(p.BitsPerSample, 8); EXPECT_EQ(p.FileType, 4); }},
      {"PNG", 8, [](TfIOPreviews* d) { Choose(d->ComboBox10, 0); Choose(d->ComboBox11, 2); Choose(d->ComboBox12, 9); },
       [](const TIOParams& p) { EXPECT_EQ(p.BitsPerSample, 1); EXPECT_EQ(p.PNG_Filter, 2); EXPECT_EQ(p.PNG_Compression, 9); EXPECT_EQ(p.FileType, 8); }},
      {"TGA", 11, [](TfIOPreviews* d) { Toggle(d->CheckBox1); TypeInto(d->Edit13, "job"); },
       [](const TIOParams& p) { EXPECT_FALSE(p.TGA_Compressed); EXPECT_EQ(p.TGA_JobName, "job"); EXPECT_EQ(p.FileType, 11); }},
      {"JP2", 13, [](TfIOPreviews* d) { TypeInto(d->Edit15, "abc"); Choose(d->ComboBox15, 0); },
       [](const TIOParams& p) { EXPECT_DOUBLE_EQ(p.J2000_Rate, 1.0); EXPECT_EQ(p.SamplesPerPixel, 1); EXPECT_EQ(p.FileType, 13); }},
      {"J2K", 14, [](TfIOPreviews* d) { TypeInto(d->Edit15, "250"); },
       [](const TIOParams& p) { EXPECT_DOUBLE_EQ(p.J2000_Rate, 0.25); EXPECT_EQ(p.FileType, 14); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without this, values that OK wrote for one format would still be there for the next.
    FreshParams(c.FileType);
    // Cancel keeps everything.
    EXPECT_EQ(Run(ppAuto, [&](TfIOPreviews* d) { c.Edit(d); Press(d->btnCancel); }), mrCancel);
    // 80 is the default quality. In the JPEG row the script has typed 42 before cancelling, so
    // this shows the typed value was dropped.
    EXPECT_EQ(params_.JPEG_Quality, 80);
    EXPECT_EQ(params_.FileType, c.FileType);
    // The dialog is built anew and the edit repeated from the unchanged parameters; this matters
    // for Toggle, which depends on the box's starting state.
    EXPECT_EQ(Run(ppAuto, [&](TfIOPreviews* d) { c.Edit(d); Press(d->btnOK); }), mrOk);
    c.Check(params_);
  }
}

// Each lossless page shows the size of the file that SaveToFile writes with the parameters OK
// leaves, and independent readers open that file with the chosen colours.
TEST_F(IOPreviewsTest, SizesShownAreThoseOfTheSavedFiles) {
  if (!ToolExists("/usr/bin/python3") || !ToolExists("/usr/bin/tiffinfo")) GTEST_SKIP() << "python3 or tiffinfo missing";
  struct Case {
    const char* Name;
    int32_t FileType;
    const char* Label;
    const char* Ext;
    // The edit may be empty to test the defaults. Targa starts compressed, so the row without an
    // edit expects tga_rle and one Toggle gives the plain file.
    std::function<void(TfIOPreviews*)> Edit;
    const char* Mode;         // Pillow's mode of the saved file
    const char* Compression;  // and its compression ("-": none named)
  } cases[] = {
      {"TIFF", 1, "lblTIFF1Comp", "tif", [](TfIOPreviews*) {}, "RGB", "raw"},
      {"GIF", 2, "lblGIF1Comp", "gif", [](TfIOPreviews* d) { Choose(d->ComboBox5, 3); Toggle(d->CheckBox5); }, "P", "-"},
      {"BMP", 5, "lblBMP1Comp", "bmp", [](TfIOPreviews* d) { Choose(d->ComboBox7, 1); }, "P", "0"},
      {"PCX", 4, "lblPCX1Comp", "pcx", [](TfIOPreviews* d) { Choose(d->ComboBox9, 2); }, "P", "-"},
      {"PNG", 8, "lblPNG1Comp", "png", [](TfIOPreviews* d) { Choose(d->ComboBox10, 0); Choose(d->ComboBox12, 9); }, "1", "-"},
      {"TGA compressed", 11, "lblTGA1Comp", "tga", [](TfIOPreviews*) {}, "RGB", "tga_rle"},
      {"TGA", 11, "lblTGA1Comp", "tga", [](TfIOPreviews* d) { Toggle(d->CheckBox1); }, "RGB", "-"},
  };
  TestTempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FreshParams(c.FileType);
    // Filled by the script while the dialog is open and compared after the file has been written.
    std::string shown;
    ASSERT_EQ(Run(ppAuto, [&](TfIOPreviews* d) {
      c.Edit(d);
      // Asked for directly, so the label describes the edited values without waiting for the lock
      // timer.
      d->MakePreview();
      shown = dynamic_cast<TLabel*>(d->FindComponent(c.Label))->Caption();
      Press(d->btnOK);
    }), mrOk);
    const std::string file = tmp.File(std::string("saved.") + c.Ext);
    auto io = TPixoranIO::CreateForBitmap(picture_.get());
    // Takes what OK has just written, so the saved file and the shown size rest on the same
    // parameters.
    io->Params()->Assign(&params_);
    io->SaveToFile(file, static_cast<TPXFileType>(c.FileType));
    ASSERT_TRUE(std::filesystem::exists(file));
    // Both sides go through the same formatter, so the comparison is between texts in the same
    // unit and rounding.
    EXPECT_EQ(shown, FileSizeToText(static_cast<int64_t>(std::filesystem::file_size(file))));
    // Pillow opens files lazily; im.load() makes it decode the pixels, so a damaged body fails
    // here with a non-zero exit code. One line with mode, width, height and compression is
    // printed.
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
                       "print(im.mode, im.size[0], im.size[1], im.info.get('compression', '-'))",
                       file},
                      tmp.File("pillow.txt")),
              0);
    std::ifstream out(tmp.File("pillow.txt"));
    std::string mode, compression;
    int32_t w = 0, h = 0;
    // Fields are split at blanks, which is why the script prints "-" when no compression is named:
    // the line keeps its four fields.
    out >> mode >> w >> h >> compression;
    EXPECT_EQ(mode, c.Mode);
    EXPECT_EQ(compression, c.Compression);
    EXPECT_EQ(w, picture_->Width());
    EXPECT_EQ(h, picture_->Height());
    if (c.FileType == 1) {
      EXPECT_EQ(RunTool({"/usr/bin/tiffinfo", file}, tmp.File("tiffinfo.txt")), 0);
    }
  }
}

TEST_F(IOPreviewsTest, ApplyWritesAndStaysQualityDefaultsAndPageChanges) {
  // Two pages are offered so that the test can leave the JPEG page and come back.
  Run(ppJPEG | ppPNG, [this](TfIOPreviews* d) {
    TypeInto(d->Edit22, "abc");
    // Text that is not a number counts as quality 50, and still counts as a change that enables
    // Apply.
    EXPECT_EQ(d->Working().JpegQuality, 50);
    EXPECT_TRUE(d->btnApply->Enabled());
    Press(d->btnApply);
    EXPECT_EQ(params_.JPEG_Quality, 50);
    // Nothing is left to apply, so the button switches itself off while the dialog stays open.
    EXPECT_FALSE(d->btnApply->Enabled());
    EXPECT_TRUE(d->Visible());
    // An unapplied change is lost by a page change.
    TypeInto(d->Edit22, "33");
    d->PageControl1->SelectNextPage(true);
    // Back on the JPEG page, whose fields are filled from params_ again. They hold the 50 from
    // Apply, so the typed 33 is gone.
    d->PageControl1->SelectNextPage(false);
    EXPECT_EQ(d->Edit22->Text(), "50");
    Press(d->btnCancel);
  });
  EXPECT_EQ(params_.JPEG_Quality, 50);  // what Apply wrote stays
}

TEST_F(IOPreviewsTest, LockedPreviewRunsOnce750MsAfterTheLastKey) {
  Run(ppJPEG, [](TfIOPreviews* d) {
    d->chkLockPreview->SetChecked(true);
    Pump();
    EXPECT_FALSE(d->btnPreview->Visible());
    // Read after the lock is on and the messages are handled, so a preview caused by switching it
    // on is not counted.
    const int32_t before = d->PreviewCount();
    // Changes come 100 ms apart, well within the 750 ms wait, so each one starts the wait again
    // and none may lead to a preview by itself.
    for (const char* q : {"5", "55", "60"}) {
      TypeInto(d->Edit22, q);
      AdvanceTime(100);
    }
    EXPECT_EQ(d->PreviewCount(), before);
    // The loop already let 100 ms pass after the last key: 100 + 649 = 749 ms, one short of the
    // interval. The next 2 ms make 751 and bring the one preview.
    AdvanceTime(649);
    EXPECT_EQ(d->PreviewCount(), before);
    AdvanceTime(2);
    EXPECT_EQ(d->PreviewCount(), before + 1);
    // The timer fires once per change and does not go on repeating: well over two more intervals
    // add nothing.
    AdvanceTime(2000);
    EXPECT_EQ(d->PreviewCount(), before + 1);
    // A colour button's change enables Apply without restarting the timer.
    d->chkLockPreview->SetChecked(false);
    Pump();
    // The Preview button is hidden while the lock does its work and returns when the lock is off.
    EXPECT_TRUE(d->btnPreview->Visible());
    Press(d->btnCancel);
  });
}

TEST_F(IOPreviewsTest, ColourButtonEnablesApplyWithoutRestartingTheLockTimer) {
  FreshParams(11);  // Targa: a compression box and a background colour button
  Run(ppAuto, [](TfIOPreviews* d) {
    d->chkLockPreview->SetChecked(true);
    Pump();
    const int32_t before = d->PreviewCount();
    ASSERT_FALSE(d->btnApply->Enabled());
    d->btnTGABackground->SetSelectedColor(clRed);
    EXPECT_TRUE(d->btnApply->Enabled());
    // Far longer than 750 ms, so a timer started by the colour change would have fired by now.
    AdvanceTime(2000);
    EXPECT_EQ(d->PreviewCount(), before);  // no preview of its own
    // Within a running wait it does not push the preview back.
    Toggle(d->CheckBox1);
    // The toggle starts the wait at 0 and the colour changes at 700. The check at 751 finds the
    // preview done; had the colour restarted the wait, it would be due at 1450.
    AdvanceTime(700);
    d->btnTGABackground->SetSelectedColor(clBlue);
    AdvanceTime(51);
    EXPECT_EQ(d->PreviewCount(), before + 1);
    Press(d->btnCancel);
  });
}

TEST_F(IOPreviewsTest, JpegResultIsWhatDjpegDecodesFromOurBytes) {
  if (!ToolExists("/usr/bin/djpeg")) GTEST_SKIP() << "djpeg missing";
  params_.JPEG_Quality = 30;
  Run(ppJPEG, [&](TfIOPreviews* d) {
    // Our writer's bytes for the same picture and options.
    auto io = TPixoranIO::CreateForBitmap(picture_.get());
    // The same quality as in params_; the other options are at their defaults on both sides, so
    // both writers get equal input.
    io->Params()->JPEG_Quality = 30;
    TMemoryStream m;
    io->SaveToStreamJpeg(&m);
    // The size shown is that of a complete JPEG stream, not an estimate.
    EXPECT_EQ(dynamic_cast<TLabel*>(d->FindComponent("lblJPEG1Comp"))->Caption(), FileSizeToText(m.Size()));
    TestTempDir tmp;
    m.SaveToFile(tmp.File("r.jpg"));
    // With -pnm djpeg writes a colour picture as binary PPM: a short text header, then three bytes
    // per pixel.
    ASSERT_EQ(RunTool({"/usr/bin/djpeg", "-pnm", tmp.File("r.jpg")}, tmp.File("r.ppm")), 0);
    std::ifstream f(tmp.File("r.ppm"), std::ios::binary);
    std::string magic;
    int w = 0, h = 0, mx = 0;
    f >> magic >> w >> h >> mx;
    // Takes the single whitespace byte that ends the header. Without it the pixel data would start
    // one byte late and all colours would be shifted.
    f.get();
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    TPXBitmap* r = d->pxnPreview->GetPXBitmap();
    // Both sizes are asserted before the loop, since w and h index the decoded data as well as the
    // result bitmap.
    ASSERT_EQ(r->Width(), w);
    ASSERT_EQ(r->Height(), h);
    int diffs = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TRGB p = r->GetPixelRGB(x, y);
        // Rows follow each other without padding: at width 64 the pixel (2, 1) starts at byte (64
        // + 2) * 3 = 198.
        const auto* q = reinterpret_cast<const uint8_t*>(data.data()) + (y * w + x) * 3;
        // Adds one for each differing pixel, however many of its channels differ, so a failure
        // tells how many pixels are off.
        diffs += p.r != q[0] || p.g != q[1] || p.b != q[2];
      }
    EXPECT_EQ(diffs, 0);
    Press(d->btnCancel);
  });
  EXPECT_EQ(params_.JPEG_Quality, 30);
}

TEST_F(IOPreviewsTest, SimulatedResultsReduceColours) {
  struct Case {
    int32_t FileType;
    std::function<void(TfIOPreviews*)> Edit;
    // The size of the colour map when it is 0 or more: GIF in B/W gives 2, full-colour PNG gives
    // 0. The two negative values select a check of the pixels instead.
    int32_t MapCount;  // -1: the picture is grey; -2: the picture as it was
  } cases[] = {
      {2, [](TfIOPreviews* d) { Choose(d->ComboBox5, 0); }, 2},
      {8, [](TfIOPreviews* d) { Choose(d->ComboBox10, 2); }, 0},
      {1, [](TfIOPreviews* d) { Choose(d->ComboBox3, 1); Choose(d->ComboBox4, 2); }, -1},
      {1, [](TfIOPreviews* d) { Choose(d->ComboBox3, 5); }, -2},  // CMYK
  };
  for (const Case& c : cases) {
    // Gives each row its own number in a failure message: 22, 80, 9 and 8.
    SCOPED_TRACE(c.FileType * 10 + c.MapCount);
    params_.FileType = c.FileType;
    Run(ppAuto, [&](TfIOPreviews* d) {
      c.Edit(d);
      d->MakePreview();
      // The parameters of the result view's own I/O component, not params_: they describe the
      // picture made by the preview.
      TIOParams* r = d->pxnPreview->IO()->Params();
      TPXBitmap* b = d->pxnPreview->GetPXBitmap();
      if (c.MapCount >= 0) {
        EXPECT_EQ(r->ColorMapCount, c.MapCount);
      } else if (c.MapCount == -1) {
        const TRGB p = b->GetPixelRGB(40, 20);
        EXPECT_TRUE(p.r == p.g && p.g == p.b);
      } else {
        // CMYK cannot be seen on screen as such, so the result has to equal the original pixel for
        // pixel.
        int diffs = 0;
        for (int32_t y = 0; y < picture_->Height(); ++y)
          for (int32_t x = 0; x < picture_->Width(); ++x) {
            const TRGB p = b->GetPixelRGB(x, y), q = picture_->GetPixelRGB(x, y);
            diffs += p.r != q.r || p.g != q.g || p.b != q.b;
          }
        EXPECT_EQ(diffs, 0);
      }
      if (c.FileType == 8) {
        // Full colour: the background button offers no palette.
        TRGB* pal = r->ColorMap.data();
        // pal and n go to the handler by reference. They start with a set pointer and -1, so the
        // values checked below can only come from the handler.
        int32_t n = -1;
        d->btnPNGBackground->OnGetPalette()(d->btnPNGBackground, pal, n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(pal, nullptr);
      }
      if (c.FileType == 2) {
        TRGB* pal = nullptr;
        int32_t n = -1;
        d->btnGIFBackground->OnGetPalette()(d->btnGIFBackground, pal, n);
        // Matches the two-colour map of the B/W result: the button offers the colours of the
        // picture shown.
        EXPECT_EQ(n, 2);
      }
      Press(d->btnCancel);
    });
  }
}

TEST_F(IOPreviewsTest, GifColourButtonsOfferNoColoursWithoutAGifResult) {
  params_.FileType = 2;
  // All pages are offered because the test moves from GIF to JPEG within one dialog; type 2 puts
  // the GIF page in front.
  Run(ppAll, [](TfIOPreviews* d) {
    ASSERT_EQ(d->ActivePageKind(), ppGIF);
    Choose(d->ComboBox5, 0);  // B/W
    d->MakePreview();
    TRGB* pal = nullptr;
    int32_t n = -1;
    d->btnGIFTransparentColor->OnGetPalette()(d->btnGIFTransparentColor, pal, n);
    EXPECT_EQ(n, 2);
    // The JPEG page's result has no colour map: no colours, not 2^bits of nothing.
    d->PageControl1->SetActivePage(d->TabSheetJPEG1);
    d->MakePreview();
    // Any pointer that is not null will do, and it is not read. It makes the nullptr check below
    // prove that the handler cleared it.
    pal = reinterpret_cast<TRGB*>(&n);
    n = -1;
    d->btnGIFTransparentColor->OnGetPalette()(d->btnGIFTransparentColor, pal, n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(pal, nullptr);
    Press(d->btnCancel);
  });
}

TEST_F(IOPreviewsTest, ScrollingOrZoomingTheOriginalMovesTheResult) {
  Run(ppJPEG, [](TfIOPreviews* d) {
    d->MakePreview();
    TPixoranView* source = d->pxnSource;
    TPixoranView* result = d->pxnPreview;
    // The user zooms in with the wheel, then drags the original's scroll position.
    source->SetMouseInteractGeneral(TPXMouseInteract{miZoom, miScroll});
    Wheel(source, 100, 70, 120, TShiftState{ssCtrl});
    Pump();
    EXPECT_GT(source->Zoom(), 100.0);
    EXPECT_EQ(result->Zoom(), source->Zoom());
    // At 400 percent the 64 x 48 picture measures 256 x 192, more than the views' stored 206 x
    // 140, so there is room to scroll.
    source->SetZoom(400);
    source->SetViewXY(40, 30);
    Pump();
    EXPECT_EQ(result->Zoom(), 400.0);
    EXPECT_EQ(result->ViewX(), source->ViewX());
    EXPECT_EQ(result->ViewY(), source->ViewY());
    // Two views that both stayed at 0 would also be equal; this shows that the scroll really
    // happened.
    EXPECT_GT(result->ViewX(), 0);
    Press(d->btnCancel);
  });
}

// ---------------------------------------------------------------------------------------------
// DoPreviews

TEST_F(IOPreviewsTest, DoPreviewsLendsACopyAndWritesOnlyOnOk) {
  // 16-bit samples whose low bytes a round trip through 24 bits would lose.
  auto deep = TPXBitmap::CreateAllocated(20, 10, pxRGB48);
  auto sample = [](int32_t X, int32_t Y) {
    // The largest value, at (19, 9), is 57019 + 2313 + 1 = 59333, so nothing wraps at 16 bits. The
    // first pixel is 1, which would turn into 0 if only the high byte were kept.
    const auto v = static_cast<uint16_t>(X * 3001 + Y * 257 + 1);
    return TRGB48{v, static_cast<uint16_t>(v ^ 0x5A5A), static_cast<uint16_t>(65535 - v)};
  };
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) deep->SetPixel48(x, y, sample(x, y));
  // Compares the whole bitmap with the formula, so no second copy of the picture is needed.
  auto keptPixels = [&] {
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 20; ++x)
        if (!(deep->GetPixel48(x, y) == sample(x, y))) return false;
    return true;
  };
  auto io = TPixoranIO::CreateForBitmap(deep.get());
  io->Params()->FileType = 3;
  // Prepares the next DoPreviews call: the component passes its form to this handler before
  // showing it, and the handler plants an OnShow that types and clicks. Button and Quality are
  // captured by value, as they are parameters of this lambda and gone by the time the dialog
  // opens.
  auto script = [&](TModalResult Button, const char* Quality) {
    io->SetOnIOPreview([&, Button, Quality](TObject*, TObject* F) {
      auto* d = static_cast<TfIOPreviews*>(F);
      d->SetOnShow([d, Button, Quality](TObject*) {
        Application()->QueueCall([d, Button, Quality] {
          Pump();
          // The dialog opened by DoPreviews takes the quality in Edit16, while the full page
          // tested above uses Edit22.
          TypeInto(d->Edit16, Quality);
          (Button == mrOk ? d->btnOK : d->btnCancel)->Click();
        });
      });
    });
  };
  script(mrCancel, "61");
  const int32_t forms = Screen()->FormCount();
  EXPECT_FALSE(io->DoPreviews(ppAuto));
  EXPECT_EQ(Screen()->FormCount(), forms);  // the dialog is released
  // Still the default, although 61 was typed before Cancel.
  EXPECT_EQ(io->Params()->JPEG_Quality, 80);
  EXPECT_EQ(deep->PixelFormat(), pxRGB48);
  EXPECT_TRUE(keptPixels());
  script(mrOk, "61");
  EXPECT_TRUE(io->DoPreviews(ppAuto));
  EXPECT_EQ(io->Params()->JPEG_Quality, 61);
  // OK takes over the parameters but leaves the caller's bitmap alone, in format and in every
  // sample.
  EXPECT_EQ(deep->PixelFormat(), pxRGB48);
  EXPECT_TRUE(keptPixels());
  // An attached view hears of the dialog, after the component, with its kind and the form.
  TPixoranView* view = NewView(60, 40);
  view->IO()->Params()->FileType = 3;
  // Collects the callers in order, so the final comparison checks the sequence as well as that
  // each was heard once.
  std::vector<std::string> heard;
  view->IO()->SetOnIOPreview([&](TObject*, TObject* F) {
    heard.push_back("io");
    auto* d = static_cast<TfIOPreviews*>(F);
    d->SetOnShow([d](TObject*) { Application()->QueueCall([d] { d->btnCancel->Click(); }); });
  });
  view->SetOnShowDialog([&](TObject* Sender, TPXDialogKind Kind, TObject* F) {
    EXPECT_EQ(Sender, view);
    EXPECT_EQ(Kind, pxfIOPreview);
    EXPECT_NE(dynamic_cast<TfIOPreviews*>(F), nullptr);
    heard.push_back("view");
  });
  view->SetExternalBitmap(deep.get());
  EXPECT_FALSE(view->IO()->DoPreviews(ppAuto));
  // The view gives the bitmap back before deep goes out of scope.
  view->SetExternalBitmap(nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"io", "view"}));
  // A handler that takes over; a page set with nothing to show.
  bool shown = false;
  // Replaces the scripted handler with one that merely notes a call. The flag must stay false to
  // the end, as neither of the two calls below may open a dialog.
  io->SetOnIOPreview([&](TObject*, TObject*) { shown = true; });
  io->Params()->FileType = 6;
  EXPECT_FALSE(io->DoPreviews(ppAuto));
  io->SetOnDoPreviews([](TObject*, bool& Handled) { Handled = true; });
  // With Handled set the result is true without any dialog, although ppAll would have had pages to
  // show.
  EXPECT_TRUE(io->DoPreviews(ppAll));
  EXPECT_FALSE(shown);
}

TEST_F(IOPreviewsTest, SaveDialogsAdvancedButtonOpensTheNamedFormatsPage) {
  TDialogScript::Start(false);
  // Ends the scripted mode on every way out of the test, including a failed ASSERT, so later tests
  // get normal dialogs.
  struct TStop {
    ~TStop() { TDialogScript::Stop(); }
  } stop;
  TestTempDir dir;
  auto io = TPixoranIO::CreateForBitmap(picture_.get());
  // The value that must be back after the save dialog is cancelled, though the page writes 33 in
  // between.
  io->Params()->JPEG_Quality = 55;
  io->Params()->FileType = pxftGIF;
  TPixoranView* view = NewView(100, 80);

  // The button shows, in the dialog's pane, only with a component attached and sdShowAdvanced.
  const struct {
    TComponent* attached;
    TPXSaveDlgOpt options;
    bool shown;
  } cases[] = {{nullptr, {sdShowPreview, sdShowAdvanced}, false},
               {io.get(), {sdShowPreview}, false},
               {io.get(), {sdShowAdvanced}, true},
               {view, {sdShowPreview, sdShowAdvanced}, true}};
  for (const auto& c : cases) {
    TSavePixoranDialog d(nullptr);
    d.SetInitialDir(dir.Path());
    d.SetAttachedPixoranIO(c.attached);
    d.SetExOptions(c.options);
    bool shown = false, inPane = false, check = false;
    // Makes Execute return false as if the user had cancelled; WhileOpen runs while the dialog is
    // open, the one time when its buttons can be looked at.
    TDialogAnswer cancel = TDialogAnswer::Cancelled();
    cancel.WhileOpen = [&](TCommonDialog* dlg) {
      auto* s = static_cast<TSavePixoranDialog*>(dlg);
      shown = s->AdvancedButton()->Visible();
      // PaneBottom is tested first, because a dialog without a pane gives null. The button then
      // counts as not in the pane, which the rows without Advanced expect.
      inPane = s->PaneBottom() && s->AdvancedButton()->Parent() == s->PaneBottom();
      check = s->PreviewCheck()->Visible();
    };
    TDialogScript::Push(cancel);
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(inPane, c.shown);
    EXPECT_EQ(check, c.options.Contains(sdShowPreview));
    EXPECT_EQ(d.AdvancedButton()->Parent(), nullptr);  // taken out again when it closed
  }

  // With an I/O component: the name sets its type and the button within one tick, the click
  // opens that format's page, and cancelling the save dialog undoes what the page wrote.
  TPXPreviewsPages shownPage = 0;
  io->SetOnIOPreview([&](TObject*, TObject* F) {
    auto* f = static_cast<TfIOPreviews*>(F);
    f->SetOnShow([f, &shownPage](TObject*) {
      Application()->QueueCall([f, &shownPage] {
        Pump();
        shownPage = f->ActivePageKind();
        // Only the JPEG page gets a new value; the other pages are confirmed unchanged.
        if (shownPage == ppJPEG) TypeInto(f->Edit16, "33");
        f->btnOK->Click();
      });
    });
  });
  TSavePixoranDialog d(nullptr);
  d.SetInitialDir(dir.Path());
  d.SetAttachedPixoranIO(io.get());
  // With the automatic filter off and a filter that names none of the formats, the type can only
  // come from the ending of the typed name.
  d.SetAutoSetFilter(false);
  d.SetFilter("Other (*.qqq)|*.qqq");
  TDialogAnswer cancel = TDialogAnswer::Cancelled();
  cancel.WhileOpen = [&](TCommonDialog* dlg) {
    auto* s = static_cast<TSavePixoranDialog*>(dlg);
    const struct {
      const char* name;
      TPXFileType type;
      TPXPreviewsPages page;  // 0: the button is disabled
    } names[] = {{"x.tif", pxftTIFF, ppTIFF},
                 {"x.zzz", pxftUnknown, 0},
                 {"Grüße 写真.png", pxftPNG, ppPNG},
                 {"x.jpg", pxftJPEG, ppJPEG}};
    for (const auto& n : names) {
      s->SetFileNameText(n.name);
      // Long enough for the dialog's tick to notice the new name and set the type and the button.
      AdvanceTime(100);
      EXPECT_EQ(io->Params()->FileType, n.type) << n.name;
      EXPECT_EQ(s->AdvancedButton()->Enabled(), n.page != 0) << n.name;
      // Cleared before each click, so that a page left from the previous name cannot pass. For
      // x.zzz the button is disabled, the click opens nothing and the 0 stays.
      shownPage = 0;
      s->AdvancedClick();
      EXPECT_EQ(shownPage, n.page) << n.name;
    }
    // The last name was x.jpg, so its page has written 33 into the component while the save dialog
    // is still open.
    EXPECT_EQ(io->Params()->JPEG_Quality, 33);
  };
  TDialogScript::Push(cancel);
  EXPECT_FALSE(d.Execute());
  // Cancelling brings back both the page's value and the type set by the ticks.
  EXPECT_EQ(io->Params()->JPEG_Quality, 55);
  EXPECT_EQ(io->Params()->FileType, pxftGIF);

  // A view's parameters take the type only when the button is clicked, and come back too.
  TSavePixoranDialog dv(nullptr);
  dv.SetInitialDir(dir.Path());
  dv.SetAttachedPixoranIO(view);
  EXPECT_EQ(dv.AttachedPixoranIO(), view);
  TIOParams* viewParams = view->IO()->Params();
  viewParams->FileType = pxftGIF;
  // This time the page is cancelled, so any change to the type comes from the click and not from
  // the page's OK.
  view->IO()->SetOnIOPreview([&](TObject*, TObject* F) {
    auto* f = static_cast<TfIOPreviews*>(F);
    f->SetOnShow([f, &shownPage](TObject*) {
      Application()->QueueCall([f, &shownPage] {
        shownPage = f->ActivePageKind();
        f->btnCancel->Click();
      });
    });
  });
  shownPage = 0;
  // Starts at a value that fits neither check below, so a WhileOpen that did not run would show
  // up.
  TPXFileType duringTicks = -1, afterClick = -1;
  cancel.WhileOpen = [&](TCommonDialog* dlg) {
    auto* s = static_cast<TSavePixoranDialog*>(dlg);
    s->SetFileNameText("x.png");
    AdvanceTime(100);
    duringTicks = viewParams->FileType;
    s->AdvancedClick();
    afterClick = viewParams->FileType;
  };
  TDialogScript::Push(cancel);
  EXPECT_FALSE(dv.Execute());
  // The tick leaves a view's parameters alone: they may be in use by the view itself. The click
  // sets PNG, and closing the save dialog brings GIF back.
  EXPECT_EQ(duringTicks, pxftGIF);
  EXPECT_EQ(afterClick, pxftPNG);
  EXPECT_EQ(shownPage, ppPNG);
  EXPECT_EQ(viewParams->FileType, pxftGIF);
}

// The dialogs' own pictures: the buttons' glyphs and the open dialog's pane glyphs (a fuchsia
// corner is their transparent colour) and the tiled header picture.
std::unique_ptr<TBitmap> ResourcePicture(const char* Name) {
  // The caller owns the bitmap; the header test hands its copy on to the global settings.
  auto b = std::make_unique<TBitmap>();
  b->LoadFromResourceName(HInstance, Name);
  return b;
}

TEST_F(IOPreviewsTest, OwnPicturesLoadFromTheResources) {
  const struct {
    const char* Name;
    int32_t Width, Height;
    bool Glyph;
  } cases[] = {{"IDB_PREVIEW", 16, 16, true},        {"IDB_PLAY", 16, 16, true},
               {"PXPREVIEWS_OK", 16, 16, true},      {"PXPREVIEWS_CANCEL", 16, 16, true},
               {"PXPREVIEWS_PREVIEW", 16, 16, true}, {"PXPREVIEWS_APPLY", 16, 16, true},
               {"PXDIALOGHEADER", 96, 48, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TBitmap> b = ResourcePicture(c.Name);
    ASSERT_EQ(b->Width(), c.Width);
    ASSERT_EQ(b->Height(), c.Height);
    int transparent = 0;
    for (int32_t y = 0; y < c.Height; ++y)
      for (int32_t x = 0; x < c.Width; ++x) transparent += b->Canvas()->Pixels(x, y) == clFuchsia;
    if (c.Glyph) {
      EXPECT_EQ(b->Canvas()->Pixels(0, c.Height - 1), clFuchsia);  // the transparent colour
      // For a 16 x 16 glyph this asks for more than 64 transparent pixels, and the next line for
      // fewer than 224. That rules out a picture without a ground as well as an almost empty one.
      EXPECT_GT(transparent, c.Width * c.Height / 4);  // a picture on a transparent ground
      EXPECT_LT(transparent, c.Width * c.Height - 32);
    } else {
      EXPECT_EQ(transparent, 0);  // a header shows whole
    }
  }
}

TEST_F(IOPreviewsTest, ButtonsCarryTheirGlyphsWhenTheSettingsAskForThem) {
  // The setting is shared by all dialogs, so the old value is put back at the end.
  const uint8_t saved = GlobalSettingsInstance()->FDialogButtonGlyphs;
  const std::pair<const char*, const char*> buttons[] = {{"btnOK", "PXPREVIEWS_OK"},
                                                         {"btnCancel", "PXPREVIEWS_CANCEL"},
                                                         {"btnPreview", "PXPREVIEWS_PREVIEW"},
                                                         {"btnApply", "PXPREVIEWS_APPLY"}};
  for (uint8_t glyphs : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(glyphs));
    GlobalSettingsInstance()->FDialogButtonGlyphs = glyphs;
    Run(ppJPEG, [&](TfIOPreviews* f) {
      if (f->chkLockPreview->Checked()) Toggle(f->chkLockPreview);  // btnPreview shows
      f->btnApply->SetEnabled(true);                                 // as after a change
      Pump();
      for (const auto& [name, resource] : buttons) {
        SCOPED_TRACE(name);
        auto* b = dynamic_cast<TBitBtn*>(f->FindComponent(name));
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->Visible());
        std::unique_ptr<TBitmap> want = ResourcePicture(resource);
        // Every opaque pixel of the picture is painted on the button, or none when not asked.
        TRect g, t;
        // Gives the rectangles in which the button places its glyph and its text; only g is used,
        // as the origin for comparing pixels.
        b->ContentLayout(b->ClientRect(), g, t);
        int opaque = 0, shown = 0;
        for (int32_t y = 0; y < want->Height(); ++y)
          for (int32_t x = 0; x < want->Width(); ++x) {
            const TColor c = want->Canvas()->Pixels(x, y);
            if (c == clFuchsia) continue;
            ++opaque;
            // Without glyphs the button is not read at all and shown stays 0; the check is then
            // that the button has no glyph.
            shown += glyphs && Pixel(b, g.Left + x, g.Top + y) == static_cast<TColorRef>(c);
          }
        if (glyphs) {
          EXPECT_EQ(b->Glyph()->Width(), 16);
          EXPECT_EQ(shown, opaque);
        } else {
          EXPECT_TRUE(b->Glyph()->Empty());
        }
      }
      f->SetModalResult(mrCancel);
    });
  }
  GlobalSettingsInstance()->FDialogButtonGlyphs = saved;
}

TEST_F(IOPreviewsTest, HeaderStylesPaintTheHeaderPicture) {
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  const uint8_t saved = s->FDialogHeaderStyle;
  s->FDialogHeaderPicture = ResourcePicture("PXDIALOGHEADER");
  // Borrowed from the settings, which own the picture, so tile is valid until the reset at the end
  // of the test.
  auto* tile = dynamic_cast<TBitmap*>(s->FDialogHeaderPicture.get());
  // Points of the client area that no control covers.
  const TPoint spots[] = {{437, 200}, {436, 300}, {535, 180}, {535, 420}, {300, 427}};
  for (uint8_t style : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3)}) {
    SCOPED_TRACE(int(style));
    s->FDialogHeaderStyle = style;
    Run(ppJPEG, [&](TfIOPreviews* d) {
      TBitmap* header = d->Image1->Picture()->Bitmap();
      if (style == 0) {
        EXPECT_TRUE(header->Empty());
      } else {
        EXPECT_EQ(header->Width(), d->Image1->Width());
      }
      int distinct = 0;
      // The first spot serves as the reference for counting how many others look different.
      TColorRef first = Pixel(d, spots[0].X, spots[0].Y);
      for (const TPoint& p : spots) {
        SCOPED_TRACE(p.X * 1000 + p.Y);
        const TColorRef shown = Pixel(d, p.X, p.Y);
        distinct += shown != first;
        if (style == 0) {
          EXPECT_EQ(shown, static_cast<TColorRef>(ColorToRGB(clBtnFace)));
          continue;
        }
        // The form's coordinates are used directly as coordinates in the header bitmap, so the
        // picture has to start at the client area's top left corner and be drawn unscaled.
        EXPECT_EQ(shown, static_cast<TColorRef>(header->Canvas()->Pixels(p.X, p.Y)));
        if (style == 3) {
          // Style 3 repeats the 96 x 48 picture from the top left corner. The spot (437, 200)
          // therefore shows tile pixel (437 - 384, 200 - 192) = (53, 8).
          EXPECT_EQ(shown, static_cast<TColorRef>(tile->Canvas()->Pixels(p.X % 96, p.Y % 48)));
        }
      }
      if (style != 0) {
        EXPECT_GT(distinct, 0);  // a picture, not a plain face
      }
      d->SetModalResult(mrCancel);
    });
  }
  s->FDialogHeaderStyle = saved;
  // Takes the picture out of the settings again, after the last dialog that painted with it has
  // closed.
  s->FDialogHeaderPicture.reset();
}

}  // namespace
