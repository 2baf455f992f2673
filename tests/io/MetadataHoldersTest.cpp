// The DICOM tag list's typed setters, sequences, search and stream form with the data dictionary;
// the own annotation's stream form; the PDF page count (checked against pdfinfo on PDFs Pillow
// writes); and the small routines of the metadata unit.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "codecs/pxdicom.h"
#include "core/hypxutils_streams.h"
#include "io/pxiometadata.h"
#include "io/pxioparams.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "tests/common/TestSupport.h"

namespace {

// Checks the metadata holders against hand-made values and byte streams: the DICOM dictionary and
// tag list, the annotation stream, the PDF page count and a few small helpers. Bytes shows a tag's
// stored data, padding included, or "(none)" for a missing tag. Items and Nested build a small
// tree of sequences that the search and stream tests share, and Stream turns a list into bytes so
// that whole trees can be compared at once. VR kinds appear as bare numbers, so renumbering them
// would break many expectations here.
std::string Bytes(const TPXDicomTag* T) {
  return T ? std::string(reinterpret_cast<const char*>(T->Data.data()), size_t(T->DataLength)) : "(none)";
}

}  // namespace

TEST(DicomDictionary, TellingRowsAndOrder) {
  struct TRow {
    uint16_t G, E;
    int VR;
  };
  for (const TRow& r : {TRow{0x0000, 0x0000, 23}, TRow{0x0002, 0x0010, 22}, TRow{0x0008, 0x0016, 22},
                        TRow{0x0028, 0x0010, 26}, TRow{0x0028, 0x0106, 28}, TRow{0x0028, 0x1201, 14},
                        TRow{0x0028, 0x3110, 18}, TRow{0x7FE0, 0x0010, 14}, TRow{0xFFFE, 0xE000, 29},
                        TRow{0xFFFF, 0xFFFF, 28}}) {
    const TPXDicomDictEntry* e = FindDicomDictEntry(r.G, r.E);
    ASSERT_NE(e, nullptr) << std::hex << r.G << "," << r.E;
    EXPECT_EQ(e->VR, r.VR) << std::hex << r.G << "," << r.E;
  }
  // An element missing from the dictionary gives -1, even though its group has other entries.
  EXPECT_EQ(FindDicomDictIndex(0x0028, 0xFFFF), -1);
  const int32_t n = DicomDictCount();
  const TPXDicomDictEntry* last = DicomDictRow(n - 1);
  EXPECT_TRUE(last->Group == 0xFFFF && last->Element == 0xFFFF && last->VR == 28);
  for (int32_t i = 0; i < n; ++i) {
    const TPXDicomDictEntry* e = DicomDictRow(i);
    if (i > 0) {
      const TPXDicomDictEntry* p = DicomDictRow(i - 1);
      // Group and element form one 32-bit key, so 0028,0010 becomes 0x00280010. Strictly rising
      // keys rule out duplicates as well as disorder, and the lookup below must then return each
      // row's own index.
      ASSERT_LT((uint32_t(p->Group) << 16) | p->Element, (uint32_t(e->Group) << 16) | e->Element) << i;
    }
    ASSERT_EQ(FindDicomDictIndex(e->Group, e->Element), i);
  }
}

TEST(DicomTags, TypedSetters) {
  TPXDicomTags t;
  // Texts: CS pads with a blank, UI with a zero byte; "" becomes two blanks.
  EXPECT_EQ(Bytes(t.GetTag(t.SetString(0x0008, 0x0060, false, "abc"))), "abc ");  // Modality, CS
  // Replace is true here, so the tag set just before is overwritten instead of gaining a twin.
  EXPECT_EQ(Bytes(t.GetTag(t.SetString(0x0008, 0x0060, true, ""))), "  ");
  EXPECT_EQ(Bytes(t.GetTag(t.SetString(0x0008, 0x0016, false, "1.2.3"))), std::string("1.2.3\0", 6));
  EXPECT_EQ(t.GetTag(t.IndexOf(0x0008, 0x0016))->DataLength, 6);
  // Numbers: "US or SS" by the sign, truncated toward zero.
  const int32_t ss = t.SetNumber(0x0028, 0x0106, false, -5.7);
  // The dictionary lists this element with VR 28, the kind that allows either type. The negative
  // value selects 19, and the 5 set next selects 26.
  EXPECT_EQ(t.GetTag(ss)->VR, 19);
  EXPECT_EQ(t.GetTagText(ss), "-5");
  const int32_t us = t.SetNumber(0x0028, 0x0106, true, 5);
  EXPECT_EQ(t.GetTag(us)->VR, 26);
  EXPECT_EQ(t.GetTagText(us), "5");
  EXPECT_EQ(t.GetTag(t.SetNumber(0x0028, 0x0010, true, 512))->DataLength, 2);  // Rows, US
  EXPECT_EQ(t.GetTag(t.SetNumber(0x7777, 0x7777, true, 1.25))->VR, 7);         // no entry: FD
  // Bytes: OB only, padded to an even length.
  const int32_t ob = t.SetBytes(0x0009, 0x1234, false, 3, "xyz");
  // Three bytes plus one of padding make the stored length 4.
  EXPECT_EQ(t.GetTag(ob)->VR, 12);
  EXPECT_EQ(t.GetTag(ob)->DataLength, 4);

  // Each of the three refused calls must raise before it touches the list, so the count is taken
  // here and compared afterwards.
  const int32_t before = t.GetCount();
  EXPECT_EQ(MessageOf<EPXException>([&] { t.SetBytes(0x0028, 0x0010, false, 1, "a"); }),
            "Tag 0028,0010 cannot be a byte string");
  EXPECT_EQ(MessageOf<EPXException>([&] { t.SetNumber(0x0008, 0x0060, false, 1); }), "Tag 0008,0060 cannot be a number");
  EXPECT_EQ(MessageOf<EPXException>([&] { t.SetString(0x7FE0, 0x0010, false, "x"); }),
            "Tag 7FE0,0010 cannot be a string");
  EXPECT_EQ(t.GetCount(), before);

  // Order: sorted by number; without Replace a second element follows the first, with Replace
  // the element is replaced and its twins go.
  TPXDicomTags o;
  o.SetString(0x0010, 0x0020, false, "p1");
  o.SetString(0x0008, 0x0016, false, "1.2");
  // A second element with the same number goes behind its twin, so "p1" stays at index 1 and "p2"
  // takes index 2.
  o.SetString(0x0010, 0x0020, false, "p2");
  ASSERT_EQ(o.GetCount(), 3);
  EXPECT_EQ(o.GetTag(0)->Group, 0x0008);
  EXPECT_EQ(o.GetTagText(1), "p1");
  EXPECT_EQ(o.GetTagText(2), "p2");
  // Both twins give way to one element, which brings the count from 3 to 2.
  o.SetString(0x0010, 0x0020, true, "p3");
  ASSERT_EQ(o.GetCount(), 2);
  EXPECT_EQ(o.GetTagText(1), "p3");
  // An index past the end is ignored; only the next call removes an element, leaving one.
  o.DeleteAt(5);
  o.DeleteAt(0);
  EXPECT_EQ(o.GetCount(), 1);

  // Values shorter than their VR's size show as empty texts.
  const float fl = 1.5f;
  // AddTag takes the length and the VR as given, with no dictionary check, which lets the test
  // store four float bytes under VR 8 and, next, a value too short for its VR.
  t.AddTag(0x0028, 0x0030, nullptr, 4, &fl, 8);
  EXPECT_EQ(t.GetTagTextOf(0x0028, 0x0030), "1.500000");
  t.AddTag(0x0028, 0x0031, nullptr, 1, "x", 23);
  EXPECT_EQ(t.GetTagTextOf(0x0028, 0x0031), "");
}

namespace {

// One item holding (0050,0001) with Text as LO.
std::unique_ptr<TPXDicomItems> Items(const std::string& Text) {
  // The caller owns the result and passes it on to AddTag by move, so each sequence owns its
  // items.
  auto items = std::make_unique<TPXDicomItems>();
  auto list = std::make_unique<TPXDicomTags>();
  list->AddTag(0x0050, 0x0001, nullptr, int32_t(Text.size()), Text.data(), 10);
  items->push_back(std::move(list));
  return items;
}

// (0008,0060), a sequence whose item holds a sequence whose item holds (0050,0001) "deep", then
// (0050,0001) "outer"; then a top-level (0050,0001) "top".
void Nested(TPXDicomTags& t) {
  t.SetString(0x0008, 0x0060, false, "MR");
  auto outer = Items("outer");
  (*outer)[0]->AddTag(0x0040, 0x0260, Items("deep"), 0, nullptr, 18);
  // The move empties outer, so the inner sequence has to be added to its item before this line.
  t.AddTag(0x0040, 0x0275, std::move(outer), 0, nullptr, 18);
  t.AddTag(0x0050, 0x0001, nullptr, 3, "top", 10);
}

std::string Stream(const TPXDicomTags& T) {
  TMemoryStream s;
  T.SaveToStream(&s);
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}

}  // namespace

TEST(DicomTags, SequencesAndSearch) {
  TPXDicomTags t;
  Nested(t);
  ASSERT_NE(t.GetChildren(0x0040, 0x0275), nullptr);
  EXPECT_EQ(t.GetChildren(0x0008, 0x0060), nullptr);
  // An index outside the list gives null rather than an error, the same answer as for an element
  // without items.
  EXPECT_EQ(t.GetChildrenAt(99), nullptr);
  int32_t index = 0;
  // The sequence's items are searched before the later top-level element.
  TPXDicomTags* in = t.FindTagDeep(0x0050, 0x0001, nullptr, index);
  ASSERT_NE(in, nullptr);
  // Three elements carry this number, and the deepest one must win over both "outer" in the
  // enclosing item and "top". The index belongs to the returned list, not to t.
  EXPECT_EQ(in->GetTagText(index), "deep");
  TPXDicomItems* items = t.GetChildren(0x0040, 0x0275);
  EXPECT_EQ(t.FindTagDeep(0x0050, 0x0001, (*items)[0]->GetChildrenAt(1) ? (*(*items)[0]->GetChildrenAt(1))[0].get() : nullptr,
                          index)->GetTagText(index), "deep");
  EXPECT_EQ(t.FindTagDeep(0x1234, 0x5678, nullptr, index), nullptr);
  // A failed search also resets the index, so a stale value from the search before can't be used.
  EXPECT_EQ(index, -1);
  // The search sets index before GetTagText reads it, because C++17 evaluates the object
  // expression ahead of the arguments.
  EXPECT_EQ(TPXDicomTags::FindTagInItems(0x0050, 0x0001, items, index)->GetTagText(index), "deep");
  // The result is the list that holds the match, here the outer item with its two elements, not
  // the items of the sequence found.
  EXPECT_EQ(TPXDicomTags::FindTagInItems(0x0040, 0x0260, items, index)->GetCount(), 2);
}

TEST(DicomTags, StreamFormRoundTripsAndReadsOlderVersions) {
  TPXDicomTags t;
  Nested(t);
  const std::string s = Stream(t);
  EXPECT_EQ(uint8_t(s[0]), 3);
  TPXDicomTags r;
  TPXMemStream in(s.data(), int64_t(s.size()));
  r.LoadFromStream(&in);
  // Saving the loaded list again and comparing the bytes covers every nesting level without
  // walking the tree.
  EXPECT_EQ(Stream(r), s);
  int32_t index = 0;
  ASSERT_NE(r.FindTagDeep(0x0040, 0x0260, nullptr, index), nullptr);

  // Version 0: nothing follows. Version 1: no item counts. Version 2: one-byte item counts.
  auto record = [](uint16_t g, uint16_t e, int32_t vr, const std::string& data) {
    // A record has a fixed part of 20 bytes: group at 0, element at 2, VR at 4 and data length at
    // 12. The bytes left out stay zero, and the data follows directly.
    std::string out(20, '\0');
    std::memcpy(out.data(), &g, 2);
    std::memcpy(out.data() + 2, &e, 2);
    std::memcpy(out.data() + 4, &vr, 4);
    const int32_t n = int32_t(data.size());
    std::memcpy(out.data() + 12, &n, 4);
    return out + data;
  };
  const std::string one(4, '\0');
  const std::string v1 = std::string("\x01") + std::string("\x01\0\0\0", 4) + record(0x0010, 0x0010, 15, "Doe ");
  // After the sequence record comes a one-byte item count of 1, then the item as a complete list
  // with its own version byte and element count. The last zero byte is the item count of the inner
  // element.
  const std::string v2 = std::string("\x02") + std::string("\x01\0\0\0", 4) + record(0x0040, 0x0275, 18, "") + "\x01" +
                         std::string("\x02") + std::string("\x01\0\0\0", 4) + record(0x0010, 0x0020, 10, "id") + std::string(1, '\0');
  for (const auto& [bytes, count] : {std::pair{std::string("\x00", 1), 0}, std::pair{v1, 1}, std::pair{v2, 1}}) {
    TPXDicomTags old;
    TPXMemStream os(bytes.data(), int64_t(bytes.size()));
    old.LoadFromStream(&os);
    EXPECT_EQ(old.GetCount(), count);
    // Ending exactly at the end shows that the right trailer was read for each version; a wrong
    // count width would leave bytes over or run short.
    EXPECT_EQ(os.Position(), os.Size());
  }
  TPXDicomTags v2list;
  TPXMemStream v2s(v2.data(), int64_t(v2.size()));
  v2list.LoadFromStream(&v2s);
  EXPECT_EQ(v2list.FindTagDeep(0x0010, 0x0020, nullptr, index)->GetTagText(index), "id");

  // Lengths and counts beyond the stream and nesting too deep raise; the list keeps its elements.
  TPXDicomTags keep;
  // One element is present beforehand, so a failed load that cleared or half filled the list would
  // show in the count.
  keep.SetString(0x0008, 0x0060, false, "CT");
  std::string deep;
  // Each round is a list with one sequence whose item count is 1, so the next round becomes its
  // item and the nesting goes 70 levels deep.
  for (int k = 0; k < 70; ++k) deep += std::string("\x03") + std::string("\x01\0\0\0", 4) + record(0x0040, 0x0275, 18, "") + std::string("\x01\0\0\0", 4);
  // In order: a stream cut by three bytes, an element count of 0x7FFFFFFF, a data length of
  // 0x7FFFFFFF, the unknown version 7, and the deep nesting. For the third, the record is cut
  // after 12 bytes so that the large length replaces its zero one.
  for (const std::string& bad : {s.substr(0, s.size() - 3), std::string("\x03\xFF\xFF\xFF\x7F", 5),
                                 std::string("\x03\x01\0\0\0", 5) + record(1, 1, 3, "").substr(0, 12) + "\xFF\xFF\xFF\x7F" +
                                     std::string(4, '\0'),
                                 std::string("\x07", 1), deep}) {
    TPXMemStream bs(bad.data(), int64_t(bad.size()));
    EXPECT_THROW(keep.LoadFromStream(&bs), EReadError);
    EXPECT_EQ(keep.GetCount(), 1);
  }
}

TEST(PixoranAnnotStream, SizeThenBytesAndTheFormFromTheBytes) {
  TIOParams p;
  TPXPixoranAnnot a(&p);
  // Of the 23 bytes, the first 12 are a leading tag that isn't kept, so 11 remain to be saved
  // behind the four-byte size.
  a.LoadFromBuffer("PIXORANANNOTPXV-objects", 23);
  TMemoryStream s;
  a.SaveToStream(&s);
  ASSERT_EQ(s.Size(), 4 + 11);
  int32_t size = 0;
  std::memcpy(&size, s.Memory(), 4);
  EXPECT_EQ(size, 11);

  TPXPixoranAnnot b(&p);
  // Preset to the opposite value, so the true below can only come from the loaded bytes.
  b.IsVectorForm = false;
  s.Seek(0, soBeginning);
  b.LoadFromStream(&s);
  EXPECT_TRUE(b.IsVectorForm);
  EXPECT_EQ(b.ObjectStream()->Size(), 11);

  // A layers stream with one layer gives the layer form; with none the vector form.
  for (const int32_t layers : {1, 0}) {
    // The layer count follows the 13-character signature and eight further bytes, at offset 21; it
    // alone differs between the two rounds.
    std::string body = "DOZUROVAZERAR" + std::string(8, '\0');
    body.append(reinterpret_cast<const char*>(&layers), 4);
    body += "rest";
    TMemoryStream l;
    const int32_t n = int32_t(body.size());
    l.WriteBuffer(&n, 4);
    l.WriteBuffer(body.data(), n);
    l.Seek(0, soBeginning);
    TPXPixoranAnnot c(&p);
    c.LoadFromStream(&l);
    EXPECT_EQ(c.IsVectorForm, layers == 0);
  }
  // A size beyond the stream raises.
  const std::string bad = std::string("\x10\0\0\0", 4) + "short";
  // The size field claims 16 bytes and only five follow.
  TPXMemStream bs(bad.data(), int64_t(bad.size()));
  EXPECT_THROW(b.LoadFromStream(&bs), EReadError);
}

namespace {

int32_t CountOf(const std::string& Text, int64_t At = 0) {
  TPXMemStream s(Text.data(), int64_t(Text.size()));
  s.Seek(At, soBeginning);
  const int32_t n = GetPdfPageCount(&s, "");
  // Counting must put the stream back where it stood, not at the start or the end; this is checked
  // for every text.
  EXPECT_EQ(s.Position(), At);
  return n;
}

}  // namespace

TEST(PdfPageCount, RootPageTree) {
  EXPECT_EQ(CountOf("%PDF-1.4\n1 0 obj << /Type /Pages /Kids [3 0 R] /Count 12 >> endobj", 5), 12);
  EXPECT_EQ(CountOf("<< /Type /Pages /Count 3\n/Kids [] >>"), 3);
  // A page tree node with a parent is not the root, and a single page is no tree node, so neither
  // count is used.
  EXPECT_EQ(CountOf("<< /Type /Pages /Parent 1 0 R /Count 4 >> << /Type /Page /Parent 2 0 R /Count 2 >>"), 0);
  EXPECT_EQ(CountOf("<< /Type /Pages /Count 12>>"), 0);
  EXPECT_EQ(CountOf("<< /Type /Catalog >> << /Type /Pages /Count 7 /Kids [] "), 0);  // no ">>": the end ends it
  // The catalog's /Pages key must not pass for a page tree, and /Count is found even when it
  // stands before /Type.
  EXPECT_EQ(CountOf("<< /Type /Catalog /Pages 2 0 R >> << /Count 5 /Type /Pages >>"), 5);
  EXPECT_EQ(CountOf(""), 0);
  // A file that can't be opened counts as zero pages and raises nothing.
  EXPECT_EQ(GetPdfPageCountOfFile("/nonexistent/file.pdf", ""), 0);
}

TEST(PdfPageCount, PillowPdfsAsPdfinfoCountsThem) {
  // Without the outside tools there is nothing to compare with, so the test is skipped instead of
  // failing.
  if (!ToolExists("/usr/bin/pdfinfo") || !ToolExists("/usr/bin/python3")) GTEST_SKIP() << "pdfinfo or python3 missing";
  TestTempDir dir;
  for (int pages : {1, 3, 12}) {
    SCOPED_TRACE(pages);
    const std::string pdf = dir.File(std::to_string(pages) + ".pdf");
    static const char* kScript =
        "import sys\n"
        "from PIL import Image\n"
        "n = int(sys.argv[2])\n"
        "ims = [Image.new('RGB', (20, 10), (i * 20, 0, 0)) for i in range(n)]\n"
        "ims[0].save(sys.argv[1], save_all=True, append_images=ims[1:])\n";
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", kScript, pdf, std::to_string(pages)}, dir.File("py.out")), 0);
    ASSERT_EQ(RunTool({"/usr/bin/pdfinfo", pdf}, dir.File("info.txt")), 0);
    std::ifstream info(dir.File("info.txt"));
    std::string line;
    // Starting at -1 makes a missing "Pages:" line fail the comparison below, since no page count
    // in the loop is negative.
    int expected = -1;
    while (std::getline(info, line))
      if (line.rfind("Pages:", 0) == 0) expected = std::stoi(line.substr(6));
    // The reference is checked first, so a PDF written with the wrong number of pages isn't blamed
    // on the counter.
    EXPECT_EQ(expected, pages);
    EXPECT_EQ(GetPdfPageCountOfFile(pdf, ""), expected);
  }
}

TEST(MetadataRoutines, SelectAndWriteLine) {
  EXPECT_EQ(SelectInteger(true, 1, 2), 1);
  EXPECT_EQ(SelectInteger(false, 1, 2), 2);
  EXPECT_EQ(SelectDouble(false, 1.5, 2.5), 2.5);
  TMemoryStream s;
  WriteLine(&s, "abc");
  WriteLine(&s, "");
  // An empty text still writes its line end, hence the second CR LF pair.
  EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), size_t(s.Size())), "abc\r\n\r\n");
}
