// Options.ini: read into the controls at start-up, written from them at shutdown.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/MLFunctions.h"
#include "app/Quillane.h"
#include "controls/CvBmpBtn.h"
#include "controls/CvPanel.h"
#include "controls/CvRadChk.h"
#include "controls/CvSpnEdt.h"
#include "controls/CvTrkBar.h"
#include "dialogs/pxopensavedlg.h"
#include "platform/forms/StdCtrls.h"
#include "tests/app/QuillaneTestSupport.h"

namespace {

class QuillaneSettings : public QuillaneTest {
 protected:
  // The number of the system's language, from the locale the test main puts in LC_ALL (C, or
  // PX_TEST_LOCALE: the program also runs under a seventh language, see tests/CMakeLists.txt):
  // C and POSIX are English, the six by their codes, any other is none of them.
  static uint8_t SystemLanguageNumber() {
    const char* all = std::getenv("LC_ALL");
    if (!all) all = "C";
    const std::string name(all, std::strcspn(all, "_.@"));
    if (name == "C" || name == "POSIX") return 0;
    const char* codes[LanguageCount] = {"en", "de", "es", "fr", "it", "nl"};
    for (uint8_t i = 0; i < LanguageCount; ++i)
      if (name == codes[i]) return i;
    return LanguageNone;
  }
  // The language number the window ends with when the file names none of the six: the system's
  // language, or the value read when that is none of them either.
  static int32_t SystemLanguage(int32_t Read) {
    const uint8_t system = SystemLanguageNumber();
    return system < LanguageCount ? system : Read;
  }
};

TEST_F(QuillaneSettings, DefaultsAndTheFileWrittenAtExit) {
  TFrmQuillane* f = Open();
  EXPECT_EQ(f->GetReflectPosition(), ReflectBottom);
  EXPECT_EQ(f->SpinEditSpc->IntValue(), 0);
  EXPECT_EQ(f->TrackBarSize->Position(), 0);
  EXPECT_EQ(f->TrackBarTranBegin->Position(), 0);
  EXPECT_EQ(f->TrackBarTranEnd->Position(), 0);
  EXPECT_FALSE(f->CheckBoxWave->Checked());
  EXPECT_EQ(f->SpinEditZF->IntValue(), 10);
  EXPECT_EQ(f->SpinEditBC->IntValue(), 30);
  EXPECT_EQ(f->SpinEditXW->IntValue(), 0);
  EXPECT_TRUE(f->RadioButtonColor->Checked());
  EXPECT_FALSE(f->CheckBoxRemoveAlpa->Checked());
  EXPECT_EQ(f->PanelBkColor->Color(), clWhite);
  EXPECT_EQ(f->Label1->Caption(), "0%");
  EXPECT_EQ(f->Label2->Caption(), "100%");
  EXPECT_EQ(f->Label9->Caption(), "100%");
  Close();
  EXPECT_EQ(ReadOptions(), "[OPTIONS]\nPos=4\nDis=0\nSize=100\nTranB=0\nTranE=100\nWave=0\nAmplitude=10\n"
                           "WaveLength=30\nPhase=0\nColor=0\nRemoveAlpa=0\nBkColor=16777215\n[LANGUAGE]\nDefault=" +
                               std::to_string(SystemLanguage(-1)) + "\n");
}

TEST_F(QuillaneSettings, ValuesReadAndWrittenBack) {
  const struct {
    const char* Line;  // of [OPTIONS]
    const char* Key;
    const char* Written;
  } cases[] = {
      {"Pos=7", "Pos", "4"},           {"Pos=1", "Pos", "1"},           {"Pos=3", "Pos", "3"},
      {"Size=150", "Size", "100"},     {"Size=37", "Size", "37"},       {"TranB=-5", "TranB", "0"},
      {"TranE=60", "TranE", "60"},     {"Color=2", "Color", "2"},       {"Color=1", "Color", "1"},
      {"Color=9", "Color", "0"},       {"Dis=$FF", "Dis", "255"},       {"Dis=0x20", "Dis", "32"},
      {"Dis=abc", "Dis", "0"},         {"Dis=900", "Dis", "500"},       {"Dis=-900", "Dis", "-500"},
      {"Wave=5", "Wave", "1"},         {"RemoveAlpa=1", "RemoveAlpa", "1"}, {"Phase=400", "Phase", "359"},
      {"Amplitude=-3", "Amplitude", "0"}, {"WaveLength=77", "WaveLength", "77"},
      {"BkColor=$0000FF", "BkColor", "255"}, {"BkColor=$1FFFFFFF", "BkColor", "16777215"},
      {"BkColor=$80000005", "BkColor", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    WriteOptions(std::string("[OPTIONS]\n") + c.Line + "\n");
    Open();
    Close();
    const std::string text = ReadOptions();
    EXPECT_NE(text.find(std::string("\n") + c.Key + "=" + c.Written + "\n"), std::string::npos) << text;
  }
  // What the controls show.
  WriteOptions("[OPTIONS]\nPos=2\nColor=2\nBkColor=$0000FF\nWave=1\nRemoveAlpa=1\nSize=37\nTranB=30\nTranE=60\n");
  TFrmQuillane* f = Open();
  EXPECT_TRUE(f->BtnTop->Down());
  EXPECT_FALSE(f->BtnBottom->Down());
  EXPECT_TRUE(f->RadioButtonBW->Checked());
  EXPECT_FALSE(f->RadioButtonBW->Visible());
  EXPECT_EQ(f->PanelBkColor->Color(), static_cast<TColor>(0x0000FF));
  EXPECT_TRUE(f->CheckBoxWave->Checked());
  EXPECT_TRUE(f->CheckBoxRemoveAlpa->Checked());
  EXPECT_EQ(f->TrackBarSize->Position(), 63);
  EXPECT_EQ(f->TrackBarTranEnd->Position(), 40);
  EXPECT_EQ(f->Label9->Caption(), "37%");
  EXPECT_EQ(f->Label1->Caption(), "30%");
  EXPECT_EQ(f->Label2->Caption(), "60%");
}

TEST_F(QuillaneSettings, TheLanguageNumber) {
  const struct {
    const char* Value;
    int32_t Written;
  } cases[] = {
      {"2", 2}, {"0", 0}, {"5", 5}, {"6", SystemLanguage(6)}, {"9", SystemLanguage(7)}, {"-1", SystemLanguage(-1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    WriteOptions(std::string("[LANGUAGE]\nDefault=") + c.Value + "\n");
    Open();
    Close();
    EXPECT_NE(ReadOptions().find("\nDefault=" + std::to_string(c.Written) + "\n"), std::string::npos) << ReadOptions();
  }
}

TEST_F(QuillaneSettings, AnUnwritableFileIsReportedAndShutdownCompletes) {
  std::filesystem::create_directories(dir_.File("Options.ini"));
  Open();
  Close();
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], "Unable to write to " + dir_.File("Options.ini") + ".");
  EXPECT_EQ(form_, nullptr);
}

// The end of the session (a SIGTERM, as the desktop sends at logout) while the open dialog shows:
// the dialog is cancelled and the program ends through its own main block with code 0, its
// settings written and its cache files removed, as after File > Exit; once it has ended the signal does what it did before.
// In a fresh process, with the toolkit's dialog unscripted.
TEST_F(QuillaneSettings, TheSessionsEndClosesTheProgramInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto program = [this] {
    TDialogScript::Stop();
    TDialogScript::Start(true);  // the toolkit's own dialog
    TestClock::Remove();         // the program's own timers
    WriteOptions("[OPTIONS]\nSize=40\n");
    std::ofstream(dir_.File("a.png")) << "not read";
    // The program's cache files go to a folder of the test's own, and are removed at the end.
    std::filesystem::create_directories(dir_.File("tmp"));
    setenv("TMPDIR", dir_.File("tmp").c_str(), 1);
    size_t cacheFiles = 0;
    // While the dialog shows, the signal; then the loops go on until the program has terminated
    // (at most 5 s), and a file would be chosen if the dialog were still open.
    bool dialogShown = false, dialogCancelled = false;
    TDialogAnswer answer = TDialogAnswer::ChooseFiles({dir_.File("a.png")});
    answer.WhileOpen = [&](TCommonDialog*) {
      dialogShown = true;
      cacheFiles = std::distance(std::filesystem::directory_iterator(dir_.File("tmp")), {});
      kill(getpid(), SIGTERM);
      for (int i = 0; i < 500 && !Application()->Terminated(); ++i) {
        Application()->ProcessMessages();
        usleep(10000);
      }
    };
    TDialogScript::Push(answer);
    const int code = QuillaneMain([&] {
      Application()->QueueCall([&] { dialogCancelled = !FrmQuillane->OpenPixoranDialog1->Execute(); });
    });
    const std::string options = ReadOptions();
    const size_t cacheFilesLeft = std::distance(std::filesystem::directory_iterator(dir_.File("tmp")), {});
    std::fprintf(stderr, "code %d, dialog %d %d, cache files %zu then %zu, options:\n%s", code, dialogShown,
                 dialogCancelled, cacheFiles, cacheFilesLeft, options.c_str());
    if (code == 0 && dialogShown && dialogCancelled && cacheFiles > 0 && cacheFilesLeft == 0 &&
        options.find("\nSize=40\n") != std::string::npos &&
        options.find("[LANGUAGE]") != std::string::npos) {
      std::fflush(stderr);
      kill(getpid(), SIGTERM);  // no longer taken: ends the process
    }
    std::exit(1);
  };
  EXPECT_EXIT(program(), ::testing::KilledBySignal(SIGTERM), "code 0, dialog 1 1");
}

}  // namespace
