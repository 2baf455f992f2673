// Portable devices: listing, masks, logging, failures and object reads against a fake device
// (storage "store_00010001" with "DCIM/100TEST" holding three JPEGs and a sub-folder), and the
// gphoto2 device where no camera is attached.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include <utime.h>

#include "tests/common/TestSupport.h"
#include "mview/pxxWPD.h"
#include "platform/rtl/Classes_streams.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr const char* kStore = "/store_00010001";
// Identifiers are full paths. This one has to match what SetUp builds with Add, as the fake looks
// it up as plain text.
constexpr const char* kTest = "/store_00010001/DCIM/100TEST";

struct FakeObject {
  bool Folder = false;
  std::string Data;
  std::string Thumbnail;  // empty: the object has none
  // Left empty on a file, it is filled with the object's name by Add; folders keep it empty.
  std::string OriginalFileName;
  bool Hidden = false, System = false;
};

// The device's state, shared by every connection the factory makes.
struct FakeDeviceState {
  // Keyed by the parent's identifier, with "/" for the root of the device.
  std::map<std::string, std::vector<std::string>> Children;  // in device order
  std::map<std::string, FakeObject> Objects;
  // The code EnumObjects returns for a folder instead of listing it.
  std::map<std::string, int32_t> FailingFolders;
  std::vector<int32_t> OpenResults;  // answers of successive opens; then 0
  bool ValuesInvalid = false;
  // Its length also picks the next answer from OpenResults, so a test that sets new answers has to
  // clear it first.
  std::vector<bool> Opens;  // the read-only flag of each open
  int Closes = 0;
  // The sizes asked for, not the bytes delivered.
  std::vector<int32_t> ReadCounts;

  // The parent is given by its identifier, or as an empty text for the root: Add("",
  // "store_00010001") stores "/store_00010001" as a child of "/". Adding a name again replaces the
  // object but lists the child once more.
  void Add(const std::string& Parent, const std::string& Name, FakeObject Object) {
    const std::string id = Parent + "/" + Name;
    Children[Parent.empty() ? "/" : Parent].push_back(id);
    if (Object.OriginalFileName.empty() && !Object.Folder) Object.OriginalFileName = Name;
    Objects[id] = std::move(Object);
  }
};

class FakeStream : public IPXWPDResourceStream {
 public:
  // In the initializer, Data(std::move(Data)) fills the member from the parameter of the same
  // name.
  FakeStream(FakeDeviceState& State, std::string Data) : S(State), Data(std::move(Data)) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    S.ReadCounts.push_back(Count);
    // At never passes the end, so the subtraction can't wrap. At the end n is 0, which tells the
    // reader to stop.
    const size_t n = std::min(Data.size() - At, size_t(Count));
    std::copy_n(Data.data() + At, n, static_cast<char*>(Buffer));
    At += n;
    return int32_t(n);
  }

 private:
  FakeDeviceState& S;
  std::string Data;
  size_t At = 0;
};

// Every connection gets a new device object, so whatever has to outlast a connection is kept in
// the shared state and only Opened is its own.
class FakeDevice : public IPXWPDDevice {
 public:
  explicit FakeDevice(FakeDeviceState& State) : S(State) {}
  bool CreateClientValues() override { return !S.ValuesInvalid; }
  int32_t Open(const std::string&, bool ReadOnly) override {
    // Taken before the push, n is the number of earlier opens and so the index of this one's
    // answer. Past the end of OpenResults every open succeeds.
    const size_t n = S.Opens.size();
    S.Opens.push_back(ReadOnly);
    Opened = n >= S.OpenResults.size() || S.OpenResults[n] == 0;
    return Opened ? 0 : S.OpenResults[n];
  }
  void Close() override { ++S.Closes; }
  bool Content() override { return Opened; }
  int32_t EnumObjects(const std::string& ParentId, std::vector<std::string>& Ids) override {
    // The root goes by three names: an empty text, "DEVICE" and "/".
    const std::string parent = ParentId.empty() || ParentId == "DEVICE" ? "/" : ParentId;
    // Looked up before the children, so that a folder with content can be made to fail.
    if (auto f = S.FailingFolders.find(parent); f != S.FailingFolders.end()) return f->second;
    auto c = S.Children.find(parent);
    // Only folders that were given a child have an entry, so enumerating a childless or unknown
    // one is an error and not an empty list.
    if (c == S.Children.end()) return -108;
    Ids = c->second;
    return 0;
  }
  bool GetValues(const std::string& ObjectId, TPXWPDValues& Values) override {
    auto o = S.Objects.find(ObjectId);
    if (o == S.Objects.end()) return false;
    // The name is the part of the identifier after its last '/'.
    Values.Name = ObjectId.substr(ObjectId.rfind('/') + 1);
    Values.OriginalFileName = o->second.OriginalFileName;
    Values.IsFolder = o->second.Folder;
    Values.IsHidden = o->second.Hidden;
    Values.IsSystem = o->second.System;
    // Dates are counted in days, the fraction being the time of day: .5 is noon and .25 is six in
    // the morning.
    Values.DateCreated = 45000.5;
    Values.DateModified = 45001.25;
    Values.Size = o->second.Data.size();
    return true;
  }
  int32_t GetStream(const std::string& ObjectId, bool Thumbnail, std::unique_ptr<IPXWPDResourceStream>& Stream) override {
    auto o = S.Objects.find(ObjectId);
    if (o == S.Objects.end() || o->second.Folder) return -108;
    // A missing thumbnail is an error and not an empty stream; this is what makes the reader turn
    // to the full data.
    if (Thumbnail && o->second.Thumbnail.empty()) return -6;
    // The stream gets its own copy of the bytes, so it doesn't depend on the object staying in the
    // map.
    Stream = std::make_unique<FakeStream>(S, Thumbnail ? o->second.Thumbnail : o->second.Data);
    return 0;
  }

 private:
  FakeDeviceState& S;
  bool Opened = false;
};

FakeObject Folder() {
  FakeObject o;
  o.Folder = true;
  return o;
}

FakeObject File(std::string Data, std::string Thumbnail = {}) {
  FakeObject o;
  o.Data = std::move(Data);
  o.Thumbnail = std::move(Thumbnail);
  return o;
}

// A repeatable pattern in which Seed sets the first byte, so files with different seeds can't be
// mistaken for each other: seed 2 gives 2, 33, 64 and so on.
std::string Bytes(size_t Count, int Seed) {
  std::string s(Count, '\0');
  for (size_t i = 0; i < Count; ++i) s[i] = char((i * 31 + size_t(Seed)) & 0xFF);
  return s;
}

const TPXWPDKinds kBoth{TPXWPDKind::wpkFile, TPXWPDKind::wpkFolder};

class WPDTest : public ::testing::Test {
 protected:
  // The children are added out of order on purpose of comparison: IMG_0002 before IMG_0001, the
  // folder between files and a lower-case name last. A listing in device order thus differs from a
  // sorted one. IMG_0001.JPG alone has a thumbnail.
  void SetUp() override {
    S.Add("", "store_00010001", Folder());
    S.Add(kStore, "DCIM", Folder());
    S.Add(std::string(kStore) + "/DCIM", "100TEST", Folder());
    S.Add(kTest, "IMG_0002.JPG", File(Bytes(2500, 2)));
    S.Add(kTest, "IMG_0001.JPG", File(Bytes(700, 1), "thumb-1"));
    S.Add(kTest, "edits", Folder());
    S.Add(kTest, "clip_0003.jpg", File(Bytes(90, 3)));
    S.Add(std::string(kTest) + "/edits", "IMG_0001_E.JPG", File(Bytes(40, 4)));
    // The factory captures the fixture, and each connection it makes works on the same S. TearDown
    // must put the previous factory back before the fixture is gone.
    Previous = SetPortableDeviceFactory([this] { return std::make_unique<FakeDevice>(S); });
    M.OnLog = [this](TObject* Sender, const std::string& Text) {
      EXPECT_EQ(Sender, &M);
      LogLines.push_back(Text);
    };
  }
  void TearDown() override { SetPortableDeviceFactory(Previous); }

  // Collects one text field of every record in list order; the field is chosen by a member pointer
  // such as &TPXWPDObject::Name.
  std::vector<std::string> Field(std::string TPXWPDObject::*Member) const {
    std::vector<std::string> out;
    for (const TPXWPDObject& o : M.Objects()) out.push_back(o.*Member);
    return out;
  }

  FakeDeviceState S;
  TPXWPDDeviceFactory Previous;
  TPXWPDManager M;
  std::vector<std::string> LogLines;
};

using Names = std::vector<std::string>;

TEST_F(WPDTest, ListingSortsFoldersFirstByNameOrKeepsDeviceOrderWhenRecursive) {
  M.SetSortList(true);
  ASSERT_TRUE(M.Refresh("usb:001,005", kTest, false, kBoth));
  // The folder comes first, then the files with case ignored: by character codes, 'I' (73) would
  // put the IMG files before "clip" (99).
  EXPECT_EQ(Field(&TPXWPDObject::Name), (Names{"edits", "clip_0003.jpg", "IMG_0001.JPG", "IMG_0002.JPG"}));
  EXPECT_EQ(M.Objects()[0].IsFolder, 1);
  EXPECT_EQ(M.Objects()[2].Identifier, std::string(kTest) + "/IMG_0001.JPG");
  EXPECT_EQ(M.Objects()[2].Path, std::string(kTest) + "/IMG_0001.JPG");  // below the folder's identifier
  EXPECT_EQ(M.Objects()[3].Size, 2500u);
  EXPECT_EQ(M.Objects()[3].DateModified, 45001.25);

  // An empty folder lists the first storage; the sort flag does not touch a recursive listing.
  ASSERT_TRUE(M.Refresh("", "", true, kBoth));
  // An empty device identifier keeps the one from the call before.
  EXPECT_EQ(M.DeviceId(), "usb:001,005");
  // Paths are relative to the storage here, as no folder was given. Each folder is followed at
  // once by its whole content, so the file in "edits" comes before "clip_0003.jpg", the next
  // object beside that folder.
  EXPECT_EQ(Field(&TPXWPDObject::Path),
            (Names{"DCIM", "DCIM/100TEST", "DCIM/100TEST/IMG_0002.JPG", "DCIM/100TEST/IMG_0001.JPG",
                   "DCIM/100TEST/edits", "DCIM/100TEST/edits/IMG_0001_E.JPG", "DCIM/100TEST/clip_0003.jpg"}));
  // Each Refresh opens the device and closes it again.
  EXPECT_EQ(S.Closes, 2);
}

TEST_F(WPDTest, KindsAndMasksChooseObjects) {
  ASSERT_TRUE(M.Refresh("usb:001,005", kTest, false, {TPXWPDKind::wpkFile}));
  EXPECT_EQ(Field(&TPXWPDObject::Name), (Names{"IMG_0002.JPG", "IMG_0001.JPG", "clip_0003.jpg"}));
  // Folders are entered even when only files are taken.
  ASSERT_TRUE(M.Refresh("", std::string(kStore) + "/DCIM", true, {TPXWPDKind::wpkFile}));
  // Three files in 100TEST and one in its sub-folder "edits"; the folders themselves aren't
  // counted.
  EXPECT_EQ(M.Count(), 4);
  ASSERT_TRUE(M.Refresh("", kTest, false, {TPXWPDKind::wpkFolder}));
  EXPECT_EQ(Field(&TPXWPDObject::Name), (Names{"edits"}));

  // An empty mask sets no condition, and if both are given, both must match: "IMG*" with "*.png"
  // leaves nothing. A file mask alone also drops the folder, as "*.jpg" shows.
  struct Case {
    std::string NameMask, FileMask;
    Names Expected;
  } cases[] = {
      {"*.JPG", "", {"IMG_0002.JPG", "IMG_0001.JPG", "clip_0003.jpg"}},
      {"img*", "", {"IMG_0002.JPG", "IMG_0001.JPG"}},
      {"img_0001.jpg", "", {"IMG_0001.JPG"}},
      {"*DIT*", "", {"edits"}},  // a folder is matched by its name
      {"", "*.jpg", {"IMG_0002.JPG", "IMG_0001.JPG", "clip_0003.jpg"}},
      {"IMG*", "*.png", {}},
  };
  std::unique_ptr<IPXWPDDevice> device;
  std::string error;
  // One connection serves all the cases, since EnumPortableObjects only borrows the device.
  ASSERT_TRUE(ConnectPortableDevice("usb:001,005", device, error, {}));
  for (const Case& c : cases) {
    std::vector<TPXWPDObject> list;
    // A listing in which nothing matches still counts as a success.
    EXPECT_TRUE(EnumPortableObjects(device.get(), list, kTest, "", 0, 0, kBoth, error, {}, c.NameMask, c.FileMask));
    Names got;
    for (const TPXWPDObject& o : list) got.push_back(o.Name);
    EXPECT_EQ(got, c.Expected) << c.NameMask << " " << c.FileMask;
  }
}

TEST(WPDNameMatches, StarsAndCase) {
  // The text around the stars is searched with case ignored. A leading star lets it stand
  // anywhere, and even "*.JPG" accepts "a.jpg.bak", so the end isn't tied. Without a leading star
  // the name must begin with it, and without any star the whole name must agree. An empty mask
  // matches no name here, so the listing has to treat "no mask" by itself.
  struct Case {
    const char* Mask;
    const char* Name;
    bool Matches;
  } cases[] = {
      {"*.jpg", "IMG_1.JPG", true},   {"*.JPG", "a.jpg.bak", true}, {"*.JPG", "a.png", false},
      {"IMG*", "img_1.jpg", true},    {"IMG*", "X_IMG", false},     {"a.jpg", "A.JPG", true},
      {"a.jpg", "a.jpg2", false},     {"*mid*", "xMIDy", true},     {"", "a", false},
      {"a", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WPDNameMatches(c.Mask, c.Name), c.Matches) << c.Mask << " " << c.Name;
}

TEST_F(WPDTest, RecordsTakeIdentifierForBlankFileNameAndHiddenOnlyWithSystem) {
  struct Case {
    bool Hidden, System;
    uint8_t IsHidden, IsSystem;
  } cases[] = {{true, false, 0, 0}, {true, true, 1, 1}, {false, true, 0, 1}};
  std::unique_ptr<IPXWPDDevice> device;
  std::string error;
  ASSERT_TRUE(ConnectPortableDevice("usb:1", device, error, {}));
  for (const Case& c : cases) {
    FakeObject x = File("x");
    // Two blanks, because Add would replace an empty text with the name. The record must see
    // through them and take the identifier.
    x.OriginalFileName = "  ";
    x.Hidden = c.Hidden;
    x.System = c.System;
    // Each round replaces the object "x". The repeated child entries don't matter, as the record
    // is read by its identifier.
    S.Add(kStore, "x", x);
    TPXWPDObject r;
    ReadWPDObjectInfo(device.get(), std::string(kStore) + "/x", r);
    EXPECT_EQ(r.FileName, std::string(kStore) + "/x");
    // Hidden alone is reported as 0; it counts only together with System, while System is passed
    // on by itself.
    EXPECT_EQ(r.IsHidden, c.IsHidden);
    EXPECT_EQ(r.IsSystem, c.IsSystem);
  }
  std::string first;
  FirstDeviceObjectId(device.get(), first);
  EXPECT_EQ(first, kStore);
  // Without this entry the fake can't enumerate its root, and the first object falls back to
  // "DEVICE".
  S.Children.erase("/");
  FirstDeviceObjectId(device.get(), first);
  EXPECT_EQ(first, "DEVICE");
}

TEST_F(WPDTest, LogLinesInOrderAndObjectReadInBlocks) {
  ASSERT_TRUE(M.Refresh("usb:001,005", std::string(kStore) + "/DCIM", true, kBoth));
  TMemoryStream stream;
  // In device order below DCIM, record 0 is the folder 100TEST and record 1 is IMG_0002.JPG with
  // 2500 bytes.
  ASSERT_TRUE(M.LoadObjectToStream(1, &stream, false));
  // The connection lines appear twice because the read opens the device again. The depth is 1 for
  // a folder directly below the start and grows by one per level.
  EXPECT_EQ(LogLines, (Names{"Connecting to: usb:001,005", "DeviceValues: Valid", "Connected to: usb:001,005",
                             "Enumerate Folder: /store_00010001/DCIM", "Process sub-folder at depth 1",
                             "Enumerate Folder: /store_00010001/DCIM/100TEST", "Process sub-folder at depth 2",
                             "Enumerate Folder: /store_00010001/DCIM/100TEST/edits", "Connecting to: usb:001,005",
                             "DeviceValues: Valid", "Connected to: usb:001,005", "Content: Valid",
                             "Stream: Valid"}));
  // The stream is wound back, so the caller can read it from the start at once.
  EXPECT_EQ(stream.Position(), 0);
  ASSERT_EQ(stream.Size(), 2500);
  EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), 2500), Bytes(2500, 2));
  // The reads deliver 1024, 1024, 452 and 0 bytes. A short read doesn't end the loop; only the
  // empty one does.
  EXPECT_EQ(S.ReadCounts, (std::vector<int32_t>{1024, 1024, 1024, 1024}));
  EXPECT_EQ(S.Closes, 2);
  EXPECT_EQ(M.LastError(), "");
}

TEST_F(WPDTest, ThumbnailFallsBackToFullData) {
  M.SetSortList(true);
  ASSERT_TRUE(M.Refresh("usb:001,005", kTest, false, {TPXWPDKind::wpkFile}));  // clip, IMG_0001, IMG_0002
  struct Case {
    int32_t Index;
    bool Thumbnail;
    std::string Expected;
  } cases[] = {{1, true, "thumb-1"}, {1, false, Bytes(700, 1)}, {0, true, Bytes(90, 3)}};
  // Sorted, record 0 is the clip and record 1 is IMG_0001.JPG. The clip has no thumbnail, so
  // asking for one brings its full 90 bytes.
  for (const Case& c : cases) {
    TMemoryStream stream;
    ASSERT_TRUE(M.LoadObjectToStream(c.Index, &stream, c.Thumbnail));
    EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), size_t(stream.Size())), c.Expected);
  }
  TMemoryStream stream;
  EXPECT_FALSE(M.LoadObjectToStream(7, &stream, false));  // no such record
  EXPECT_EQ(stream.Size(), 0);
}

// A target stream that takes nothing.
class RefusingStream : public TMemoryStream {
 public:
  // Reporting 0 bytes written makes every copy into this stream fail, even though the device
  // itself reads well.
  int32_t Write(const void*, int32_t) override { return 0; }
};

TEST_F(WPDTest, RefusedWriteFailsTheReadAndClosesTheDevice) {
  RefusingStream stream;
  // The object is read by its identifier, without a listing before.
  EXPECT_FALSE(M.ReadObjectContent("usb:001,005", std::string(kTest) + "/IMG_0002.JPG", &stream, false));
  EXPECT_FALSE(M.LastError().empty());
  // The connection must be closed on the failing path too.
  EXPECT_EQ(S.Closes, 1);
}

TEST_F(WPDTest, GetObjectListsOnDemand) {
  M.SetDeviceId("usb:001,005");
  M.SetFolderId(kTest);
  M.SetSortList(true);
  // Setting the device, folder and sort flag doesn't connect yet; the first GetObject does.
  EXPECT_FALSE(M.Listed());
  TPXWPDObject r;
  M.GetObject(0, r);
  EXPECT_TRUE(M.Listed());
  EXPECT_EQ(r.Name, "edits");
  // There are four records, 0 to 3. r still holds "edits" from before, so the empty identifier
  // shows that an index past the end clears the record.
  M.GetObject(4, r);
  EXPECT_EQ(r.Identifier, "");
  EXPECT_EQ(S.Opens.size(), 1u);  // listed once
}

TEST_F(WPDTest, OpenFailures) {
  S.OpenResults = {-7};
  EXPECT_FALSE(M.Refresh("usb:001,005", kTest, false, kBoth));
  EXPECT_EQ(LogLines.back(), "PortableDev.Open Failure: -7");
  EXPECT_EQ(M.LastError(), "Unable to open device (-7)");
  // This error isn't retried: there is one open, and it asks for write access.
  EXPECT_EQ(S.Opens, (std::vector<bool>{false}));

  // Access denied is tried once more, read-only.
  S.Opens.clear();
  S.OpenResults = {PXWPD_E_ACCESSDENIED, 0};
  EXPECT_TRUE(M.Refresh("usb:001,005", kTest, false, kBoth));
  EXPECT_EQ(S.Opens, (std::vector<bool>{false, true}));
  // A successful Refresh clears the error text of the failed one before it.
  EXPECT_EQ(M.LastError(), "");
  // The count of opens picks the answers, so it must start at 0 again for the new list. A second
  // denial is final.
  S.Opens.clear();
  S.OpenResults = {PXWPD_E_ACCESSDENIED, PXWPD_E_ACCESSDENIED};
  EXPECT_FALSE(M.Refresh("usb:001,005", kTest, false, kBoth));
  EXPECT_EQ(S.Opens.size(), 2u);
  EXPECT_EQ(M.LastError(), "Unable to open device (-53)");

  // The client values are made before the device is opened, so the log ends after two lines and no
  // open failure follows.
  S.ValuesInvalid = true;
  LogLines.clear();
  TMemoryStream stream;
  EXPECT_FALSE(M.ReadObjectContent("usb:001,005", std::string(kTest) + "/IMG_0001.JPG", &stream, false));
  EXPECT_EQ(LogLines, (Names{"Connecting to: usb:001,005", "DeviceValues: Invalid"}));
}

TEST_F(WPDTest, EnumerateFailureFailsOnlyTheTopFolder) {
  // The folder has children, so its failure can only come from this entry.
  S.FailingFolders[kTest] = -35;
  EXPECT_FALSE(M.Refresh("usb:001,005", kTest, false, kBoth));
  EXPECT_EQ(LogLines.back(), "EnumObjects Failure: -35");
  EXPECT_EQ(M.LastError(), "Unable to enumerate objects (-35)");
  EXPECT_EQ(M.Count(), 0);
  // The open had succeeded, so the device has to be closed although the listing failed.
  EXPECT_EQ(S.Closes, 1);

  // Below the top the failing folder is skipped.
  LogLines.clear();
  EXPECT_TRUE(M.Refresh("", std::string(kStore) + "/DCIM", true, kBoth));
  // The folder's own record is taken before it is entered, so 100TEST stays in the list and only
  // its content is missing. The call as a whole still succeeds.
  EXPECT_EQ(Field(&TPXWPDObject::Name), (Names{"100TEST"}));
  EXPECT_NE(std::find(LogLines.begin(), LogLines.end(), "EnumObjects Failure: -35"), LogLines.end());
}

TEST(WPDGPhoto, WithoutCameraOpenFailsWithGPhotoCode) {
  // With an empty factory the manager uses its gphoto2 device instead of a fake. The factory is
  // shared by the program, so the previous one is set again at the end.
  const TPXWPDDeviceFactory previous = SetPortableDeviceFactory({});
  // The device is accepted with and without the "WPD:" prefix.
  for (const char* id : {"usb:999,999", "WPD:usb:999,999"}) {
    TPXWPDManager m;
    std::vector<std::string> log;
    m.OnLog = [&log](TObject*, const std::string& Text) { log.push_back(Text); };
    EXPECT_FALSE(m.Refresh(id, "", false, kBoth));
    const std::string& error = m.LastError();
    ASSERT_TRUE(error.starts_with("Unable to open device (-") && error.ends_with(")")) << error;
    // The text up to and including the bracket has 23 characters, and the 24th one dropped is the
    // closing bracket: "Unable to open device (-53)" has 27, which leaves the three of "-53".
    const std::string code = error.substr(23, error.size() - 24);
    EXPECT_LT(std::stoi(code), 0);
    EXPECT_EQ(log.back(), "PortableDev.Open Failure: " + code);
    TMemoryStream stream;
    EXPECT_FALSE(m.ReadObjectContent(id, "/store_00010001/a.jpg", &stream, true));
    EXPECT_EQ(stream.Size(), 0);
  }
  SetPortableDeviceFactory(previous);
}

// gphoto2's own mass-storage driver reads a camera card on a "disk:" port.
TEST(WPDGPhoto, CameraCardFolderListedAndRead) {
  const TPXWPDDeviceFactory previous = SetPortableDeviceFactory({});
  TestTempDir dir;
  const std::string test = dir.Path() + "DCIM/100TEST/";
  std::filesystem::create_directories(test + "edits");
  const std::pair<std::string, std::string> files[] = {{"IMG_0002.JPG", Bytes(2500, 2)},
                                                       {"IMG_0001.JPG", Bytes(700, 1)},
                                                       {"clip_0003.jpg", Bytes(90, 3)},
                                                       {"edits/IMG_0001_E.JPG", Bytes(40, 4)}};
  for (const auto& [name, data] : files) {
    // The temporary stream is closed at the end of this statement, so the data is on disk before
    // utime sets the time. A later write would change the time again.
    std::ofstream(test + name, std::ios::binary) << data;
    const utimbuf times{1700000000, 1700000000};
    utime((test + name).c_str(), &times);
  }
  // The port is "disk:" followed by the folder, given here without the slash that Path() ends in.
  const std::string device = "WPD:disk:" + ExcludeTrailingPathDelimiter(dir.Path());

  TPXWPDManager m;
  m.SetSortList(true);
  ASSERT_TRUE(m.Refresh(device, "/DCIM/100TEST", false, kBoth)) << m.LastError();
  Names names;
  for (const TPXWPDObject& o : m.Objects()) names.push_back(o.Name);
  EXPECT_EQ(names, (Names{"edits", "clip_0003.jpg", "IMG_0001.JPG", "IMG_0002.JPG"}));
  // A reference into the manager's list, so it is used only before the next Refresh builds a new
  // one.
  const TPXWPDObject& big = m.Objects()[3];
  EXPECT_EQ(big.Identifier, "/DCIM/100TEST/IMG_0002.JPG");
  EXPECT_EQ(big.FileName, "IMG_0002.JPG");
  EXPECT_EQ(big.Size, 2500u);
  // Unix seconds become days, moved by the 25569 days between 30 December 1899 and 1 January 1970:
  // 1700000000 / 86400 is about 19675.93, which gives 45244.93.
  EXPECT_DOUBLE_EQ(big.DateModified, 25569.0 + 1700000000.0 / 86400.0);
  EXPECT_EQ(big.DateCreated, big.DateModified);
  EXPECT_EQ(m.Objects()[0].IsFolder, 1);

  for (bool thumbnail : {false, true}) {  // no thumbnail in these files: the full data comes
    TMemoryStream stream;
    ASSERT_TRUE(m.LoadObjectToStream(3, &stream, thumbnail));
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), size_t(stream.Size())), Bytes(2500, 2));
  }

  // From the card's first top-level folder, with sub-folders.
  ASSERT_TRUE(m.Refresh(device, "", true, kBoth)) << m.LastError();
  names.clear();
  for (const TPXWPDObject& o : m.Objects()) names.push_back(o.Path);
  // The order of a recursive listing is that of the device, which a file system doesn't fix, so
  // the test sorts by character codes; capitals come before "clip" and "edits".
  std::sort(names.begin(), names.end());
  // The empty folder stands for "/DCIM", the first folder on the card, and the paths are relative
  // to it, so they begin with 100TEST.
  EXPECT_EQ(names, (Names{"100TEST", "100TEST/IMG_0001.JPG", "100TEST/IMG_0002.JPG", "100TEST/clip_0003.jpg",
                          "100TEST/edits", "100TEST/edits/IMG_0001_E.JPG"}));

  // The card itself can be opened, so a missing folder shows up as a failure to enumerate and not
  // to open.
  EXPECT_FALSE(m.Refresh(device, "/DCIM/none", false, kBoth));
  EXPECT_TRUE(m.LastError().starts_with("Unable to enumerate objects (-")) << m.LastError();
  SetPortableDeviceFactory(previous);
}

}  // namespace
