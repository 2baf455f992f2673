// The RTF reader and writer of the rich text document: round trips of every property, what other
// writers put in RTF, malformed data, and our RTF against independent readers and writers (unrtf,
// LibreOffice, pandoc).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/forms/RichTextDoc.h"
#include "tests/common/TestSupport.h"

namespace {

// A negative Color keeps the automatic colour. Any other value, 0 for black included, is stored as
// an explicit colour and clears AutoColor, which the comparisons of whole formats depend on.
TRichRun MakeRun(std::u16string Text, std::string Face = "Arial", int32_t Twips = 200, uint32_t Effects = 0,
             TColor Color = -1) {
  TRichRun r;
  r.Text = std::move(Text);
  r.Format.FaceName = std::move(Face);
  r.Format.Twips = Twips;
  r.Format.Effects = Effects;
  if (Color >= 0) {
    r.Format.AutoColor = false;
    r.Format.Color = Color;
  }
  return r;
}

// Builds oversized input for the malformed cases, such as 5000 list entries in one table.
std::string Repeat(const std::string& S, size_t N) {
  std::string out;
  for (size_t i = 0; i < N; ++i) out += S;
  return out;
}

// Reads RTF that must be accepted. A refusal is recorded as a failure but does not stop the
// caller, which then gets whatever the document holds, so callers check sizes before they index.
TRichDocument Read(const std::string& Rtf) {
  TRichDocument d;
  EXPECT_TRUE(ReadRtf(Rtf, d));
  return d;
}

}  // namespace

// Each case writes its paragraph followed by a plain one, reads the result and compares the first
// paragraph's format and runs. The second paragraph shows that the first is ended properly and
// does not swallow what follows.
TEST(RichTextRtf, EveryPropertySurvivesARoundTrip) {
  struct Case {
    const char* Name;
    TRichParagraph Para;
  };
  auto para = [](std::vector<TRichRun> Runs, TRichParaFormat F = {}) { return TRichParagraph{std::move(F), std::move(Runs)}; };
  TRichParaFormat right;
  // The alignment codes of this format are 0 left, 1 right, 2 centre and 3 justify.
  right.Alignment = 1;
  TRichParaFormat centre;
  centre.Alignment = 2;
  TRichParaFormat justify;
  justify.Alignment = 3;
  TRichParaFormat indents;
  // The first line's indent is relative to the left one, so -360 with 720 starts the first line at
  // 360 twips and the others at 720.
  indents.FirstIndent = -360;
  indents.LeftIndent = 720;
  indents.RightIndent = 200;
  indents.Tabs = {720, 1440, 2880};
  TRichParaFormat bullets;
  bullets.Numbering = 1;
  TRichParaFormat numbers;
  numbers.Numbering = 2;
  // A start other than 1 is needed here, because a lost start would read back as the default 1 and
  // go unnoticed.
  numbers.NumberingStart = 3;
  const Case cases[] = {
      {"fonts and sizes", para({MakeRun(u"Times", "Times New Roman", 240), MakeRun(u" Courier", "Courier New", 360)})},
      {"colours", para({MakeRun(u"red", "Arial", 200, 0, 0x0000FF), MakeRun(u"blue", "Arial", 200, 0, 0xFF0000)})},
      {"styles", para({MakeRun(u"b", "Arial", 200, RTE_BOLD), MakeRun(u"i", "Arial", 200, RTE_ITALIC),
                       MakeRun(u"u", "Arial", 200, RTE_UNDERLINE), MakeRun(u"s", "Arial", 200, RTE_STRIKEOUT)})},
      {"right", para({MakeRun(u"r")}, right)},
      {"centre", para({MakeRun(u"c")}, centre)},
      {"justify", para({MakeRun(u"j")}, justify)},
      {"indents and tabs", para({MakeRun(u"a\tb")}, indents)},
      {"bullets", para({MakeRun(u"item")}, bullets)},
      {"numbers", para({MakeRun(u"third")}, numbers)},
      {"line break and escapes", para({MakeRun(u"a\vb {c} \\d")})},
      {"non-ASCII", para({MakeRun(u"caf\u00E9 \u20AC \u0416 \U0001F600")})},
      {"non-ASCII font name", para({MakeRun(u"x", "Schrift \xC3\x9F \xE5\xAE\x8B\xE4\xBD\x93")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRichDocument doc;
    doc.Paragraphs = {c.Para, para({MakeRun(u"next")})};
    const std::string rtf = WriteRtf(doc);
    const TRichDocument back = Read(rtf);
    // This must stop the case, since the checks below index the first paragraph.
    ASSERT_EQ(back.Paragraphs.size(), 2u) << rtf;
    EXPECT_TRUE(back.Paragraphs[0].Format == c.Para.Format) << rtf;
    // Escapes must not split a run: the case with an accent, a euro sign, a Cyrillic letter and a
    // surrogate pair is written as several RTF escapes but has to come back as one run.
    ASSERT_EQ(back.Paragraphs[0].Runs.size(), c.Para.Runs.size()) << rtf;
    for (size_t r = 0; r < c.Para.Runs.size(); ++r) {
      EXPECT_TRUE(back.Paragraphs[0].Runs[r].Text == c.Para.Runs[r].Text) << rtf;
      EXPECT_TRUE(back.Paragraphs[0].Runs[r].Format == c.Para.Runs[r].Format) << rtf;
    }
    EXPECT_EQ(back.PlainText(), doc.PlainText());
  }
}

TEST(RichTextRtf, ReadsWhatOtherWritersPut) {
  // \uN after \ucN with its fallback, code pages 1252 and 1251, skipped destinations and fields.
  TRichDocument d = Read(
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times;}}"
      "{\\colortbl;\\red255\\green0\\blue0;}{\\*\\generator Foo;}{\\info{\\title T}}"
      "\\uc2 a\\u8364??b \\'e9{\\*\\unknown zz}{\\pict\\wmetafile8 0102}"
      "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}\\par\\f1\\cf1 c}");
  EXPECT_EQ(d.PlainText(), u"a\u20ACb \u00E9link\nc");
  ASSERT_EQ(d.Paragraphs.size(), 2u);
  EXPECT_EQ(d.Paragraphs[1].Runs[0].Format.FaceName, "Times");
  // Entry 0 of the colour table is the empty one before the first semicolon, so \cf1 is the red
  // entry. Colours keep red in the low byte, which makes pure red 0x0000FF.
  EXPECT_EQ(d.Paragraphs[1].Runs[0].Format.Color, 0x0000FF);
  // The same bytes would be accented Latin letters in code page 1252, so this proves that \ansicpg
  // picks the table.
  EXPECT_EQ(Read("{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}").PlainText(), u"\u0410\u0431");
  // Text that names no font or size is in the default font (\deff) at 12 points, also after \plain.
  d = Read("{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0 Courier New;}{\\f1 Times New Roman;}}a\\par\\f0\\fs20 b\\plain c}");
  ASSERT_EQ(d.Paragraphs.size(), 2u);
  // "b" has font 0 at 10 points and \plain resets "c", so the two letters must form separate runs.
  ASSERT_EQ(d.Paragraphs[1].Runs.size(), 2u);
  // These are "a", which comes before any font word, and "c", which comes after \plain. Both have
  // to get font 1 from \deff and 240 twips, which is 12 points.
  for (const TRichRun* r : {&d.Paragraphs[0].Runs.at(0), &d.Paragraphs[1].Runs[1]}) {
    EXPECT_EQ(r->Format.FaceName, "Times New Roman");
    EXPECT_EQ(r->Format.Twips, 240);
  }
  // An empty document and text that is no RTF.
  EXPECT_TRUE(Read("{\\rtf1}").Paragraphs.empty());
  // Without the \rtf header the reader reports failure instead of taking the data as plain text.
  TRichDocument none;
  EXPECT_FALSE(ReadRtf("plain text", none));
}

// Lists as word processors write them: a list table of lists by \listid with up to nine levels
// (\levelnfc 23 bullets, 255 none, others numbers from \levelstartat), an override table giving
// each list its \ls number, and paragraphs naming \ls and \ilvl (in either order) with the label
// in \listtext. A level deeper than the list's takes its deepest; an unknown list is none.
TEST(RichTextRtf, ReadsListTables) {
  // List 100 is one level of bullets, list 200 has numbers from 4 and then a second level from 1,
  // and list 300 has no labels. Overrides 1 to 3 name these lists; override 4 names list 999,
  // which is not in the table.
  const TRichDocument d = Read(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f3\\fbidi \\froman\\fcharset2\\fprq2"
      "{\\*\\panose 05050102010706020507}Symbol;}}"
      "{\\*\\listtable"
      "{\\list\\listtemplateid1\\listhybrid{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0\\levelfollow0\\levelstartat1"
      "{\\leveltext\\leveltemplateid67698689\\'01\\u-3913 ?;}{\\levelnumbers;}\\f3\\fi-360\\li720 }{\\listname ;}\\listid100}"
      "{\\list\\listtemplateid2{\\listlevel\\levelnfc0\\levelnfcn0\\levelstartat4{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
      "{\\listlevel\\levelnfc2\\levelnfcn2\\levelstartat1{\\leveltext\\'02\\'01.;}{\\levelnumbers\\'01;}}\\listid200}"
      "{\\list\\listtemplateid3{\\listlevel\\levelnfc255\\levelstartat1{\\leveltext\\'00;}{\\levelnumbers;}}\\listid300}}"
      "{\\*\\listoverridetable{\\listoverride\\listid100\\listoverridecount0\\ls1}"
      "{\\listoverride\\listid200\\listoverridecount0\\ls2}{\\listoverride\\listid300\\listoverridecount0\\ls3}"
      "{\\listoverride\\listid999\\listoverridecount0\\ls4}}\n"
      "\\pard\\plain\\ls1\\ilvl0 {\\listtext\\pard\\plain\\f3 \\'b7\\tab}bullet\\par\n"
      "{\\pard\\ls2}\\ilvl1 grouped\\par\n"
      "\\pard{\\listtext\\pard\\plain 4.\\tab}\\ilvl0\\ls2 four\\par\n"
      "\\pard\\ls2\\ilvl1 {\\listtext i.\\tab}roman\\par\n"
      "\\pard\\ilvl0\\ls3 none\\par\n"
      "\\pard\\ilvl5\\ls1 no level\\par\n"
      "\\pard\\ls4 {\\listtext x\\tab}no list\\par\n"
      "\\pard\\ls9 no override\\par\n"
      "\\pard plain\\par}");
  // The labels in \listtext, such as the bullet, "4." and "i.", are dropped because the
  // paragraph's numbering stands for them.
  EXPECT_EQ(d.PlainText(), u"bullet\ngrouped\nfour\nroman\nnone\nno level\nno list\nno override\nplain")
      << "labels are no text";
  struct Want {
    uint8_t Numbering;
    int32_t Start;
  };
  // One row per paragraph. "grouped" sets \ls2 in a group that closes before \ilvl1, and the list
  // must outlive the group: falling back to \ls1 would give a bullet. "four" names its level
  // before its list and starts at 4. "no level" asks for level 5 of a one-level list and gets its
  // bullet. Unknown lists and overrides give 0, with the start left at 1.
  const Want want[] = {{1, 1}, {2, 1}, {2, 4}, {2, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}};
  ASSERT_EQ(d.Paragraphs.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(int(d.Paragraphs[i].Format.Numbering), int(want[i].Numbering));
    EXPECT_EQ(d.Paragraphs[i].Format.NumberingStart, want[i].Start);
  }
}

// Damaged input must still load: Read expects success for each row, and the text shows how much
// was kept.
TEST(RichTextRtf, MalformedDataLoadsWhatItCan) {
  struct Case {
    const char* Name;
    // Owning strings are needed because several rows are put together at run time.
    std::string Rtf;
    std::u16string Text;
  };
  const Case cases[] = {
      {"unbalanced close", "{\\rtf1 a}}}b", u"ab"},
      {"never closed", "{\\rtf1 a{\\b b", u"ab"},
      {"deep groups", "{\\rtf1 a" + std::string(300, '{') + "x" + std::string(300, '}') + "b}", u"ab"},
      {"bin past the end", "{\\rtf1 a\\bin999999 xyz}", u"a"},
      {"huge parameter", "{\\rtf1 \\fs99999999999999999999 a\\f99999999999 b}", u"ab"},
      {"colour outside the table", "{\\rtf1{\\colortbl;\\red1;}\\cf77 a}", u"a"},
      {"font outside the table", "{\\rtf1{\\fonttbl{\\f0 A;}}\\f5 a}", u"a"},
      {"u outside UTF-16", "{\\rtf1 \\u99999 a\\u-40000 b}", u"ab"},
      {"cut hex", "{\\rtf1 a\\'e", u"a"},
      {"bad hex", "{\\rtf1 a\\'zzb}", u"azzb"},
      {"long word", "{\\rtf1 \\" + std::string(1000, 'q') + " a}", u"a"},
      {"backslash at the end", "{\\rtf1 a\\", u"a"},
      {"lists beyond the table's limit", "{\\rtf1{\\*\\listtable" + Repeat("{\\list{\\listlevel\\levelnfc23}\\listid1}", 5000) +
                                             "}{\\*\\listoverridetable" + Repeat("{\\listoverride\\listid1\\ls1}", 5000) + "}\\ls1 a}",
       u"a"},
      {"levels beyond nine", "{\\rtf1{\\*\\listtable{\\list" + Repeat("{\\listlevel\\levelnfc0}", 50) + "\\listid1}}\\ilvl40 a}", u"a"},
      {"override table inside a list table", "{\\rtf1{\\*\\listtable{\\list{\\listoverridetable\\listid5\\ls1}}}\\ls1 a}", u"a"},
      {"list table inside an override table", "{\\rtf1{\\listoverridetable\\listoverride{\\*\\listtable\\listlevel\\levelnfc23}}a}", u"a"},
      {"list words outside a list", "{\\rtf1{\\*\\listtable\\levelnfc3\\listid2{\\listlevel\\levelstartat4}}"
                                    "{\\*\\listoverridetable\\ls2\\listid2}\\ls2\\ilvl-3 a}", u"a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Read(c.Rtf).PlainText(), c.Text);
  }
  // The number is too large for any integer type, so the reader has to limit it rather than let it
  // wrap. The bound of 32760 twips is 1638 points.
  TRichDocument d = Read("{\\rtf1 \\fs99999999999999999999 a}");
  ASSERT_FALSE(d.Paragraphs.empty());
  EXPECT_LE(d.Paragraphs[0].Runs[0].Format.Twips, 32760);
}

TEST(RichTextRtf, EmptyParagraphsAndControlCharactersReadBack) {
  TRichDocument doc;
  // Two empty paragraphs at the end are the hard case, since a reader might take the last
  // paragraph mark as the mere end of the document.
  doc.Paragraphs = {TRichParagraph{{}, {MakeRun(u"a")}}, TRichParagraph{}, TRichParagraph{}};
  TRichDocument back = Read(WriteRtf(doc));
  EXPECT_EQ(back.Paragraphs.size(), 3u);
  // PlainText puts a break between paragraphs and none after the last, so three paragraphs give
  // two breaks.
  EXPECT_EQ(back.PlainText(), u"a\n\n");
  // Control characters other than tab and line break are not text.
  EXPECT_EQ(Read("{\\rtf1 a\\'01\\u2?b\\'0a}").PlainText(), u"ab");
}

// unrtf, an independent reader, sees our text, fonts, sizes, colours, styles and alignment.
TEST(RichTextRtf, UnrtfReadsWhatWeWrite) {
  // The skip leaves the test at once, so machines without the tool report it as skipped instead of
  // failed.
  if (!ToolExists("/usr/bin/unrtf")) GTEST_SKIP() << "unrtf is not installed";
  TRichDocument doc;
  TRichParaFormat centre;
  centre.Alignment = 2;
  doc.Paragraphs = {
      TRichParagraph{centre, {MakeRun(u"Bold caf\u00E9", "Liberation Serif", 480, RTE_BOLD, 0x0000FF)}},
      TRichParagraph{{}, {MakeRun(u"italic", "Arial", 200, RTE_ITALIC), MakeRun(u" under", "Arial", 200, RTE_UNDERLINE),
                          MakeRun(u" \u20AC\u0416", "Arial", 200, RTE_STRIKEOUT)}},
  };
  TestTempDir dir;
  const std::string in = dir.File("doc.rtf"), out = dir.File("doc.html");
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before unrtf opens it.
  std::ofstream(in, std::ios::binary) << WriteRtf(doc);
  // RunTool puts what the program prints into the file named last, and that file is read back
  // below.
  ASSERT_EQ(RunTool({"unrtf", "--html", in}, out), 0);
  std::stringstream ss;
  ss << std::ifstream(out).rdbuf();
  const std::string html = ss.str();
  // HTML writes red first, so our 0x0000FF has to appear as #ff0000. The search for the bold text
  // stops before the accented letter, so its spelling in the HTML does not matter.
  for (const char* want : {"<center>", "face=\"Liberation Serif\"", "color=\"#ff0000\"", "<b>Bold caf",
                           "<i>italic</i>", "<u> under</u>", "<s>", "face=\"Arial\""})
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n" << html;
  // The same output file is used again; the HTML has already been read into memory by now.
  ASSERT_EQ(RunTool({"unrtf", "--text", in}, out), 0);
  std::stringstream st;
  st << std::ifstream(out).rdbuf();
  EXPECT_NE(st.str().find("italic under"), std::string::npos) << st.str();
}

// Our RTF against the word processors people use: LibreOffice (headless) and pandoc read what we
// write with its properties, and we read what they write. Each test makes its documents, runs the
// other program once and parses its answer (LibreOffice's flat XML, pandoc's JSON tree).

namespace {

constexpr const char* kSoffice = "/usr/bin/soffice";
constexpr const char* kPandoc = "/usr/bin/pandoc";

// A file that cannot be opened gives an empty string, so a missing result shows up in the caller's
// checks and not here.
std::string ReadFile(const std::string& Path) {
  std::stringstream s;
  s << std::ifstream(Path, std::ios::binary).rdbuf();
  return s.str();
}

// The temporary stream closes the file before the function returns, so another program can read it
// straight away.
void WriteFile(const std::string& Path, const std::string& Data) { std::ofstream(Path, std::ios::binary) << Data; }

// Converts the files to the format (a file name extension, e.g. "fodt") into the folder in one
// headless LibreOffice run with its own profile below the folder.
bool SofficeConvert(const TestTempDir& Dir, const std::string& Format, const std::vector<std::string>& Files) {
  // A profile of its own keeps the run apart from a user's settings and from an instance that is
  // already open. The folder's path is joined directly with the name, so it has to end in a slash.
  std::vector<std::string> argv = {kSoffice, "-env:UserInstallation=file://" + Dir.Path() + "profile",
                                   "--headless", "--norestore", "--convert-to", Format, "--outdir", Dir.Path()};
  argv.insert(argv.end(), Files.begin(), Files.end());
  // Success is judged by the exit code alone. What the program printed goes to soffice.log, which
  // the callers show when the conversion fails.
  return RunTool(argv, Dir.File("soffice.log")) == 0;
}

// Lengths are in twips. Numbering is 0 for none, 1 for bullets and 2 for numbers, and Start
// matters for numbers.
TRichParaFormat Para(uint8_t Alignment, int32_t First = 0, int32_t Left = 0, int32_t Right = 0,
                     std::vector<int32_t> Tabs = {}, uint8_t Numbering = 0, int32_t Start = 1) {
  TRichParaFormat f;
  f.Alignment = Alignment;
  f.FirstIndent = First;
  f.LeftIndent = Left;
  f.RightIndent = Right;
  f.Tabs = std::move(Tabs);
  f.Numbering = Numbering;
  f.NumberingStart = Start;
  return f;
}

// Every property our writer writes: fonts, whole and half-point sizes, colours, the four styles,
// the four alignments, indents and tabs, a bullet list and a numbered list starting at 3.
TRichDocument EveryPropertyDocument() {
  // The order is part of the contract: the tests below refer to the numbered paragraphs as 5 and 6
  // and list the expected labels by position. Both carry start 3, which is the start of their list
  // and not their own number, so they show as 3 and 4. The size 210 is 10.5 points and covers
  // half-point sizes.
  TRichDocument d;
  d.Paragraphs = {
      {Para(2), {MakeRun(u"Bold caf\u00E9", "Liberation Serif", 320, RTE_BOLD, 0x0000FF),
                 MakeRun(u" italic", "Liberation Sans", 220, RTE_ITALIC, 0xFF0000)}},
      {Para(1), {MakeRun(u"under", "DejaVu Sans", 180, RTE_UNDERLINE), MakeRun(u" strike", "Liberation Mono", 210, RTE_STRIKEOUT, 0x008000)}},
      {Para(3, -360, 1440, 720, {2160, 2880}), {MakeRun(u"one\ttwo\tthree", "Liberation Serif", 240)}},
      {Para(0, 0, 0, 0, {}, 1), {MakeRun(u"apple", "Liberation Sans", 200)}},
      {Para(0, 0, 0, 0, {}, 1), {MakeRun(u"pear", "Liberation Sans", 200)}},
      {Para(0, 0, 0, 0, {}, 2, 3), {MakeRun(u"three", "Liberation Sans", 200)}},
      {Para(0, 0, 0, 0, {}, 2, 3), {MakeRun(u"four", "Liberation Sans", 200, RTE_BOLD | RTE_ITALIC)}},
      {Para(0), {MakeRun(u"end", "Liberation Sans", 200)}},
  };
  return d;
}

// ---- a small XML tree, enough for LibreOffice's flat XML ----

struct TXmlNode {
  std::string Name;  // empty for a text node
  std::string Text;
  std::map<std::string, std::string> Attrs;
  std::vector<TXmlNode> Children;
  // A missing attribute and an empty one both give an empty string; the callers treat them alike.
  std::string Attr(const std::string& N) const {
    auto it = Attrs.find(N);
    return it == Attrs.end() ? std::string() : it->second;
  }
  // Looks at direct children and returns the first match. The pointer is good as long as the
  // node's list of children does not change.
  const TXmlNode* Child(const std::string& N) const {
    for (const TXmlNode& c : Children)
      if (c.Name == N) return &c;
    return nullptr;
  }
};

// Resolves the five named entities and numeric references. An ampersand with no semicolon after it
// stays as it is, and an unknown entity is left out.
std::string XmlUnescape(std::string_view S) {
  std::string out;
  for (size_t i = 0; i < S.size(); ++i) {
    const size_t semi = S[i] == '&' ? S.find(';', i) : std::string_view::npos;
    if (semi == std::string_view::npos) {
      out.push_back(S[i]);
      continue;
    }
    const std::string_view e = S.substr(i + 1, semi - i - 1);
    static const std::map<std::string_view, std::string_view> kNamed = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
    if (auto it = kNamed.find(e); it != kNamed.end()) {
      out += it->second;
    } else if (e.size() > 1 && e[0] == '#') {
      const bool hex = e[1] == 'x';
      // The "x" marks a hexadecimal number: "#x2022" skips two characters and reads base 16, while
      // "#8226" skips one and reads base 10. Both give the bullet.
      const char32_t c = static_cast<char32_t>(std::stoul(std::string(e.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
      // Characters above U+FFFF need a surrogate pair. 0xD7C0 is 0xD800 less 0x40, which takes off
      // the 0x10000 in the same step: for U+1F600 the shift gives 0x7D, so the pair is 0xD83D and
      // 0xDE00.
      out += Utf16ToUtf8(c > 0xFFFF ? std::u16string{char16_t(0xD7C0 + (c >> 10)), char16_t(0xDC00 | (c & 0x3FF))}
                                    : std::u16string(1, char16_t(c)));
    }
    // The loop's own increment then steps past the semicolon.
    i = semi;
  }
  return out;
}

// Builds the tree in one pass with a stack of open elements. It is no validating parser: it
// assumes the well-formed output of a program, and names keep their namespace prefix as written.
TXmlNode ParseXml(const std::string& S) {
  TXmlNode root;
  // The stack holds addresses of nodes inside their parents' vectors. They stay valid because
  // children are added to the top element alone, and by the time a sibling is added, which may
  // move the earlier ones, those are closed and off the stack.
  std::vector<TXmlNode*> open = {&root};
  size_t i = 0;
  while (i < S.size()) {
    if (S[i] != '<') {
      // Text between tags is kept even when it is just white space, because a single space between
      // two spans is part of the paragraph.
      const size_t e = std::min(S.find('<', i), S.size());
      open.back()->Children.push_back(TXmlNode{"", XmlUnescape(std::string_view(S).substr(i, e - i)), {}, {}});
      i = e;
      continue;
    }
    if (S.compare(i, 4, "<!--") == 0) {
      // Without an end mark find gives the largest value, the minimum becomes size - 3, and adding
      // 3 ends the loop.
      i = std::min(S.find("-->", i), S.size() - 3) + 3;
      continue;
    }
    // The end of the tag, quotes respected.
    size_t e = i + 1;
    // Holds the quote character that opened the current value, or 0 outside values, so a '>'
    // inside an attribute does not end the tag.
    char quote = 0;
    while (e < S.size() && (quote || S[e] != '>')) {
      if (quote && S[e] == quote) quote = 0;
      else if (!quote && (S[e] == '"' || S[e] == '\'')) quote = S[e];
      ++e;
    }
    std::string_view tag = std::string_view(S).substr(i + 1, e - i - 1);
    i = e + 1;
    // Declarations and processing instructions, such as the XML header, add nothing to the tree.
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    if (tag[0] == '/') {
      // The name in the end tag is not compared. The root always stays on the stack, so a surplus
      // end tag cannot empty it.
      if (open.size() > 1) open.pop_back();
      continue;
    }
    // An element closed in its own tag, such as <text:tab/>, becomes a node but is never opened,
    // since no end tag will come to remove it.
    const bool empty = tag.back() == '/';
    if (empty) tag.remove_suffix(1);
    TXmlNode n;
    // Without attributes this is npos: the whole tag is then the name and the loop below does not
    // run.
    size_t k = tag.find_first_of(" \t\r\n");
    n.Name = std::string(tag.substr(0, k));
    while (k < tag.size()) {
      const size_t nameStart = tag.find_first_not_of(" \t\r\n", k);
      if (nameStart == std::string_view::npos) break;
      const size_t eq = tag.find('=', nameStart);
      if (eq == std::string_view::npos || eq + 1 >= tag.size()) break;
      // The value ends at the same kind of quote that opened it. The code expects name="value"
      // with nothing around the equals sign, and a missing quote ends the attribute list.
      const char q = tag[eq + 1];
      const size_t valueEnd = tag.find(q, eq + 2);
      if (valueEnd == std::string_view::npos) break;
      n.Attrs[std::string(tag.substr(nameStart, eq - nameStart))] = XmlUnescape(tag.substr(eq + 2, valueEnd - eq - 2));
      k = valueEnd + 1;
    }
    open.back()->Children.push_back(std::move(n));
    // The address is taken after the move into the parent, because the local node goes away at the
    // end of this round.
    if (!empty) open.push_back(&open.back()->Children.back());
  }
  return root;
}

// Collects in document order, the node itself included, and goes on below a match. The pointers
// lead into the given tree, which has to outlive them unchanged.
void FindAll(const TXmlNode& N, const std::string& Name, std::vector<const TXmlNode*>& Out) {
  if (N.Name == Name) Out.push_back(&N);
  for (const TXmlNode& c : N.Children) FindAll(c, Name, Out);
}

// A length of ODF ("0.5in", "1.27cm", "10mm", "36pt") in twips.
int32_t OdfTwips(const std::string& L) {
  if (L.empty()) return 0;
  size_t unit = 0;
  // stod reports where the number ended, which is where the unit starts; a string that starts with
  // no number makes it throw.
  const double v = std::stod(L, &unit);
  const std::string u = L.substr(unit);
  // An inch is 1440 twips, or 2.54 cm, so "1.27cm" gives 720 and "10pt" gives 200. Any other unit,
  // a percentage for instance, counts as 0.
  const double perUnit = u == "in" ? 1440 : u == "cm" ? 1440 / 2.54 : u == "mm" ? 144 / 2.54 : u == "pt" ? 20 : 0;
  return static_cast<int32_t>(std::lround(v * perUnit));
}

// ---- LibreOffice's view of a text document ----

using TAttrs = std::map<std::string, std::string>;

// Text and Chars always have the same length, because they are filled together. One entry per
// byte, not per character, lets a test compare formats at the offsets of UTF-8 text.
struct TOdfPara {
  TAttrs Para;                // paragraph properties, the style's parents included
  std::vector<int32_t> Tabs;  // twips
  std::string Text;           // UTF-8; tab U+0009
  std::vector<TAttrs> Chars;  // the text properties of each byte of Text
  std::string ListKind;       // "", "bullet" or "number" (level 1 of the list's style)
  int32_t ListStart = 1;
  // Points into the tree of the TOdfDocument, so it is valid as long as that lives. It serves as
  // an identity: two paragraphs are in one list when their pointers are equal.
  const TXmlNode* List = nullptr;  // the list element holding the paragraph
};

// Turns the parsed tree into a flat row of paragraphs with their styles resolved. The style maps
// and the paragraphs point into root_, so the object is meant to be built once and used in place.
class TOdfDocument {
 public:
  // The maps of styles, list styles and fonts are filled before the body is walked, because Walk
  // looks names up in them as it goes.
  explicit TOdfDocument(const std::string& Xml) : root_(ParseXml(Xml)) {
    std::vector<const TXmlNode*> nodes;
    FindAll(root_, "style:style", nodes);
    // A name is unique only within its family, so the family is part of the key. Default styles
    // are a different element and are not collected: a property given only there reads as absent.
    for (const TXmlNode* n : nodes) styles_[n->Attr("style:family") + "/" + n->Attr("style:name")] = n;
    nodes.clear();
    FindAll(root_, "text:list-style", nodes);
    for (const TXmlNode* n : nodes) listStyles_[n->Attr("style:name")] = n;
    nodes.clear();
    FindAll(root_, "style:font-face", nodes);
    for (const TXmlNode* n : nodes) {
      std::string family = n->Attr("svg:font-family");
      // Names with spaces come wrapped in single quotes, which our face names do not have.
      if (family.size() >= 2 && family.front() == '\'' && family.back() == '\'') family = family.substr(1, family.size() - 2);
      fontFamilies_[n->Attr("style:name")] = family;
    }
    nodes.clear();
    FindAll(root_, "office:text", nodes);
    // Starting at the body keeps paragraphs found elsewhere, such as page headers inside the
    // styles, out of the result.
    if (!nodes.empty()) Walk(*nodes[0], nullptr);
  }
  const std::vector<TOdfPara>& Paragraphs() const { return paras_; }

  // The face, size, colour and styles of the byte as our character format.
  TRichCharFormat CharFormat(const TAttrs& A) const {
    TRichCharFormat f;
    auto get = [&](const char* K) { auto it = A.find(K); return it == A.end() ? std::string() : it->second; };
    const std::string name = get("style:font-name");
    // Styles name a font declaration, and its family is the real face. A name without a
    // declaration is taken as the face itself.
    f.FaceName = fontFamilies_.count(name) ? fontFamilies_.at(name) : name;
    f.Twips = OdfTwips(get("fo:font-size"));
    const std::string color = get("fo:color");
    // Tested first, because the code below cuts off the '#' and needs a colour to be there.
    f.AutoColor = color.empty() || get("style:use-window-font-color") == "true";
    if (!f.AutoColor) {
      const uint32_t rgb = static_cast<uint32_t>(std::stoul(color.substr(1), nullptr, 16));
      // The file has red in the high byte and TColor has it in the low one, so the two are
      // exchanged: #c00000 becomes 0x0000C0.
      f.Color = static_cast<TColor>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16));
    }
    // A style can switch a line off again with "none", so being present is not enough to count as
    // underlined or struck out.
    const std::string under = get("style:text-underline-style"), strike = get("style:text-line-through-style");
    if (get("fo:font-weight") == "bold") f.Effects |= RTE_BOLD;
    if (get("fo:font-style") == "italic") f.Effects |= RTE_ITALIC;
    if (!under.empty() && under != "none") f.Effects |= RTE_UNDERLINE;
    if (!strike.empty() && strike != "none") f.Effects |= RTE_STRIKEOUT;
    return f;
  }

  // A paragraph without the property counts as "start", which is left for the left-to-right text
  // used here.
  static uint8_t Alignment(const TOdfPara& P) {
    auto it = P.Para.find("fo:text-align");
    const std::string a = it == P.Para.end() ? "start" : it->second;
    return a == "end" || a == "right" ? 1 : a == "center" ? 2 : a == "justify" ? 3 : 0;
  }
  // A length that the styles do not give is 0, as in our own format.
  static int32_t Length(const TOdfPara& P, const char* Key) {
    auto it = P.Para.find(Key);
    return it == P.Para.end() ? 0 : OdfTwips(it->second);
  }

 private:
  // The properties of the style's element (paragraph or text properties), its parents' first.
  void StyleProps(const std::string& Family, const std::string& Name, const char* Element, TAttrs& Out,
                  std::vector<int32_t>* Tabs, int Depth = 0) const {
    auto it = styles_.find(Family + "/" + Name);
    // The depth limit ends the walk if styles name each other as parents in a circle.
    if (it == styles_.end() || Depth > 16) return;
    const std::string parent = it->second->Attr("style:parent-style-name");
    // The parent's properties go in first, so the style's own values written afterwards win.
    if (!parent.empty()) StyleProps(Family, parent, Element, Out, Tabs, Depth + 1);
    if (const TXmlNode* props = it->second->Child(Element)) {
      for (const auto& [k, v] : props->Attrs) Out[k] = v;
      if (const TXmlNode* stops = props->Child("style:tab-stops"); stops && Tabs) {
        // Tab stops are replaced as a set and not added to the parent's; an empty set therefore
        // removes them.
        Tabs->clear();
        for (const TXmlNode& t : stops->Children)
          if (t.Name == "style:tab-stop") Tabs->push_back(OdfTwips(t.Attr("style:position")));
      }
    }
  }

  // Goes through the body in order and carries the innermost list element down, or null outside
  // lists. Paragraphs are leaves here: their content is gathered by Collect.
  void Walk(const TXmlNode& N, const TXmlNode* List) {
    for (const TXmlNode& c : N.Children) {
      if (c.Name == "text:list") {
        // The list is handed on as the current one, and a list nested in it takes its place for
        // its own items.
        Walk(c, &c);
      } else if (c.Name == "text:p" || c.Name == "text:h") {
        TOdfPara p;
        const std::string style = c.Attr("text:style-name");
        StyleProps("paragraph", style, "style:paragraph-properties", p.Para, &p.Tabs);
        TAttrs chars;
        // The paragraph's style also sets the text format that applies wherever no span overrides
        // it.
        StyleProps("paragraph", style, "style:text-properties", chars, nullptr);
        Collect(c, chars, p);
        if (List) {
          p.List = List;
          auto ls = listStyles_.find(List->Attr("text:style-name"));
          if (ls != listStyles_.end()) {
            for (const TXmlNode& level : ls->second->Children) {
              // The writer has lists of one level, so the first level alone tells the kind and the
              // start.
              if (level.Attr("text:level") != "1") continue;
              // A kind of label that is neither gets "other", which no expected value equals, so
              // the comparison fails visibly.
              p.ListKind = level.Name == "text:list-level-style-bullet" ? "bullet"
                           : level.Name == "text:list-level-style-number" ? "number" : "other";
              const std::string start = level.Attr("text:start-value");
              p.ListStart = start.empty() ? 1 : std::stoi(start);
            }
          }
        }
        paras_.push_back(std::move(p));
      } else {
        // List items and sections have no text of their own; they are passed through with the list
        // unchanged.
        Walk(c, List);
      }
    }
  }

  // Flattens the content of a paragraph into P, with Chars as the format in force at this depth.
  void Collect(const TXmlNode& N, const TAttrs& Chars, TOdfPara& P) const {
    // The one place that appends, so text and formats cannot get out of step.
    auto add = [&](const std::string& T, const TAttrs& A) {
      P.Text += T;
      P.Chars.insert(P.Chars.end(), T.size(), A);
    };
    for (const TXmlNode& c : N.Children) {
      if (c.Name.empty()) {
        add(c.Text, Chars);
      } else if (c.Name == "text:span") {
        // The span works on a copy, so its format ends with it and the text after it has the outer
        // one again.
        TAttrs inner = Chars;
        StyleProps("text", c.Attr("text:style-name"), "style:text-properties", inner, nullptr);
        Collect(c, inner, P);
      } else if (c.Name == "text:tab") {
        add("\t", Chars);
      } else if (c.Name == "text:s") {
        // Repeated spaces are stored as one element with a count, and no count means one space.
        const std::string n = c.Attr("text:c");
        add(std::string(n.empty() ? 1 : std::stoi(n), ' '), Chars);
      } else if (c.Name == "text:line-break") {
        add("\n", Chars);
      } else {
        // Other elements, links for example, are seen through: their text counts and their own
        // format does not.
        Collect(c, Chars, P);
      }
    }
  }

  TXmlNode root_;
  std::map<std::string, const TXmlNode*> styles_, listStyles_;
  std::map<std::string, std::string> fontFamilies_;
  std::vector<TOdfPara> paras_;
};

// ---- pandoc's view: the text of each paragraph with the styles of each byte ----

struct TPandocPara {
  std::string Text;
  std::vector<uint32_t> Effects;  // RTE_* of each byte of Text
  // The innermost list around the paragraph, by the type name that pandoc's JSON uses.
  std::string List;               // "", "BulletList" or "OrderedList"
};

// Styles are nested elements in this tree, so each adds its bit on the way down: Strong around
// Emph arrives at the text as bold and italic together.
void PandocInlines(const nlohmann::json& Inlines, uint32_t Effects, TPandocPara& P) {
  for (const nlohmann::json& in : Inlines) {
    const std::string t = in.value("t", "");
    std::string text;
    // Leaves set the text that is appended below. Wrappers append through their own call and leave
    // it empty here, which keeps the order. Kinds not named give no text.
    if (t == "Str") text = in["c"].get<std::string>();
    else if (t == "Space" || t == "SoftBreak") text = " ";
    else if (t == "LineBreak") text = "\n";
    else if (t == "Strong") PandocInlines(in["c"], Effects | RTE_BOLD, P);
    else if (t == "Emph") PandocInlines(in["c"], Effects | RTE_ITALIC, P);
    else if (t == "Underline") PandocInlines(in["c"], Effects | RTE_UNDERLINE, P);
    else if (t == "Strikeout") PandocInlines(in["c"], Effects | RTE_STRIKEOUT, P);
    else if (t == "Span") PandocInlines(in["c"][1], Effects, P);
    P.Text += text;
    P.Effects.insert(P.Effects.end(), text.size(), Effects);
  }
}

// Flattens nested blocks into paragraphs in reading order. Kinds not named here, headings and
// tables among them, are passed over, so the count of paragraphs in a test would reveal one.
void PandocBlocks(const nlohmann::json& Blocks, const std::string& List, std::vector<TPandocPara>& Out) {
  for (const nlohmann::json& b : Blocks) {
    const std::string t = b.value("t", "");
    if (t == "Para" || t == "Plain") {
      TPandocPara p;
      p.List = List;
      PandocInlines(b["c"], 0, p);
      Out.push_back(std::move(p));
    } else if (t == "BulletList") {
      for (const nlohmann::json& item : b["c"]) PandocBlocks(item, t, Out);
    } else if (t == "OrderedList") {
      // An ordered list holds its attributes first and its items second, while a bullet list is
      // just its items.
      for (const nlohmann::json& item : b["c"][1]) PandocBlocks(item, t, Out);
    } else if (t == "BlockQuote" || t == "Div") {
      // A Div also has attributes before its blocks; a quotation has only the blocks.
      PandocBlocks(t == "Div" ? b["c"][1] : b["c"], List, Out);
    }
  }
}

// The text of the RTF file as pandoc reads it.
std::vector<TPandocPara> PandocRead(const TestTempDir& Dir, const std::string& RtfFile) {
  const std::string out = Dir.File("pandoc.json");
  // A failed run is recorded and reading goes on; parsing then throws if there is no JSON, which
  // also fails the test.
  EXPECT_EQ(RunTool({kPandoc, "-f", "rtf", "-t", "json", RtfFile}, out), 0);
  std::vector<TPandocPara> paras;
  PandocBlocks(nlohmann::json::parse(ReadFile(out))["blocks"], "", paras);
  return paras;
}

}  // namespace

// LibreOffice reads every property we write: each run's face, size, colour and styles, each
// paragraph's alignment, indents and tabs, and the bullet and numbered lists with their start.
TEST(RichTextRtfPeers, LibreOfficeReadsWhatWeWrite) {
  if (!ToolExists(kSoffice)) GTEST_SKIP() << "LibreOffice is not installed";
  const TRichDocument doc = EveryPropertyDocument();
  TestTempDir dir;
  WriteFile(dir.File("ours.rtf"), WriteRtf(doc));
  // The converter keeps the file's base name and changes the extension, so the result is ours.fodt
  // in the same folder.
  ASSERT_TRUE(SofficeConvert(dir, "fodt", {dir.File("ours.rtf")})) << ReadFile(dir.File("soffice.log"));
  // This has to be a named object: the paragraphs below are a reference into it, and their list
  // pointers lead into its tree.
  const TOdfDocument odf(ReadFile(dir.File("ours.fodt")));
  const std::vector<TOdfPara>& got = odf.Paragraphs();
  ASSERT_EQ(got.size(), doc.Paragraphs.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("paragraph " + std::to_string(i));
    const TRichParagraph& want = doc.Paragraphs[i];
    const TOdfPara& p = got[i];
    // Runs: the text, then the format of every byte of each run.
    std::string text;
    for (const TRichRun& r : want.Runs) {
      const std::string t = Utf16ToUtf8(r.Text);
      // Guards the index into Chars when LibreOffice returned less text than we wrote.
      ASSERT_LE(text.size() + t.size(), p.Chars.size()) << p.Text;
      for (size_t b = 0; b < t.size(); ++b) {
        const TRichCharFormat f = odf.CharFormat(p.Chars[text.size() + b]);
        EXPECT_EQ(f.FaceName, r.Format.FaceName) << t;
        EXPECT_EQ(f.Twips, r.Format.Twips) << t;
        EXPECT_EQ(f.AutoColor, r.Format.AutoColor) << t;
        if (!r.Format.AutoColor) {
          EXPECT_EQ(f.Color, r.Format.Color) << t;
        }
        EXPECT_EQ(f.Effects, r.Format.Effects) << t;
        // After the first byte with a wrong face, size or style the rest of the run is skipped, so
        // one bad run does not repeat its message for each byte.
        if (!(f.FaceName == r.Format.FaceName && f.Twips == r.Format.Twips && f.Effects == r.Format.Effects)) break;
      }
      text += t;
    }
    // Also catches text after the last expected run, which the loop over our runs would not see.
    EXPECT_EQ(p.Text, text);
    // The paragraph: alignment, indents (LibreOffice's first line is relative to the left
    // indent too) and tab stops, to a twip or two of its rounding to inches.
    const TRichParaFormat& wf = want.Format;
    EXPECT_EQ(int(TOdfDocument::Alignment(p)), int(wf.Alignment));
    // Indents and tabs are compared for ordinary paragraphs only, since those of a list paragraph
    // may come from its list level.
    if (wf.Numbering == 0) {
      EXPECT_NEAR(TOdfDocument::Length(p, "fo:margin-left"), wf.LeftIndent, 2);
      EXPECT_NEAR(TOdfDocument::Length(p, "fo:margin-right"), wf.RightIndent, 2);
      EXPECT_NEAR(TOdfDocument::Length(p, "fo:text-indent"), wf.FirstIndent, 2);
      ASSERT_EQ(p.Tabs.size(), wf.Tabs.size());
      for (size_t t = 0; t < wf.Tabs.size(); ++t) EXPECT_NEAR(p.Tabs[t], wf.Tabs[t], 2);
    }
    // Lists: the kind, and for numbers the start; the numbered paragraphs form one list.
    EXPECT_EQ(p.ListKind, wf.Numbering == 1 ? "bullet" : wf.Numbering == 2 ? "number" : "");
    if (wf.Numbering == 2) {
      EXPECT_EQ(p.ListStart, wf.NumberingStart);
    }
  }
  // Compares the addresses of the list elements: two separate lists that both start at 3 would
  // pass the checks above but fail here.
  EXPECT_EQ(got[5].List, got[6].List) << "three and four in one list";
}

// pandoc keeps the text and bold, italic, underline and strike of each run; its document model
// has no sizes, colours, fonts, alignment or indents, so those are not asked of it. It does not
// read \pn numbering: the labels of our list paragraphs reach it as their {\pntext} text, bullets
// and numbers counting up within a run of numbered paragraphs and starting again after it.
TEST(RichTextRtfPeers, PandocReadsWhatWeWrite) {
  if (!ToolExists(kPandoc)) GTEST_SKIP() << "pandoc is not installed";
  TRichDocument doc = EveryPropertyDocument();
  // A numbered paragraph after the unnumbered "end" begins a new list, so its label must be "1."
  // and not go on with "5.".
  doc.Paragraphs.push_back({Para(0, 0, 0, 0, {}, 2, 1), {MakeRun(u"again", "Liberation Sans", 200)}});
  TestTempDir dir;
  WriteFile(dir.File("ours.rtf"), WriteRtf(doc));
  const std::vector<TPandocPara> got = PandocRead(dir, dir.File("ours.rtf"));
  ASSERT_EQ(got.size(), doc.Paragraphs.size());
  // One label per paragraph. Text follows its label after a space, because the tab between them
  // reaches pandoc's model as one.
  const char* const kLabels[] = {"", "", "", "\u2022 ", "\u2022 ", "3. ", "4. ", "", "1. "};
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("paragraph " + std::to_string(i));
    const TPandocPara& p = got[i];
    EXPECT_EQ(p.List, "") << "no list without \\pn";
    std::string text = kLabels[i];
    // The label has no styles even where its text does: "4. " is plain although "four" is bold and
    // italic. The count is in bytes, four for a bullet and its space.
    std::vector<uint32_t> effects(text.size(), 0);
    for (const TRichRun& r : doc.Paragraphs[i].Runs) {
      std::string t = Utf16ToUtf8(r.Text);
      std::replace(t.begin(), t.end(), '\t', ' ');  // pandoc has no tabs
      text += t;
      effects.insert(effects.end(), t.size(), r.Format.Effects);
    }
    EXPECT_EQ(p.Text, text);
    EXPECT_EQ(p.Effects, effects) << p.Text;
  }
}

// LibreOffice writes RTF of a document made here in its own format; we read each property back,
// and its lists (\listtable, \ls, with the labels in \listtext) as lists, the labels not as text.
TEST(RichTextRtfPeers, ReadsWhatLibreOfficeWrites) {
  if (!ToolExists(kSoffice)) GTEST_SKIP() << "LibreOffice is not installed";
  // The lengths are chosen to be whole in twips: 1in is 1440, 0.5in is 720 and 0.25in is 360. The
  // list paragraphs name no paragraph style, so they show what the reader makes of LibreOffice's
  // defaults.
  static const char* kFodt = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'"/>
  <style:font-face style:name="Liberation Mono" svg:font-family="'Liberation Mono'"/>
  <style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'"/>
 </office:font-face-decls>
 <office:automatic-styles>
  <style:style style:name="PC" style:family="paragraph"><style:paragraph-properties fo:text-align="center"/></style:style>
  <style:style style:name="PJ" style:family="paragraph"><style:paragraph-properties fo:text-align="justify"
   fo:margin-left="1in" fo:margin-right="0.5in" fo:text-indent="-0.25in"><style:tab-stops>
   <style:tab-stop style:position="1.5in"/><style:tab-stop style:position="2in"/></style:tab-stops>
   </style:paragraph-properties></style:style>
  <style:style style:name="PR" style:family="paragraph"><style:paragraph-properties fo:text-align="end"/></style:style>
  <style:style style:name="PL" style:family="paragraph"><style:text-properties style:font-name="DejaVu Sans" fo:font-size="10pt"/></style:style>
  <style:style style:name="TB" style:family="text"><style:text-properties style:font-name="Liberation Serif"
   fo:font-size="18pt" fo:font-weight="bold" fo:color="#c00000"/></style:style>
  <style:style style:name="TI" style:family="text"><style:text-properties style:font-name="Liberation Mono"
   fo:font-size="9pt" fo:font-style="italic" fo:color="#0000ff"/></style:style>
  <style:style style:name="TU" style:family="text"><style:text-properties style:text-underline-style="solid"
   style:text-underline-width="auto" style:text-underline-color="font-color"/></style:style>
  <style:style style:name="TS" style:family="text"><style:text-properties style:text-line-through-style="solid"/></style:style>
  <text:list-style style:name="LB"><text:list-level-style-bullet text:level="1" text:bullet-char="&#x2022;">
   <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
   <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="0.5in"
   fo:text-indent="-0.25in" fo:margin-left="0.5in"/></style:list-level-properties></text:list-level-style-bullet></text:list-style>
  <text:list-style style:name="LN"><text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1"
   text:start-value="5"><style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
   <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="0.5in"
   fo:text-indent="-0.25in" fo:margin-left="0.5in"/></style:list-level-properties></text:list-level-style-number></text:list-style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:p text:style-name="PC"><text:span text:style-name="TB">Title</text:span></text:p>
  <text:p text:style-name="PJ">plain <text:span text:style-name="TI">italic</text:span> <text:span text:style-name="TU">under</text:span> <text:span text:style-name="TS">strike</text:span> a<text:tab/>b</text:p>
  <text:p text:style-name="PR">right</text:p>
  <text:list text:style-name="LB"><text:list-item><text:p>apple</text:p></text:list-item><text:list-item><text:p>pear</text:p></text:list-item></text:list>
  <text:list text:style-name="LN"><text:list-item><text:p>five</text:p></text:list-item><text:list-item><text:p>six</text:p></text:list-item></text:list>
  <text:p text:style-name="PL">end</text:p>
 </office:text></office:body>
</office:document>
)";
  TestTempDir dir;
  WriteFile(dir.File("theirs.fodt"), kFodt);
  ASSERT_TRUE(SofficeConvert(dir, "rtf", {dir.File("theirs.fodt")})) << ReadFile(dir.File("soffice.log"));
  const std::string rtf = ReadFile(dir.File("theirs.rtf"));
  // Without such labels in the file, the later check that they are no text would prove nothing.
  ASSERT_NE(rtf.find("\\listtext"), std::string::npos) << "LibreOffice writes list labels as \\listtext";
  TRichDocument d;
  ASSERT_TRUE(ReadRtf(rtf, d));
  ASSERT_EQ(d.Paragraphs.size(), 8u) << rtf;
  EXPECT_EQ(d.PlainText(), u"Title\nplain italic under strike a\tb\nright\napple\npear\nfive\nsix\nend")
      << "the labels are no text";
  // Finds the first run that contains the text, because the reader may keep a neighbouring space
  // in the same run. When none does, it records a failure and returns a default format, so the
  // other rows are still checked.
  auto run = [&](size_t P, std::u16string_view Text) -> TRichCharFormat {
    for (const TRichRun& r : d.Paragraphs[P].Runs)
      if (r.Text.find(Text) != std::u16string::npos) return r.Format;
    ADD_FAILURE() << "no run with the text";
    return {};
  };
  // Character formats: LibreOffice's default face and size are Liberation Serif 12 pt.
  const struct {
    size_t Para;
    TRichRun Want;
  } runs[] = {
      {0, MakeRun(u"Title", "Liberation Serif", 360, RTE_BOLD, 0x0000C0)},
      {1, MakeRun(u"plain", "Liberation Serif", 240)},
      {1, MakeRun(u"italic", "Liberation Mono", 180, RTE_ITALIC, 0xFF0000)},
      {1, MakeRun(u"under", "Liberation Serif", 240, RTE_UNDERLINE)},
      {1, MakeRun(u"strike", "Liberation Serif", 240, RTE_STRIKEOUT)},
      {5, MakeRun(u"five", "Liberation Serif", 240)},
      {7, MakeRun(u"end", "DejaVu Sans", 200)},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(Utf16ToUtf8(r.Want.Text));
    const TRichCharFormat got = run(r.Para, r.Want.Text);
    EXPECT_EQ(got.FaceName, r.Want.Format.FaceName);
    EXPECT_EQ(got.Twips, r.Want.Format.Twips);
    EXPECT_EQ(got.Effects, r.Want.Format.Effects);
    EXPECT_EQ(got.AutoColor, r.Want.Format.AutoColor);
    // Compared for automatic colours too, so the reader has to leave the colour at its default
    // there, as MakeRun does.
    EXPECT_EQ(got.Color, r.Want.Format.Color);
  }
  // Paragraph formats.
  const uint8_t align[] = {2, 3, 1, 0, 0, 0, 0, 0};
  const uint8_t numbering[] = {0, 0, 0, 1, 1, 2, 2, 0};
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE("paragraph " + std::to_string(i));
    EXPECT_EQ(int(d.Paragraphs[i].Format.Alignment), int(align[i]));
    EXPECT_EQ(int(d.Paragraphs[i].Format.Numbering), int(numbering[i]));
  }
  const TRichParaFormat& j = d.Paragraphs[1].Format;
  EXPECT_EQ(j.LeftIndent, 1440);
  EXPECT_EQ(j.RightIndent, 720);
  EXPECT_EQ(j.FirstIndent, -360);
  // LibreOffice's file counts tabs from the indent and RTF counts them from the margin: 2160 +
  // 1440 = 3600 and 2880 + 1440 = 4320.
  EXPECT_EQ(j.Tabs, (std::vector<int32_t>{3600, 4320})) << "1.5 and 2 inches from the left indent";
  EXPECT_EQ(d.Paragraphs[5].Format.NumberingStart, 5);
  EXPECT_EQ(d.Paragraphs[3].Format.LeftIndent, 720) << "the list's indent";
}

// pandoc writes RTF from Markdown; we read its fonts, sizes, styles and indents. Markdown has no
// colours or alignment, and pandoc writes list labels as text (\bullet, "3.") before a tab with a
// hanging indent, so they are read as that text and indent.
TEST(RichTextRtfPeers, ReadsWhatPandocWrites) {
  if (!ToolExists(kPandoc)) GTEST_SKIP() << "pandoc is not installed";
  TestTempDir dir;
  WriteFile(dir.File("theirs.md"),
            "# Title\n\nPlain **bold** *italic* ~~strike~~ text.\n\n- one\n- two\n\n3. three\n4. four\n\n> quoted\n");
  // -s asks for a complete document; without it pandoc writes a fragment that lacks the \rtf
  // header, and the reader would refuse it. The RTF goes to the program's output, which RunTool
  // stores in the file.
  ASSERT_EQ(RunTool({kPandoc, "-f", "markdown", "-t", "rtf", "-s", dir.File("theirs.md")}, dir.File("theirs.rtf")), 0);
  const std::string rtf = ReadFile(dir.File("theirs.rtf"));
  TRichDocument d;
  ASSERT_TRUE(ReadRtf(rtf, d));
  EXPECT_EQ(d.PlainText(), u"Title\nPlain bold italic strike text.\n\u2022\tone\n\u2022\ttwo\n3.\tthree\n4.\tfour\nquoted")
      << rtf;
  ASSERT_EQ(d.Paragraphs.size(), 7u);
  const TRichCharFormat& title = d.Paragraphs[0].Runs.at(0).Format;
  EXPECT_EQ(title.FaceName, "Helvetica");
  EXPECT_EQ(title.Twips, 360);
  EXPECT_EQ(title.Effects, RTE_BOLD);
  const std::vector<TRichRun>& runs = d.Paragraphs[1].Runs;
  // The single spaces between styled words are plain and so form runs of their own, which makes
  // seven. The space before "bold" belongs to the first run and the one after "strike" to the
  // last.
  const std::pair<std::u16string, uint32_t> want[] = {
      {u"Plain ", 0}, {u"bold", RTE_BOLD}, {u" ", 0}, {u"italic", RTE_ITALIC}, {u" ", 0}, {u"strike", RTE_STRIKEOUT}, {u" text.", 0}};
  ASSERT_EQ(runs.size(), std::size(want));
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_TRUE(runs[i].Text == want[i].first);
    EXPECT_EQ(runs[i].Format.Effects, want[i].second);
    EXPECT_EQ(runs[i].Format.FaceName, "Helvetica");
    EXPECT_EQ(runs[i].Format.Twips, 240) << "no \\fs: RTF's 12 points";
  }
  // Paragraphs 2 to 5 are the list items. With a left indent of 360 and a first line of -360 the
  // label stands at the margin, and the tab at 360 brings the text in line with the following
  // lines.
  for (size_t i = 2; i <= 5; ++i) {
    EXPECT_EQ(d.Paragraphs[i].Format.LeftIndent, 360);
    EXPECT_EQ(d.Paragraphs[i].Format.FirstIndent, -360);
    EXPECT_EQ(d.Paragraphs[i].Format.Tabs, std::vector<int32_t>{360});
  }
  EXPECT_EQ(d.Paragraphs[6].Format.LeftIndent, 720);
}
