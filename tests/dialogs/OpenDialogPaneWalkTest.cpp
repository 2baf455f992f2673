// A random walk of a person browsing with the open dialog's preview pane inside the toolkit's real
// file dialog (offscreen): files picked in the list or typed (pictures, a multi-page TIFF, an
// animated GIF, a reduced JPEG, a broken file, a text file, a folder, a name that is not there),
// presses, drags and the wheel on the pane's controls, keys on the pane, the zoom box, the
// preview check box, the play button and the zoom window. After every step each window of the
// pane shows what a repaint of it in whole shows, the lines describe the file and frame shown,
// the buttons are usable exactly when they have something to act on, and a zoom window shows
// the whole picture and goes with Esc. The save dialog's walk adds names typed with each kind of
// extension, entries chosen in the file type box and its Advanced button, whose parameters dialog
// is confirmed or cancelled: the button follows the name, and cancelling the save dialog gives
// back the parameters as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/hypxutils_streams.h"
#include "core/hypxutils_text.h"
#include "core/pxxBitmaps.h"
#include "core/pxsettings.h"
#include "dialogs/iopreviews.h"
#include "dialogs/pxopensavedlg.h"
#include "io/pixoranio.h"
#include "io/pixoranio_registry.h"
#include "io/pxioparams.h"
#include "io/pxmio.h"
#include "mview/pxmview.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls_pages.h"
#include "platform/forms/ComCtrls_range.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"
#include "tests/common/TestSupport.h"
#include "tests/forms/DialogTestSupport.h"
#include "tests/forms/TestHost.h"
#include "vector/pxvect.h"

namespace {

// A file of the folder and the pictures it holds (none for what is not a picture).
struct TWalkFile {
  const char* Name;
  std::vector<TPoint> Frames;  // width and height of each frame (as its header gives them)
  bool Decodes = true;
};

class OpenDialogPaneWalk : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    RegisterIOPreviewsClasses();
    TDialogScript::Start(true);
    Screen()->SetOnActiveFormChange([this](TObject*) {
      AnswerZoomWindow();
      AnswerParametersDialog();
    });
    MakeFiles();
  }
  void TearDown() override {
    Screen()->SetOnActiveFormChange(nullptr);
    Application()->CancelHint();
    EXPECT_EQ(TDialogScript::Pending(), 0u) << "answers left unused";
    TDialogScript::Stop();
    FormsTest::TearDown();
  }

  void MakeFiles() {
    const auto python = [&](const std::string& Script, const std::string& Name) {
      ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", "import sys\nfrom PIL import Image\n" + Script, dir.File(Name)},
                        "/dev/null"),
                0)
          << Name;
    };
    python("Image.new('RGB', (40, 30), (255, 0, 0)).save(sys.argv[1])", "red.png");
    python("Image.new('RGBA', (250, 90), (0, 90, 200, 120)).save(sys.argv[1])", "wide.png");
    python("Image.radial_gradient('L').convert('RGB').resize((900, 640)).save(sys.argv[1], quality=90)", "photo.jpg");
    python("p = [Image.new('RGB', (w, 20), (40 * i, 200, 0)) for i, w in enumerate((30, 40, 50))]\n"
           "p[0].save(sys.argv[1], save_all=True, append_images=p[1:], compression='tiff_deflate')",
           "three.tif");
    python("p = [Image.new('RGB', (24, 18), (80 * i, 0, 200)) for i in range(3)]\n"
           "p[0].save(sys.argv[1], save_all=True, append_images=p[1:], duration=100, loop=0)",
           "anim.gif");
    // The first half of a picture.
    python("import io\nb = io.BytesIO()\nImage.new('RGB', (250, 90), (9, 9, 9)).save(b, 'PNG')\n"
           "open(sys.argv[1], 'wb').write(b.getvalue()[:len(b.getvalue()) // 2])",
           "broken.png");
    std::ofstream(dir.File("notes.txt")) << "not a picture\n";
    std::filesystem::create_directory(dir.File("sub"));
    files_ = {{"red.png", {{40, 30}}},   {"wide.png", {{250, 90}}},
              {"photo.jpg", {{900, 640}}}, {"three.tif", {{30, 20}, {40, 20}, {50, 20}}},
              {"anim.gif", {{24, 18}, {24, 18}, {24, 18}}},
              {"broken.png", {{250, 90}}, false},        {"notes.txt", {}},
              {"sub", {}},               {"gone.png", {}}};
  }

  static std::string Caption(TOpenPixoranDialog& D, const char* Name) {
    return dynamic_cast<TLabel*>(D.FindComponent(Name))->Caption();
  }
  template <typename T>
  static T* Named(TOpenPixoranDialog& D, const char* Name) {
    return dynamic_cast<T*>(D.FindComponent(Name));
  }

  // The path the name box gives (the pane previews it).
  static std::string ShownName(TOpenPixoranDialog& D) {
    std::string text = D.FileNameText();
    // Of several quoted names, the first.
    if (D.Options().Contains(ofAllowMultiSelect) && text.size() > 1 && text.front() == '"')
      text = text.substr(1, text.find('"', 1) == std::string::npos ? std::string::npos : text.find('"', 1) - 1);
    if (text.empty() || text.front() == '/') return text;
    return IncludeTrailingPathDelimiter(D.CurrentFolder()) + text;
  }

  // The file the pane previews, as the folder's table knows it (null when not among them).
  const TWalkFile* Previewed(TOpenPixoranDialog& D) const {
    const std::string name = ShownName(D);
    for (const TWalkFile& f : files_)
      if (name == dir.File(f.Name)) return &f;
    return nullptr;
  }

  // The strip reads its thumbnails in the background as it is painted: paints until they are
  // all read, so that what the pane shows no longer changes by itself.
  static void Settle(TOpenPixoranDialog& D) {
    TPixoranMView* strip = D.FramesView();
    for (int i = 0; i < 2000; ++i) {
      if (strip->RunningLoaders() == 0 && strip->LoadQueue().empty()) {
        FormsTest::Pump();
        if (strip->RunningLoaders() == 0 && strip->LoadQueue().empty()) return;
      }
      strip->Invalidate();
      FormsTest::Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the strip's thumbnails are still being read";
  }

  // The zoom window a step opens: it shows the whole picture of the file and the caption names
  // it; Esc closes it (Cancel when it would not).
  void AnswerZoomWindow() {
    auto* f = dynamic_cast<TForm*>(Screen()->ActiveForm());
    if (!f || f->Name() != "PreviewForm" || !dialog_) return;
    ++zoom_windows_;
    TOpenPixoranDialog* d = dialog_;
    if (!Named<TCheckBox>(*d, "PreviewCheck")->Checked()) zoomed_with_preview_off_ = true;
    Application()->QueueCall([this, f, d] {
      ProcessPending();
      EXPECT_EQ(f->Caption(), ShownName(*d));
      auto* v = dynamic_cast<TPixoranVect*>(f->FindComponent("PixoranView"));
      ASSERT_NE(v, nullptr);
      const TWalkFile* file = Previewed(*d);
      if (file && !file->Frames.empty() && d->PreviewView()->Visible() && v->GetPXBitmap()) {
        EXPECT_EQ(v->GetPXBitmap()->Width(), file->Frames[0].X) << file->Name;
        EXPECT_EQ(v->GetPXBitmap()->Height(), file->Frames[0].Y) << file->Name;
      }
      ExpectWindowsShowWholeRepaints(f, "the zoom window");
      f->SetFocus();
      SimulateKey(true, VK_ESCAPE, "\x1b");
      SimulateKey(false, VK_ESCAPE);
      ProcessPending();
      EXPECT_NE(f->ModalResult(), mrNone) << "Esc left the zoom window open";
      if (f->ModalResult() == mrNone) f->SetModalResult(mrCancel);
    });
  }

  // The parameters dialog Advanced opens: it shows the attached picture and its windows show
  // what whole repaints show; a control of the page shown takes a change, then OK or Cancel as
  // the step chose.
  void AnswerParametersDialog() {
    auto* f = dynamic_cast<TfIOPreviews*>(Screen()->ActiveForm());
    if (!f) return;
    ++parameter_dialogs_;
    const bool ok = advanced_ok_;
    const int32_t change = advanced_change_;
    Application()->QueueCall([this, f, ok, change] {
      ProcessPending();
      // A control of the page that shows takes a change: the first from the step's choice on
      // that a person can change.
      std::mt19937 random(static_cast<uint32_t>(change));
      const TPick pick = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(random); };
      const std::vector<TControl*> controls = Pressable(f->PageControl1->ActivePage(), [](TControl*) { return false; });
      for (size_t i = 0; i < controls.size(); ++i)
        if (WalkChange(pick, controls[(static_cast<size_t>(change) + i) % controls.size()])) break;
      ProcessPending();
      (ok ? f->btnOK : f->btnCancel)->Click();
      ProcessPending();
      if (f->ModalResult() == mrNone) {
        ADD_FAILURE() << "the parameters dialog stayed open";
        f->SetModalResult(mrCancel);
      }
    });
  }

  // Whether the window with the keys is one of the pane's.
  bool PaneHasTheKeys(TOpenPixoranDialog& D) const {
    TWinControl* focus = FindControl(GetFocus());
    for (TWinControl* c = focus; c; c = c->Parent())
      if (c == D.PaneRight() || c == D.PaneBottom()) return true;
    return false;
  }

  // The dialog walk's keys but Delete: in the toolkit's dialog it asks to delete the file chosen
  // in the list, wherever the keys are.
  static const std::vector<TWalkKey>& PaneKeys() {
    static const std::vector<TWalkKey> keys = [] {
      std::vector<TWalkKey> k = kDialogWalkKeys;
      std::erase_if(k, [](const TWalkKey& Key) { return Key.VK == VK_DELETE; });
      return k;
    }();
    return keys;
  }

  std::vector<TControl*> PaneControls(TOpenPixoranDialog& D) const {
    std::vector<TControl*> controls = Pressable(D.PaneRight(), [](TControl*) { return false; });
    const std::vector<TControl*> bottom = Pressable(D.PaneBottom(), [](TControl*) { return false; });
    controls.insert(controls.end(), bottom.begin(), bottom.end());
    return controls;
  }

  // What the pane shows agrees with the file it previews and with itself.
  void ExpectThePaneAgrees(TOpenPixoranDialog& D) {
    auto* preview = Named<TSpeedButton>(D, "PreviewButton");
    auto* play = Named<TSpeedButton>(D, "PlayButton");
    auto* zoom = Named<TComboBox>(D, "ZoomCombo");
    auto* check = Named<TCheckBox>(D, "PreviewCheck");
    TPixoranVect* single = D.PreviewView();
    TPixoranMView* strip = D.FramesView();
    const std::string name = ShownName(D);
    const bool exists = !name.empty() && FileExists(name) && !DirectoryExists(name);
    const TWalkFile* file = Previewed(D);
    const std::string line2 = Caption(D, "PicLabel2");

    EXPECT_EQ(play->Down(), strip->Playing()) << "the play button against the strip";
    if (strip->Playing()) {
      EXPECT_FALSE(preview->Enabled()) << "the zoom window while playing";
    }
    if (preview->Enabled()) {
      EXPECT_TRUE(exists) << "the preview button of " << name;
    }
    if (play->Enabled()) {
      EXPECT_TRUE(Shown(strip) && strip->GetImageCount() > 1) << "the play button with no strip";
    }
    // With the preview off the pane shows pictures only once a zoom window loaded one.
    if (check->Checked()) zoomed_with_preview_off_ = false;
    if (zoom->Enabled()) {
      EXPECT_TRUE((check->Checked() || zoomed_with_preview_off_) && Shown(single))
          << "the zoom box with no single view";
    }
    EXPECT_FALSE(Shown(single) && Shown(strip)) << "both views show";
    if (!check->Checked() && !zoomed_with_preview_off_) {
      EXPECT_TRUE(single->IsEmpty()) << "a picture shows with the preview off";
      EXPECT_FALSE(Shown(strip) && strip->GetImageCount() > 0) << "the strip shows frames with the preview off";
    }
    // The second line names the size of the picture or frame shown.
    if (!line2.empty()) {
      ASSERT_NE(file, nullptr) << "the lines describe " << name << ": " << line2;
      ASSERT_FALSE(file->Frames.empty()) << file->Name << ": " << line2;
      size_t frame = 0;
      if (Shown(strip) && strip->SelectedImage() >= 0) frame = static_cast<size_t>(strip->SelectedImage());
      ASSERT_LT(frame, file->Frames.size()) << file->Name;
      const TPoint size = file->Frames[frame];
      const std::string want = std::to_string(size.X) + " x " + std::to_string(size.Y);
      EXPECT_EQ(line2.rfind(want, 0), 0u) << file->Name << " frame " << frame << ": " << line2;
      if (check->Checked() && file->Frames.size() > 1) {
        EXPECT_NE(line2.find(", " + std::to_string(file->Frames.size()) + " "), std::string::npos) << line2;
      }
      if (check->Checked()) {
        EXPECT_TRUE(file->Decodes) << "lines for " << file->Name << ", which does not decode: " << line2;
      }
    } else if (check->Checked() && file && !file->Frames.empty() && file->Decodes && exists) {
      ADD_FAILURE() << "no lines for " << file->Name;
    }
    // A picture shown is the previewed file's, whole or reduced to the view.
    if (Shown(single) && !single->IsEmpty()) {
      ASSERT_TRUE(file && !file->Frames.empty() && file->Decodes) << "a picture shows for " << name;
      TPXBitmap* b = single->GetPXBitmap();
      const TPoint size = file->Frames[0];
      EXPECT_LE(b->Width(), size.X) << file->Name;
      EXPECT_NEAR(double(b->Width()) / b->Height(), double(size.X) / size.Y, 0.1) << file->Name;
    }
    if (Shown(strip) && strip->GetImageCount() > 0) {
      ASSERT_NE(file, nullptr) << "a strip shows for " << name;
      EXPECT_EQ(strip->GetImageCount(), static_cast<int32_t>(file->Frames.size())) << file->Name;
      EXPECT_EQ(D.SelectedFrame(), std::max(strip->SelectedImage(), 0));
    }
  }

  void RunWalk(TOpenPixoranDialog& D, std::initializer_list<uint32_t> Seeds, int32_t Steps) {
    D.SetInitialDir(dir.Path());
    D.SetOnSelectionChange(TNotifyEvent([this](TObject*) { zoomed_with_preview_off_ = false; }));
    dialog_ = &D;
    bool ran = false;
    TDialogAnswer answer = TDialogAnswer::Cancelled();
    answer.WhileOpen = [&](TCommonDialog*) {
      ran = true;
      Walk(D, Seeds, Steps);
    };
    TDialogScript::Push(answer);
    EXPECT_FALSE(D.Execute());
    EXPECT_TRUE(ran);
    dialog_ = nullptr;
  }

  void Walk(TOpenPixoranDialog& D, std::initializer_list<uint32_t> Seeds, int32_t Steps) {
    auto* check = Named<TCheckBox>(D, "PreviewCheck");
    const auto choose = [&](const std::string& Name) {
      SimulateFileListPick(Name);
      TFileDialogSession::SelectionChanged(&D);
      Pump();
    };
    const auto begin = [&] {
      // Back to the pane as the dialog opens: preview on, fitted, nothing chosen.
      if (!check->Checked()) check->SetChecked(true);
      auto* zoom = Named<TComboBox>(D, "ZoomCombo");
      zoom->SetItemIndex(0);
      choose("");
      Settle(D);
    };
    auto* save = dynamic_cast<TSavePixoranDialog*>(&D);
    const auto step = [&](const TPick& pick, std::string& what) {
      const int32_t action = pick(0, save ? 25 : 19);
      if (action < 6) {
        const TWalkFile& f = files_[static_cast<size_t>(pick(0, static_cast<int32_t>(files_.size()) - 1))];
        what = std::string("choose ") + f.Name;
        choose(f.Name);
      } else if (action == 6) {
        const TWalkFile& f = files_[static_cast<size_t>(pick(0, static_cast<int32_t>(files_.size()) - 1))];
        std::string typed = f.Name;
        // Several names where the dialog takes them, each quoted.
        if (D.Options().Contains(ofAllowMultiSelect) && pick(0, 1)) {
          const TWalkFile& g = files_[static_cast<size_t>(pick(0, static_cast<int32_t>(files_.size()) - 1))];
          typed = "\"" + typed + "\" \"" + g.Name + "\"";
        }
        what = "type " + typed;
        choose("");
        SimulateFileNameTyping(typed);
        Pump();
      } else if (action < 12) {
        const std::vector<TControl*> controls = PaneControls(D);
        TControl* c = controls[static_cast<size_t>(pick(0, static_cast<int32_t>(controls.size()) - 1))];
        if (!WalkPress(pick, c, {}, what)) return;
        Pump();
      } else if (action < 15) {
        if (!PaneHasTheKeys(D)) {
          what = "no key (the pane has not the keys)";
          return;
        }
        WalkKey(pick, PaneKeys(), what);
      } else if (action == 15) {
        WalkWheel(pick, PaneControls(D), what);
      } else if (action == 16) {
        // A zoom chosen in the box: its list opened with a press, moved with the arrows, taken
        // with Enter.
        auto* zoom = Named<TComboBox>(D, "ZoomCombo");
        if (!Shown(zoom) || !zoom->Enabled()) {
          what = "no zoom to choose";
          return;
        }
        const int32_t moves = pick(-4, 4);
        what = "zoom " + std::to_string(moves) + " rows on";
        ChooseRowsOn(zoom, moves);
        EXPECT_FALSE(zoom->DroppedDown()) << what;
      } else if (action == 17) {
        what = "preview check box";
        Click(check, 5, check->Height() / 2);
        Pump();
      } else if (action == 18) {
        TPixoranVect* single = D.PreviewView();
        if (!Shown(single)) {
          what = "no double click (the single view is hidden)";
          return;
        }
        // Inside the client area: a double click on a scroll bar opens nothing.
        const TPoint at(pick(2, single->ClientWidth() - 3), pick(2, single->ClientHeight() - 3));
        what = "double click on the single view at " + std::to_string(at.X) + "," + std::to_string(at.Y);
        // A window opens when there is a picture to show.
        const TWalkFile* file = Previewed(D);
        const bool picture = !single->IsEmpty() || (file && file->Decodes && !file->Frames.empty());
        const int32_t before = zoom_windows_;
        DoubleClick(single, at.X, at.Y);
        Pump();
        EXPECT_EQ(zoom_windows_, before + (picture ? 1 : 0)) << "zoom windows";
      } else if (action == 19 || !save) {
        const int32_t ms = pick(50, 600);
        what = "time " + std::to_string(ms) + " ms";
        AdvanceTime(static_cast<uint64_t>(ms));
      } else if (action < 22) {
        // A name to save under, of a format with a parameters page or not, or none.
        static const char* const kExtensions[] = {".jpg", ".png", ".tif", ".gif", ".bmp",
                                                  ".pcx", ".xyz", ".TIF", ""};
        const std::string name = std::string("out") + kExtensions[pick(0, 8)];
        what = "type " + name;
        choose("");
        SimulateFileNameTyping(name);
        Pump();
      } else if (action < 24) {
        const int32_t entries = static_cast<int32_t>(D.FilterEntries().size());
        const int32_t entry = pick(1, entries);
        what = "file type entry " + std::to_string(entry);
        const std::string before = D.FileNameText();
        const std::string known = ExtractFileExt(before);
        const int32_t was = D.FilterIndex();
        SimulateFileTypePick(entry);
        Pump();
        EXPECT_EQ(D.FilterIndex(), entry) << what;
        // A name of a format the registry knows takes the new entry's extension.
        const std::string wanted = ExtensionOfPattern(save->CurrentFilterPattern());
        if (entry != was && !known.empty() && FileTypeFromExtension(LowerCase(known)) != pxftUnknown &&
            !wanted.empty()) {
          EXPECT_EQ(ExtractFileExt(D.FileNameText()), wanted) << what << " after " << before;
        }
      } else {
        advanced_ok_ = pick(0, 1) == 1;
        advanced_change_ = pick(0, 9);
        what = std::string("Advanced, then ") + (advanced_ok_ ? "OK" : "Cancel");
        TButton* advanced = save->AdvancedButton();
        if (!Shown(advanced) || !advanced->Enabled()) {
          what = "no Advanced (the button is disabled)";
          return;
        }
        const std::string before = ParamsBytes();
        const int32_t dialogs = parameter_dialogs_;
        // The button follows the name on the timer's next tick: a click before it opens the page
        // of the name as it is now, or nothing.
        TPXPreviewsPages pages = 0;
        save->CurrentSaveType(&pages);
        // A press while the zoom box's list is down only closes the list.
        if (Named<TComboBox>(D, "ZoomCombo")->DroppedDown()) pages = 0;
        Click(advanced, advanced->Width() / 2, advanced->Height() / 2);
        Pump();
        EXPECT_EQ(parameter_dialogs_, dialogs + (pages ? 1 : 0)) << "the parameters dialogs Advanced opened";
        if (!advanced_ok_) {
          EXPECT_TRUE(ParamsBytes() == before) << "cancelled parameters changed";
        }
      }
    };
    const auto after = [&] {
      Settle(D);
      EXPECT_TRUE(Reports().empty()) << (Reports().empty() ? "" : Reports().front());
      for (TWinControl* host : {D.PaneRight(), D.PaneBottom()}) ExpectWindowsShowWholeRepaints(host, "after the step");
      if (::testing::Test::HasFatalFailure()) return false;
      ExpectThePaneAgrees(D);
      if (save) {
        // Within a tick of its timer the button follows the name, and an I/O component's type
        // with it.
        AdvanceTime(100);
        Pump();
        TPXPreviewsPages pages = 0;
        const TPXFileType type = save->CurrentSaveType(&pages);
        EXPECT_EQ(save->AdvancedButton()->Enabled(), pages != 0) << D.FileNameText();
        if (io_) {
          EXPECT_EQ(io_->Params()->FileType, type) << D.FileNameText();
        }
        for (TWinControl* host : {D.PaneRight(), D.PaneBottom()}) ExpectWindowsShowWholeRepaints(host, "after a tick");
      }
      return !::testing::Test::HasFailure();
    };
    WalkSeeds(Seeds, Steps, begin, step, after);
  }

  // The attached parameters as they would be stored (each image's of a multi-image target), the
  // file type left out: it follows the name.
  std::string ParamsBytes() const {
    std::vector<TIOParams*> list;
    if (io_) list.push_back(io_->Params());
    if (mio_)
      for (int32_t i = 0; i < mio_->GetParamsCount(); ++i) list.push_back(mio_->GetParams(i));
    std::string bytes;
    for (TIOParams* p : list) {
      TIOParams copy;
      copy.Assign(p);
      copy.FileType = 0;
      TMemoryStream m;
      copy.SaveToStream(&m);
      bytes.append(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
    }
    return bytes;
  }

  // A save dialog's walk: the parameters of the attached component, whose picture is saved, come
  // back whole when the dialog is cancelled.
  void RunSaveWalk(TComponent* Attached, std::initializer_list<uint32_t> Seeds, int32_t Steps) {
    TSavePixoranDialog d(nullptr);
    d.SetAttachedPixoranIO(Attached);
    const TPXFileType type = io_ ? io_->Params()->FileType : mio_->GetParams(0)->FileType;
    const std::string before = ParamsBytes();
    RunWalk(d, Seeds, Steps);
    EXPECT_TRUE(ParamsBytes() == before) << "the parameters changed by a cancelled save dialog";
    EXPECT_EQ(io_ ? io_->Params()->FileType : mio_->GetParams(0)->FileType, type);
  }

  TestTempDir dir;
  std::vector<TWalkFile> files_;
  std::unique_ptr<TPXBitmap> picture_;
  std::unique_ptr<TPixoranIO> io_;
  TPixoranMIO* mio_ = nullptr;
  int32_t parameter_dialogs_ = 0;
  bool advanced_ok_ = false;
  int32_t advanced_change_ = 0;
  TOpenPixoranDialog* dialog_ = nullptr;
  int32_t zoom_windows_ = 0;
  bool zoomed_with_preview_off_ = false;
};

TEST_F(OpenDialogPaneWalk, ARandomWalkOfPicksMouseAndKeysShowsWholeRepaintsAndLinesOfTheFileShown) {
  TOpenPixoranDialog d(nullptr);
  RunWalk(d, {1u, 2u, 3u}, 30);
}

TEST_F(OpenDialogPaneWalk, ARandomWalkWithEveryFrameShownAndAnimationsPlaying) {
  TOpenPixoranDialog d(nullptr);
  d.SetAlwaysAnimate(true);
  d.SetPreviewSize(pxspLarge);
  RunWalk(d, {4u, 5u, 6u}, 30);
}

TEST_F(OpenDialogPaneWalk, ARandomWalkThatTakesSeveralFiles) {
  TOpenPixoranDialog d(nullptr);
  d.SetOptions(d.Options().Include(ofAllowMultiSelect));
  RunWalk(d, {13u, 14u, 15u}, 30);
}

TEST_F(OpenDialogPaneWalk, ARandomWalkOfTheSaveDialogWithNamesEntriesAndTheAdvancedButton) {
  picture_ = TPXBitmap::CreateAllocated(64, 48, px24RGB);
  io_ = TPixoranIO::CreateForBitmap(picture_.get());
  io_->Params()->JPEG_Quality = 55;
  io_->Params()->FileType = pxftGIF;
  RunSaveWalk(io_.get(), {7u, 8u, 9u}, 30);
}

TEST_F(OpenDialogPaneWalk, ARandomWalkOfTheSaveDialogOfSeveralImages) {
  TPixoranMIO mio(nullptr);
  mio_ = &mio;
  auto frame = TPXBitmap::CreateAllocated(12, 8, px24RGB);
  TIOParams* params = nullptr;
  for (int i = 0; i < 3; ++i) mio.AcquireImageSink(frame.get(), params, 0, 0);
  for (int i = 0; i < 3; ++i) mio.GetParams(i)->JPEG_Quality = 80 + i;
  RunSaveWalk(&mio, {10u, 11u, 12u}, 30);
  mio_ = nullptr;
}

}  // namespace
