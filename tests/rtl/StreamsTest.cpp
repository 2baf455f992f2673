/*
 * Puts streams over memory, byte arrays, strings, files, pipes and registered resources through
 * reading, writing, seeking and resizing, and checks contents, positions and error texts. One test
 * holds the writable kinds to a common contract, and the others cover what is particular to a
 * kind. Within a test the steps build on each other: the position and contents left by one call
 * are what the next starts from. Contents are mostly compared through a helper that rewinds the
 * stream and leaves it at its end. Files are made in a temporary folder for each test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "tests/common/TestSupport.h"

// Stands outside the unnamed namespace, where the name would get internal linkage and no longer
// refer to the table defined elsewhere.
extern const TResourceTable PxTestResources;

namespace {

// Needs a stream that can seek and knows its size, so it does not suit a pipe. ReadBuffer raises
// when fewer bytes arrive than Size promised, so a short read cannot pass for the contents.
std::string ReadAll(TStream& s) {
  s.SetPosition(0);
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

std::string FileText(const std::string& name) {
  TFileStream f(name, fmOpenRead);
  return ReadAll(f);
}


// Sorted because directory_iterator gives entries in no fixed order, while the callers compare
// with a literal list.
std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// The same contract for every writable stream.
TEST(Stream, ContractOfWritableStreams) {
  TestTempDir dir;
  // Holds a factory rather than a stream, so each kind starts empty inside its own trace scope.
  struct Kind { const char* name; std::function<std::unique_ptr<TStream>()> make; };
  const Kind kinds[] = {
      {"memory", [] { return std::make_unique<TMemoryStream>(); }},
      {"bytes", [] { return std::make_unique<TBytesStream>(); }},
      {"string", [] { return std::make_unique<TStringStream>(); }},
      {"file", [&] { return std::make_unique<TFileStream>(dir.File("f.bin"), fmCreate | fmShareExclusive); }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<TStream> s = k.make();
    char buf[32] = {};
    s->WriteBuffer("hello world", 11);
    EXPECT_EQ(s->Position(), 11);
    EXPECT_EQ(s->Size(), 11);
    EXPECT_EQ(s->Seek(0, soBeginning), 0);
    EXPECT_EQ(s->Read(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // One step on from 5 skips the blank, leaving the five bytes of "world" for a request of 20.
    EXPECT_EQ(s->Seek(1, soCurrent), 6);
    EXPECT_EQ(s->Read(buf, 20), 5);  // short at the end
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(s->Read(buf, 1), 0);
    EXPECT_EQ(s->Seek(-5, soFromEnd), 6);
    EXPECT_EQ(s->Seek(2, soFromBeginning), 2);
    EXPECT_EQ(s->Seek(1, soFromCurrent), 3);
    // Eight bytes remain from position 3. Read would return a short count, but ReadBuffer must
    // deliver all 20 or raise.
    EXPECT_EQ(MessageOf<EReadError>([&] { s->ReadBuffer(buf, 20); }), "Stream read error");
    s->SetSize(5);
    EXPECT_EQ(s->Size(), 5);
    // Only an upper bound is checked, since the failed read above may have moved the position.
    EXPECT_LE(s->Position(), 5);
    s->SetSize(7);  // grows with zeros
    s->SetPosition(9);
    s->WriteBuffer("!", 1);  // the gap reads as zeros too
    // Bytes 5 and 6 come from SetSize, 7 and 8 from the gap before position 9, and the "!" makes
    // the size 10. The length is passed because the literal would otherwise end at its first zero.
    EXPECT_EQ(ReadAll(*s), std::string("hello\0\0\0\0!", 10));
    s->SetPosition(1);
    // Writing inside the stream overwrites without inserting or cutting, so the size stays 10.
    s->WriteBuffer("EL", 2);
    EXPECT_EQ(s->Position(), 3);
    EXPECT_EQ(ReadAll(*s), std::string("hELlo\0\0\0\0!", 10));
  }
}

TEST(Stream, CopyFrom) {
  TestTempDir dir;
  TStringStream mem("abcdefgh");
  {
    TFileStream f(dir.File("src"), fmCreate);
    f.WriteBuffer("abcdefgh", 8);
  }
  TFileStream file(dir.File("src"), fmOpenRead);
  // The casts give both pointers one type, which the braced list needs to be deduced.
  for (TStream* src : {static_cast<TStream*>(&mem), static_cast<TStream*>(&file)}) {
    struct Case { int64_t from, count; std::string want; };
    // A count of 0 or -1 copies the whole source from its start, whatever its position; a positive
    // count copies from the position. So {1, 3} gives "bcd" and leaves the source at 4, while {5,
    // 0} gives all eight bytes and leaves it at 8.
    const Case cases[] = {{5, 0, "abcdefgh"}, {8, -1, "abcdefgh"}, {1, 3, "bcd"}, {6, 2, "gh"}};
    for (const Case& c : cases) {
      TMemoryStream dst;
      src->SetPosition(c.from);
      EXPECT_EQ(dst.CopyFrom(src, c.count), static_cast<int64_t>(c.want.size()));
      EXPECT_EQ(ReadAll(dst), c.want);
      EXPECT_EQ(src->Position(), c.count > 0 ? c.from + c.count : 8);
    }
    TMemoryStream dst;
    src->SetPosition(6);
    // Two bytes remain from position 6, so a count of 3 raises instead of copying less.
    EXPECT_THROW(dst.CopyFrom(src, 3), EReadError);
  }
}

TEST(MemoryStream, GrowsAmortisedAndKeepsDataOnResize) {
  TMemoryStream m;
  int changes = 0;
  int64_t cap = m.Capacity();
  for (int i = 0; i < 1000000; ++i) {
    const uint8_t b = static_cast<uint8_t>(i);
    m.WriteBuffer(&b, 1);
    if (m.Capacity() != cap) ++changes, cap = m.Capacity();
  }
  // Growth must be by a factor: doubling from 1 passes a million in 20 steps and growing by half
  // in about 35, while fixed steps of 4096 bytes would need 245.
  EXPECT_LT(changes, 40);
  EXPECT_GE(m.Capacity(), m.Size());
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  EXPECT_EQ(p[123456], static_cast<uint8_t>(123456));
  m.SetSize(10);
  m.SetSize(20000);
  // Fetched again because resizing may have moved the block.
  p = static_cast<const uint8_t*>(m.Memory());
  EXPECT_EQ(p[9], 9);
  // This byte held 10 before the shrink, so growing again must clear it and not bring old data
  // back.
  EXPECT_EQ(p[10], 0);
  EXPECT_EQ(p[19999], 0);
  EXPECT_EQ(m.Position(), 10);  // pulled back by the shrink
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Capacity(), 0);
  EXPECT_EQ(m.Memory(), nullptr);
  EXPECT_THROW(m.SetSize(-1), EStreamError);
}

TEST(MemoryStream, LoadAndSave) {
  TestTempDir dir;
  TStringStream src("0123456789");
  // Loading must ignore this position, or only "789" would arrive.
  src.SetPosition(7);
  TMemoryStream m;
  m.LoadFromStream(&src);  // the whole source, from its start
  EXPECT_EQ(ReadAll(m), "0123456789");
  m.LoadFromStream(&m);    // loading itself changes nothing
  EXPECT_EQ(ReadAll(m), "0123456789");
  m.SaveToFile(dir.File("m.bin"));
  TMemoryStream back;
  back.LoadFromFile(dir.File("m.bin"));
  EXPECT_EQ(ReadAll(back), "0123456789");
  TStringStream out;
  // ReadAll left this stream at its end, so the full text shows that saving does not start from
  // the position.
  back.SaveToStream(&out);
  EXPECT_EQ(out.DataString(), "0123456789");
}

TEST(MemoryStream, ReadOnlyAndByteStreams) {
  const char data[] = "constant";
  TCustomMemoryStream ro(data, 8);
  char buf[8];
  EXPECT_EQ(ro.Read(buf, 8), 8);
  EXPECT_EQ(std::memcmp(buf, data, 8), 0);
  EXPECT_THROW(ro.Write("x", 1), EStreamError);
  EXPECT_THROW(ro.SetSize(1), EStreamError);
  // Seeking past the end is allowed, and the read there finds nothing. Cut to 32 bits, this
  // position of 5368709120 would become 1073741824.
  EXPECT_EQ(ro.Seek(int64_t{5} << 30, soBeginning), int64_t{5} << 30);  // 64-bit positions
  EXPECT_EQ(ro.Read(buf, 8), 0);
  EXPECT_EQ(ro.Seek(-100, soCurrent), (int64_t{5} << 30) - 100);

  TBytesStream b(TBytes{1, 2, 3});
  b.SetPosition(3);
  const uint8_t four = 4;
  b.WriteBuffer(&four, 1);
  // The array may be longer than the data written, so only its first four bytes are compared.
  ASSERT_GE(b.Bytes().size(), 4u);
  EXPECT_EQ(TBytes(b.Bytes().begin(), b.Bytes().begin() + 4), (TBytes{1, 2, 3, 4}));

  TStringStream s("abcdef");
  s.SetPosition(2);
  EXPECT_EQ(s.ReadString(3), "cde");
  // Only "f" is left after "cde", and ReadString returns what there is instead of raising.
  EXPECT_EQ(s.ReadString(10), "f");
  s.SetPosition(1);
  s.WriteString("XY");
  EXPECT_EQ(s.DataString(), "aXYdef");
}

TEST(FileStream, ModesAndErrors) {
  TestTempDir dir;
  const std::string name = dir.File("data.bin");
  const std::string missing = dir.File("missing.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("abc", 3);
    EXPECT_EQ(f.FileName(), name);
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    // A write the file's mode forbids answers 0 from Write; WriteBuffer turns the same failure
    // into an exception.
    EXPECT_EQ(f.Write("x", 1), 0);
    EXPECT_EQ(MessageOf<EWriteError>([&] { f.WriteBuffer("x", 1); }), "Stream write error");
    EXPECT_EQ(f.Size(), 3);
  }
  {
    TFileStream f(name, fmOpenWrite | fmShareDenyWrite);
    char c;
    EXPECT_EQ(f.Read(&c, 1), 0);
    // Opening for writing keeps the old contents, so the seek is what makes "d" follow "abc"
    // instead of replacing its first byte.
    f.Seek(0, soEnd);
    f.WriteBuffer("d", 1);
  }
  {
    TFileStream f(name, fmOpenReadWrite | fmShareExclusive);
    EXPECT_EQ(ReadAll(f), "abcd");
  }
  struct Case { std::function<void()> open; std::string message; };
  // Each constructor must raise with the file name and the system's own text for the error. A
  // folder is refused even for reading, and so is the mode 3.
  const Case cases[] = {
      {[&] { TFileStream(missing, fmOpenRead); },
       "Cannot open file \"" + missing + "\". No such file or directory"},
      {[&] { TFileStream(dir.Path(), fmOpenRead); },
       "Cannot open file \"" + ExpandFileName(dir.Path()) + "\". Is a directory"},
      {[&] { TFileStream(name, 3); }, "Cannot open file \"" + name + "\". Invalid argument"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf<EFOpenError>(c.open), c.message);
  const std::string nofolder = dir.File("no/such.bin");
  // Creating raises a different class from opening, and does not make the missing folder.
  EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream(nofolder, fmCreate); }),
            "Cannot create file \"" + nofolder + "\". No such file or directory");
  // Backslashes separate folders too.
  const std::string back = dir.Path() + "sub\\x.bin";
  // The folder has to exist first. A backslash taken as part of the name would instead leave one
  // file called "sub\x.bin" beside it.
  std::filesystem::create_directory(dir.File("sub"));
  { TFileStream f(back, fmCreate); }
  EXPECT_TRUE(FileExists(dir.File("sub/x.bin")));
}

TEST(FileStream, SixtyFourBitSizesAndPositions) {
  TestTempDir dir;
  TFileStream f(dir.File("big.bin"), fmCreate);
  const int64_t big = (int64_t{5} << 30) + 3;  // sparse, beyond 32 bits
  f.SetSize(big);
  EXPECT_EQ(f.Size(), big);
  EXPECT_EQ(f.Seek(-2, soEnd), big - 2);
  f.WriteBuffer("xy", 2);
  f.SetPosition(big - 3);
  char buf[3];
  f.ReadBuffer(buf, 3);
  // The first byte was never written and reads as zero from the hole that SetSize left.
  EXPECT_EQ(std::string(buf, 3), std::string("\0xy", 3));
  // A file reports the system's error here, while the memory stream raises EStreamError for the
  // same call.
  EXPECT_THROW(f.SetSize(-1), EOSError);
}

TEST(HandleStream, OverAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    // The descriptors are still the test's to close, once both streams are gone. Writing before
    // reading on one thread works because five bytes fit in the pipe's buffer.
    THandleStream w(fds[1]), r(fds[0]);
    w.WriteBuffer("piped", 5);
    char buf[5];
    r.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "piped");
    EXPECT_EQ(r.Handle(), fds[0]);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

// A named pipe that nothing writes to opens at once and reads as empty; one that is written
// to reads what is written.
TEST(FileStream, NamedPipeOpensWithoutWaitingForAWriter) {
  TestTempDir dir;
  const std::string fifo = dir.File("picture.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Runs on another thread so that an open that blocks can be noticed.
  auto opened = std::async(std::launch::async, [&] {
    TFileStream f(fifo, fmOpenRead);
    char c;
    return f.Read(&c, 1);
  });
  // A future from std::async waits in its destructor, so the blocked open must be released before
  // FAIL returns, or the test would hang.
  if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ::close(::open(fifo.c_str(), O_WRONLY));  // lets the waiting open and its read go on
    opened.wait();
    FAIL() << "opening the pipe waited for a writer";
  }
  EXPECT_EQ(opened.get(), 0);
  auto writer = std::async(std::launch::async, [&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    const bool ok = fd >= 0 && ::write(fd, "piped", 5) == 5;
    if (fd >= 0) ::close(fd);
    return ok;
  });
  // The writer's open waits for this reader; until it writes, a read finds the end.
  TFileStream f(fifo, fmOpenRead);
  char buf[5];
  int32_t n = 0;
  // An empty read can just mean that the writer has not written yet, so it is tried again, with a
  // pause of 1 ms, for about ten seconds at least. Five bytes are few enough for a pipe to take
  // them in one piece, so one successful read has them all.
  for (int tries = 0; tries < 10000 && n <= 0; ++tries) {
    n = f.Read(buf, 5);
    if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // n is negative if the last read failed, and would turn into a huge length without the max.
  const std::string got(buf, size_t(std::max(n, 0)));
  EXPECT_TRUE(writer.get());
  EXPECT_EQ(got, "piped");
}

TEST(ResourceStream, LooksUpRegisteredTablesWithoutRegardToCase) {
  // Unregisters in the destructor, so the table does not stay behind for other tests if an
  // exception leaves the block early.
  struct Registration {
    Registration() { RegisterResourceTable(&PxTestResources); }
    ~Registration() { UnregisterResourceTable(&PxTestResources); }
  };
  {
    Registration reg;
    struct Case { const char* name; const char* type; bool found; };
    // Name and type must both match, and the whole name counts: "PXTEST" is just a prefix of a
    // registered one.
    const Case cases[] = {
        {"PXTESTDATA", RT_RCDATA, true}, {"pxTestData", "rcdata", true},
        {"PXTESTDATA", RT_BITMAP, false}, {"PXTEST", RT_RCDATA, false},
    };
    for (const Case& c : cases) EXPECT_EQ(FindResourceData(c.name, c.type) != nullptr, c.found) << c.name;

    TResourceStream rs(HInstance, "PxTestData", RT_RCDATA);
    EXPECT_EQ(ReadAll(rs), "hello resource\n");
    EXPECT_EQ(MessageOf<EStreamError>([&] { rs.WriteBuffer("x", 1); }), "Can't write to a read-only resource stream");
    EXPECT_EQ(MessageOf<EResNotFound>([] { TResourceStream(HInstance, "NOPE", RT_RCDATA); }),
              "Resource NOPE not found");
  }
  // The end of the block took the table out again, so the lookup answers nullptr and the stream's
  // constructor raises.
  EXPECT_EQ(FindResourceData("PXTESTDATA", RT_RCDATA), nullptr);
  EXPECT_THROW(TResourceStream(HInstance, "PXTESTDATA", RT_RCDATA), EResNotFound);
}

TEST(SaveBytesToFile, ReplacesSafely) {
  TestTempDir dir;
  const std::string name = dir.File("keep.txt");
  { TFileStream f(name, fmCreate); f.WriteBuffer("old", 3); }
  // A mode that a newly created file would not normally get, so finding it after the save shows
  // that it was carried over.
  ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
  TStringStream s("new content");
  s.SaveToFile(name);
  EXPECT_EQ(FileText(name), "new content");
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"keep.txt"});  // no temporary left

  // Through a symbolic link the link stays and its target changes.
  const std::string link = dir.File("link.txt");
  ASSERT_EQ(::symlink(name.c_str(), link.c_str()), 0);
  TStringStream("via link").SaveToFile(link);
  EXPECT_EQ(FileText(name), "via link");
  struct stat lst;
  // lstat looks at the link itself; stat would follow it and report the target.
  ASSERT_EQ(::lstat(link.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));

  // Failures raise and leave what was there.
  std::filesystem::create_directory(dir.File("folder"));
  EXPECT_THROW(s.SaveToFile(dir.File("folder")), EFCreateError);
  EXPECT_THROW(s.SaveToFile(dir.File("no/such/file")), EFCreateError);
  // The exact listing also shows that the failed saves left no temporary file behind.
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"folder", "keep.txt", "link.txt"}));
  // A device is written in place.
  EXPECT_NO_THROW(s.SaveToFile("/dev/null"));
  // A file marked read-only is kept as it is.
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  // Renaming over a file asks for rights on its folder, not on the file, so mode 0444 alone would
  // not stop a replacement.
  EXPECT_THROW(TStringStream("over").SaveToFile(name), EFCreateError);
  EXPECT_EQ(FileText(name), "via link");
}
