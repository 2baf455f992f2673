// The library's open and save dialogs under scripted answers: the folder rule, the filter built
// from the registry and the entry preselected from a name, the default extension of the entry
// shown, the save dialog's attached parameters (followed while open, put back on cancel), the
// extension swap on a change of entry, the pane's named controls and the stored form.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <tuple>
#include <vector>

#include "core/hypxutils_text.h"
#include "core/pxsettings.h"
#include "core/pxxBitmaps.h"
#include "dialogs/pxopensavedlg.h"
#include "io/pixoranio.h"
#include "io/pxdecodedpicture.h"
#include "io/pxioparams.h"
#include "mview/pxmview.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/ComCtrls_progress.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/FormLoader.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/StdCtrls.h"
#include "tests/common/TestSupport.h"
#include "tests/forms/DialogTestSupport.h"
#include "vector/pxvect.h"

namespace {

// Runs the library's open and save dialogs without a user and checks their filter, pane, previews,
// attached parameters and stored form. A test pushes its answers before Execute, as the script is
// used up in order; WhileOpen callbacks and the dialog's events then copy what they see into
// locals that are checked once Execute returns. The pane has to be read that way because closing
// the dialog blanks it. The fixture installs a test clock, so the dialog's timer moves when a test
// calls Tick, and removes it before the base class tears down.
class OpenSaveDialogTest : public ScriptedDialogTest {
 protected:
  void SetUp() override {
    ScriptedDialogTest::SetUp();
    TestClock::Install(50000);
  }
  void TearDown() override {
    TestClock::Remove();
    ScriptedDialogTest::TearDown();
  }
  // The entry whose pattern list starts with Pattern, found without the dialog's own search.
  static int32_t EntryOf(const TOpenDialog& d, const std::string& Pattern) {
    // Entries are counted from 1, as FilterIndex counts them, so the second element gives 2, and 0
    // means that no entry matched. Looking at the first pattern alone keeps an entry of many
    // patterns, such as the one of all pictures, from being taken for the PNG entry when *.png
    // stands further down its list.
    const auto entries = d.FilterEntries();
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].second.front() == Pattern) return static_cast<int32_t>(i + 1);
    return 0;
  }
  // Lets the dialog's 100 ms timer run once.
  static void Tick() {
    // Both calls are needed: moving the clock makes the timer due, and ProcessPending lets its
    // event run before the test reads the result.
    TestClock::Advance(100);
    ProcessPending();
  }
  // The cast is unchecked. It holds because the callbacks that use it are attached to answers for
  // the library's dialogs, which derive from TOpenDialog.
  static TOpenDialog* Open(TCommonDialog* d) { return static_cast<TOpenDialog*>(d); }
};

TEST_F(OpenSaveDialogTest, InitialDirKeepsNoTrailingDelimiter) {
  // All delimiters at the end go, so "/a/b//" becomes "/a/b", but the root stays "/" because
  // stripping it would leave no folder at all. An empty name and a relative one pass through
  // unchanged.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"/pictures/", "/pictures"}, {"/a/b//", "/a/b"}, {"/", "/"}, {"x", "x"}, {"", ""}, {"/a/b", "/a/b"}};
  TSavePixoranDialog d(nullptr);
  for (const auto& c : cases) {
    d.SetInitialDir(c.in);
    EXPECT_EQ(d.InitialDir(), c.out) << c.in;
    // The same through the published property, as a form description or a language file sets it.
    SetStrProp(&d, "InitialDir", c.in);
    EXPECT_EQ(d.InitialDir(), c.out) << c.in;
  }
}

TEST_F(OpenSaveDialogTest, OpenDialogRunsInItsFolderWithTheRegistryFilter) {
  TOpenPixoranDialog d(nullptr);
  // The filter is there as soon as the dialog is made, before any Execute, and equals the
  // registry's text for images and videos with no default type and no extra entry.
  EXPECT_EQ(d.Filter(), BuildDialogFilter(false, pxsfImagesAndVideos, -1, "", false));
  EXPECT_EQ(d.Options(), TOpenOptions{ofHideReadOnly});
  EXPECT_EQ(d.FilterIndex(), 1);
  d.SetTitle("Open a picture");
  d.SetInitialDir(dir.Path());
  Touch("a.png");

  TDialogAnswer pick = TDialogAnswer::ChooseFiles({"a.png"});
  std::string folderShown;
  // The folder is read while the dialog shows, since that is when the initial folder has been
  // taken over by the dialog.
  pick.WhileOpen = [&](TCommonDialog* c) { folderShown = Open(c)->CurrentFolder(); };
  TDialogScript::Push(pick);
  ASSERT_TRUE(d.Execute());
  // The test folder's path may end in a delimiter, while InitialDir drops it, so the expected side
  // is trimmed in the same way.
  EXPECT_EQ(folderShown, ExcludeTrailingPathDelimiter(dir.Path()));
  EXPECT_EQ(d.FileName(), dir.File("a.png"));
  EXPECT_EQ(d.SelectedFrame(), 0);
  ASSERT_EQ(TDialogScript::Shown().size(), 1u);
  EXPECT_EQ(TDialogScript::Shown()[0].Kind, "TOpenDialog");
  EXPECT_EQ(TDialogScript::Shown()[0].Title, "Open a picture");

  // Cancelled: the name stays, the list of chosen files is emptied.
  TDialogScript::Push(TDialogAnswer::Cancelled());
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(d.FileName(), dir.File("a.png"));
  EXPECT_EQ(d.Files()->Count(), 0);
}

TEST_F(OpenSaveDialogTest, EntryPreselectedFromTheNameOrTheDefaultType) {
  TSavePixoranDialog save(nullptr);
  // The positions are looked up rather than written down, as they depend on the formats in the
  // registry.
  const int32_t png = EntryOf(save, "*.png"), bmp = EntryOf(save, "*.bmp");
  // Entry 1 is the fallback for an unlisted extension. Had PNG or BMP been the first entry, the
  // cases below could not tell a match from that fallback.
  ASSERT_GT(png, 1);
  ASSERT_GT(bmp, 1);
  struct Case {
    const char* name;
    TPXFileType filterDefault;
    int32_t preset, expected;
  } cases[] = {
      {"", -1, 3, 3},             // nothing to go by: the caller's entry
      {"old.png", -1, 3, png},    // the name's extension wins
      {"old.PNG", -1, 3, png},
      {"old.xyz", -1, 3, 1},      // an extension no entry lists gives the first entry
      {"", pxftBMP, 3, bmp},      // FilterDefault with no name
      {"old.png", pxftBMP, 3, png},
      {"old.bmp", pxftBMP, 3, bmp},
      {"", -1, 0, 1},             // entry 0 means the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.filterDefault);
    // The inputs are all set anew for every case because one dialog serves the whole table. The
    // order of precedence they show is the name's extension, then FilterDefault, then the caller's
    // entry: "old.png" with a BMP default gives PNG, an empty name with the same default gives
    // BMP.
    save.SetFileName(c.name[0] ? dir.File(c.name) : "");
    save.SetFilterDefault(c.filterDefault);
    save.SetFilterIndex(c.preset);
    // The -1 is no entry number, so a callback that did not run would show up as a mismatch.
    int32_t shown = -1;
    TDialogAnswer cancel = TDialogAnswer::Cancelled();
    cancel.WhileOpen = [&](TCommonDialog* d) { shown = Open(d)->FilterIndex(); };
    TDialogScript::Push(cancel);
    EXPECT_FALSE(save.Execute());
    EXPECT_EQ(shown, c.expected);
  }
  // The open dialog passes over its entry of all pictures for a default type.
  TOpenPixoranDialog open(nullptr);
  // PNG is matched by the entry of all pictures as well as by its own. Searching by type has to
  // land on its own entry, whereas the plain search by extension below stops at entry 1.
  EXPECT_EQ(open.FilterIndexOfType(pxftPNG), EntryOf(open, "*.png"));
  EXPECT_EQ(open.FilterIndexOf(".png", false), 1);  // the first match is the all-pictures entry
}

TEST_F(OpenSaveDialogTest, TypedNameGetsTheShownEntrysExtension) {
  TSavePixoranDialog d(nullptr);
  d.SetAutoSetFilter(false);
  // Three kinds of entry: one pattern, two patterns of which the first gives the extension, and a
  // wildcard that gives none. Typed under entry 1, "first" becomes "first.aa"; under entry 3,
  // "plain" stays "plain".
  d.SetFilter("Alpha (*.aa)|*.aa|Bee (*.bb;*.b2)|*.bb;*.b2|Anything|*.*");
  d.SetInitialDir(dir.Path());
  d.SetOptions(TOpenOptions{ofOverwritePrompt, ofHideReadOnly});
  // The automatic filter is off: Execute keeps the caller's.
  TDialogScript::Push(TDialogAnswer::ChooseFiles({"first"}));
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.Filter(), "Alpha (*.aa)|*.aa|Bee (*.bb;*.b2)|*.bb;*.b2|Anything|*.*");
  EXPECT_EQ(d.FileName(), dir.File("first.aa"));
  EXPECT_TRUE(d.DefaultExt().empty()) << "the caller's DefaultExt is kept";

  // The overwrite question names the file that would be written, extension included.
  d.SetFileName("");
  Touch("taken.bb");
  // Three answers serve one Execute. The first picks "taken" under entry 2, which makes it
  // taken.bb, a file that exists; the second says No to the overwrite question; the dialog then
  // shows again and the third cancels it, so Execute returns false.
  TDialogScript::Push(TDialogAnswer::ChooseFiles({"taken"}, 2));
  TDialogScript::Push(TDialogAnswer::PressButton(IDNO));
  TDialogScript::Push(TDialogAnswer::Cancelled());
  EXPECT_FALSE(d.Execute());
  // The log holds the dialogs and the message boxes of this test together, so the text of the
  // boxes is gathered by kind before it is searched.
  std::string asked;
  for (const TDialogShown& shown : TDialogScript::Shown())
    if (shown.Kind == "MessageBox") asked += shown.Text;
  EXPECT_NE(asked.find("taken.bb already exists"), std::string::npos) << asked;

  // An entry of wildcards adds nothing; a caller's DefaultExt wins over the entry.
  TDialogScript::Push(TDialogAnswer::ChooseFiles({"plain"}, 3));
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.FileName(), dir.File("plain"));
  d.SetDefaultExt("zz");
  d.SetFileName("");
  // Entry 2 would give "mine.bb". With the caller's DefaultExt at "zz" the result is "mine.zz".
  TDialogScript::Push(TDialogAnswer::ChooseFiles({"mine"}, 2));
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.FileName(), dir.File("mine.zz"));
}

TEST_F(OpenSaveDialogTest, ExtensionFollowsTheChosenEntry) {
  TSavePixoranDialog d(nullptr);
  const int32_t png = EntryOf(d, "*.png");
  ASSERT_GT(png, 0);
  struct Case {
    // The swap applies when the typed extension is one the registry knows, whatever its case. That
    // keeps "notes.xyz" and "noext" from being changed into names the user did not type, and a
    // folder in front of the name survives.
    const char* typed;
    const char* after;
  } cases[] = {
      {"shot.jpg", "shot.png"},
      {"shot.JPG", "shot.png"},
      {"/tmp/x/shot.tif", "/tmp/x/shot.png"},  // a typed folder stays
      {"notes.xyz", "notes.xyz"},              // unknown to the registry: as typed
      {"noext", "noext"},
      {"", ""},
  };
  d.SetInitialDir(dir.Path());
  std::string after;
  // The name is read in the type-change event, at the point where the new entry has already
  // rewritten it.
  d.SetOnTypeChange(TNotifyEvent([&](TObject*) { after = d.FileNameText(); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    d.SetFileName("");
    // Starting on the first entry makes picking PNG a change of entry, and the event under test
    // depends on such a change.
    d.SetFilterIndex(1);
    // The user types a name, then picks the PNG entry.
    TDialogAnswer choose = TDialogAnswer::ChooseFiles({}, png);
    // The name is typed by the callback before the answer's entry is applied, so the dialog sees
    // the same order as with a user: first the name, then the entry. The answer itself lists no
    // files.
    choose.WhileOpen = [&](TCommonDialog* dlg) { Open(dlg)->SetFileNameText(c.typed); };
    TDialogScript::Push(choose);
    if (!c.typed[0]) TDialogScript::Push(TDialogAnswer::Cancelled());  // no name to confirm
    // An empty name cannot be confirmed, so that case stays open until the extra cancelling answer
    // and returns false. The other names are confirmed and return true.
    EXPECT_EQ(d.Execute(), c.typed[0] != 0);
    EXPECT_EQ(after, c.after);
  }
  // The first pattern of the list decides, so "*.jpg;*.jpeg" gives ".jpg". A wildcard extension or
  // an empty pattern gives an empty string, which callers can read as nothing to append.
  EXPECT_EQ(ExtensionOfPattern("*.jpg;*.jpeg"), ".jpg");
  EXPECT_EQ(ExtensionOfPattern("*.png"), ".png");
  EXPECT_EQ(ExtensionOfPattern("*.*"), "");
  EXPECT_EQ(ExtensionOfPattern(""), "");
}

TEST_F(OpenSaveDialogTest, TheFileANameTheEntryRenamesIsPreviewed) {
  // The two pictures share a base name but differ in size, 40 x 30 for the PNG and 50 x 20 for the
  // JPEG, so the information line tells which file was previewed. No shot.bmp is written, which
  // gives the case of a renamed file that is missing.
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys\nfrom PIL import Image\n"
                     "Image.new('RGB', (40, 30), (255, 0, 0)).save(sys.argv[1] + '/shot.png')\n"
                     "Image.new('RGB', (50, 20), (0, 0, 255)).save(sys.argv[1] + '/shot.jpg')\n",
                     dir.Path()},
                    "/dev/null"),
            0);
  // shot.png is picked, then an entry renames it: to a picture that is there, or to none.
  const struct {
    const char* Pattern;
    const char* Renamed;
    const char* Line2;  // "" for an emptied pane
  } cases[] = {{"*.jpg", "shot.jpg", "50 x 20"}, {"*.bmp", "shot.bmp", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pattern);
    TSavePixoranDialog d(nullptr);
    d.SetInitialDir(dir.Path());
    const int32_t entry = EntryOf(d, c.Pattern);
    ASSERT_GT(entry, 0);
    // The dialog starts on the PNG entry, so both cases make a real change of entry.
    d.SetFilterIndex(EntryOf(d, "*.png"));
    std::string picked, renamed, name;
    bool previewEnabled = true, pictureShown = true;
    // The second line starts with the picture's size, and an emptied pane leaves it blank, so it
    // serves as the sign of what is previewed.
    const auto line2 = [&d] { return dynamic_cast<TLabel*>(d.FindComponent("PicLabel2"))->Caption(); };
    // The event has to see the finished result: name rewritten, and the pane already showing the
    // renamed file or emptied.
    d.SetOnTypeChange(TNotifyEvent([&](TObject*) {
      name = d.FileNameText();
      renamed = line2();
      previewEnabled = dynamic_cast<TControl*>(d.FindComponent("PreviewButton"))->Enabled();
      pictureShown = !d.PreviewView()->IsEmpty();
    }));
    TDialogAnswer choose = TDialogAnswer::ChooseFiles({}, entry);
    choose.WhileOpen = [&](TCommonDialog* dlg) {
      Open(dlg)->SetFileNameText("shot.png");
      // The selection is reported by hand after the name is set, so the PNG is in the pane before
      // the entry changes. Without that step an empty pane in the BMP case would prove nothing.
      TFileDialogSession::SelectionChanged(&d);
      picked = line2();
    };
    TDialogScript::Push(choose);
    EXPECT_TRUE(d.Execute());
    EXPECT_EQ(d.FileName(), dir.File(c.Renamed));
    // rfind with position 0 can match at the start alone, so a result of 0 means "begins with".
    // What follows the size in the line is left open.
    EXPECT_EQ(picked.rfind("40 x 30", 0), 0u) << picked;
    EXPECT_EQ(name, c.Renamed);
    EXPECT_EQ(renamed.rfind(c.Line2, 0), 0u) << renamed;
    // For the BMP case the expected start is empty, and an empty prefix matches any text. This
    // check makes that case strict: the line must be blank exactly when no picture is expected.
    EXPECT_EQ(renamed.empty(), !c.Line2[0]) << renamed;
    EXPECT_EQ(previewEnabled, c.Line2[0] != 0);
    EXPECT_EQ(pictureShown, c.Line2[0] != 0);
  }
}

TEST_F(OpenSaveDialogTest, AttachedParametersFollowTheTypeAndComeBackOnCancel) {
  TSavePixoranDialog d(nullptr);
  TPixoranIO io(nullptr);
  TIOParams* params = io.GetParams();
  // Quality 55 and type GIF are marker values. Each cancelled round below changes both and must
  // end with these two again.
  params->JPEG_Quality = 55;
  params->FileType = pxftGIF;

  // Only an I/O component is taken; nil and other components leave the attachment.
  TComponent other(nullptr);
  d.SetAttachedPixoranIO(&other);
  EXPECT_EQ(d.AttachedPixoranIO(), nullptr);
  d.SetAttachedPixoranIO(&io);
  d.SetAttachedPixoranIO(nullptr);
  EXPECT_EQ(d.AttachedPixoranIO(), &io);

  d.SetInitialDir(dir.Path());
  d.SetAutoSetFilter(false);
  // No format of the registry claims *.qqq, so this entry cannot supply a type; the *.tif entry
  // can. The automatic filter is off, otherwise Execute would replace these two.
  d.SetFilter("Tagged (*.tif)|*.tif|Other (*.qqq)|*.qqq");
  // Names typed while the dialog shows, under each entry; a name that tells nothing falls back
  // on the entry's (last) pattern.
  struct Round {
    // The name counts first and the entry second. Under entry 2 "y.pcx" gives PCX and "x.zzz"
    // gives unknown; under entry 1 the same "x.zzz" falls back on TIFF, while "x.bmp" stays BMP
    // although the entry says *.tif.
    int32_t entry;
    std::vector<std::pair<const char*, TPXFileType>> names;
  } rounds[] = {
      {2, {{"x.tif", pxftTIFF}, {"x.TIFF", pxftTIFF}, {"y.pcx", pxftPCX}, {"x.zzz", pxftUnknown}, {"x", pxftUnknown}}},
      {1, {{"x.zzz", pxftTIFF}, {"x.bmp", pxftBMP}}},
  };
  for (const Round& r : rounds) {
    d.SetFilterIndex(r.entry);
    TDialogAnswer cancel = TDialogAnswer::Cancelled();
    cancel.WhileOpen = [&](TCommonDialog* dlg) {
      params->JPEG_Quality = 10;  // as a parameters dialog would
      for (const auto& [name, type] : r.names) {
        Open(dlg)->SetFileNameText(name);
        // The dialog notices a typed name from its timer, so the type is up to date only after a
        // tick.
        Tick();
        EXPECT_EQ(params->FileType, type) << name;
      }
    };
    TDialogScript::Push(cancel);
    EXPECT_FALSE(d.Execute());
    // The quality was changed to 10 by the callback and the type by the dialog itself. Both come
    // back, so cancel restores the parameters as a whole and not just the field that the dialog
    // writes.
    EXPECT_EQ(params->JPEG_Quality, 55);
    EXPECT_EQ(params->FileType, pxftGIF);
  }

  // Confirmed: the parameters keep what the dialog made of them (the type follows the change of
  // entry at once); once closed the timer no longer touches them.
  d.SetFilterIndex(2);
  TDialogScript::Push(TDialogAnswer::ChooseFiles({"out"}, 1));
  ASSERT_TRUE(d.Execute());
  // The answer moves from entry 2 to entry 1, so "out" gets that entry's extension and the type is
  // TIFF without a tick in between.
  EXPECT_EQ(d.FileName(), dir.File("out.tif"));
  EXPECT_EQ(params->FileType, pxftTIFF);
  // BMP contradicts the confirmed name out.tif. A timer still running would set TIFF again within
  // the two ticks that follow.
  params->FileType = pxftBMP;
  Tick();
  Tick();
  EXPECT_EQ(params->FileType, pxftBMP);

  // An exception while the dialog shows puts the parameters back too.
  params->JPEG_Quality = 55;
  TDialogAnswer failing = TDialogAnswer::Cancelled();
  // The callback changes the quality and then throws out of the showing dialog. The exception must
  // reach the caller of Execute, and the 10 must not stay behind in the parameters.
  failing.WhileOpen = [&](TCommonDialog*) {
    params->JPEG_Quality = 10;
    throw std::runtime_error("gone");
  };
  TDialogScript::Push(failing);
  EXPECT_THROW(d.Execute(), std::runtime_error);
  EXPECT_EQ(params->JPEG_Quality, 55);

  // A freed component is forgotten.
  {
    TPixoranIO gone(nullptr);
    d.SetAttachedPixoranIO(&gone);
  }
  EXPECT_EQ(d.AttachedPixoranIO(), nullptr);
  // Execute must also work with the attachment gone: there are no parameters left to save, follow
  // or put back.
  TDialogScript::Push(TDialogAnswer::Cancelled());
  EXPECT_FALSE(d.Execute());
}

TEST_F(OpenSaveDialogTest, PlacesBarFileViewAndCustomControlEvents) {
  // The places bar and the file view reach the platform dialog; the Advanced button sits
  // further right beside the places bar.
  const struct {
    bool places;
    TPXCommonDialogView view;
    bool details;
    int32_t buttonLeft;
  } cases[] = {{true, pxdvDefault, false, 474},
               {false, pxdvDetails, true, 333},
               {true, pxdvTiles, false, 474},
               {true, pxdvList, false, 474}};
  TPixoranIO io(nullptr);
  for (const auto& c : cases) {
    TSavePixoranDialog d(nullptr);
    d.SetInitialDir(dir.Path());
    d.SetAttachedPixoranIO(&io);
    d.SetShowPlacesBar(c.places);
    d.SetFileView(c.view);
    // Both flags start at the opposite of what the case expects, so a callback that did not run
    // fails the checks.
    bool side = !c.places, details = !c.details;
    TDialogAnswer cancel = TDialogAnswer::Cancelled();
    cancel.WhileOpen = [&](TCommonDialog* dlg) {
      side = Open(dlg)->SideBarShown();
      details = Open(dlg)->DetailsShown();
    };
    TDialogScript::Push(cancel);
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(side, c.places);
    EXPECT_EQ(details, c.details);
    EXPECT_EQ(d.AdvancedButton()->Left(), c.buttonLeft);
  }

  // The custom-control events frame every showing, also one that ends in an exception.
  for (bool save : {false, true}) {
    // Both kinds are held through the open dialog's class, from which the save dialog derives, so
    // the same steps run for each.
    std::unique_ptr<TOpenPixoranDialog> d =
        save ? std::make_unique<TSavePixoranDialog>(nullptr) : std::make_unique<TOpenPixoranDialog>(nullptr);
    d->SetInitialDir(dir.Path());
    std::vector<std::string> order;
    d->SetOnCreateCustomControls(TNotifyEvent([&](TObject*) { order.push_back("create"); }));
    d->SetOnShow(TNotifyEvent([&](TObject*) { order.push_back("show"); }));
    d->SetOnDestroyCustomControls(TNotifyEvent([&](TObject*) { order.push_back("destroy"); }));
    TDialogScript::Push(TDialogAnswer::Cancelled());
    EXPECT_FALSE(d->Execute());
    EXPECT_EQ(order, (std::vector<std::string>{"create", "show", "destroy"}));
    // The record is emptied so that the second showing is judged alone. The "destroy" event must
    // come even though the exception leaves Execute early, since a program frees its custom
    // controls there.
    order.clear();
    TDialogAnswer failing = TDialogAnswer::Cancelled();
    failing.WhileOpen = [](TCommonDialog*) { throw std::runtime_error("gone"); };
    TDialogScript::Push(failing);
    EXPECT_THROW(d->Execute(), std::runtime_error);
    EXPECT_EQ(order, (std::vector<std::string>{"create", "show", "destroy"}));
  }
}

TEST_F(OpenSaveDialogTest, PaneControlsAreFoundByName) {
  for (bool save : {false, true}) {
    std::unique_ptr<TOpenPixoranDialog> d =
        save ? std::make_unique<TSavePixoranDialog>(nullptr) : std::make_unique<TOpenPixoranDialog>(nullptr);
    // The casts check the class together with the name: a missing control or one of another class
    // gives null and stops the test at the assertion.
    auto* info = dynamic_cast<TPanel*>(d->FindComponent("InfoPanel"));
    auto* picture = dynamic_cast<TPanel*>(d->FindComponent("PicturePanel"));
    auto* check = dynamic_cast<TCheckBox*>(d->FindComponent("PreviewCheck"));
    ASSERT_TRUE(info && picture && check);
    EXPECT_EQ(info, d->InfoPanel());
    EXPECT_EQ(check->Caption(), "Preview");
    // Not shown anywhere yet.
    EXPECT_EQ(info->Parent(), nullptr);
    EXPECT_EQ(picture->Parent(), nullptr);
    EXPECT_FALSE(check->Visible());
    TFont font;
    // A font can be assigned before the pane has a parent, at a time when the check box is not
    // even visible, and it is kept.
    font.SetName("Tahoma");
    font.SetHeight(-11);
    check->Font()->Assign(&font);
    EXPECT_EQ(check->Font()->Name(), "Tahoma");
  }
}

TEST_F(OpenSaveDialogTest, PaneControlsTakeTheirPlacesForEachPreviewSize) {
  TOpenPixoranDialog d(nullptr);
  const struct {
    // The default size comes twice on purpose. After the large size it must give the first bounds
    // again, which fails if a size is added to the former one instead of being reckoned from the
    // base.
    TPXPreviewSize Size;
    int32_t A, B;  // added width and height
  } sizes[] = {{pxspDefault, 0, 0}, {pxspTall, 0, 66}, {pxspLarge, 148, 66}, {pxspDefault, 0, 0}};
  for (const auto& z : sizes) {
    SCOPED_TRACE(static_cast<int>(z.Size));
    d.SetPreviewSize(z.Size);
    const struct {
      const char* Name;
      const char* Class;
      const char* Parent;
      // The added width and height are worked into the expected rectangles. For the large size,
      // 148 wider and 66 higher, PicLabel1 is expected at 6, 326, 381, 349 and the view at 6, 36,
      // 387, 319. The panel's right edge moves from 437 to 585, but its height stays 200, as does
      // the place of the buttons and the zoom list.
      TRect Bounds;
    } cases[] = {
        {"InfoPanel", "TPanel", "", TRect(204, 5, 373, 205)},
        {"PreviewCheck", "TCheckBox", "InfoPanel", TRect(195, 0, 325, 23)},
        {"InfoLabel1", "TLabel", "InfoPanel", TRect(6, 6, 163, 29)},
        {"InfoLabel2", "TLabel", "InfoPanel", TRect(6, 29, 163, 52)},
        {"PicturePanel", "TPanel", "", TRect(204, 5, 437 + z.A, 205)},
        {"PicLabel1", "TLabel", "PicturePanel", TRect(6, 260 + z.B, 233 + z.A, 283 + z.B)},
        {"PicLabel3", "TLabel", "PicturePanel", TRect(6, 306 + z.B, 233 + z.A, 329 + z.B)},
        {"ZoomCombo", "TComboBox", "PicturePanel", TRect(6, 5, 76, 26)},
        {"PreviewButton", "TSpeedButton", "PicturePanel", TRect(85, 5, 108, 27)},
        {"PlayButton", "TSpeedButton", "PicturePanel", TRect(110, 5, 133, 27)},
        {"ProgressBar", "TProgressBar", "", TRect(0, 90, 227, 109)},
        {"PixoranView", "TPixoranVect", "PicturePanel", TRect(6, 36, 239 + z.A, 253 + z.B)},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Name);
      auto* ctl = dynamic_cast<TControl*>(d.FindComponent(c.Name));
      ASSERT_NE(ctl, nullptr);
      EXPECT_EQ(ctl->ClassName(), c.Class);
      // An empty name stands for no parent: the two panels and the progress bar belong to the
      // dialog but sit in no control until they are needed.
      EXPECT_EQ(ctl->Parent() ? ctl->Parent()->Name() : "", c.Parent);
      // Auto-sized labels keep their place, their size follows the text; a drop-down list's
      // height follows its font.
      const std::string kind = c.Class;
      EXPECT_EQ(ctl->BoundsRect().TopLeft(), c.Bounds.TopLeft());
      if (kind != "TLabel") {
        EXPECT_EQ(ctl->Width(), c.Bounds.Width());
      }
      if (kind != "TLabel" && kind != "TComboBox") {
        EXPECT_EQ(ctl->Height(), c.Bounds.Height());
      }
    }
    auto* label = dynamic_cast<TLabel*>(d.FindComponent("PicLabel2"));
    EXPECT_EQ(label->Alignment(), z.Size == pxspDefault ? taLeftJustify : taRightJustify);
  }
  // The buttons: flat, disabled until a file shows, with their own pictures; play toggles.
  for (const auto& [name, glyph, hint] : {std::tuple{"PreviewButton", "IDB_PREVIEW", "Preview"},
                                          std::tuple{"PlayButton", "IDB_PLAY", "Animate"}}) {
    SCOPED_TRACE(name);
    auto* b = dynamic_cast<TSpeedButton*>(d.FindComponent(name));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->Flat());
    EXPECT_FALSE(b->Enabled());
    EXPECT_EQ(b->Hint(), hint);
    TBitmap want;
    want.LoadFromResourceName(HInstance, glyph);
    // The sizes are asserted before the loops, which take their limits from the wanted picture and
    // would otherwise read outside a smaller glyph.
    ASSERT_EQ(b->Glyph()->Width(), want.Width());
    ASSERT_EQ(b->Glyph()->Height(), want.Height());
    for (int32_t y = 0; y < want.Height(); ++y)
      for (int32_t x = 0; x < want.Width(); ++x)
        ASSERT_EQ(b->Glyph()->Canvas()->Pixels(x, y), want.Canvas()->Pixels(x, y)) << x << "," << y;
  }
  auto* play = dynamic_cast<TSpeedButton*>(d.FindComponent("PlayButton"));
  // A speed button with a group index stays down when clicked, and AllowAllUp lets a second click
  // release it even though it is alone in its group. Together they make play a toggle.
  EXPECT_EQ(play->GroupIndex(), 1);
  EXPECT_TRUE(play->AllowAllUp());
  auto* zoom = dynamic_cast<TComboBox*>(d.FindComponent("ZoomCombo"));
  EXPECT_EQ(zoom->Style(), TComboBoxStyle::csDropDownList);
  EXPECT_EQ(zoom->Hint(), "Zoom");
  TPixoranVect* view = d.PreviewView();
  EXPECT_EQ(view->ChessboardSize(), 12);
  EXPECT_EQ(view->BackgroundStyle(), pxbsChessboard);
  EXPECT_EQ(view->MouseInteractGeneral(), TPXMouseInteract{miScroll});
  EXPECT_TRUE(view->Center());
  // The strip: one row of large thumbnails, scrolled sideways, selected by mouse and keys.
  TPixoranMView* strip = d.FramesView();
  EXPECT_EQ(strip->Name(), "PixoranMView");
  // The strip starts hidden; a file has to call for it before it takes the single view's place.
  EXPECT_FALSE(strip->Visible());
  EXPECT_EQ(strip->ThumbWidth(), 175);
  EXPECT_EQ(strip->ThumbHeight(), 189);
  EXPECT_EQ(strip->GridWidth(), 0);
  EXPECT_EQ(strip->ScrollBars(), ssHorizontal);
  EXPECT_EQ(strip->MouseInteract(), (TPXMMouseInteract{mmiScroll, mmiSelect}));
  EXPECT_EQ(strip->KeyInteract(), TPXMKeyInteract{mkiMoveSelected});
  EXPECT_EQ(strip->Style(), pxmsFlat);
  EXPECT_FALSE(strip->FillThumbnail());
  EXPECT_TRUE(strip->EnableAlphaChannel());
  EXPECT_EQ(strip->SoftShadow()->Enabled, 1);
  auto* progress = dynamic_cast<TProgressBar*>(d.FindComponent("ProgressBar"));
  EXPECT_FALSE(progress->Visible());
  EXPECT_EQ(progress->Max(), 100);
}

// The pane's two views are made on their first need, of whatever kind, and then stand where
// they stood when the whole pane was made with the dialog: the program's start-up makes both
// dialogs and gives the panels its font without needing them.
TEST_F(OpenSaveDialogTest, PaneViewsAreMadeOnFirstNeedInTheirPlaces) {
  const struct {
    const char* What;
    // One action that must bring the views into being. The cases cover searches by name, a walk
    // over the components, the two accessors and the three setters that need a view to act on. The
    // strip is searched for in lower case, so the search must ignore case.
    std::function<void(TOpenPixoranDialog&)> Need;
  } needs[] = {
      {"search", [](TOpenPixoranDialog& d) { EXPECT_NE(d.FindComponent("PixoranView"), nullptr); }},
      {"search for the strip", [](TOpenPixoranDialog& d) { EXPECT_NE(d.FindComponent("pixoranmview"), nullptr); }},
      {"listing",
       [](TOpenPixoranDialog& d) {
         for (int i = 0; i < d.ComponentCount(); ++i) (void)d.Components(i);
       }},
      {"single view", [](TOpenPixoranDialog& d) { EXPECT_EQ(d.PreviewView()->Name(), "PixoranView"); }},
      {"strip", [](TOpenPixoranDialog& d) { EXPECT_EQ(d.FramesView()->Name(), "PixoranMView"); }},
      {"preview size", [](TOpenPixoranDialog& d) { d.SetPreviewSize(pxspTall); }},
      {"zoom filter", [](TOpenPixoranDialog& d) { d.SetZoomFilter(rfLanczos3); }},
      {"border style", [](TOpenPixoranDialog& d) { d.SetPreviewBorderStyle(pxpsCropped); }},
  };
  for (bool save : {false, true}) {
    for (const auto& n : needs) {
      SCOPED_TRACE(std::string(save ? "save: " : "open: ") + n.What);
      std::unique_ptr<TOpenPixoranDialog> d =
          save ? std::make_unique<TSavePixoranDialog>(nullptr) : std::make_unique<TOpenPixoranDialog>(nullptr);
      // Taking the panel and finding the other controls by name must not make the views, which the
      // count of 6 below confirms.
      TPanel* picture = d->PicturePanel();
      for (const char* name : {"InfoPanel", "PicturePanel", "PreviewCheck", "ZoomCombo"})
        EXPECT_NE(d->FindComponent(name), nullptr) << name;
      EXPECT_EQ(picture->ControlCount(), 6);  // the labels, the zoom list and the buttons
      n.Need(*d);
      // Any single need makes both views: the count goes from 6 to 8 even where the action
      // concerned just one of them.
      ASSERT_EQ(picture->ControlCount(), 8);
      std::vector<std::string> controls;
      for (int i = 0; i < picture->ControlCount(); ++i) controls.push_back(picture->Controls(i)->Name());
      // The panel's order differs from the component order checked further down: here the labels
      // and speed buttons come before the zoom list, there the zoom list comes before the buttons.
      // Code that goes by index has to know which list it uses.
      EXPECT_EQ(controls, (std::vector<std::string>{"PicLabel1", "PicLabel2", "PicLabel3", "PreviewButton", "PlayButton",
                                                    "ZoomCombo", "PixoranView", "PixoranMView"}));
      EXPECT_EQ(picture->Controls(6), d->PreviewView());
      EXPECT_EQ(picture->Controls(7), d->FramesView());
      std::vector<std::string> names;
      for (int i = 0; i < d->ComponentCount(); ++i)
        if (!d->Components(i)->Name().empty()) names.push_back(d->Components(i)->Name());
      std::vector<std::string> want = {"InfoPanel",  "PreviewCheck", "PicturePanel",  "InfoLabel1", "InfoLabel2",
                                       "PicLabel1",  "PicLabel2",    "PicLabel3",     "ZoomCombo",  "PreviewButton",
                                       "PlayButton", "ProgressBar",  "PixoranView",   "PixoranMView"};
      // The save dialog's own button comes after both views, whichever need made them. Views
      // simply appended on first need could end up behind it.
      if (save) want.push_back("AdvancedButton");
      EXPECT_EQ(names, want);
      // Made once.
      EXPECT_EQ(d->FindComponent("PixoranView"), d->PreviewView());
      EXPECT_EQ(picture->ControlCount(), 8);
    }
  }
}

// The single view zooms with the resampling the settings named when the dialog was made, also
// when the view is made later.
TEST_F(OpenSaveDialogTest, PreviewZoomFilterIsTheSettingsWhenTheDialogWasMade) {
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  // The settings outlive this test, so the former filter is kept and put back at the end. The
  // check is an EXPECT, which lets the test go on to that line even when it fails.
  const uint8_t saved = s->FDefaultResampleFilter;
  s->FDefaultResampleFilter = static_cast<uint8_t>(rfBilinear);
  TOpenPixoranDialog d(nullptr);
  // The setting changes after the dialog is made and before its view is needed. A view that read
  // the settings at its first need would report Lanczos here instead of bilinear.
  s->FDefaultResampleFilter = static_cast<uint8_t>(rfLanczos3);
  EXPECT_EQ(d.ZoomFilter(), rfBilinear);
  s->FDefaultResampleFilter = saved;
}

// The pane's state as a preview leaves it.
class PaneProbe : public TOpenPixoranDialog {
 public:
  using TOpenPixoranDialog::TOpenPixoranDialog;
  // Writes the three fields that loading a file would otherwise fill, so ShowInfo can be tested
  // with sizes for which no real file would be practical.
  void SetState(int64_t FileSize, int32_t Frames, bool ShowPreview) {
    file_size_ = FileSize;
    frame_count_ = Frames;
    show_preview_ = ShowPreview;
  }
  std::string Caption(const char* Label) { return dynamic_cast<TLabel*>(FindComponent(Label))->Caption(); }
};

TEST_F(OpenSaveDialogTest, InformationLinesNameFormatSizeFramesAndMemory) {
  PaneProbe d(nullptr);
  const struct {
    int32_t Width, Height, Samples, Bits;
    int64_t FileSize;
    int32_t Frames;
    const char* Memory;  // the memory figure of line 3
    const char* Line2End;
  } cases[] = {
      // 70,000 rows of 210,000 bytes: past 4 GB, so it must not wrap.
      {70000, 70000, 3, 8, 123456789, 1, "13.69 GB", "Colors"},
      // Bilevel rows are 1 bit per pixel, padded to 32 bits: 100 pixels take 16 bytes.
      {100, 10, 1, 1, 1000, 3, "", ", 3 frames"},
      {33, 2, 1, 8, 10, 2, "", ", 2 frames"},
  };
  for (bool preview : {true, false}) {
    // One probe goes through all cases, so lines left over from an earlier case would be noticed
    // as well.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Width);
      TIOParams p;
      p.FileType = 3;
      p.OriginalWidth = c.Width;
      p.OriginalHeight = c.Height;
      p.SamplesPerPixel = c.Samples;
      p.BitsPerSample = c.Bits;
      d.SetState(c.FileSize, c.Frames, preview);
      d.ShowInfo(&p);
      // One bit per pixel holds for one sample of one bit; everything else is reckoned at 24 bits,
      // the grey case of one 8-bit sample included. The grey rows of 33 pixels thus need 792 bits.
      const int64_t bits = c.Bits == 1 && c.Samples == 1 ? 1 : 24;
      // The +31 and the division round a row up to whole 32-bit units. For 33 pixels, (792 + 31) /
      // 32 is 25 units or 100 bytes, so two rows take 200 bytes. The wide case gives 210,000 bytes
      // times 70,000 rows, which is 14,700,000,000 and needs the 64-bit type.
      const int64_t memory = int64_t(c.Height) * ((bits * c.Width + 31) / 32 * 4);
      const std::string line3 = FileSizeToText(c.FileSize) + " (File), " + FileSizeToText(memory) + " (Mem)";
      EXPECT_EQ(d.Caption("PicLabel1"), p.GetFormatDescription());
      EXPECT_NE(d.Caption("PicLabel1"), "");
      EXPECT_EQ(d.Caption("PicLabel3"), line3);
      // Only the first case names its figure outright. It guards against a wrong formula shared by
      // the dialog and by the expectation above.
      if (*c.Memory) {
        EXPECT_NE(line3.find(std::string(c.Memory) + " (Mem)"), std::string::npos) << line3;
      }
      const std::string line2 = d.Caption("PicLabel2");
      EXPECT_EQ(line2.substr(line2.size() - std::string(c.Line2End).size()), c.Line2End) << line2;
      // The information panel repeats lines 1 and 3 only when the pane shows no picture.
      EXPECT_EQ(d.Caption("InfoLabel1"), preview ? "" : p.GetFormatDescription());
      EXPECT_EQ(d.Caption("InfoLabel2"), preview ? "" : line3);
    }
  }
  // A probe that has shown nothing starts with an empty line, so blank is also the state that the
  // next checks must return to.
  EXPECT_EQ(PaneProbe(nullptr).Caption("PicLabel3"), "");
  TIOParams unknown;
  unknown.FileType = 0;
  // An unknown type clears all five lines, although the last case of the loop had filled them.
  // Otherwise the pane would describe a file it no longer shows.
  d.ShowInfo(&unknown);
  for (const char* l : {"PicLabel1", "PicLabel2", "PicLabel3", "InfoLabel1", "InfoLabel2"}) EXPECT_EQ(d.Caption(l), "");
  d.ShowInfo(nullptr);
  EXPECT_EQ(d.Caption("PicLabel2"), "");
}

TEST_F(OpenSaveDialogTest, PaneGoesIntoTheDialogWhileItShows) {
  // Open dialog; save dialog with and without its picture; without the information panel.
  const struct {
    bool Save, ShowPreview, Extended;
  } cases[] = {{false, true, true}, {true, true, true}, {true, false, true}, {false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Save) + std::to_string(c.ShowPreview) + std::to_string(c.Extended));
    std::unique_ptr<TOpenPixoranDialog> d =
        c.Save ? std::make_unique<TSavePixoranDialog>(nullptr) : std::make_unique<TOpenPixoranDialog>(nullptr);
    // The cast is valid because the table turns the preview off in the save case alone. Leaving
    // the preview out of the options is what keeps the picture panel out.
    if (!c.ShowPreview) static_cast<TSavePixoranDialog*>(d.get())->SetExOptions(TPXSaveDlgOpt{sdShowAdvanced});
    d->SetExtendedDialog(c.Extended);
    d->SetInitialDir(dir.Path());
    auto* zoom = dynamic_cast<TComboBox*>(d->FindComponent("ZoomCombo"));
    auto* play = dynamic_cast<TSpeedButton*>(d->FindComponent("PlayButton"));
    // The play button is set enabled and pressed beforehand, so that finding it released and
    // disabled while the dialog shows proves that Execute resets it.
    play->SetEnabled(true);
    play->SetDown(true);
    bool checked = false;
    TDialogAnswer cancel = TDialogAnswer::Cancelled();
    cancel.WhileOpen = [&](TCommonDialog* dlg) {
      // An ASSERT inside the callback leaves the callback and not the test, and a callback that
      // did not run would check nothing. The flag is tested after Execute to rule out the second.
      checked = true;
      TOpenDialog* o = Open(dlg);
      TPanel* picture = d->PicturePanel();
      if (c.ShowPreview) {
        ASSERT_NE(o->PaneRight(), nullptr);
        EXPECT_EQ(picture->Parent(), o->PaneRight());
        // 233 is the picture panel's width at the default preview size, from 204 to 437, so the
        // pane has room for it.
        EXPECT_GE(o->PaneRight()->Width(), 233);
        EXPECT_EQ(picture->Color(), clBtnFace);
        // The order of the list matters, since other code picks a zoom by its position: 0 fits the
        // picture, 8 is 200% and 10 is 400%.
        ASSERT_EQ(zoom->Items()->Count(), 11);
        EXPECT_EQ(zoom->Items()->Strings(0), "Fit");
        EXPECT_EQ(zoom->Items()->Strings(1), "25%");
        EXPECT_EQ(zoom->Items()->Strings(8), "200%");
        EXPECT_EQ(zoom->Items()->Strings(10), "400%");
        EXPECT_EQ(zoom->ItemIndex(), 0);
        EXPECT_FALSE(play->Down());
        EXPECT_FALSE(play->Enabled());
      } else {
        EXPECT_EQ(o->PaneRight(), nullptr);
        EXPECT_EQ(picture->Parent(), nullptr);
      }
      if (c.Extended) {
        ASSERT_NE(o->PaneBottom(), nullptr);
        EXPECT_EQ(d->InfoPanel()->Parent(), o->PaneBottom());
        EXPECT_EQ(d->InfoPanel()->Color(), clBtnFace);
      } else {
        EXPECT_EQ(d->InfoPanel()->Parent(), nullptr);
      }
      // Visible is the control's own flag and does not ask whether its panel sits in a window.
      // That is why it is true for the save dialog without a picture, whose panel has no parent at
      // all.
      EXPECT_EQ(zoom->Visible(), c.Extended);
      EXPECT_EQ(d->FindComponent("PicLabel2") && static_cast<TControl*>(d->FindComponent("PicLabel2"))->Visible(),
                c.Extended);
    };
    TDialogScript::Push(cancel);
    EXPECT_FALSE(d->Execute());
    EXPECT_TRUE(checked);
    // Taken out again, and the dialog's room given back.
    EXPECT_EQ(d->PicturePanel()->Parent(), nullptr);
    EXPECT_EQ(d->InfoPanel()->Parent(), nullptr);
    EXPECT_EQ(d->PaneRightWidth(), 0);
  }
}

TEST_F(OpenSaveDialogTest, SelectionPreviewsTheFileOrEmptiesThePane) {
  // Pillow writes the pictures: a red PNG and a two-frame GIF.
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys\nfrom PIL import Image\n"
                     "Image.new('RGB', (40, 30), (255, 0, 0)).save(sys.argv[1] + '/red.png')\n"
                     "Image.new('RGB', (40, 30), (255, 0, 0)).save(sys.argv[1] + '/rötes Bild 写真.png')\n"
                     "f = [Image.new('P', (20, 10), i) for i in (1, 2)]\n"
                     "f[0].save(sys.argv[1] + '/anim.gif', save_all=True, append_images=f[1:])\n",
                     dir.Path()},
                    "/dev/null"),
            0);
  // Two ways to fail: text.png exists but holds no picture, and gone.png is not written at all.
  // Both must leave an empty pane.
  std::ofstream(dir.File("text.png")) << "not a picture at all";
  const struct {
    const char* Name;
    bool Shown;
    int32_t Width;
    const char* Line2End;
  } cases[] = {{"red.png", true, 40, "16M Colors"},
               {"rötes Bild 写真.png", true, 40, "16M Colors"},
               {"anim.gif", true, 20, ", 2 frames"},
               {"text.png", false, 0, ""},
               {"gone.png", false, 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOpenPixoranDialog d(nullptr);
    d.SetInitialDir(dir.Path());
    // The pane as the selection left it.
    bool fired = false, previewEnabled = !c.Shown, progress = true;
    // The values are copied in the selection event, as the pane is blanked when the dialog closes.
    // The width starts at -1, which neither a picture nor an empty pane gives.
    std::string line1, line2;
    int32_t width = -1;
    TRGB pixel{};
    d.SetOnSelectionChange(TNotifyEvent([&](TObject*) {
      fired = true;
      line1 = dynamic_cast<TLabel*>(d.FindComponent("PicLabel1"))->Caption();
      line2 = dynamic_cast<TLabel*>(d.FindComponent("PicLabel2"))->Caption();
      previewEnabled = dynamic_cast<TControl*>(d.FindComponent("PreviewButton"))->Enabled();
      progress = dynamic_cast<TControl*>(d.FindComponent("ProgressBar"))->Visible();
      TPXBitmap* b = d.PreviewView()->GetPXBitmap();
      // Both an empty view and a missing bitmap count as width 0; the pixel is read only when
      // there is a width.
      width = d.PreviewView()->IsEmpty() || !b ? 0 : b->Width();
      if (width) pixel = b->GetPixelRGB(5, 5);
    }));
    const TCursor cursor = Screen()->Cursor();
    TDialogScript::Push(TDialogAnswer::ChooseFiles({dir.File(c.Name)}));
    d.Execute();
    ASSERT_TRUE(fired);
    EXPECT_EQ(d.FileName(), dir.File(c.Name));
    EXPECT_EQ(width, c.Width);
    EXPECT_EQ(previewEnabled, c.Shown);
    EXPECT_FALSE(progress);
    // Loading may change the cursor, so it must be back to the former one for the failing files
    // too.
    EXPECT_EQ(Screen()->Cursor(), cursor);
    EXPECT_EQ(line1.empty(), !c.Shown);
    EXPECT_TRUE(line2.size() >= std::string(c.Line2End).size() &&
                line2.substr(line2.size() - std::string(c.Line2End).size()) == c.Line2End)
        << line2;
    // Width 40 marks the two red pictures, of which one has a name outside ASCII. A red pixel
    // shows that the file was really decoded and not just measured.
    if (c.Width == 40) {
      EXPECT_EQ(pixel.r, 255);
      EXPECT_EQ(pixel.g, 0);
    }
  }
}

TEST_F(OpenSaveDialogTest, SeveralChosenFilesGiveFullPathsAndThePanePreviewsTheFirst) {
  // The widths are 10, 11 and 12, so the width of the previewed picture tells which of the three
  // files was loaded.
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys\nfrom PIL import Image\n"
                     "for i, n in enumerate(('a.png', 'b.png', 'c.png')):\n"
                     "  Image.new('RGB', (10 + i, 8), (0, 0, 255)).save(sys.argv[1] + '/' + n)\n",
                     dir.Path()},
                    "/dev/null"),
            0);
  TOpenPixoranDialog d(nullptr);
  d.SetInitialDir(dir.Path());
  d.SetOptions(d.Options().Include(ofAllowMultiSelect));
  int32_t previewed = -1;
  d.SetOnSelectionChange(TNotifyEvent([&](TObject*) {
    previewed = d.PreviewView()->IsEmpty() ? 0 : d.PreviewView()->GetPXBitmap()->Width();
  }));
  TDialogScript::Push(TDialogAnswer::ChooseFiles({"a.png", "b.png", "c.png"}));
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(previewed, 10);  // the first of the quoted names
  ASSERT_EQ(d.Files()->Count(), 3);
  // Each entry is a full path though the answer gave bare names, and the order of choice is kept:
  // index 1 gives b.png.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(d.Files()->Strings(i), dir.File(std::string(1, char('a' + i)) + ".png"));
  EXPECT_EQ(d.FileName(), dir.File("a.png"));
}

TEST_F(OpenSaveDialogTest, ATruncatedPictureOrAFolderEmptiesWhatThePaneShowed) {
  // The noise makes the JPEG compress badly, so the file is far longer than the 600 bytes kept and
  // the cut loses picture data.
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys\nfrom PIL import Image\n"
                     "Image.new('RGB', (40, 30), (255, 0, 0)).save(sys.argv[1] + '/red.png')\n"
                     "Image.effect_noise((300, 200), 50).convert('RGB').save(sys.argv[1] + '/whole.jpg')\n"
                     "b = open(sys.argv[1] + '/whole.jpg', 'rb').read()\n"
                     "open(sys.argv[1] + '/cut.jpg', 'wb').write(b[:600])\n",
                     dir.Path()},
                    "/dev/null"),
            0);
  ASSERT_TRUE(ForceDirectories(dir.File("sub")));
  for (const char* bad : {"cut.jpg", "sub"}) {
    SCOPED_TRACE(bad);
    TOpenPixoranDialog d(nullptr);
    d.SetInitialDir(dir.Path());
    auto* bar = dynamic_cast<TControl*>(d.FindComponent("ProgressBar"));
    auto* previewButton = dynamic_cast<TControl*>(d.FindComponent("PreviewButton"));
    // Showing the red picture first is essential: a pane that was empty from the start would pass
    // the second check without doing anything.
    bool shownFirst = false, emptied = false;
    const TCursor cursor = Screen()->Cursor();
    TDialogAnswer cancel = TDialogAnswer::Cancelled();
    cancel.WhileOpen = [&](TCommonDialog*) {
      ChooseInFileList(&d, "red.png");
      shownFirst = !d.PreviewView()->IsEmpty() && previewButton->Enabled();
      ChooseInFileList(&d, bad);
      // Everything the first picture left must go together: the picture, its line, the enabled
      // button, the progress bar and the busy cursor. Any of them left over would describe a file
      // that is no longer selected.
      emptied = d.PreviewView()->IsEmpty() && !previewButton->Enabled() && !bar->Visible() &&
                dynamic_cast<TLabel*>(d.FindComponent("PicLabel1"))->Caption().empty() &&
                Screen()->Cursor() == cursor;
    };
    TDialogScript::Push(cancel);
    d.Execute();
    EXPECT_TRUE(shownFirst);
    EXPECT_TRUE(emptied);
    // A file that fails to preview is part of browsing, so the failure shows as an empty pane and
    // no message box may interrupt the user.
    for (const TDialogShown& shown : TDialogScript::Shown()) EXPECT_NE(shown.Kind, "MessageBox");
  }
}

TEST_F(OpenSaveDialogTest, WithThePreviewOffAZoomShowsOnlyWhatDecodesAndGoesWithTheNextPick) {
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys, io\nfrom PIL import Image\n"
                     "Image.new('RGB', (40, 30), (255, 0, 0)).save(sys.argv[1] + '/red.png')\n"
                     "b = io.BytesIO()\nImage.effect_noise((250, 90), 50).convert('RGB').save(b, 'PNG')\n"
                     "open(sys.argv[1] + '/cut.png', 'wb').write(b.getvalue()[:len(b.getvalue()) // 2])\n"
                     "p = [Image.new('RGB', (w, 20), (0, 200, 0)) for w in (30, 40, 50)]\n"
                     "p[0].save(sys.argv[1] + '/three.tif', save_all=True, append_images=p[1:])\n",
                     dir.Path()},
                    "/dev/null"),
            0);
  TOpenPixoranDialog d(nullptr);
  d.SetInitialDir(dir.Path());
  d.SetShowAllFrames(true);
  d.PreviewCheck()->SetChecked(false);
  auto* previewButton = dynamic_cast<TControl*>(d.FindComponent("PreviewButton"));
  auto* play = dynamic_cast<TControl*>(d.FindComponent("PlayButton"));
  const auto line2 = [&] { return dynamic_cast<TLabel*>(d.FindComponent("PicLabel2"))->Caption(); };
  // The Preview button's zoom window, closed once it shows; whether it showed.
  const auto zoom = [&] {
    bool shown = false;
    // The call is queued before the window opens because ShowZoomWindow does not return while the
    // window is up. The queued call runs from the window's own message loop and closes it.
    Application()->QueueCall([&] {
      if (auto* f = dynamic_cast<TForm*>(d.FindComponent("PreviewForm"))) {
        shown = true;
        f->SetModalResult(mrCancel);
      }
    });
    d.ShowZoomWindow();
    // When no window opens, the queued call is still waiting. It refers to the local flag, so it
    // has to run here, before this function returns and the flag is gone.
    ProcessPending();
    return shown;
  };
  TDialogAnswer cancel = TDialogAnswer::Cancelled();
  cancel.WhileOpen = [&](TCommonDialog*) {
    // The header of the cut picture reads: its lines show and the button is there to press.
    ChooseInFileList(&d, "cut.png");
    EXPECT_EQ(line2().rfind("250 x 90", 0), 0u) << line2();
    EXPECT_TRUE(previewButton->Enabled());
    // Its rows do not: no window, and the pane is emptied as a pick of it with the preview on does.
    EXPECT_FALSE(zoom());
    EXPECT_TRUE(d.PreviewView()->IsEmpty());
    EXPECT_EQ(line2(), "");
    EXPECT_FALSE(previewButton->Enabled());
    // A picture and a strip the zoom window loaded go with the next pick.
    ChooseInFileList(&d, "red.png");
    EXPECT_TRUE(zoom());
    EXPECT_FALSE(d.PreviewView()->IsEmpty());
    ChooseInFileList(&d, "three.tif");
    EXPECT_TRUE(d.PreviewView()->IsEmpty());
    // The line names the first page, 30 wide, while the picture stays away: with the preview off a
    // pick reads the parameters, and pixels come with the zoom.
    EXPECT_EQ(line2().rfind("30 x 20", 0), 0u) << line2();
    EXPECT_TRUE(zoom());
    EXPECT_TRUE(d.FramesView()->Visible());
    EXPECT_EQ(d.FramesView()->GetImageCount(), 3);
    EXPECT_TRUE(play->Enabled());
    ChooseInFileList(&d, "red.png");
    // The strip was filled by the zoom window and not by a selection. The next pick must still
    // empty it and disable play, otherwise the pages of three.tif would stand beside the lines of
    // red.png.
    EXPECT_FALSE(d.FramesView()->Visible());
    EXPECT_EQ(d.FramesView()->GetImageCount(), 0);
    EXPECT_FALSE(play->Enabled());
    EXPECT_TRUE(d.PreviewView()->IsEmpty());
    EXPECT_EQ(line2().rfind("40 x 30", 0), 0u) << line2();
  };
  TDialogScript::Push(cancel);
  d.Execute();
}

TEST_F(OpenSaveDialogTest, ZoomLoadsAReducedJpegOnceAndTheCheckBoxKeepsToParameters) {
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys\nfrom PIL import Image\n"
                     "Image.new('RGB', (800, 600), (0, 0, 255)).save(sys.argv[1] + '/big.jpg', quality=90)\n",
                     dir.Path()},
                    "/dev/null"),
            0);
  TOpenPixoranDialog d(nullptr);
  d.SetInitialDir(dir.Path());
  auto* zoom = dynamic_cast<TComboBox*>(d.FindComponent("ZoomCombo"));
  auto* previewButton = dynamic_cast<TControl*>(d.FindComponent("PreviewButton"));
  auto width = [&] { return d.PreviewView()->IsEmpty() ? 0 : d.PreviewView()->GetPXBitmap()->Width(); };
  // Setting the item from code does not raise OnChange the way a user's choice does, so the
  // handler is called by hand.
  auto choose = [&](int32_t Item) {
    zoom->SetItemIndex(Item);
    zoom->OnChange()(zoom);
  };
  int32_t reduced = 0, full = 0, afterFit = 0, selections = 0;
  bool buttonAfterFit = false, emptied = false;
  std::string info;
  d.SetOnSelectionChange(TNotifyEvent([&](TObject*) {
    // Only the first selection is examined. This handler deletes the file and turns the preview
    // off, so a second run would test something else.
    if (++selections > 1) return;
    reduced = width();
    choose(8);  // 200%: the whole picture is loaded
    full = width();
    // Further zooming, or fitting, loads nothing again: the file may go.
    DeleteFile(dir.File("big.jpg"));
    // Going to a larger zoom and back to "Fit" with the file deleted shows that the full picture
    // stays in memory: a new load would fail and the width of 800 would be lost.
    choose(9);
    choose(0);
    afterFit = width();
    buttonAfterFit = previewButton->Enabled();
    // Unchecked: the picture goes, only information of parameters would show.
    d.PreviewCheck()->SetChecked(false);
    // Unchecking takes away the picture together with the two controls that act on it, the Preview
    // button and the zoom list.
    emptied = d.PreviewView()->IsEmpty() && !previewButton->Enabled() && !zoom->Enabled();
    info = dynamic_cast<TLabel*>(d.FindComponent("PicLabel1"))->Caption();
  }));
  TDialogScript::Push(TDialogAnswer::ChooseFiles({dir.File("big.jpg")}));
  d.Execute();
  EXPECT_GT(reduced, 0);
  // A width below 800 shows that the first preview was decoded at a reduced size; a later zoom has
  // to load the whole picture to reach 800.
  EXPECT_LT(reduced, 800);
  EXPECT_EQ(full, 800);
  EXPECT_EQ(afterFit, 800);
  EXPECT_TRUE(buttonAfterFit);
  EXPECT_TRUE(emptied);
  EXPECT_EQ(info, "");
  EXPECT_TRUE(d.PreviewView()->IsEmpty());  // blanked as the dialog closed
}

TEST_F(OpenSaveDialogTest, ZoomWindowSizeFollowsThePictureAndEscClosesIt) {
  const int32_t screenW = Screen()->Width();
  const struct {
    int32_t Width, Height;
    // Three ranges: a small picture gets a window with an outer width of 200, a medium one a
    // client area of its own width, and one wider than the screen 80% of the screen. On a screen
    // 1,000 wide the last would be 800.
    int32_t WantWidth;  // outer width, or client width when Client
    bool Client;
  } cases[] = {{150, 120, 200, false},
               {300, 250, 300, true},
               {screenW + 10, 100, static_cast<int32_t>(Round(0.8L * screenW)), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Width);
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import sys\nfrom PIL import Image\n"
                       "Image.new('RGB', (int(sys.argv[2]), int(sys.argv[3])), (0, 128, 0)).save(sys.argv[1])\n",
                       dir.File("zoom.png"), std::to_string(c.Width), std::to_string(c.Height)},
                      "/dev/null"),
              0);
    TOpenPixoranDialog d(nullptr);
    d.SetInitialDir(dir.Path());
    int32_t width = -1, client = -1, shownWidth = -1;
    std::string caption;
    bool closed = false;
    d.SetOnSelectionChange(TNotifyEvent([&](TObject*) {
      // The checks are queued from the selection event, before the window opens, because
      // ShowZoomWindow blocks until the window closes. They run inside its message loop, which is
      // when the form can be found by name.
      Application()->QueueCall([&] {
        auto* f = dynamic_cast<TForm*>(d.FindComponent("PreviewForm"));
        ASSERT_NE(f, nullptr);
        width = f->Width();
        client = f->ClientWidth();
        caption = f->Caption();
        auto* v = dynamic_cast<TPixoranVect*>(f->FindComponent("PixoranView"));
        shownWidth = v && v->GetPXBitmap() ? v->GetPXBitmap()->Width() : 0;
        // The key goes to whatever has the focus, so the window takes it before Esc is simulated.
        f->SetFocus();
        SimulateKey(true, VK_ESCAPE, "\x1b");
        SimulateKey(false, VK_ESCAPE);
        ProcessPending();
        closed = f->ModalResult() != mrNone;  // the modal loop ends
        // If Esc did not close the window, this does. The test then fails on its flag instead of
        // hanging in the modal loop.
        if (!closed) f->SetModalResult(mrCancel);
      });
      d.ShowZoomWindow();
    }));
    TDialogScript::Push(TDialogAnswer::ChooseFiles({dir.File("zoom.png")}));
    d.Execute();
    EXPECT_EQ(c.Client ? client : width, c.WantWidth);
    // The bitmap keeps the picture's full width even where the window is narrower than it, as in
    // the last case.
    EXPECT_EQ(shownWidth, c.Width);
    EXPECT_EQ(caption, dir.File("zoom.png"));
    EXPECT_TRUE(closed);
    EXPECT_EQ(d.FindComponent("PreviewForm"), nullptr);  // freed
  }
}

TEST_F(OpenSaveDialogTest, PreviewBorderStyleFramesThePicture) {
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  // The two settings are shared by all dialogs, so they are kept here and put back at the end of
  // the test.
  const uint8_t savedStyle = s->FPreviewBackgroundStyle;
  const TColor savedColor = s->FPreviewBackgroundColor;
  s->FPreviewBackgroundStyle = static_cast<uint8_t>(pxbsDiagonals);
  s->FPreviewBackgroundColor = clTeal;
  const struct {
    // Only the default style takes its background from the settings, diagonals here, and has a
    // single border. The other three bring their own background and no border. The colour comes
    // from the settings in all four.
    TPXDBorderStyle Style;
    TPXBackgroundStyle Background;
    TBorderStyle Border;
  } cases[] = {{pxpsDefault, pxbsDiagonals, bsSingle},
               {pxpsCropped, pxbsCropped, bsNone},
               {pxpsCropShadow, pxbsCropShadow, bsNone},
               {pxpsSoftShadow, pxbsSoftShadow, bsNone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Style));
    TOpenPixoranDialog d(nullptr);
    d.SetInitialDir(dir.Path());
    // The style is set by its name through the published property, the way a form description
    // would, and then read back through the accessor.
    SetEnumProp(&d, "PreviewBorderStyle", GetEnumName(TypeInfo_TPXDBorderStyle(), static_cast<int>(c.Style)));
    EXPECT_EQ(d.PreviewBorderStyle(), c.Style);
    TDialogScript::Push(TDialogAnswer::Cancelled());
    d.Execute();
    EXPECT_EQ(d.PreviewView()->BackgroundStyle(), c.Background);
    EXPECT_EQ(d.PreviewView()->BorderStyle(), c.Border);
    EXPECT_EQ(d.PreviewView()->Background(), clTeal);
  }
  TOpenPixoranDialog d(nullptr);
  d.SetZoomFilter(rfBilinear);
  EXPECT_EQ(d.PreviewView()->ZoomFilter(), rfBilinear);
  EXPECT_EQ(d.ZoomFilter(), rfBilinear);
  // One filter set on the dialog reaches both views, and in the strip both the display and the
  // making of thumbnails, so single pictures and frames are scaled alike.
  EXPECT_EQ(d.FramesView()->ThumbnailDisplayFilter(), rfBilinear);
  EXPECT_EQ(d.FramesView()->ThumbnailResampleFilter(), rfBilinear);
  // Applied directly, without showing the dialog, to check that the strip takes the colour and
  // style of the settings as well.
  d.ApplyBorderStyle();
  EXPECT_EQ(d.FramesView()->Background(), clTeal);
  EXPECT_EQ(d.FramesView()->BackgroundStyle(), pxbsDiagonals);
  s->FPreviewBackgroundStyle = savedStyle;
  s->FPreviewBackgroundColor = savedColor;
}

TEST_F(OpenSaveDialogTest, UncheckedPreviewReadsParametersAndAHandlerReadsInstead) {
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys\nfrom PIL import Image\n"
                     "Image.new('RGB', (64, 32), (255, 255, 0)).save(sys.argv[1] + '/yellow.png')\n",
                     dir.Path()},
                    "/dev/null"),
            0);
  const struct {
    bool Handler, Checked;
    bool Decoded;
    const char* Line2Start;
  } cases[] = {{false, true, true, "64 x 32"},
               {false, false, false, "64 x 32"},
               {true, true, true, "5 x 4"},
               {true, false, false, "5 x 4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Handler) + std::to_string(c.Checked));
    TOpenPixoranDialog d(nullptr);
    d.SetInitialDir(dir.Path());
    d.PreviewCheck()->SetChecked(c.Checked);
    std::vector<std::tuple<TObject*, std::string, bool>> calls;
    if (c.Handler) {
      // A reader of its own: a 5 x 4 picture whatever the file.
      d.SetOnPreviewFile(TPXPreviewFileEvent([&](TObject*, TObject* Viewer, const std::string& Name, bool ParamsOnly) {
        // Every call is recorded, so the test can check that one selection asks the handler once
        // and with which arguments.
        calls.emplace_back(Viewer, Name, ParamsOnly);
        auto* v = dynamic_cast<TPixoranVect*>(Viewer);
        // The handler passes its result through the parameters of the viewer it was given. The
        // dialog takes its information lines from there, which is why they must be filled even
        // when no pixels are wanted.
        TIOParams* p = v->IO()->Params();
        p->FileType = 4;
        p->OriginalWidth = 5;
        p->OriginalHeight = 4;
        // With ParamsOnly set the handler leaves the bitmap alone, so the view stays empty, as it
        // does when the dialog reads the file itself.
        if (!ParamsOnly) {
          v->GetPXBitmap()->Allocate(5, 4, px24RGB);
          v->Update();
        }
      }));
    }
    bool decoded = !c.Decoded;
    std::string line2;
    d.SetOnSelectionChange(TNotifyEvent([&](TObject*) {
      decoded = !d.PreviewView()->IsEmpty();
      line2 = dynamic_cast<TLabel*>(d.FindComponent("PicLabel2"))->Caption();
    }));
    TDialogScript::Push(TDialogAnswer::ChooseFiles({dir.File("yellow.png")}));
    d.Execute();
    EXPECT_EQ(decoded, c.Decoded);
    EXPECT_EQ(line2.rfind(c.Line2Start, 0), 0u) << line2;
    EXPECT_EQ(line2.find("frames"), std::string::npos);
    if (c.Handler) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(std::get<0>(calls[0]), d.PreviewView());
      EXPECT_EQ(std::get<1>(calls[0]), dir.File("yellow.png"));
      // ParamsOnly is the reverse of the check box: preview on asks for the whole picture, preview
      // off for the parameters alone.
      EXPECT_EQ(std::get<2>(calls[0]), !c.Checked);
    }
  }
}

TEST_F(OpenSaveDialogTest, MultiPageFilesShowOneThumbnailPerPage) {
  // clip.mpg holds a PNG under a video's name, so the choice of the strip can be seen to follow
  // the name and not the contents.
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys\nfrom PIL import Image\n"
                     "p = [Image.new('RGB', (30, 20), c) for c in ((255, 0, 0), (0, 255, 0), (0, 0, 255))]\n"
                     "p[0].save(sys.argv[1] + '/three.tif', save_all=True, append_images=p[1:])\n"
                     "p[0].save(sys.argv[1] + '/one.tif')\n"
                     "p[0].save(sys.argv[1] + '/clip.mpg', format='PNG')\n",
                     dir.Path()},
                    "/dev/null"),
            0);
  const struct {
    const char* Name;
    bool AllFrames;
    bool Strip;
    // Both ShowAllFrames and more than one page are needed for the strip: three.tif gets it when
    // all frames are asked for, one.tif does not. A video's name brings it even with a single
    // thumbnail.
    int32_t Count;  // thumbnails in the strip
    const char* Line2End;
  } cases[] = {{"three.tif", true, true, 3, ""},  // the strip's lines come with its thumbnails
               {"three.tif", false, false, 0, ", 3 frames"},
               {"one.tif", true, false, 0, "Colors"},
               {"clip.mpg", true, true, 1, ""}};  // named as a video: the strip whatever it holds
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + std::to_string(c.AllFrames));
    TOpenPixoranDialog d(nullptr);
    d.SetInitialDir(dir.Path());
    d.SetShowAllFrames(c.AllFrames);
    // The three flags start at the opposite of the expected result, so an event that did not fire
    // cannot pass for a correct one.
    bool strip = !c.Strip, single = c.Strip, play = !c.Strip;
    int32_t count = -1;
    std::string line2;
    d.SetOnSelectionChange(TNotifyEvent([&](TObject*) {
      strip = d.FramesView()->Visible();
      single = d.PreviewView()->Visible() && !d.PreviewView()->IsEmpty();
      count = strip ? d.FramesView()->GetImageCount() : 0;
      play = dynamic_cast<TControl*>(d.FindComponent("PlayButton"))->Enabled();
      line2 = dynamic_cast<TLabel*>(d.FindComponent("PicLabel2"))->Caption();
    }));
    TDialogScript::Push(TDialogAnswer::ChooseFiles({dir.File(c.Name)}));
    d.Execute();
    EXPECT_EQ(strip, c.Strip);
    // The strip and the single view exclude each other: when one shows its content, the other is
    // hidden or empty.
    EXPECT_EQ(single, !c.Strip);
    EXPECT_EQ(play, c.Strip);
    EXPECT_EQ(count, c.Count);
    EXPECT_TRUE(line2.size() >= std::string(c.Line2End).size() &&
                line2.substr(line2.size() - std::string(c.Line2End).size()) == c.Line2End)
        << line2;
    EXPECT_EQ(d.FramesView()->GetImageCount(), 0);  // cleared as the dialog closed
  }
}

TEST_F(OpenSaveDialogTest, ProgressBarShowsTheLoadAndIsPutAwayAfterAFailure) {
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys\nfrom PIL import Image\n"
                     "Image.new('RGB', (300, 200), (0, 99, 0)).save(sys.argv[1] + '/green.jpg')\n"
                     "p = [Image.new('RGB', (30, 20), (0, 0, 9 * i)) for i in range(3)]\n"
                     "p[0].save(sys.argv[1] + '/three.tif', save_all=True, append_images=p[1:])\n",
                     dir.Path()},
                    "/dev/null"),
            0);
  // A reader of its own that reports half its work, then fails or not.
  const struct {
    const char* Name;
    bool Fails;
  } cases[] = {{"green.jpg", false}, {"green.jpg", true}, {"three.tif", false}, {"three.tif", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + (c.Fails ? " fails" : ""));
    TOpenPixoranDialog d(nullptr);
    d.SetInitialDir(dir.Path());
    d.SetShowAllFrames(true);
    auto* bar = dynamic_cast<TProgressBar*>(d.FindComponent("ProgressBar"));
    bool shownInViewer = false;
    int32_t position = -1;
    d.SetOnPreviewFile(TPXPreviewFileEvent([&](TObject*, TObject* Viewer, const std::string& Name, bool) {
      // By the time the handler is called the bar must already be visible, stand at 0 and sit in
      // the viewer that will do the loading.
      shownInViewer = bar->Visible() && bar->Parent() == Viewer && bar->Position() == 0;
      // The viewer's class depends on the file: the JPEG comes with the single view, the TIFF with
      // the strip because all frames are asked for. Each reports its progress through its own I/O
      // component.
      if (auto* v = dynamic_cast<TPixoranVect*>(Viewer)) {
        v->IO()->OnProgress()(v->IO(), 50);
        position = bar->Position();
        if (!c.Fails) v->IO()->LoadFromFileAuto(Name);
      } else {
        auto* m = dynamic_cast<TPixoranMView*>(Viewer);
        m->MIO()->OnProgress()(m->MIO(), 50);
        position = bar->Position();
        if (!c.Fails) m->AddFileFrames(Name, false);
      }
      // The exception comes after the progress report, so the bar is visible and half full when
      // the load fails. That is the state the dialog has to clean up.
      if (c.Fails) throw EPXException("unreadable");
    }));
    bool barAfter = true, pictureButton = c.Fails;
    std::string line1 = "unset";
    d.SetOnSelectionChange(TNotifyEvent([&](TObject*) {
      barAfter = bar->Visible();
      pictureButton = dynamic_cast<TControl*>(d.FindComponent("PreviewButton"))->Enabled();
      line1 = dynamic_cast<TLabel*>(d.FindComponent("PicLabel1"))->Caption();
    }));
    const TCursor cursor = Screen()->Cursor();
    TDialogScript::Push(TDialogAnswer::ChooseFiles({dir.File(c.Name)}));
    d.Execute();
    EXPECT_TRUE(shownInViewer);
    EXPECT_EQ(position, 50);
    EXPECT_FALSE(barAfter);
    EXPECT_EQ(Screen()->Cursor(), cursor);
    EXPECT_EQ(pictureButton, !c.Fails);
    if (c.Fails) {
      EXPECT_EQ(line1, "");
    }
  }
}

TEST_F(OpenSaveDialogTest, TheStripsZoomWindowShowsItsFrameAndUncheckingPreviewTakesTheStripAway) {
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys\nfrom PIL import Image\n"
                     "p = [Image.new('RGB', (30 + 10 * i, 20), (0, 90 * i, 0)) for i in range(3)]\n"
                     "p[0].save(sys.argv[1] + '/three.tif', save_all=True, append_images=p[1:])\n",
                     dir.Path()},
                    "/dev/null"),
            0);
  TOpenPixoranDialog d(nullptr);
  d.SetInitialDir(dir.Path());
  d.SetShowAllFrames(true);
  int32_t zoomed = -1;
  bool stripGone = false, buttonOff = false;
  d.SetOnSelectionChange(TNotifyEvent([&](TObject*) {
    ASSERT_TRUE(d.FramesView()->Visible());
    Application()->QueueCall([&] {
      auto* f = dynamic_cast<TForm*>(d.FindComponent("PreviewForm"));
      ASSERT_NE(f, nullptr);
      auto* v = dynamic_cast<TPixoranVect*>(f->FindComponent("PixoranView"));
      // The pages are 30, 40 and 50 wide, so the width of the picture in the window tells which
      // frame it shows.
      zoomed = v && v->GetPXBitmap() ? v->GetPXBitmap()->Width() : 0;
      f->SetModalResult(mrCancel);
    });
    // The user picks the third frame first.
    d.FramesView()->AsUserAction([&] { d.FramesView()->SetSelectedImage(2); });
    // Returns only after the queued call has closed the window, so the check box below is changed
    // with the window gone.
    d.ShowZoomWindow();
    d.PreviewCheck()->SetChecked(false);
    stripGone = !d.FramesView()->Visible() && d.FramesView()->GetImageCount() == 0;
    buttonOff = !dynamic_cast<TControl*>(d.FindComponent("PreviewButton"))->Enabled();
  }));
  TDialogScript::Push(TDialogAnswer::ChooseFiles({dir.File("three.tif")}));
  d.Execute();
  EXPECT_EQ(zoomed, 50);  // the strip's current frame, not a reloaded first one
  // The chosen frame is still reported after the strip was emptied and the dialog closed, so a
  // caller can ask for it once Execute has returned.
  EXPECT_EQ(d.SelectedFrame(), 2);
  EXPECT_TRUE(stripGone);
  EXPECT_TRUE(buttonOff);
}

TEST_F(OpenSaveDialogTest, StoredInAFormDescription) {
  TComponent root(nullptr);
  root.SetName("Root");
  // The loader makes both dialogs from their class names and sets the published properties as
  // text. "/tmp/" therefore goes through the same rule as SetInitialDir and comes back as "/tmp".
  LoadFormFromText(&root, R"(object Root: TComponent
  object Open1: TOpenPixoranDialog
    Title = 'Open it'
  end
  object Save1: TSavePixoranDialog
    AutoSetFilter = False
    ExOptions = [sdShowAdvanced]
    Filter = 'PNG (*.png)|*.png|BMP (*.bmp)|*.bmp'
    FilterIndex = 2
    InitialDir = '/tmp/'
    Options = [ofOverwritePrompt, ofHideReadOnly]
    ShowPlacesBar = False
    FileView = pxdvDetails
    Title = 'Save it'
  end
end
)");
  auto* open = dynamic_cast<TOpenPixoranDialog*>(root.FindComponent("Open1"));
  auto* save = dynamic_cast<TSavePixoranDialog*>(root.FindComponent("Save1"));
  ASSERT_TRUE(open && save);
  EXPECT_EQ(open->Title(), "Open it");
  // A property missing from the text keeps its default, so the open dialog still sets its filter
  // by itself and shows the places bar.
  EXPECT_TRUE(open->AutoSetFilter());
  EXPECT_FALSE(save->AutoSetFilter());
  EXPECT_EQ(save->Filter(), "PNG (*.png)|*.png|BMP (*.bmp)|*.bmp");
  EXPECT_EQ(save->FilterIndex(), 2);
  EXPECT_EQ(save->InitialDir(), "/tmp");
  EXPECT_EQ(save->Options(), (TOpenOptions{ofOverwritePrompt, ofHideReadOnly}));
  EXPECT_EQ(save->ExOptions(), TPXSaveDlgOpt{sdShowAdvanced});
  EXPECT_FALSE(save->ShowPlacesBar());
  EXPECT_EQ(save->FileView(), pxdvDetails);
  EXPECT_TRUE(open->ShowPlacesBar());
  // Written back: the registry's filter is not stored, the caller's is.
  const std::string text = WriteComponentToText(&root);
  EXPECT_EQ(text.find("Filter = 'All"), std::string::npos) << text;
  EXPECT_NE(text.find("Filter = 'PNG (*.png)"), std::string::npos) << text;
  EXPECT_NE(text.find("ExOptions = [sdShowAdvanced]"), std::string::npos) << text;
  EXPECT_EQ(text.find("ExOptions = [sdShowPreview"), std::string::npos) << text;  // the default is not stored
}

}  // namespace

namespace {

// The whole picture the preview decoded of the chosen file is kept for the load that follows:
// taken once, by that file's name; nothing is kept of a reduced preview, of a dialog closed
// without a choice, or by the save dialog.
TEST_F(OpenSaveDialogTest, TheChosenFilesWholePreviewIsKeptForItsLoad) {
  // The PNG has alpha, and it is small enough to be previewed whole. The 800 x 600 JPEG is
  // previewed at a reduced size, so it has no whole picture to keep.
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys\nfrom PIL import Image\n"
                     "Image.new('RGBA', (40, 30), (255, 0, 0, 128)).save(sys.argv[1] + '/red.png')\n"
                     "Image.new('RGB', (800, 600), (0, 0, 255)).save(sys.argv[1] + '/big.jpg', quality=90)\n",
                     dir.Path()},
                    "/dev/null"),
            0);
  const std::string red = dir.File("red.png");
  TOpenPixoranDialog d(nullptr);
  d.SetInitialDir(dir.Path());
  TDialogScript::Push(TDialogAnswer::ChooseFiles({red}));
  ASSERT_TRUE(d.Execute());
  // The caller gets sole ownership of the picture. The dialog keeps nothing, which is why the same
  // request returns null a few lines below.
  std::unique_ptr<TPXDecodedPicture> kept = d.TakePreviewedPicture(red);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->FileType, pxftPNG);
  ASSERT_TRUE(kept->Pixels);
  EXPECT_EQ(kept->Pixels->Width(), 40);
  EXPECT_TRUE(kept->Pixels->HasAlphaChannel());
  EXPECT_TRUE(kept->Fits(red, pxftPNG, kept->NativePixelFormat));
  // A picture decoded for one setting of the native pixel format does not serve a load that asks
  // for the other, even with name and type the same.
  EXPECT_FALSE(kept->Fits(red, pxftPNG, !kept->NativePixelFormat));
  EXPECT_FALSE(d.TakePreviewedPicture(red));  // taken once
  EXPECT_TRUE(d.PreviewView()->IsEmpty());

  // Asked for another name: nothing, and the picture is gone.
  TDialogScript::Push(TDialogAnswer::ChooseFiles({red}));
  ASSERT_TRUE(d.Execute());
  // A request that does not match also drops the kept picture, so the second one, with the right
  // name, gets nothing either. A later load cannot receive a stale picture.
  EXPECT_FALSE(d.TakePreviewedPicture(dir.File("big.jpg")));
  EXPECT_FALSE(d.TakePreviewedPicture(red));

  // Closed without a choice after the preview showed it.
  TDialogAnswer cancel = TDialogAnswer::Cancelled();
  bool shown = false;
  cancel.WhileOpen = [&](TCommonDialog*) {
    // The preview must have held the whole PNG before the cancel; the flag makes sure that the
    // null result comes from the cancel and not from a preview that failed.
    ChooseInFileList(&d, "red.png");
    shown = !d.PreviewView()->IsEmpty();
  };
  TDialogScript::Push(cancel);
  EXPECT_FALSE(d.Execute());
  EXPECT_TRUE(shown);
  EXPECT_FALSE(d.TakePreviewedPicture(red));

  // A JPEG's preview is reduced: nothing kept; the PNG previewed before it is not kept either.
  TDialogAnswer jpeg = TDialogAnswer::ChooseFiles({dir.File("big.jpg")});
  // The PNG is previewed first and the JPEG chosen afterwards. What is kept belongs to the final
  // choice, so the earlier picture must be gone although it had been decoded whole.
  jpeg.WhileOpen = [&](TCommonDialog*) { ChooseInFileList(&d, "red.png"); };
  TDialogScript::Push(jpeg);
  ASSERT_TRUE(d.Execute());
  EXPECT_FALSE(d.TakePreviewedPicture(red));
  // The JPEG is chosen afresh because the request for the PNG's name above would have dropped a
  // kept picture anyway.
  TDialogScript::Push(TDialogAnswer::ChooseFiles({dir.File("big.jpg")}));
  ASSERT_TRUE(d.Execute());
  EXPECT_FALSE(d.TakePreviewedPicture(dir.File("big.jpg")));

  TSavePixoranDialog save(nullptr);
  save.SetInitialDir(dir.Path());
  // The same file that the open dialog kept is chosen here, so the null result is due to the kind
  // of dialog and not to the picture.
  TDialogScript::Push(TDialogAnswer::ChooseFiles({red}));
  save.Execute();
  EXPECT_FALSE(save.TakePreviewedPicture(red));
}

}  // namespace
