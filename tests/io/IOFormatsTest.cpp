// The I/O component's per-format members on fake rows of the format table: the common load and
// save shapes, format unavailable, stream headers, conversions on a copy, JPEG save markers,
// GIF frame composition, icon sizes, DCX, DICOM, PSD and layers files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/pxxBitmaps.h"
#include "io/pixoranio.h"
#include "io/pixoranio_formats.h"
#include "io/pixoranio_formats_impl.h"
#include "tests/common/TestSupport.h"
#include "tests/io/FakeCodecRows.h"
#include "tests/io/FakeIOView.h"

namespace {

// A component on its own bitmap that counts OnFinishWork.
struct Component {
  // The handler captures this, so a Component has to stay where it was constructed; moved
  // elsewhere, its component would go on counting into the old object.
  Component() : io(std::make_unique<TPixoranIO>(nullptr)) {
    io->SetOnFinishWork(TNotifyEvent([this](TObject*) { ++finished; }));
  }
  TPXBitmap* Bitmap() { return io->WorkingBitmap(); }
  std::unique_ptr<TPixoranIO> io;
  int32_t finished = 0;
};

// W x H pixels of (x, y, x + y) with an alpha of 10 x x, optionally.
void Paint(TPXBitmap* B, int32_t W, int32_t H, TPXPixelFormat Format, bool WithAlpha) {
  // Painting is done in 24 bits because SetPixel24 is the only pixel access used here. TRGB is in
  // the order b, g, r, so red holds x: pixel (4, 3) becomes b 7, g 3, r 4, and a test can tell the
  // column from the red value alone.
  B->Allocate(W, H, px24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) B->SetPixel24(x, y, TRGB{static_cast<uint8_t>(x + y), static_cast<uint8_t>(y), static_cast<uint8_t>(x)});
  // The conversion comes after the colours and before the alpha, so the alpha values are written
  // last and stay exactly 10 * x. They fit a byte up to x = 25; x = 26 would wrap to 4.
  if (Format != px24RGB) B->SetPixelFormat(Format);
  if (WithAlpha)
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) B->GetAlphaChannel()->Scanline(y)[x] = static_cast<uint8_t>(10 * x);
}

// Copies the whole stream from its first byte whatever its Position, so the result stays valid
// when the stream is written to again.
std::vector<uint8_t> Bytes(TMemoryStream& S) {
  const auto* p = static_cast<const uint8_t*>(S.Memory());
  return {p, p + S.Size()};
}

// The memcpy allows a read at an unaligned offset, in the byte order of the machine. The caller
// makes sure that four bytes exist from At on; nothing is checked here.
int32_t Int32At(const std::vector<uint8_t>& B, size_t At) {
  int32_t v = 0;
  std::memcpy(&v, B.data() + At, 4);
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Format unavailable

TEST(IOFormats, UnavailableFormatLeavesEverythingAlone) {
  FakeRowsScope rows({pxftPNG, pxftTIFF, pxftGIF});
  rows.Remove(pxftPNG);
  rows.Remove(pxftTIFF);
  rows.Remove(pxftGIF);
  Component c;
  // The picture has a known width and an alpha channel, so the checks after the failed loads can
  // see that neither was replaced.
  Paint(c.Bitmap(), 3, 2, px24RGB, true);
  TMemoryStream s;
  s.WriteBuffer("FAKEP", 5);
  s.Seek(0, soBeginning);

  EXPECT_FALSE(c.io->LoadFromStreamPng(&s));
  EXPECT_TRUE(c.io->Aborting());
  EXPECT_EQ(c.finished, 1);
  // Loads that count pictures answer -1 where the others answer false. Each of the two calls adds
  // one finish, which takes the counter from 1 to 3.
  EXPECT_EQ(c.io->LoadFromStreamTiff(&s), -1);
  EXPECT_EQ(c.io->LoadFromStreamGif(&s), -1);
  EXPECT_EQ(c.finished, 3);
  EXPECT_EQ(c.Bitmap()->Width(), 3);
  EXPECT_TRUE(c.Bitmap()->HasAlphaChannel());

  TestTempDir dir;
  // A save in an unavailable format raises nothing: it sets Aborting and fires the finish event.
  // The empty directory shows that neither the target nor a temporary file was left.
  c.io->SaveToFilePng(dir.File("x.png"));
  EXPECT_TRUE(c.io->Aborting());
  EXPECT_EQ(c.finished, 4);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  TMemoryStream out;
  c.io->SaveToStreamPng(&out);
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(c.finished, 5);
}

// ---------------------------------------------------------------------------------------------
// The load and save shapes

TEST(IOFormats, FileRoundTripSetsTypeNameDpiAndAlpha) {
  FakeRowsScope rows({pxftPNG});
  rows.Fake(pxftPNG, 'P');
  TestTempDir dir;
  Component a;
  Paint(a.Bitmap(), 5, 4, px24RGB, true);
  a.io->SaveToFilePng(dir.File("a.png"));
  EXPECT_FALSE(a.io->Aborting());
  EXPECT_EQ(a.finished, 1);
  EXPECT_EQ(a.io->Params()->FileName, dir.File("a.png"));
  EXPECT_EQ(a.io->Params()->FileType, pxftPNG);
  // PNG gets the alpha channel as an 8-bit mask.
  EXPECT_TRUE(FakeLog().EncoderGotMask);
  EXPECT_EQ(FakeLog().MaskBits, 8);
  // This is row 0 of the alpha from Paint, 10 * x for x = 0 to 4.
  EXPECT_EQ(FakeLog().MaskRow0, (std::vector<uint8_t>{0, 10, 20, 30, 40}));

  Component b;
  EXPECT_TRUE(b.io->LoadFromFilePng(dir.File("a.png")));
  EXPECT_EQ(b.finished, 1);
  EXPECT_EQ(b.io->Params()->FileType, pxftPNG);
  EXPECT_EQ(b.io->Params()->FileName, dir.File("a.png"));
  EXPECT_EQ(b.io->Params()->DpiX, 300);  // the reader's 1 is below 2
  ASSERT_EQ(b.Bitmap()->Width(), 5);
  // The bottom right pixel of the 5 x 4 picture has red 4, since Paint puts x in red. A swap of
  // the red and blue channels would give 7 here.
  EXPECT_EQ(b.Bitmap()->GetPixelRGB(4, 3).r, 4);
  ASSERT_TRUE(b.Bitmap()->HasAlphaChannel());
  EXPECT_EQ(b.Bitmap()->GetAlpha(3, 0), 30);
  EXPECT_FALSE(b.Bitmap()->Modified());

  // A stream load leaves the file name empty and the stream after the picture.
  TMemoryStream s;
  s.LoadFromFile(dir.File("a.png"));
  // Four foreign bytes are put behind the picture, so the position check below shows that the load
  // stops at the picture's own end and doesn't run on to the end of the stream.
  s.Seek(0, soEnd);
  s.WriteBuffer("tail", 4);
  s.Seek(0, soBeginning);
  EXPECT_TRUE(b.io->LoadFromStreamPng(&s));
  // The previous load of this component set a file name, so the empty string means that a stream
  // load clears it.
  EXPECT_EQ(b.io->Params()->FileName, "");
  EXPECT_EQ(s.Position(), s.Size() - 4);
}

// Covers two ways to fail, an encoder that throws and one that writes some bytes and then aborts.
// Both must leave the target as it was, so new data can't go straight into the existing file.
TEST(IOFormats, FailedFileSaveKeepsTheOldFile) {
  FakeRowsScope rows({pxftPNG, pxftPCX});
  rows.Fake(pxftPNG, 'P');
  rows.Fake(pxftPCX, 'X');
  TestTempDir dir;
  const std::string name = dir.File("old.png");
  // The temporary ofstream is destroyed at the end of this statement, so the content is on disk
  // and the file closed before the saves start.
  std::ofstream(name) << "old content";
  Component c;
  Paint(c.Bitmap(), 2, 2, px24RGB, false);

  FakeLog().ThrowOnEncode = true;
  // The exception reaches the caller, and still Aborting is set and the finish event has fired
  // once.
  EXPECT_THROW(c.io->SaveToFilePng(name), EPXException);
  EXPECT_TRUE(c.io->Aborting());
  EXPECT_EQ(c.finished, 1);
  FakeLog().ThrowOnEncode = false;
  FakeLog().AbortAfterBytes = true;
  // An abort, unlike an exception, returns normally, so the caller learns of it through Aborting
  // alone.
  c.io->SaveToFilePcx(name);
  EXPECT_TRUE(c.io->Aborting());
  EXPECT_EQ(c.finished, 2);
  std::ifstream in(name);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "old content");
  // One directory entry is the old file itself. A second one would be a temporary file left behind
  // by one of the failed saves.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(IOFormats, MissingFileRaisesAfterOneFinish) {
  FakeRowsScope rows({pxftPNG});
  rows.Fake(pxftPNG, 'P');
  Component c;
  TestTempDir dir;
  // The open error is passed on to the caller, but the finish event comes first, so a progress
  // display tied to it is closed in this case too.
  EXPECT_THROW(c.io->LoadFromFilePng(dir.File("missing.png")), EFOpenError);
  EXPECT_TRUE(c.io->Aborting());
  EXPECT_EQ(c.finished, 1);
}

TEST(IOFormats, ReaderExceptionStillFinishesOnce) {
  FakeRowsScope rows({pxftBMP});
  rows.Fake(pxftBMP, 'B');
  FakeLog().ThrowOnDecode = true;
  Component c;
  TMemoryStream s;
  s.WriteBuffer("FAKEB", 5);
  s.Seek(0, soBeginning);
  // The stream begins with the fake format's signature, so the failure comes from the decoder
  // being told to throw and not from unsuitable data.
  EXPECT_THROW(c.io->LoadFromStreamBmp(&s), EPXException);
  EXPECT_TRUE(c.io->Aborting());
  EXPECT_EQ(c.finished, 1);
}

// Saves convert a copy: the writer gets what its rules say, the caller keeps format and alpha.
TEST(IOFormats, SavesConvertACopy) {
  FakeRowsScope rows({pxftJPEG, pxftTIFF, pxftPXM, pxftJP2, pxftWBMP, pxftTGA});
  rows.Fake(pxftJPEG, 'J');
  rows.Fake(pxftTIFF, 'T');
  rows.Fake(pxftPXM, 'M');
  rows.Fake(pxftJP2, '2');
  rows.Fake(pxftWBMP, 'W');
  rows.Fake(pxftTGA, 'G');
  // Each case gives the caller's pixel format, the save to run and the format the writer must
  // receive. An 8-bit grey picture reaches the JPEG writer as 24 bits but the TIFF writer
  // unchanged, and a 1-bit one stays 1-bit for JPEG. The saves are held as member pointers so that
  // one loop can run them all.
  struct Case {
    TPXPixelFormat From;
    void (TPixoranIO::*Save)(TStream*);
    TPXPixelFormat Expected;
  } cases[] = {
      {px8g, &TPixoranIO::SaveToStreamJpeg, px24RGB}, {px8g, &TPixoranIO::SaveToStreamTiff, px8g},
      {px1g, &TPixoranIO::SaveToStreamJpeg, px1g},    {pxRGB48, &TPixoranIO::SaveToStreamPxm, px24RGB},
      {pxCMYK, &TPixoranIO::SaveToStreamJp2, px24RGB}, {px16g, &TPixoranIO::SaveToStreamJp2, px16g},
      {px8g, &TPixoranIO::SaveToStreamTga, px24RGB},
  };
  for (const Case& k : cases) {
    Component c;
    Paint(c.Bitmap(), 4, 3, k.From, true);
    TMemoryStream s;
    (c.io.get()->*k.Save)(&s);
    EXPECT_FALSE(c.io->Aborting());
    // The source format is printed on failure, because the line number is the same for every case.
    EXPECT_EQ(FakeLog().EncodedFormat, k.Expected) << static_cast<int>(k.From);
    // The caller's bitmap must keep its format and alpha even where the writer got another format,
    // which holds only if the conversion ran on a copy.
    EXPECT_EQ(c.Bitmap()->PixelFormat(), k.From);
    EXPECT_TRUE(c.Bitmap()->HasAlphaChannel());
    EXPECT_EQ(c.finished, 1);
  }
  // A PXM file keeps 16 bits per channel; the WBMP writer gets no parameters.
  TestTempDir dir;
  Component c;
  // The table above expects 24 bits when the same 48-bit format is saved to a PXM stream. The file
  // save differs, so the two paths must not share one conversion rule.
  Paint(c.Bitmap(), 4, 3, pxRGB48, false);
  c.io->SaveToFilePxm(dir.File("a.ppm"));
  EXPECT_EQ(FakeLog().EncodedFormat, pxRGB48);
  TMemoryStream s;
  c.io->SaveToStreamWbmp(&s);
  EXPECT_FALSE(FakeLog().EncoderGotParams);
}

// ---------------------------------------------------------------------------------------------
// Stream headers

TEST(IOFormats, TiffStreamHeadersFollowEachOther) {
  FakeRowsScope rows({pxftTIFF});
  rows.Fake(pxftTIFF, 'T');
  Component c;
  c.io->SetStreamHeaders(true);
  TMemoryStream s;
  Paint(c.Bitmap(), 3, 2, px24RGB, false);
  c.io->SaveToStreamTiff(&s);
  // The size after the first save is also the offset at which the second header starts.
  const int64_t first = s.Size();
  Paint(c.Bitmap(), 7, 1, px24RGB, false);
  c.io->SaveToStreamTiff(&s);
  const std::vector<uint8_t> b = Bytes(s);
  ASSERT_GE(b.size(), 12u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "TIFF");
  EXPECT_EQ(Int32At(b, 4), 0);
  // The length at offset 8 counts the picture without the 12 header bytes. With first = 50 it
  // would be 38.
  EXPECT_EQ(Int32At(b, 8), first - 12);
  EXPECT_EQ(std::string(b.begin() + first, b.begin() + first + 4), "TIFF");

  Component r;
  r.io->SetStreamHeaders(true);
  s.Seek(0, soBeginning);
  EXPECT_EQ(r.io->LoadFromStreamTiff(&s), 1);
  EXPECT_EQ(r.Bitmap()->Width(), 3);
  // The header's length tells the first load where its picture ends, so the stream stands on the
  // second header and the next call can go on from there without a seek.
  EXPECT_EQ(s.Position(), first);
  EXPECT_EQ(r.io->LoadFromStreamTiff(&s), 1);
  EXPECT_EQ(r.Bitmap()->Width(), 7);
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(r.finished, 2);
}

// Lengths from the header are checked against what the stream holds; a wrong tag aborts.
TEST(IOFormats, BadStreamHeadersAbort) {
  FakeRowsScope rows({pxftTIFF, pxftPCX, pxftJPEG});
  rows.Fake(pxftTIFF, 'T');
  rows.Fake(pxftPCX, 'X');
  rows.Fake(pxftJPEG, 'J');
  // Four bytes follow the header, so lengths of 1000 and 64 reach past the end and -5 is no length
  // at all. 0x7FFFFFFF is the largest 32-bit value, and adding the 12 header bytes to it in 32
  // bits would overflow. XIFF and BMPX carry length 0 and are there for their wrong tags.
  struct Case {
    const char* Tag;
    int32_t Length;
    TPXFileType Type;
  } cases[] = {{"TIFF", 1000, pxftTIFF}, {"TIFF", -5, pxftTIFF}, {"XIFF", 0, pxftTIFF},
               {"PCX2", 0x7FFFFFFF, pxftPCX}, {"BMPX", 0, pxftPCX}, {"JFIF", 64, pxftJPEG}};
  for (const Case& k : cases) {
    Component c;
    c.io->SetStreamHeaders(true);
    Paint(c.Bitmap(), 2, 2, px24RGB, false);
    TMemoryStream s;
    // The header is laid out as the saves write it: the tag at 0, four zero bytes at 4 and the
    // length at 8.
    uint8_t h[12] = {};
    std::memcpy(h, k.Tag, 4);
    std::memcpy(h + 8, &k.Length, 4);
    s.WriteBuffer(h, 12);
    s.WriteBuffer("FAKE", 4);
    s.Seek(0, soBeginning);
    // The TIFF load answers a count, or -1 on failure, and the others a bool. The comparison
    // brings them to one form for the check below.
    const bool ok = k.Type == pxftTIFF ? c.io->LoadFromStreamTiff(&s) >= 0
                    : k.Type == pxftPCX ? c.io->LoadFromStreamPcx(&s)
                                         : c.io->LoadFromStreamJpeg(&s);
    EXPECT_FALSE(ok) << k.Tag << " " << k.Length;
    EXPECT_TRUE(c.io->Aborting());
    EXPECT_EQ(c.finished, 1);
    // The picture of width 2 is still there, so a rejected header leaves the caller's bitmap
    // alone.
    EXPECT_EQ(c.Bitmap()->Width(), 2);
  }
}

TEST(IOFormats, PcxAndJpegHeaders) {
  FakeRowsScope rows({pxftPCX, pxftJPEG});
  rows.Fake(pxftPCX, 'X');
  rows.Fake(pxftJPEG, 'J');
  Component c;
  c.io->SetStreamHeaders(true);
  Paint(c.Bitmap(), 3, 3, px24RGB, false);

  // An aborted PCX save leaves 12 zero bytes in front of the partial data.
  FakeLog().AbortAfterBytes = true;
  TMemoryStream aborted;
  c.io->SaveToStreamPcx(&aborted);
  EXPECT_TRUE(c.io->Aborting());
  EXPECT_EQ(Bytes(aborted), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'P', 'A', 'R', 'T'}));
  // The log's switches stay set until they are changed, and the saves below have to succeed.
  FakeLog().AbortAfterBytes = false;

  TMemoryStream pcx;
  c.io->SaveToStreamPcx(&pcx);
  EXPECT_EQ(std::string(static_cast<const char*>(pcx.Memory()), 4), "PCX2");
  // The older header: "PCX" and a zero, then the picture, bounded by the whole stream.
  {
    TMemoryStream tmp;
    // The length 4 takes in the zero after the letters, which is part of this header.
    tmp.WriteBuffer("PCX\0", 4);
    const std::vector<uint8_t> b = Bytes(pcx);
    // The first 12 bytes of the new form are skipped, so the picture bytes are the same and only
    // the header differs. This header has no length, and so the picture has to be the last thing
    // in the stream.
    tmp.WriteBuffer(b.data() + 12, static_cast<int64_t>(b.size() - 12));
    tmp.Seek(0, soBeginning);
    Component r;
    r.io->SetStreamHeaders(true);
    EXPECT_TRUE(r.io->LoadFromStreamPcx(&tmp));
    EXPECT_EQ(r.Bitmap()->Width(), 3);
  }

  // JPEG: with or without the header, whatever StreamHeaders says.
  TMemoryStream jpeg;
  c.io->SaveToStreamJpeg(&jpeg);
  // These four bytes stand behind a picture with a header, and the load must stop in front of
  // them.
  jpeg.WriteBuffer("next", 4);
  c.io->SetStreamHeaders(false);
  TMemoryStream plain;
  c.io->SaveToStreamJpeg(&plain);
  EXPECT_EQ(std::string(static_cast<const char*>(plain.Memory()), 4), "FAKE");
  // StreamHeaders is not touched on this component, so it reads both streams under the same
  // setting and has to tell from the data whether a header is there.
  Component r;
  jpeg.Seek(0, soBeginning);
  EXPECT_TRUE(r.io->LoadFromStreamJpeg(&jpeg));
  EXPECT_EQ(jpeg.Position(), jpeg.Size() - 4);
  plain.Seek(0, soBeginning);
  EXPECT_TRUE(r.io->LoadFromStreamJpeg(&plain));
  EXPECT_EQ(r.Bitmap()->Width(), 3);
}

// ---------------------------------------------------------------------------------------------
// JPEG save markers

namespace {

// Builds the content of an APP13 marker with one resource: a 14-byte signature, 6 bytes of tag and
// id, a 2-byte name length, a 4-byte size and then the data. Name length, size and the real number
// of data bytes are independent, so a test can make the header claim something the data does not
// hold. A well-formed one is 26 + 16 = 42 bytes.
std::vector<uint8_t> ResolutionResource(uint16_t NameLength, uint32_t Size, size_t DataBytes) {
  std::vector<uint8_t> m = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  const uint8_t tag[] = {'8', 'B', 'I', 'M', 0x03, 0xED};
  m.insert(m.end(), tag, tag + 6);
  m.push_back(static_cast<uint8_t>(NameLength >> 8));
  m.push_back(static_cast<uint8_t>(NameLength));
  // The high byte goes first, so a size of 16 is written as 0, 0, 0, 16.
  for (int i = 3; i >= 0; --i) m.push_back(static_cast<uint8_t>(Size >> (8 * i)));
  // The filler differs from the bytes a resolution would write, so changed and unchanged data can
  // be told apart.
  m.insert(m.end(), DataBytes, 0xAA);
  return m;
}

}  // namespace

TEST(IOFormats, JpegSaveWritesTheResolutionResource) {
  TPXMarkerList markers;
  const std::vector<uint8_t> good = ResolutionResource(0, 16, 16);
  markers.AddMarker(PX_JPEG_APP13, good.data(), static_cast<int32_t>(good.size()));
  EXPECT_TRUE(SetPhotoshopResolution(markers, 200, 72));
  // The resource data is the last 16 bytes of the marker. Each resolution takes four bytes with
  // the whole number in the first two, high byte first, so 200 is 0, 200, 0, 0; two 2-byte values
  // of 1 follow it. The horizontal half comes before the vertical one.
  const uint8_t* d = markers.GetMarkerData(0) + good.size() - 16;
  EXPECT_EQ(std::vector<uint8_t>(d, d + 16),
            (std::vector<uint8_t>{0, 200, 0, 0, 0, 1, 0, 1, 0, 72, 0, 0, 0, 1, 0, 1}));

  // A name length, a size or data that run past the marker leave it untouched.
  for (const std::vector<uint8_t>& bad :
       {ResolutionResource(0xFFFF, 16, 16), ResolutionResource(0, 16, 15), ResolutionResource(0, 8, 16),
        ResolutionResource(4, 16, 16)}) {
    // The size of 8 is refused although 16 bytes follow, because the function needs all 16 for its
    // two resolutions. With the name length of 4 no name bytes were written, so the fields behind
    // it are not where they would be looked for.
    TPXMarkerList m;
    m.AddMarker(PX_JPEG_APP13, bad.data(), static_cast<int32_t>(bad.size()));
    EXPECT_FALSE(SetPhotoshopResolution(m, 200, 72));
    // The whole marker is compared, so a partial write before the refusal would show up too.
    EXPECT_EQ(std::vector<uint8_t>(m.GetMarkerData(0), m.GetMarkerData(0) + m.GetMarkerLength(0)), bad);
  }
}

TEST(IOFormats, JpegSaveMarkers) {
  FakeRowsScope rows({pxftJPEG});
  rows.Fake(pxftJPEG, 'J');
  Component c;
  Paint(c.Bitmap(), 2, 2, px24RGB, false);
  TIOParams* p = c.io->Params();
  const std::vector<uint8_t> app13 = ResolutionResource(0, 16, 16);
  // The length 5 includes the closing zero of the string. APP0 goes in first, which is why the
  // APP13 marker is expected at index 1 below.
  p->JPEG_Markers.AddMarker(PX_JPEG_APP0, "JFIF", 5);
  p->JPEG_Markers.AddMarker(PX_JPEG_APP13, app13.data(), static_cast<int32_t>(app13.size()));
  p->IPTC_Info.SetUserChanged(false);  // as read from a file
  p->SetDpiX(150);
  p->SetDpiY(150);
  TMemoryStream s;
  c.io->SaveToStreamJpeg(&s);
  ASSERT_EQ(FakeLog().Markers.size(), 2u);
  // The log keeps the marker type in byte 0 of each entry and its content from byte 1 on.
  const std::vector<uint8_t>& written = FakeLog().Markers[1];
  EXPECT_EQ(written[0], PX_JPEG_APP13);
  // The resource data starts 16 bytes before the end, and its second byte is the low byte of the
  // horizontal resolution. 150 fits into that one byte.
  EXPECT_EQ(written[written.size() - 16 + 1], 150);

  // IPTC the user changed replaces the first APP13; an XMP packet is appended.
  p->IPTC_Info.AddItem(2, 5, 5, "title");
  // Adding an item has to set the flag that was cleared above. Without it the save would keep the
  // marker as read and the checks below would look at the old APP13.
  ASSERT_TRUE(p->IPTC_Info.UserChanged());
  p->SetXmpInfo("<x:xmpmeta/>");
  c.io->SaveToStreamJpeg(&s);
  ASSERT_EQ(FakeLog().Markers.size(), 3u);
  TPXIPTCInfoList back;
  const std::vector<uint8_t>& iptc = FakeLog().Markers[1];
  EXPECT_EQ(iptc[0], PX_JPEG_APP13);
  // The content is read back with the IPTC parser from behind the type byte, so the check doesn't
  // depend on the exact layout the save produced.
  ASSERT_TRUE(back.LoadFromBuffer(iptc.data() + 1, static_cast<int32_t>(iptc.size() - 1)));
  EXPECT_EQ(back.IndexOf(2, 5), 0);
  EXPECT_EQ(FakeLog().Markers[2][0], PX_JPEG_APP1);
  EXPECT_NE(FindXmpPacket(FakeLog().Markers[2].data() + 1, static_cast<int32_t>(FakeLog().Markers[2].size() - 1)), nullptr);

  // An IPTC block larger than a segment is left out, and the stale one goes.
  const std::vector<uint8_t> big(40000, 'x');
  p->IPTC_Info.AddItem(2, 120, static_cast<int32_t>(big.size()), big.data());
  // Each item of 40000 bytes would fit into a JPEG segment, whose 2-byte length allows at most
  // 65535. Together they make 80000, so it is the complete block that has to be measured.
  p->IPTC_Info.AddItem(2, 121, static_cast<int32_t>(big.size()), big.data());
  c.io->SaveToStreamJpeg(&s);
  // Neither the block that is too large nor the APP13 that came with the markers may be written,
  // as the old one would contradict the list the user changed.
  for (const auto& m : FakeLog().Markers) EXPECT_NE(m[0], PX_JPEG_APP13);
}

// ---------------------------------------------------------------------------------------------
// GIF frame composition

namespace {

// A frame's rectangle is given in pixels of the logical screen, and Disposal says what happens to
// that rectangle before the next frame is drawn.
struct FakeFrame {
  int32_t X, Y, W, H;
  uint8_t Disposal;
  TRGB Color;
};

// A fake GIF row: frames of one colour, fully opaque, on a 6 x 4 logical screen with a blue
// background.
TPXFormatRow FakeGifRow(std::vector<FakeFrame> Frames) {
  TPXFormatRow row;
  // The frames are captured by value, because the row is kept and called long after the argument
  // is gone. One call delivers one bare frame, chosen by GIF_ImageIndex, with its position and
  // disposal in the parameters; placing it on the screen is left to the component.
  row.Decode = [Frames](TStream*, TPXBitmap* b, TIOParams* p, TPXProgressRecord&, bool,
                        std::unique_ptr<TPXMask>& mask) {
    const auto count = static_cast<int32_t>(Frames.size());
    const int32_t i = p->GIF_ImageIndex;
    // An index out of range still answers the number of frames but touches neither bitmap, mask
    // nor parameters.
    if (i < 0 || i >= count) return count;
    const FakeFrame& f = Frames[static_cast<size_t>(i)];
    b->Allocate(f.W, f.H, px24RGB);
    for (int32_t y = 0; y < f.H; ++y)
      for (int32_t x = 0; x < f.W; ++x) b->SetPixel24(x, y, f.Color);
    mask = std::make_unique<TPXMask>();
    mask->AllocateBits(f.W, f.H, 8);
    mask->Fill(255);
    p->GIF_XPos = f.X;
    p->GIF_YPos = f.Y;
    p->GIF_Disposal = f.Disposal;
    p->GIF_ScreenWidth = 6;
    p->GIF_ScreenHeight = 4;
    p->GIF_Background = TRGB{255, 0, 0};  // blue (b, g, r)
    return count;
  };
  row.Rules.IntegerResult = true;
  return row;
}

}  // namespace

TEST(IOFormats, GifFramesAreComposedWithTheirDisposals) {
  FakeRowsScope rows({pxftGIF});
  // The members are in the order b, g, r, so red has its 255 last.
  const TRGB red{0, 0, 255}, green{0, 255, 0}, white{255, 255, 255}, grey{128, 128, 128};
  RegisterFormatRow(pxftGIF, FakeGifRow({
                                 {0, 0, 2, 2, 1, red},     // kept
                                 {2, 0, 2, 2, 2, green},   // cleared to the background after
                                 {4, 2, 2, 2, 3, white},   // restored to what was before after
                                 {3, 1, 1, 1, 1, grey},
                             }));
  Component c;
  TMemoryStream s;
  s.WriteBuffer("GIF89a", 6);

  // Frame 0 alone sits on the logical screen with alpha 0 around it.
  s.Seek(0, soBeginning);
  // The answer is the number of frames, not the number loaded. Pixel (1, 1) lies in frame 0's 2 x
  // 2 area; (3, 3) lies outside it and shows the blue background with alpha 0.
  EXPECT_EQ(c.io->LoadFromStreamGif(&s), 4);
  ASSERT_EQ(c.Bitmap()->Width(), 6);
  ASSERT_EQ(c.Bitmap()->Height(), 4);
  EXPECT_EQ(c.Bitmap()->GetPixelRGB(1, 1).r, 255);
  EXPECT_EQ(c.Bitmap()->GetAlpha(1, 1), 255);
  EXPECT_EQ(c.Bitmap()->GetAlpha(3, 3), 0);
  EXPECT_EQ(c.Bitmap()->GetPixelRGB(3, 3).b, 255);

  // Index 3: frame 1's area cleared, frame 2's area restored (empty), frame 3 on top.
  c.io->Params()->GIF_ImageIndex = 3;
  s.Seek(0, soBeginning);
  EXPECT_EQ(c.io->LoadFromStreamGif(&s), 4);
  // Frame 0 covers x 0 to 1 and y 0 to 1 and stays. Frame 1 covers x 2 to 3 and y 0 to 1, frame 2
  // covers x 4 to 5 and y 2 to 3, and both are gone when frame 3 is drawn. Frame 3 is the single
  // pixel (3, 1), inside the area frame 1 gave up, so it must appear over a cleared background.
  TPXBitmap* b = c.Bitmap();
  EXPECT_EQ(b->GetPixelRGB(0, 0).r, 255);  // frame 0
  EXPECT_EQ(b->GetAlpha(0, 0), 255);
  EXPECT_EQ(b->GetPixelRGB(2, 0).g, 0);  // frame 1 disposed to the background
  EXPECT_EQ(b->GetAlpha(2, 0), 0);
  EXPECT_EQ(b->GetAlpha(4, 2), 0);  // frame 2 restored away
  EXPECT_EQ(b->GetPixelRGB(3, 1).r, 128);
  EXPECT_EQ(b->GetAlpha(3, 1), 255);
  // Frames 0 to 2 have to be decoded on the way, and the row picks its frame by this same field.
  // The caller must still find the index it asked for.
  EXPECT_EQ(c.io->Params()->GIF_ImageIndex, 3);
  EXPECT_EQ(c.io->Params()->FileType, pxftGIF);
  EXPECT_EQ(c.finished, 2);
}

// An aborted GIF file load answers -1, not the frame count the reader gave.
TEST(IOFormats, AbortedGifFileLoadAnswersMinusOne) {
  FakeRowsScope rows({pxftGIF});
  TPXFormatRow row;
  row.Decode = [](TStream*, TPXBitmap*, TIOParams*, TPXProgressRecord& r, bool, std::unique_ptr<TPXMask>&) {
    *r.Aborting = true;
    // The reader reports five frames and an abort at once, and the abort has to win.
    return 5;
  };
  RegisterFormatRow(pxftGIF, row);
  TestTempDir dir;
  std::ofstream(dir.File("a.gif")) << "GIF89a";
  Component c;
  EXPECT_EQ(c.io->LoadFromFileGif(dir.File("a.gif")), -1);
  EXPECT_EQ(c.finished, 1);
}

// ---------------------------------------------------------------------------------------------
// Icons, DCX, DICOM

TEST(IOFormats, IconWithoutSizesWritesThePicturesSize) {
  FakeRowsScope rows({pxftICO});
  rows.Fake(pxftICO, 'I');
  Component c;
  Paint(c.Bitmap(), 20, 10, px24RGB, false);
  TMemoryStream s;
  c.io->SaveToStreamIco(&s);
  // With no size set, the writer gets the picture's own 20 x 10 and its 24 bits per pixel.
  EXPECT_EQ(FakeLog().IcoSize0.Width, 20);
  EXPECT_EQ(FakeLog().IcoSize0.Height, 10);
  EXPECT_EQ(FakeLog().IcoBits0, 24);
  // The caller's empty list stays empty.
  EXPECT_EQ(IcoSizeCount(c.io->Params()), 0);
  // The writer saw 24 bits, yet the caller's entry is still 8: the derived values must not be
  // stored in the caller's parameters, or the next save of another picture would reuse them.
  EXPECT_EQ(c.io->Params()->ICO_BitCounts[0], 8);
  // Sizes set are passed as they are.
  c.io->Params()->ICO_Sizes[0] = {16, 16};
  TestTempDir dir;
  c.io->SaveToFileIco(dir.File("a.ico"));
  EXPECT_EQ(FakeLog().IcoSize0.Width, 16);
}

TEST(IOFormats, DcxStreamSaveHoldsOnePage) {
  FakeRowsScope rows({pxftDCX});
  rows.Fake(pxftDCX, 'D');
  Component c;
  Paint(c.Bitmap(), 2, 2, px24RGB, false);
  TMemoryStream s;
  // The old content is 28 bytes and the page written below is 27, so a save that only wrote over
  // the start without cutting the stream would leave one byte too many.
  s.WriteBuffer("earlier content that must go", 28);
  c.io->SaveToStreamDcx(&s);
  const std::vector<uint8_t> b = Bytes(s);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 5), "FAKED");
  // The sum is the 5-byte signature, 10 bytes of fields and two rows of two 3-byte pixels, 27 in
  // all.
  EXPECT_EQ(b.size(), 5u + 4 + 4 + 1 + 1 + 2 * 6);
}

TEST(IOFormats, DicomSaveRefusesOtherPixelFormats) {
  FakeRowsScope rows({pxftDICOM});
  rows.Fake(pxftDICOM, 'C');
  Component c;
  Paint(c.Bitmap(), 2, 2, pxCMYK, false);
  TestTempDir dir;
  // The refusal is an exception with a fixed text, but the finish event still fires once and no
  // file is created.
  EXPECT_EQ(MessageOf<EPXException>([&] { c.io->SaveToFileDicom(dir.File("a.dcm")); }),
            "DICOM saving: unsupported pixel format");
  EXPECT_EQ(c.finished, 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  Paint(c.Bitmap(), 3, 2, px16g, false);
  TMemoryStream s;
  c.io->SaveToStreamDicom(&s);
  // The same component failed just before, so this also shows that a new save clears Aborting.
  EXPECT_FALSE(c.io->Aborting());
  EXPECT_EQ(c.io->Params()->Width, 3);
  EXPECT_EQ(c.io->Params()->BitsPerSample, 16);
}

// ---------------------------------------------------------------------------------------------
// PSD and layers files

namespace {

// Stands in for a view with layers. It notes what the component hands over and can be told to fail
// a save.
class LayerView : public FakeIOView {
 public:
  void LayersFromDecoded(std::vector<TPXDecodedLayer>& Layers, bool AddFirst) override {
    addFirst = AddFirst;
    for (auto& l : Layers) positions.emplace_back(l.PosX, l.PosY);
  }
  void LayersClear(bool) override { ++clears; }
  void LayersSaveToStream(TStream* Stream, int32_t, bool, bool, bool, bool, const TPXProgressEvent&) override {
    // Throws before a byte is written, so anything found in the target afterwards is from an
    // earlier save.
    if (failSave) throw EPXException("disk full");
    Stream->WriteBuffer("LAYERS", 6);
  }
  std::vector<std::pair<int32_t, int32_t>> positions;
  bool addFirst = false;
  int32_t clears = 0;
  bool failSave = false;
};

}  // namespace

TEST(IOFormats, PsdLayersGoToTheView) {
  FakeRowsScope rows({pxftPSD});
  // The plain row is taken out, which leaves the layered reader as the one way to decode the file.
  rows.Remove(pxftPSD);
  RegisterPsdLayeredCoders({[](TStream*, TPXBitmap* merged, TIOParams*, TPXProgressRecord&,
                               std::vector<TPXDecodedLayer>* layers) {
                              merged->Allocate(8, 8, px24RGB);
                              // The list is null when the caller wants the merged picture alone.
                              if (layers)
                                for (int i = 0; i < 2; ++i) {
                                  TPXDecodedLayer l;
                                  l.Bitmap = TPXBitmap::CreateAllocated(2, 2, px24RGB);
                                  // The two layers land at x = 1 and x = 4, so neither lies at the
                                  // origin and their order can be read from the positions.
                                  l.PosX = 3 * i + 1;
                                  layers->push_back(std::move(l));
                                }
                              return 1;
                            },
                            nullptr});
  LayerView view;
  TPixoranIO io(nullptr);
  io.SetAttachedPixoran(&view);
  io.Params()->PSD_LoadLayers = true;
  TMemoryStream s;
  s.WriteBuffer("8BPS", 4);
  s.Seek(0, soBeginning);
  EXPECT_TRUE(io.LoadFromStreamPsd(&s));
  // The old layers are cleared once for the file, not once for each layer.
  EXPECT_EQ(view.clears, 1);
  EXPECT_FALSE(view.addFirst);
  // The first layer is not at (0, 0): a transparent background layer goes underneath.
  EXPECT_EQ(view.positions, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {4, 0}}));
  EXPECT_EQ(io.Params()->FileType, pxftPSD);
  // The view is detached before the test ends, and the empty coders below take the place of the
  // fake reader, because that registration is global and would reach later tests.
  io.SetAttachedPixoran(nullptr);
  RegisterPsdLayeredCoders({});
}

TEST(IOFormats, LayersFileNeedsALayerView) {
  Component c;
  TMemoryStream s;
  TestTempDir dir;
  const std::string message = "Must be attached to a TPixoranView to save in PXN format";
  EXPECT_EQ(MessageOf<EPXException>([&] { c.io->SaveToStreamLayers(&s); }), message);
  // The check for a view has to come before the file is created, as the directory must stay empty.
  EXPECT_EQ(MessageOf<EPXException>([&] { c.io->SaveToFileLayers(dir.File("a.pxn")); }), message);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  LayerView view;
  TPixoranIO io(nullptr);
  io.SetAttachedPixoran(&view);
  io.SaveToFileLayers(dir.File("a.pxn"));
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.Params()->FileType, pxftPXN);
  EXPECT_EQ(std::filesystem::file_size(dir.File("a.pxn")), 6u);
  view.failSave = true;
  io.SaveToFileLayers(dir.File("a.pxn"));  // the failure is reported through Aborting
  EXPECT_TRUE(io.Aborting());
  // The failed save wrote nothing, so these 6 bytes are from the first save and the old file has
  // survived.
  EXPECT_EQ(std::filesystem::file_size(dir.File("a.pxn")), 6u);
  // No stream: nothing is written, and the save reports its failure once.
  int32_t finished = 0;
  // The handler is set only now, so the saves above are not counted.
  io.SetOnFinishWork(TNotifyEvent([&finished](TObject*) { ++finished; }));
  view.failSave = false;
  // Both ways into the save are tried, by type and directly. The first can lead to the second, and
  // the finish event must not fire on both levels.
  for (const bool byType : {false, true}) {
    finished = 0;
    if (byType) io.SaveToStream(nullptr, pxftPXN);
    else io.SaveToStreamLayers(nullptr);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finished, 1);
  }
  io.SetAttachedPixoran(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The attached view, documents, vector files

TEST(IOFormats, LoadTellsTheAttachedView) {
  FakeRowsScope rows({pxftPNG});
  rows.Fake(pxftPNG, 'P');
  TPXBitmap source;
  Paint(&source, 3, 3, px24RGB, false);
  TMemoryStream s;
  TPXProgressRecord rec;
  // The encoder is called directly, so making the test data involves no component and sends no
  // notifications.
  FakeEncode('P', &s, &source, nullptr, nullptr, rec);
  s.Seek(0, soBeginning);
  FakeIOView view;
  view.layerView = false;
  TPixoranIO io(nullptr);
  io.SetAttachedPixoran(&view);
  // Attaching may already have added entries to the log. They are dropped here so that the
  // comparison below holds the load's own calls alone.
  view.TakeLog();
  EXPECT_TRUE(io.LoadFromStreamPng(&s));
  EXPECT_EQ(view.Bitmap()->Width(), 3);
  // The order counts as well as the calls: the view is given the reason first, then updated, and
  // the image change is announced last.
  EXPECT_EQ(view.TakeLog(), (std::vector<std::string>{"reason 6", "Update", "ImageChange 0"}));
  io.SetAttachedPixoran(nullptr);
}

TEST(IOFormats, SvgAndPdfSaves) {
  FakeRowsScope rows({pxftSVG, pxftPDF});
  // A marker value that is never dereferenced. The writer is expected to receive null, and
  // starting from null would not show whether it ran at all.
  TPXBitmap* svgGot = reinterpret_cast<TPXBitmap*>(1);
  TPXFormatRow svg;
  // The lambdas write to locals by reference, so these rows must not be called once the test has
  // returned.
  svg.Encode = [&](TStream* s, TPXBitmap* b, TIOParams*, TPXMask*, TPXProgressRecord&) {
    svgGot = b;
    s->WriteBuffer("<svg/>", 6);
  };
  RegisterFormatRow(pxftSVG, svg);
  TPXPixelFormat pdfGot = pxNoFormat;
  int32_t pdfWidth = 0;
  TPXFormatRow pdf;
  pdf.Encode = [&](TStream* s, TPXBitmap* b, TIOParams*, TPXMask*, TPXProgressRecord&) {
    pdfGot = b->PixelFormat();
    pdfWidth = b->Width();
    s->WriteBuffer("%PDF", 4);
  };
  RegisterFormatRow(pxftPDF, pdf);

  // The document writer runs without a picture to check.
  Component c;
  c.io->SetAttachedBitmap(nullptr);
  TestTempDir dir;
  // With the type unknown, the format is found from the extension of the file name.
  c.io->SaveToFile(dir.File("a.svg"), pxftUnknown);
  EXPECT_FALSE(c.io->Aborting());
  EXPECT_EQ(svgGot, nullptr);
  EXPECT_EQ(c.io->Params()->FileType, pxftSVG);
  EXPECT_EQ(std::filesystem::file_size(dir.File("a.svg")), 6u);

  Component d;
  Paint(d.Bitmap(), 5, 2, px8g, false);
  TMemoryStream s;
  d.io->SaveToStream(&s, pxftPDF);
  // The writer gets 24 bits while the caller's bitmap stays 8-bit grey, so here too a copy is
  // converted.
  EXPECT_EQ(pdfGot, px24RGB);
  EXPECT_EQ(d.Bitmap()->PixelFormat(), px8g);

  // Several layers go on the page together.
  class TwoLayers : public FakeIOView {
   public:
    void LayersDrawTo(TPXBitmap* B) override { B->Allocate(9, 9, px24RGB); }
  } view;
  // With more than one layer the view is asked to draw them all into one bitmap. The width of 9
  // comes from LayersDrawTo and can't be left over from the previous save, which was 5 wide.
  view.layers = 2;
  TPixoranIO io(nullptr);
  io.SetAttachedPixoran(&view);
  io.SaveToStream(&s, pxftPDF);
  EXPECT_EQ(pdfWidth, 9);
  io.SetAttachedPixoran(nullptr);
}

namespace {

// A vector view that accepts a stream by its first three bytes and reports a fixed extent. The
// ordinary view it hands out is its own member and lives no longer than it does.
class FakeVectorView : public IPXIOVectorView {
 public:
  FakeVectorView() { view.layerView = false; }
  IPXIOView* AsView() override { return &view; }
  bool LoadObjectsFromStream(TStream* Stream, bool) override {
    char b[3] = {};
    return Stream->Read(b, 3) == 3 && std::memcmp(b, "PXV", 3) == 0;
  }
  bool LoadAllFromStream(TStream* Stream) override { return LoadObjectsFromStream(Stream, false); }
  void SaveObjectsToFile(const std::string&, int32_t) override {}
  void SaveAllToFile(const std::string&, int32_t) override {}
  // The load below takes the picture size from this extent, 7 x 4.
  TRect GetObjectsExtent() override { return TRect{0, 0, 7, 4}; }
  void DrawObjectsOntoImage() override { drawn = true; }
  FakeIOView view;
  bool drawn = false;
};

}  // namespace

TEST(IOFormats, VectorFilesDrawnThroughATemporaryView) {
  Component c;
  TMemoryStream bad;
  bad.WriteBuffer("XXX", 3);
  bad.Seek(0, soBeginning);
  // No vector subsystem: the load fails cleanly.
  SetTemporaryVectorViewFactory(nullptr);
  EXPECT_FALSE(c.io->LoadFromStreamVect(&bad, pxftPXV));
  EXPECT_TRUE(c.io->Aborting());
  EXPECT_EQ(c.finished, 1);

  bool drawn = false;
  // The component owns the view it gets from the factory, so the test can't look at it after the
  // load.
  SetTemporaryVectorViewFactory([&drawn]() -> std::unique_ptr<IPXIOVectorView> {
    struct Tracked : FakeVectorView {
      explicit Tracked(bool* d) : d_(d) {}
      // The destructor copies the flag out to the test. A true value therefore shows both that the
      // objects were drawn and that the temporary view was destroyed.
      ~Tracked() override { *d_ = drawn; }
      bool* d_;
    };
    return std::make_unique<Tracked>(&drawn);
  });
  TMemoryStream good;
  good.WriteBuffer("PXV", 3);
  good.Seek(0, soBeginning);
  EXPECT_TRUE(c.io->LoadFromStreamVect(&good, pxftPXV));
  EXPECT_TRUE(drawn);
  EXPECT_EQ(c.Bitmap()->Width(), 7);
  EXPECT_EQ(c.Bitmap()->Height(), 4);
  EXPECT_EQ(c.io->Params()->FileType, pxftPXV);
  EXPECT_EQ(c.finished, 2);
  bad.Seek(0, soBeginning);
  // A factory is present this time, so the failure comes from the content, and it is reported like
  // the one without a factory.
  EXPECT_FALSE(c.io->LoadFromStreamVect(&bad, pxftPXV));
  EXPECT_EQ(c.finished, 3);
  EXPECT_FALSE(c.io->LoadFromStreamVect(&good, pxftPNG));  // not a vector type
  // The factory holds a reference to a local of this test and has to be removed before the test
  // returns.
  SetTemporaryVectorViewFactory(nullptr);
}

TEST(IOFormats, LayersFileHeaderAndThumbnail) {
  // Takes the place of the layers file reader. Each field gets a different number, so a value
  // stored in the wrong parameter would be noticed.
  SetReadLayersStreamHeader([](TStream* s, TPXBitmap* thumbnail, TPXLayersStreamHeader& h) {
    char b[3] = {};
    if (s->Read(b, 3) != 3 || std::memcmp(b, "PXN", 3) != 0) return false;
    h.HeaderValueA = 11;
    h.Version = 7001;
    h.Description = "two layers";
    h.Width = 40;
    h.Height = 30;
    // The thumbnail is optional and its 8 x 6 differs from the 40 x 30 in the header, so the width
    // alone tells which of the two was loaded.
    if (thumbnail) thumbnail->Allocate(8, 6, px24RGB);
    return true;
  });
  TMemoryStream s;
  s.WriteBuffer("PXN", 3);
  Component c;
  s.Seek(0, soBeginning);
  // Reading the parameters fills them from the header; no layer is decoded for it.
  EXPECT_TRUE(c.io->ParamsFromStream(&s, pxftPXN));
  EXPECT_EQ(c.io->Params()->Layers_Description, "two layers");
  EXPECT_EQ(c.io->Params()->Width, 40);
  EXPECT_EQ(c.io->Params()->Layers_HeaderValueA, 11);
  EXPECT_EQ(c.io->Params()->FileType, pxftPXN);

  // The stored thumbnail is enough when asked for.
  c.io->Params()->Layers_GetThumbnail = true;
  s.Seek(0, soBeginning);
  c.finished = 0;
  EXPECT_TRUE(c.io->LoadFromStreamLayers(&s, false));
  // The width is 8 and not 40, so the load was content with the thumbnail and needed no view to
  // merge layers.
  EXPECT_EQ(c.Bitmap()->Width(), 8);
  EXPECT_EQ(c.finished, 1);

  // Without a view subsystem the layers cannot be merged: a clean failure.
  c.io->Params()->Layers_GetThumbnail = false;
  // Merging needs a temporary view, and with no factory the load has to end with false and
  // Aborting set instead of an exception. The counter goes from 1 to 2.
  SetTemporaryViewFactory(nullptr);
  s.Seek(0, soBeginning);
  EXPECT_FALSE(c.io->LoadFromStreamLayers(&s, false));
  EXPECT_TRUE(c.io->Aborting());
  EXPECT_EQ(c.finished, 2);
  // The reader is global like the factories, so it is taken out for the tests that follow.
  SetReadLayersStreamHeader(nullptr);
}
