// Buffered read and write streams, the stream provider, the library's file stream, the
// read-only memory stream and the counting stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

#include "core/hypxutils.h"
#include "tests/common/TestSupport.h"

namespace {

// A memory stream that records the size of every read and write it is asked for.
class TRecordingStream : public TMemoryStream {
 public:
  int32_t Read(void* Buffer, int32_t Count) override {
    // Records the count asked for, not the count delivered, so the tests see how the wrapping
    // stream splits its requests.
    reads.push_back(Count);
    return TMemoryStream::Read(Buffer, Count);
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    writes.push_back(Count);
    return TMemoryStream::Write(Buffer, Count);
  }
  std::vector<int32_t> reads, writes;
};

// A source of N bytes, byte i = i mod 251.
void FillSource(TRecordingStream& s, int32_t N) {
  std::vector<uint8_t> data(static_cast<size_t>(N));
  // 251 is no multiple of the buffer sizes used here, so a byte taken from the wrong buffer shows
  // up as a wrong value.
  for (int32_t i = 0; i < N; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 251);
  s.WriteBuffer(data.data(), N);
  // Forgets the fill itself. The position is still at the end, so a test has to set it before
  // reading.
  s.writes.clear();
}

TEST(Streams, BufferedReadRelativeOrigin) {
  TRecordingStream src;
  FillSource(src, 200);
  src.SetPosition(100);
  {
    // With true as the last argument, position 0 is where the source stood at creation: 200 bytes
    // less the 100 skipped leaves a size of 100.
    TPXBufferedReadStream rs(&src, 16, true);
    EXPECT_EQ(rs.Position(), 0);
    EXPECT_EQ(rs.Size(), 100);
    uint8_t b[3] = {};
    ASSERT_EQ(rs.Read(b, 3), 3);
    EXPECT_EQ(b[0], 100);
    EXPECT_EQ(rs.Seek(0, soBeginning), 0);
    ASSERT_EQ(rs.Read(b, 1), 1);
    EXPECT_EQ(b[0], 100);  // position 0 is source byte 100
  }
  // The buffer may have fetched more, but the destructor puts the source back to origin 100 plus
  // the 1 byte consumed since the seek.
  EXPECT_EQ(src.Position(), 101);  // the source continues after what was consumed
}

TEST(Streams, BufferedReadEndAndSeeks) {
  TRecordingStream src;
  FillSource(src, 50);
  src.SetPosition(0);
  TPXBufferedReadStream rs(&src, 16, false);
  // From the end, both signs count back.
  EXPECT_EQ(rs.Seek(5, soEnd), 45);
  EXPECT_EQ(rs.Seek(-5, soEnd), 45);
  // Seeks past either end are clamped: 45 - 1000 becomes 0, and 1000 becomes the size, 50.
  EXPECT_EQ(rs.Seek(-1000, soCurrent), 0);
  EXPECT_EQ(rs.Seek(1000, soBeginning), 50);
  // A seek that lands on the end raises the end flag at once, without a read.
  EXPECT_TRUE(rs.EndReached());

  rs.Seek(46, soBeginning);
  EXPECT_FALSE(rs.EndReached());
  uint8_t buf[10] = {};
  // Only bytes 46 to 49 are left, so a request for 10 returns 4 and, having fallen short, sets the
  // end flag.
  EXPECT_EQ(rs.Read(buf, 10), 4);
  EXPECT_EQ(buf[0], 46);
  EXPECT_TRUE(rs.EndReached());
  EXPECT_EQ(rs.Read(buf, 1), 0);
  rs.Seek(0, soBeginning);
  EXPECT_FALSE(rs.EndReached());

  // A seek inside the buffered bytes does not touch the source.
  ASSERT_EQ(rs.Read(buf, 4), 4);
  // The 4-byte read has loaded a whole buffer, so the positions visited next, 10 and then 3, need
  // no further read of the source.
  const size_t reads = src.reads.size();
  rs.Seek(10, soBeginning);
  ASSERT_EQ(rs.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], 10);
  // The position is 11 after the one-byte read, and 11 - 8 = 3.
  rs.Seek(-8, soCurrent);
  ASSERT_EQ(rs.Read(buf, 2), 2);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(src.reads.size(), reads);

  // A long read crosses several refills.
  rs.Seek(0, soBeginning);
  std::vector<uint8_t> all(50);
  EXPECT_EQ(rs.Read(all.data(), 50), 50);
  EXPECT_EQ(all[49], 49);
}

TEST(Streams, BufferedReadSurvivesShortSourceAndPassesThrough) {
  TRecordingStream src;
  FillSource(src, 40);
  src.SetPosition(0);
  TPXBufferedReadStream rs(&src, 16, false);
  src.SetSize(20);  // shorter than at creation: reads stop at the real end
  std::vector<uint8_t> buf(40);
  // The size of 40 seen at creation no longer holds. The loop has to stop when the source delivers
  // nothing, or it would never finish.
  EXPECT_EQ(rs.Read(buf.data(), 40), 20);
  EXPECT_TRUE(rs.EndReached());

  TRecordingStream src2;
  FillSource(src2, 10);
  src2.SetPosition(2);
  {
    // A buffer size of 0 reads straight from the source, yet positions still count from the
    // origin, here source byte 2.
    TPXBufferedReadStream direct(&src2, 0, true);
    uint8_t b = 0;
    EXPECT_EQ(direct.Read(&b, 1), 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(direct.Position(), 1);
    EXPECT_EQ(direct.Seek(0, soBeginning), 0);
  }
  EXPECT_EQ(src2.Position(), 2);
}

// Byte-by-byte reads mixed with longer reads and seeks of every origin, against a model of the
// stream (position, end flag, bytes): each answer, position and end flag agree after every step,
// and the source stands after the bytes consumed once the stream goes.
TEST(Streams, BufferedReadFollowsItsModelByteByByte) {
  constexpr int32_t kSource = 300, kOrigin = 7;
  // The sizes cover a refill for each byte, several refills over the 293 readable bytes, and one
  // buffer larger than the whole source.
  for (const int32_t bufferSize : {1, 16, 64, 1000}) {
    SCOPED_TRACE(bufferSize);
    TRecordingStream src;
    FillSource(src, kSource);
    src.SetPosition(kOrigin);
    const int64_t size = kSource - kOrigin;
    int64_t at = 0;  // the model's position
    {
      TPXBufferedReadStream rs(&src, bufferSize, true);
      uint32_t seed = 12345;
      const auto next = [&](uint32_t Range) {
        // A fixed seed repeats the same steps on each run. The low 8 bits are dropped because they
        // have short periods in this kind of generator.
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % Range);
      };
      for (int32_t step = 0; step < 4000; ++step) {
        const int32_t op = next(20);
        if (op < 14) {  // one byte, the readers' usual call
          uint8_t b = 0xEE;
          const int32_t got = rs.Read(&b, 1);
          ASSERT_EQ(got, at < size ? 1 : 0) << step;
          if (got == 1) {
            EXPECT_EQ(b, uint8_t((kOrigin + at) % 251)) << step;
          }
          // Taking the last byte does not raise the flag; the next read, which finds nothing,
          // does. Here at is still the position before the read.
          EXPECT_EQ(rs.EndReached(), at >= size) << step;
          at = std::min(at + 1, size);
        } else if (op < 17) {
          const int32_t count = next(41) - 1;  // -1 .. 39
          std::vector<uint8_t> buf(40, 0xEE);
          const int32_t got = rs.Read(buf.data(), count);
          const int64_t want = count <= 0 ? 0 : std::min<int64_t>(count, size - at);
          ASSERT_EQ(got, want) << step;
          for (int32_t i = 0; i < got; ++i) {
            EXPECT_EQ(buf[size_t(i)], uint8_t((kOrigin + at + i) % 251)) << step;
          }
          // The flag goes up only when more was asked for than remained. A count of 0 or -1 leaves
          // it down, even at the end.
          EXPECT_EQ(rs.EndReached(), count > 0 && count > size - at) << step;
          at += got;
        } else {
          const TSeekOrigin origin = op == 17 ? soBeginning : op == 18 ? soCurrent : soEnd;
          // From the beginning the offset is 146 - 40 to 146 + 39, around the middle; for the
          // other origins it is -40 to 39, enough to run off either end.
          const int64_t offset = next(80) - 40 + (origin == soBeginning ? size / 2 : 0);
          int64_t target = origin == soBeginning ? offset : origin == soCurrent ? at + offset : size - std::min<int64_t>(std::abs(offset), size);
          target = std::clamp<int64_t>(target, 0, size);
          EXPECT_EQ(rs.Seek(offset, origin), target) << step;
          // Unlike a read, a seek raises the flag by position alone.
          EXPECT_EQ(rs.EndReached(), target >= size) << step;
          at = target;
        }
        ASSERT_EQ(rs.Position(), at) << step;
      }
    }
    // Checked outside the block because the destructor is what moves the source back.
    EXPECT_EQ(src.Position(), kOrigin + at);
  }
}

TEST(Streams, BufferedWriteHandsOnWholeBuffers) {
  TRecordingStream dest;
  std::vector<uint8_t> data(10);
  std::iota(data.begin(), data.end(), 1);
  {
    TPXBufferedWriteStream ws(&dest, 4);
    // All 10 bytes are accepted, but only two full buffers of 4 go on; the last 2 wait until the
    // stream is destroyed.
    EXPECT_EQ(ws.Write(data.data(), 10), 10);
    EXPECT_EQ(dest.writes, (std::vector<int32_t>{4, 4}));
  }
  EXPECT_EQ(dest.writes, (std::vector<int32_t>{4, 4, 2}));
  EXPECT_EQ(dest.Size(), 10);
  EXPECT_EQ(static_cast<const uint8_t*>(dest.Memory())[9], 10);

  TRecordingStream dest2;
  TPXBufferedWriteStream ws(&dest2, 4);
  ws.Write(data.data(), 3);
  // Asking for the position is itself a seek, so the 3 pending bytes go out although the buffer of
  // 4 is not full.
  EXPECT_EQ(ws.Position(), 3);  // a seek flushes first
  EXPECT_EQ(dest2.writes, (std::vector<int32_t>{3}));
}

TEST(Streams, WrongDirectionRaises) {
  TMemoryStream m;
  uint8_t b = 0;
  TPXBufferedReadStream rs(&m, 8, false);
  EXPECT_EQ(MessageOf<EPXException>([&] { rs.Write(&b, 1); }), "TPXBufferedReadStream cannot write!");
  TPXBufferedWriteStream ws(&m, 8);
  EXPECT_EQ(MessageOf<EPXException>([&] { ws.Read(&b, 1); }), "TPXBufferedWriteStream cannot read!");
}

TEST(Streams, ProviderReportsValuesAndFailures) {
  TMemoryStream m;
  const uint8_t data[3] = {7, 8, 255};
  m.WriteBuffer(data, 3);
  auto provider = std::make_shared<TPXVCLStreamProvider>(&m);
  std::shared_ptr<IPXStreamProvider> p = provider;
  int64_t v = 0;
  EXPECT_EQ(p->GetSize(v), PX_S_OK);
  EXPECT_EQ(v, 3);
  // Origin 2 is the end, with the usual sign: 3 - 2 = 1, the byte 8.
  EXPECT_EQ(p->Seek(-2, 2), PX_S_OK);
  int32_t byte = 0, eof = 0;
  EXPECT_EQ(p->ReadByte(byte), PX_S_OK);
  EXPECT_EQ(byte, 8);
  EXPECT_EQ(p->ReadByte(byte), PX_S_OK);
  // The byte comes back as 0 to 255 in a wider integer, so 255 stays distinct from the -1 that
  // marks the end.
  EXPECT_EQ(byte, 255);
  EXPECT_EQ(p->IsEOF(eof), PX_S_OK);
  EXPECT_EQ(eof, -1);
  EXPECT_EQ(p->ReadByte(byte), PX_S_OK);
  EXPECT_EQ(byte, -1);
  // The call still reports success, and the position stays at 3.
  EXPECT_EQ(p->Seek(0, 7), PX_S_OK);  // an unknown origin is ignored
  EXPECT_EQ(p->GetPosition(v), PX_S_OK);
  EXPECT_EQ(v, 3);
  p->Seek(0, 0);
  uint8_t buf[8] = {};
  int64_t done = -1;
  EXPECT_EQ(p->Read(buf, 8, done), PX_S_OK);
  EXPECT_EQ(done, 3);

  // A stream that raises turns into a failure code with nothing transferred.
  TPXBufferedWriteStream writeOnly(&m, 4);
  TPXVCLStreamProvider failing(&writeOnly);
  EXPECT_EQ(failing.Read(buf, 2, done), PX_E_FAIL);
  EXPECT_EQ(done, 0);
  // The byte is -1 here just as at the end of the stream, so only the status tells a failure from
  // the end.
  EXPECT_EQ(failing.ReadByte(byte), PX_E_FAIL);
  EXPECT_EQ(byte, -1);
}

TEST(Streams, WideFileStreamModesAndErrors) {
  TestTempDir dir;
  const std::string name = dir.File("a.bin");
  {
    // Mode 0xFFFF creates the file and reports trouble as EFCreateError; the opening modes raise
    // EFOpenError.
    TPXWideFileStream f(name, 0xFFFF);
    f.WriteBuffer("abc", 3);
  }
  {
    TPXWideFileStream f(name, fmOpenRead | fmShareDenyWrite);
    char c[3] = {};
    f.ReadBuffer(c, 3);
    EXPECT_EQ(c[2], 'c');
  }
  const std::string invalid = Format("Cannot open file \"%s\". %s", ExpandFileName(name), SysErrorMessage(EINVAL));
  // The file exists, so the error comes from the mode value itself: both modes are refused with
  // the text for EINVAL.
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TPXWideFileStream f(name, 3); }), invalid);
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TPXWideFileStream f(name, 0x50); }), invalid);
  const std::string missing = dir.File("none/b.bin");
  EXPECT_EQ(MessageOf<EFCreateError>([&] { TPXWideFileStream f(missing, 0xFFFF); }),
            Format("Cannot create file \"%s\". %s", ExpandFileName(missing), SysErrorMessage(ENOENT)));
  EXPECT_EQ(MessageOf<EFOpenError>([&] { TPXWideFileStream f(missing, fmOpenRead); }),
            Format("Cannot open file \"%s\". %s", ExpandFileName(missing), SysErrorMessage(ENOENT)));
}

TEST(Streams, MemStreamIsReadOnly) {
  const char block[5] = {'h', 'e', 'l', 'l', 'o'};
  TPXMemStream m(block, 5);
  char c[5] = {};
  EXPECT_EQ(m.Read(c, 5), 5);
  EXPECT_EQ(c[4], 'o');
  EXPECT_EQ(m.Seek(1, soBeginning), 1);
  // Writes and size changes are ignored without an exception; a caller notices only by the
  // returned 0.
  EXPECT_EQ(m.Write("x", 1), 0);
  m.SetSize(1);
  EXPECT_EQ(m.Size(), 5);
  EXPECT_EQ(block[1], 'e');
}

TEST(Streams, NulStreamCounts) {
  TNulStream n;
  // Null buffers are fine because no data is touched; the stream keeps only a position and a size.
  EXPECT_EQ(n.Write(nullptr, 10), 10);
  EXPECT_EQ(n.Seek(4, soBeginning), 4);
  n.Write(nullptr, 2);
  // Overwriting inside the counted range, 4 + 2 = 6, leaves the size at 10.
  EXPECT_EQ(n.Position(), 6);
  EXPECT_EQ(n.Size(), 10);
  EXPECT_EQ(n.Seek(-3, soEnd), 7);
  EXPECT_EQ(n.Seek(3, soEnd), 7);
  // A read advances like a write and can grow the size: 7 + 5 = 12. The seek below does the same,
  // 12 + 8 = 20.
  EXPECT_EQ(n.Read(nullptr, 5), 5);
  EXPECT_EQ(n.Size(), 12);
  EXPECT_EQ(n.Seek(8, soCurrent), 20);
  EXPECT_EQ(n.Size(), 20);
}

}  // namespace
