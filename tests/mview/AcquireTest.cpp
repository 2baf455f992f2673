// The acquisition objects: their defaults, what the I/O components hold after start-up, the
// camera-card list, and the scanner teardown with its log (against a fake source manager).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "io/pixoranio.h"
#include "io/pxmio.h"
#include "mview/pxtwain.h"
#include "mview/pxxAcquire.h"
#include "mview/pxxDCIM.h"
#include "platform/rtl/SysUtils.h"
#include "tests/common/TestSupport.h"

namespace {

void ExpectTwainDefaults(TPXTwainParams& p, bool Multi) {
  EXPECT_EQ(p.Flags1[0], 1);
  EXPECT_EQ(p.Flags1[1], 0);
  EXPECT_TRUE(p.Records.empty());
  EXPECT_EQ(p.Value1, 0);
  EXPECT_EQ(p.Flags2[0] | p.Flags2[1], 0);
  for (const auto& l : p.FloatLists1) EXPECT_TRUE(l.empty());
  for (const auto& l : p.IntLists1) EXPECT_TRUE(l.empty());
  EXPECT_EQ(p.Gamma, 2.2);
  for (uint8_t b : p.Bytes1) EXPECT_EQ(b, 0);
  EXPECT_TRUE(p.IntList2.empty());
  EXPECT_EQ(p.Flag3, 1);
  for (uint8_t b : p.Bytes2) EXPECT_EQ(b, 0);
  EXPECT_EQ(p.Flags4[0], 1);
  EXPECT_EQ(p.Flags4[1], 1);
  EXPECT_EQ(p.Flags4[2], 0);
  EXPECT_EQ(p.Flag5, 0);
  for (const auto& l : p.FloatLists2) EXPECT_TRUE(l.empty());
  EXPECT_EQ(p.Flag6, 0);
  EXPECT_TRUE(p.IntList3.empty());
  for (bool kind : {p.OwnerKind1, p.OwnerKind2, p.OwnerKind3}) EXPECT_EQ(kind, Multi);
  for (uint8_t b : p.Bytes3) EXPECT_EQ(b, 0);
  EXPECT_EQ(p.Value2, -2);
  EXPECT_EQ(p.Flag7, 0);
  EXPECT_EQ(p.Values3[0], -1.0);
  EXPECT_EQ(p.Values3[1], -1.0);
  EXPECT_EQ(p.Value4, -2);
  EXPECT_EQ(p.Flags8[0] | p.Flags8[1], 0);
  for (const auto& t : p.Identity) EXPECT_EQ(t, "n/a");
  EXPECT_EQ(p.Small1, 0);
  EXPECT_EQ(p.Small2, -1);
  EXPECT_EQ(p.Small3, 1);
  EXPECT_EQ(p.Data.Size(), 0);
  EXPECT_EQ(p.Persistent.Loaded, 0);
  EXPECT_EQ(p.Persistent.Library, nullptr);
  EXPECT_EQ(p.Persistent.ProxyWindow, nullptr);
  EXPECT_EQ(p.Value5, 0);
  EXPECT_EQ(p.Text, "");
}

// Every field away from its default.
void Scribble(TPXTwainParams& p) {
  p.Flags1[0] = 0;
  p.Flags1[1] = 1;
  p.Records.push_back(std::make_unique<TObject>());
  p.Value1 = 7;
  p.Flags2[1] = 1;
  for (auto& l : p.FloatLists1) l.push_back(1.5);
  for (auto& l : p.IntLists1) l.push_back(3);
  p.Gamma = 1.0;
  p.Bytes1[15] = 9;
  p.OwnerKind1 = p.OwnerKind2 = p.OwnerKind3 = !p.MultiOwner;
  p.IntList2.push_back(1);
  p.Flag3 = 0;
  p.Bytes2[0] = 9;
  p.Flags4[2] = 1;
  p.Flag5 = p.Flag6 = p.Flag7 = 1;
  for (auto& l : p.FloatLists2) l.push_back(2.5);
  p.IntList3.push_back(2);
  p.Bytes3[3] = 9;
  p.Value2 = p.Value4 = 5;
  p.Values3[0] = p.Values3[1] = 3.0;
  p.Flags8[0] = 1;
  p.Identity[2] = "scanner";
  p.Small1 = 4;
  p.Small2 = p.Small3 = 6;
  const char bytes[] = "data";
  p.Data.Write(bytes, 4);
  p.Value5 = 8;
  p.Text = "text";
}

TEST(AcquireObjects, DefaultsAndReset) {
  TComponent owner(nullptr);
  TPXAcquireParams front(&owner);
  EXPECT_EQ(front.FOwner, &owner);
  EXPECT_EQ(front.Option1, 1);
  EXPECT_EQ(front.Option2 | front.Option3, 0);
  EXPECT_FALSE(front.Aborting);
  TPXDcimAcquire dcim(&owner);
  EXPECT_EQ(dcim.Value, 0);
  EXPECT_FALSE(dcim.ItemsFilled || dcim.Aborting);
  EXPECT_TRUE(dcim.Items.empty());
  EXPECT_EQ(dcim.Extra, nullptr);

  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi);
    TPXTwainParams twain(&owner, multi);
    ExpectTwainDefaults(twain, multi);
    Scribble(twain);
    twain.Reset();
    ExpectTwainDefaults(twain, multi);
  }
}

TEST(AcquireObjects, ClearItemsActsOnlyOnAFilledList) {
  TPXDcimAcquire dcim(nullptr);
  dcim.Items.push_back(std::make_unique<TObject>());
  dcim.ClearItems();  // not marked filled: left alone
  EXPECT_EQ(dcim.Items.size(), 1u);
  dcim.ItemsFilled = true;
  dcim.ClearItems();
  EXPECT_TRUE(dcim.Items.empty());
  EXPECT_FALSE(dcim.ItemsFilled);
}

// After start-up both kinds of I/O component hold the three objects, linked, with the owner
// flags of their kind, and their abort flag reaches the two objects that have one.
template <class TComponentKind>
void ExpectComponentObjects(bool Multi) {
  TComponentKind io(nullptr);
  auto* front = dynamic_cast<TPXAcquireParams*>(io.AcquireParams());
  auto* twain = dynamic_cast<TPXTwainParams*>(io.TwainParams());
  auto* dcim = dynamic_cast<TPXDcimAcquire*>(io.DcimAcquire());
  ASSERT_TRUE(front && twain && dcim);
  EXPECT_EQ(front->FOwner, &io);
  EXPECT_EQ(twain->FOwner, &io);
  EXPECT_EQ(dcim->FOwner, &io);
  EXPECT_EQ(front->TwainParams, twain);
  EXPECT_EQ(front->DcimAcquire, dcim);
  ExpectTwainDefaults(*twain, Multi);
  for (bool aborting : {true, false}) {
    io.SetAborting(aborting);
    EXPECT_EQ(front->Aborting, aborting);
    EXPECT_EQ(dcim->Aborting, aborting);
  }
}

TEST(AcquireObjects, EveryIOComponentHoldsThem) {
  ExpectComponentObjects<TPixoranIO>(false);
  ExpectComponentObjects<TPixoranMIO>(true);
}

// The scanner log in a temporary folder, with the fake source manager at hand.
class TwainTeardown : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = dir_.File("scan.log");
    TwainLogFileName() = log_;
    keep_ = dlopen(PX_FAKE_SANE, RTLD_NOW | RTLD_LOCAL);  // keeps the counters readable
    ASSERT_NE(keep_, nullptr) << dlerror();
    sessions_ = reinterpret_cast<int (*)()>(dlsym(keep_, "pxfake_sane_sessions"));
    exits_ = reinterpret_cast<int (*)()>(dlsym(keep_, "pxfake_sane_exits"));
  }
  void TearDown() override {
    CloseTwainLog();
    TwainLogFileName().clear();
    if (keep_) dlclose(keep_);
  }
  // A source manager opened as a scanner connection leaves it: library open, session begun.
  void* LoadSourceManager() {
    void* library = dlopen(PX_FAKE_SANE, RTLD_NOW | RTLD_LOCAL);
    auto init = reinterpret_cast<int (*)(int*, void*)>(dlsym(library, "sane_init"));
    int version = 0;
    init(&version, nullptr);
    return library;
  }
  // The texts of the log's lines (after "<date> <time> : "); each prefix is checked.
  std::vector<std::string> Lines() {
    CloseTwainLog();
    std::vector<std::string> texts;
    std::ifstream f(log_);
    for (std::string line; std::getline(f, line);) {
      const size_t colon = line.find(" : ");
      if (colon == std::string::npos) {
        ADD_FAILURE() << line;
        continue;
      }
      prefixes_.push_back(line.substr(0, colon));
      texts.push_back(line.substr(colon + 3));
    }
    return texts;
  }
  bool LogExists() const { return std::filesystem::exists(log_); }

  TestTempDir dir_;
  std::string log_;
  void* keep_ = nullptr;
  int (*sessions_)() = nullptr;
  int (*exits_)() = nullptr;
  std::vector<std::string> prefixes_;
};

TEST_F(TwainTeardown, LinesCarryTheShortDateAndTime) {
  const TDateTime before = Now();
  TwainLog("one");
  TwainLog("two");  // the file stays open between lines and is reopened for each
  const TDateTime after = Now();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"one", "two"}));
  auto stamp = [](TDateTime t) {
    return FormatDateTime(FormatSettings().ShortDateFormat, t) + " " + FormatDateTime("h:mm AMPM", t);
  };
  for (const std::string& p : prefixes_) EXPECT_TRUE(p == stamp(before) || p == stamp(after)) << p;

  // A log that cannot be opened raises the I/O error to the caller.
  TwainLogFileName() = dir_.File("missing/scan.log");
  EXPECT_THROW(TwainLog("lost"), EInOutError);

  // Without a name no file is touched.
  std::filesystem::remove(log_);
  TwainLogFileName().clear();
  TwainLog("ignored");
  EXPECT_FALSE(LogExists());
}

TEST(TwainContext, ApplicationIdentity) {
  const TPXTwainContext c = InitTwainContext();
  EXPECT_EQ(c.State, 1);
  EXPECT_EQ(c.Id, 0u);
  EXPECT_EQ(c.MajorNum, 1);
  EXPECT_EQ(c.MinorNum, 0);
  EXPECT_EQ(c.Language, -1);
  EXPECT_EQ(c.Country, 1);
  for (const std::string& t : {c.Info, c.Manufacturer, c.ProductFamily, c.ProductName}) EXPECT_EQ(t, " ");
  EXPECT_EQ(c.ProtocolMajor, 1);
  EXPECT_EQ(c.ProtocolMinor, 9);
  EXPECT_EQ(c.SupportedGroups, 3u);
  EXPECT_EQ(c.Rect, (TRect{INT32_MAX, INT32_MAX, 0, 0}));
  EXPECT_EQ(c.Library, nullptr);
  EXPECT_EQ(c.Entry, nullptr);
  EXPECT_EQ(c.Persistent, nullptr);
}

TEST_F(TwainTeardown, NothingLoadedWritesNothing) {
  TPXTwainState idle;
  TwainShutdown(idle, nullptr);
  { TPXTwainParams params(nullptr, true); }
  EXPECT_FALSE(LogExists());
}

TEST_F(TwainTeardown, ForcedShutdownEndsTheSessionAndUnloads) {
  {
    TPXTwainParams params(nullptr, false);
    params.Persistent.Loaded = 1;
    params.Persistent.Library = LoadSourceManager();
    EXPECT_EQ(sessions_(), 1);
    params.Reset();  // keeps the connection for the teardown
    EXPECT_EQ(params.Persistent.Loaded, 1);
  }
  EXPECT_EQ(sessions_(), 0);
  EXPECT_EQ(exits_(), 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"PXTW_UnloadSourceManager", "PXTW_UnloadSourceManager : Unload OK"}));
}

TEST_F(TwainTeardown, ALogThatCannotBeWrittenDoesNotStopTheTeardown) {
  const std::string unwritable = dir_.File("missing/scan.log");
  TwainLogFileName() = unwritable;
  {
    TPXTwainParams params(nullptr, false);
    params.Persistent.Loaded = 1;
    params.Persistent.Library = LoadSourceManager();
  }
  EXPECT_EQ(sessions_(), 0);
  EXPECT_EQ(TwainLogFileName(), unwritable);  // the name is kept for later lines
}

TEST_F(TwainTeardown, UnforcedStepsKeepWhatTheyFind) {
  TPXTwainState state;
  state.Loaded = 1;
  state.Library = LoadSourceManager();
  TPXTwainContext c = InitTwainContext();
  c.Persistent = &state;
  c.Library = state.Library;
  c.State = 2;
  TwainDestroyProxyWindow(c, false);
  EXPECT_TRUE(TwainUnloadSourceManager(c, false));
  EXPECT_EQ(c.State, 1);
  EXPECT_EQ(c.Library, nullptr);
  // The connection stays for later uses: still loaded, session open.
  EXPECT_EQ(state.Loaded, 1);
  EXPECT_EQ(sessions_(), 1);
  // A context that is not loaded only logs the attempt.
  EXPECT_TRUE(TwainUnloadSourceManager(c, false));
  // Forced without a proxy window: nothing to destroy, but the step is logged.
  TwainDestroyProxyWindow(c, true);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"DestroyProxyWindow", "DestroyProxyWindow : not destroyed, for future uses",
                                               "PXTW_UnloadSourceManager",
                                               "PXTW_UnloadSourceManager not Unloaded, for future uses",
                                               "PXTW_UnloadSourceManager", "DestroyProxyWindow",
                                               "DestroyProxyWindow : destroyed"}));
  // The forced shutdown then ends it.
  TwainShutdown(state, nullptr);
  EXPECT_EQ(state.Loaded, 0);
  EXPECT_EQ(state.Library, nullptr);
  EXPECT_EQ(sessions_(), 0);
}

}  // namespace
