// A random walk of a person's work in the parameters preview dialog, through the toolkit's mouse
// and key events: presses and drags anywhere on its controls (the pages' tabs, boxes, edits, track
// bars, up-down buttons, colour buttons, the views, Preview and Apply), keys on whatever has the
// focus, the wheel, the dialog's size and the clock of the lock timer. After every step each
// window shows what a repaint of it in whole shows, Apply would write what the page shows, the
// original picture is untouched, and a preview asked for shows the size of the file the page's
// options give.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "core/hypxutils_streams.h"
#include "core/hypxutils_text.h"
#include "core/pxsettings.h"
#include "dialogs/iopreviews.h"
#include "io/pixoranio.h"
#include "io/pxioparams.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls_pages.h"
#include "platform/forms/ComCtrls_range.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/StdCtrls.h"
#include "tests/view/ViewTestSupport.h"
#include "view/hypxutils_colordlg.h"
#include "view/pxxColorButton.h"

namespace {

struct TSamplesBits {
  int32_t Samples, Bits;
};
// What the colour rows of the pages stand for.
constexpr TSamplesBits kBmpRows[] = {{1, 1}, {1, 4}, {1, 8}, {3, 8}, {3, 8}};
constexpr TSamplesBits kPcxRows[] = {{1, 1}, {1, 4}, {1, 8}, {3, 8}};
constexpr TSamplesBits kPngRows[] = {{1, 1}, {1, 8}, {3, 8}};
constexpr TSamplesBits kTiff1Rows[] = {{1, 1}, {1, 4}, {1, 8}, {1, 16}, {3, 8}};
constexpr TSamplesBits kTiff2Rows[] = {{1, 1}, {1, 4}, {1, 8}, {3, 8}};

// A plain decimal number (an optional minus and up to nine digits), as a person reads it.
bool PlainNumber(const std::string& Text, int32_t& Value) {
  if (Text.empty() || Text.size() > 10) return false;
  const char* end = Text.data() + Text.size();
  const auto [at, error] = std::from_chars(Text.data(), end, Value);
  return error == std::errc() && at == end && Text[0] != '+';
}

class IOPreviewsWalk : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    RegisterIOPreviewsClasses();
    GlobalSettingsInstance()->FPreviewsDialogWidth = 0;
    GlobalSettingsInstance()->FPreviewsDialogHeight = 0;
    picture_ = Gradient(64, 48);
    // Two parts of other colours, so that reducing the colours has something to choose.
    for (int32_t y = 10; y < 30; ++y) {
      TRGB* row = reinterpret_cast<TRGB*>(picture_->Scanline(y));
      for (int32_t x = 5; x < 25; ++x) row[x] = TRGB{40, 200, uint8_t(x * 9)};
    }
    original_ = PictureBytes();
    Screen()->SetOnActiveFormChange([this](TObject*) { AnswerPaletteDialog(); });
  }
  void TearDown() override {
    Screen()->SetOnActiveFormChange(nullptr);
    CloseDialog();
    GlobalSettingsInstance()->FPreviewsDialogWidth = 0;
    GlobalSettingsInstance()->FPreviewsDialogHeight = 0;
    TDialogScript::Stop();
    ViewTest::TearDown();
  }
  void CloseDialog() {
    if (!dialog_) return;
    dialog_->Hide();
    dialog_->pxnSource->SetExternalBitmap(nullptr);
    dialog_.reset();
    EnableWindow(form_->Handle(), TRUE);
    Pump();
  }

  // The palette dialog a colour button opens when the result has a colour map: a cell of its
  // first row is clicked (an empty one leaves it open, so it is then cancelled).
  void AnswerPaletteDialog() {
    auto* p = dynamic_cast<TPixoranPaletteDialog*>(Screen()->ActiveForm());
    if (!p) return;
    ++palettes_;
    const int32_t cell = palette_cell_;
    Application()->QueueCall([p, cell] {
      if (cell >= 0) {
        const TPoint at = p->ClientToScreen(TPoint(cell * 16 + 5, 5));
        SimulateMouse(TSimMouseAction::Move, mbLeft, at);
        SimulateMouse(TSimMouseAction::Press, mbLeft, at);
        SimulateMouse(TSimMouseAction::Release, mbLeft, at);
        ProcessPending();
      }
      if (p->ModalResult() == mrNone) p->SetModalResult(mrCancel);
    });
  }

  // Whether a box's list is down: a press anywhere then only closes the list.
  bool ListDown() {
    for (TControl* c : Pressable(dialog_.get(), [](TControl*) { return false; }))
      if (auto* box = dynamic_cast<TComboBox*>(c); box && box->DroppedDown()) return true;
    return false;
  }

  // What Apply writes now, leaving the edited parameters and the button as they were.
  void Applied(TIOParams& Written) {
    TfIOPreviews* d = dialog_.get();
    TIOParams before;
    before.Assign(&params_);
    const bool enabled = d->btnApply->Enabled();
    d->btnApply->Click();
    Written.Assign(&params_);
    params_.Assign(&before);
    d->btnApply->SetEnabled(enabled);
  }

  // Each control of the page that shows holds the value Apply writes.
  void ExpectApplyWritesWhatThePageShows() {
    TfIOPreviews* d = dialog_.get();
    TIOParams p;
    Applied(p);
    const auto edit = [&](TEdit* e, int32_t Written) {
      int32_t n = 0;
      if (Shown(e) && PlainNumber(e->Text(), n)) {
        EXPECT_EQ(Written, n) << e->Name() << " shows " << e->Text();
      }
    };
    const auto text = [&](TEdit* e, const std::string& Written) {
      if (Shown(e)) {
        EXPECT_EQ(Written, e->Text()) << e->Name();
      }
    };
    const auto track = [&](TTrackBar* t, int32_t Written) {
      if (Shown(t) && Written >= t->Min() && Written <= t->Max()) {
        EXPECT_EQ(Written, t->Position()) << t->Name() << " against " << Written;
      }
    };
    const auto box = [&](TComboBox* b, int32_t Written) {
      if (Shown(b) && b->ItemIndex() >= 0) {
        EXPECT_EQ(Written, b->ItemIndex()) << b->Name() << " shows " << b->Text();
      }
    };
    const auto check = [&](TCheckBox* b, bool Written) {
      if (Shown(b)) {
        EXPECT_EQ(Written, b->Checked()) << b->Name();
      }
    };
    const auto colour = [&](TPXColorButton* b, const TRGB& Written) {
      if (Shown(b)) {
        EXPECT_EQ(RGBToTColor(Written.r, Written.g, Written.b), b->SelectedColor()) << b->Name();
      }
    };
    const auto row = [&](TComboBox* b, const TSamplesBits* Rows, size_t Count) {
      const int32_t i = b->ItemIndex();
      if (!Shown(b) || i < 0) return;
      ASSERT_LT(static_cast<size_t>(i), Count) << b->Name();
      EXPECT_EQ(Rows[i].Samples, p.SamplesPerPixel) << b->Name() << " shows " << b->Text();
      EXPECT_EQ(Rows[i].Bits, p.BitsPerSample) << b->Name() << " shows " << b->Text();
    };
    // JPEG
    for (TEdit* e : {d->Edit22, d->Edit16}) edit(e, p.JPEG_Quality);
    for (TTrackBar* t : {d->TrackBar13, d->TrackBar2}) track(t, p.JPEG_Quality);
    box(d->ComboBox13, p.JPEG_ColorSpace);
    if (d->ComboBox1->ItemIndex() <= 2) box(d->ComboBox1, p.JPEG_DCTMethod);
    check(d->CheckBox2, p.JPEG_OptimalHuffman);
    check(d->CheckBox3, p.JPEG_Progressive);
    edit(d->Edit23, p.JPEG_Smoothing);
    // TIFF
    const bool lzw = GlobalSettingsInstance()->FTIFFLZWCompress != nullptr;
    for (TComboBox* b : {d->ComboBox2, d->ComboBox16})
      box(b, TiffCompressionToIndex(p.TIFF_Compression, lzw));
    box(d->ComboBox3, p.TIFF_Photometric);
    if (p.TIFF_Photometric != 5) row(d->ComboBox4, kTiff1Rows, std::size(kTiff1Rows));
    row(d->ComboBox17, kTiff2Rows, std::size(kTiff2Rows));
    edit(d->Edit1, p.TIFF_ImageIndex);
    edit(d->Edit2, p.TIFF_XPos);
    edit(d->Edit3, p.TIFF_YPos);
    text(d->Edit4, p.TIFF_DocumentName);
    text(d->Edit5, p.TIFF_ImageDescription);
    text(d->Edit6, p.TIFF_PageName);
    edit(d->Edit7, p.TIFF_PageNumber);
    edit(d->Edit8, p.TIFF_PageCount);
    // GIF
    for (TComboBox* b : {d->ComboBox5, d->ComboBox18}) box(b, p.BitsPerSample - 1);
    edit(d->Edit9, p.GIF_ImageIndex);
    edit(d->Edit10, p.GIF_XPos);
    edit(d->Edit11, p.GIF_YPos);
    edit(d->Edit12, p.GIF_DelayTime);
    check(d->CheckBox4, p.GIF_HasTransparentColor);
    check(d->CheckBox5, p.GIF_Interlaced);
    colour(d->btnGIFTransparentColor, p.GIF_TransparentColor);
    colour(d->btnGIFBackground, p.GIF_Background);
    // BMP and PCX
    box(d->ComboBox6, p.BMP_Compression ? 1 : 0);
    row(d->ComboBox7, kBmpRows, std::size(kBmpRows));
    box(d->ComboBox8, p.PCX_Compression ? 1 : 0);
    row(d->ComboBox9, kPcxRows, std::size(kPcxRows));
    // PNG and Targa
    row(d->ComboBox10, kPngRows, std::size(kPngRows));
    check(d->CheckBox6, p.PNG_Interlaced);
    box(d->ComboBox11, p.PNG_Filter);
    box(d->ComboBox12, p.PNG_Compression);
    colour(d->btnPNGBackground, p.PNG_Background);
    row(d->ComboBox14, kPngRows, std::size(kPngRows));
    check(d->CheckBox1, p.TGA_Compressed);
    text(d->Edit13, p.TGA_JobName);
    text(d->Edit14, p.TGA_ImageID);
    colour(d->btnTGABackground, p.TGA_KeyColor);
    // JPEG 2000: the rate in thousandths
    int32_t rate = 0;
    if (Shown(d->Edit15) && PlainNumber(d->Edit15->Text(), rate)) {
      EXPECT_DOUBLE_EQ(p.J2000_Rate, rate / 1000.0) << "Edit15 shows " << d->Edit15->Text();
    }
    track(d->TrackBar1, static_cast<int32_t>(std::nearbyint(p.J2000_Rate * 1000.0)));
    box(d->ComboBox15, p.J2000_ColorSpace);
  }

  // Once a preview ran for the page's options, its size label shows the size of the file those
  // options give (the formats whose preview writes every option the page has).
  void ExpectSizeOfTheWrittenFile() {
    TfIOPreviews* d = dialog_.get();
    TIOParams p;
    Applied(p);
    auto io = TPixoranIO::CreateForBitmap(picture_.get());
    io->Params()->Assign(&p);
    io->SetColorReductionMode(d->ColorReductionMode());
    TMemoryStream m;
    std::vector<const char*> labels;
    switch (d->ActivePageKind()) {
      case ppJPEG: io->SaveToStreamJpeg(&m), labels = {"lblJPEG1Comp", "lblJPEG2Comp"}; break;
      case ppBMP: io->SaveToStreamBmp(&m), labels = {"lblBMP1Comp"}; break;
      case ppPCX: io->SaveToStreamPcx(&m), labels = {"lblPCX1Comp"}; break;
      case ppPNG: io->SaveToStreamPng(&m), labels = {"lblPNG1Comp"}; break;
      default: return;
    }
    for (const char* name : labels) {
      auto* l = dynamic_cast<TLabel*>(d->FindComponent(name));
      ASSERT_NE(l, nullptr) << name;
      if (Shown(l)) {
        EXPECT_EQ(l->Caption(), FileSizeToText(m.Size())) << name;
      }
    }
  }

  // The picture's pixels, row by row.
  std::string PictureBytes() const {
    std::string bytes;
    for (int32_t y = 0; y < picture_->Height(); ++y)
      bytes.append(reinterpret_cast<const char*>(picture_->Scanline(y)), size_t(picture_->Width()) * 3);
    return bytes;
  }

  std::unique_ptr<TPXBitmap> picture_;
  std::string original_;
  TIOParams params_;
  std::unique_ptr<TfIOPreviews> dialog_;
  int32_t palettes_ = 0, palette_cell_ = 0;
};

TEST_F(IOPreviewsWalk, ARandomWalkOfMouseAndKeysShowsWholeRepaintsAndWritesWhatThePageShows) {
  // The seeds go through each page as the picture's own, full and simplified, locked or not.
  const int32_t types[] = {3, 1, 2, 5, 4, 8, 11, 13, 14};
  int32_t walk = 0;
  const auto begin = [&] {
    CloseDialog();
    TIOParams fresh;
    params_.Assign(&fresh);
    params_.FileType = types[walk % 9];
    dialog_.reset(TCustomForm::Create<TfIOPreviews>(nullptr));
    TfIOPreviews* d = dialog_.get();
    d->SetEditedParams(&params_);
    d->SetSimplified(walk / 9 % 2 == 1);
    d->SetDefaultLockPreview(walk / 18 % 2 == 1);
    d->ApplyWords();
    d->pxnSource->SetExternalBitmap(picture_.get());
    d->pxnSource->Update();
    d->SetPages(ppAll);
    ++walk;
    // The window behind waits, as for a modal dialog.
    EnableWindow(form_->Handle(), FALSE);
    d->Show();
    Pump();
  };
  const auto step = [&](const TPick& pick, std::string& what) {
    TfIOPreviews* d = dialog_.get();
    // Whatever colour dialog a step opens gets an answer: a colour, the first row's cells of a
    // palette, or Cancel.
    TDialogScript::Start();
    TDialogScript::Push(pick(0, 3) ? TDialogAnswer::ChooseColor(static_cast<TColor>(pick(0, 0xFFFFFF)))
                                   : TDialogAnswer::Cancelled());
    palette_cell_ = pick(-1, 7);
    const int32_t palettesBefore = palettes_;
    const int32_t action = pick(0, 19);
    if (action < 10) {
      // A press, or a drag that may leave the control; not on OK and Cancel, which end the dialog.
      // Mostly on a control that takes input (the labels, sheets and group boxes are many).
      const bool anyControl = pick(0, 3) == 0;
      std::vector<TControl*> controls = Pressable(d, [&](TControl* c) { return c == d->btnOK || c == d->btnCancel; });
      if (!anyControl)
        std::erase_if(controls, [](TControl* c) {
          auto* w = dynamic_cast<TWinControl*>(c);
          return !(w && w->TabStop()) && !dynamic_cast<TPXColorButton*>(c) && !dynamic_cast<TUpDown*>(c);
        });
      TControl* c = controls[static_cast<size_t>(pick(0, static_cast<int32_t>(controls.size()) - 1))];
      const bool colourButton = dynamic_cast<TPXColorButton*>(c) && c->Enabled() && !ListDown();
      if (!WalkPress(pick, c, {d->btnOK, d->btnCancel}, what)) return;
      Pump();
      if (colourButton) {
        EXPECT_TRUE(TDialogScript::Pending() == 0 || palettes_ > palettesBefore)
            << what << ": the colour button opened no dialog";
      }
    } else if (action < 15) {
      WalkKey(pick, kDialogWalkKeys, what);
    } else if (action == 15) {
      WalkWheel(pick, Pressable(d, [](TControl*) { return false; }), what);
    } else if (action == 16) {
      const int32_t w = pick(300, 900), h = pick(250, 700);
      what = "dialog size " + std::to_string(w) + "x" + std::to_string(h);
      d->SetBounds(d->Left(), d->Top(), w, h);
      Pump();
    } else if (action == 17 && pick(0, 1)) {
      // A row chosen in a box of the page: its list opened with a press, moved with the arrows,
      // taken with Enter.
      std::vector<TComboBox*> boxes;
      for (TControl* c : Pressable(d, [](TControl*) { return false; }))
        if (auto* b = dynamic_cast<TComboBox*>(c); b && b->Enabled()) boxes.push_back(b);
      if (boxes.empty() || ListDown()) {
        what = "no box to choose in";
        return;
      }
      TComboBox* b = boxes[static_cast<size_t>(pick(0, static_cast<int32_t>(boxes.size()) - 1))];
      const int32_t moves = pick(-3, 3);
      what = "choose " + std::to_string(moves) + " rows on in " + b->Name();
      ChooseRowsOn(b, moves);
      EXPECT_FALSE(b->DroppedDown()) << what;
    } else if (action == 17) {
      const int32_t ms = pick(100, 1000);
      what = "time " + std::to_string(ms) + " ms";
      AdvanceTime(static_cast<uint64_t>(ms));
    } else if (action == 18) {
      if (!Shown(d->btnPreview) || !d->btnPreview->Enabled()) {
        what = "no preview (the button is hidden)";
        return;
      }
      const bool listDown = ListDown();
      const int32_t previews = d->PreviewCount();
      what = listDown ? "preview pressed while a list is down" : "preview";
      Click(d->btnPreview, d->btnPreview->Width() / 2, d->btnPreview->Height() / 2);
      Pump();
      if (listDown) return;
      EXPECT_EQ(d->PreviewCount(), previews + 1);
      ExpectSizeOfTheWrittenFile();
    } else {
      // A number or a word typed over the text of an edit of the page.
      std::vector<TEdit*> edits;
      for (TControl* c : Pressable(d, [](TControl*) { return false; }))
        if (auto* e = dynamic_cast<TEdit*>(c); e && e->Enabled()) edits.push_back(e);
      if (edits.empty()) {
        what = "no edit shows";
        return;
      }
      TEdit* e = edits[static_cast<size_t>(pick(0, static_cast<int32_t>(edits.size()) - 1))];
      const std::string typed = pick(0, 4) ? std::to_string(pick(-5, 1200)) : std::string("ab");
      what = "type " + typed + " into " + e->Name();
      Click(e, 2, 2);
      e->SelectAll();
      for (char ch : typed)
        Press(ch == '-' ? uint16_t{VK_OEM_MINUS} : static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(ch))),
              std::string(1, ch));
      Pump();
    }
  };
  const auto after = [&] {
    TfIOPreviews* d = dialog_.get();
    EXPECT_TRUE(Reports().empty()) << (Reports().empty() ? "" : Reports().front());
    EXPECT_TRUE(d->Visible());
    ExpectWindowsShowWholeRepaints(d, "after the step");
    if (::testing::Test::HasFatalFailure()) return false;
    if (TWinControl* a = d->ActiveControl()) {
      EXPECT_TRUE(Shown(a)) << a->Name() << " has the focus";
    }
    TWinControl* focus = FindControl(GetFocus());
    EXPECT_TRUE(!focus || GetParentForm(focus) == d) << (focus ? focus->Name() : "") << " has the keys";
    ExpectApplyWritesWhatThePageShows();
    EXPECT_TRUE(PictureBytes() == original_) << "the original picture changed";
    return !::testing::Test::HasFailure();
  };
  WalkSeeds({1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u}, 30, begin, step, after);
}

}  // namespace
