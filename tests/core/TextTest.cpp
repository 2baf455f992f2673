// Text, number, unit, file-name, stream-encoding and system helpers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "core/hypxutils_system.h"
#include "core/hypxutils_text.h"
#include "core/pxsettings.h"
#include "tests/common/OutsideTools.h"
#include "tests/common/TestSupport.h"

namespace {

// Runs the process's format settings with a comma decimal separator for a test's duration.
class CommaLocale {
 public:
  // The settings are copied in the initializer list, before the body changes them.
  CommaLocale() : saved_(FormatSettings()) {
    FormatSettings().DecimalSeparator = ',';
    FormatSettings().ThousandSeparator = '.';
  }
  // Restoring in the destructor also covers a test that leaves early, so the comma does not reach
  // later tests.
  ~CommaLocale() { FormatSettings() = saved_; }

 private:
  TFormatSettings saved_;
};

TEST(Text, InvariantFormattingUnderACommaLocale) {
  CommaLocale comma;
  EXPECT_EQ(FormatInvariant("%.2f", 1.5), "1.50");
  // Grouping uses the invariant comma although the current thousand separator is a dot.
  EXPECT_EQ(FormatInvariantStr("%.0n|%d", 1234567.0, 7), "1,234,567|7");
  EXPECT_EQ(Format("%.2f", 1.5), "1,50");  // the locale itself is untouched
  EXPECT_EQ(FloatToTextDot(1.25), "1.25");
  EXPECT_EQ(DecimalSeparatorChar(), ',');
}

TEST(Text, SizesAndDecimals) {
  const std::pair<int64_t, const char*> sizes[] = {
      {0, "0 bytes"},          {1023, "1,023 bytes"}, {1024, "1 KB"},        {10485759, "10,239 KB"},
      {10485760, "10 MB"},     {11010048, "10.5 MB"}, {1073741823, "1024 MB"}, {1073741824, "1 GB"},
      {1610612736, "1.5 GB"},
  };
  // Bytes are shown below 1024, KB below 10 MB and MB below 1 GB. KB are cut, so 10485759 / 1024 =
  // 10239.99 gives 10,239, while MB are rounded, so one byte short of 1 GB reads 1024 MB.
  for (auto [size, text] : sizes) EXPECT_EQ(FileSizeToText(size), text) << size;
  // FileSizeToText leaves plain bytes at 1024; the limit of 10000 passed here keeps 5000 in bytes.
  EXPECT_EQ(BytesToText(5000, 10000), "5,000 bytes");

  EXPECT_EQ(FloatToTextFixed(2, false, 1.5), "1.50");
  EXPECT_EQ(FloatToTextFixed(2, true, 1.5), "1.5");
  // Trimming also removes the separator once no decimals are left.
  EXPECT_EQ(FloatToTextFixed(2, true, 3.0), "3");
  EXPECT_EQ(FloatToTextFixed(0, true, 100.0), "100");  // no separator: zeros stay

  struct Case {
    int32_t decimals;
    bool trim;
    double value;
    const char* text;
  } decimals[] = {
      {2, false, 3.14159, "3.14"},   {2, false, 2.999, "2.99"},      // cut, not rounded
      {2, false, 0.001234, "0.0012"},                                // its first significant digits
      {2, false, -0.001234, "-0.0012"}, {2, false, 1234.5, "1,234.50"}, {2, true, 2.5, "2.5"},
      {2, true, 0.0, "0"},           {0, false, 12.7, "12"},
  };
  // 0.001234 would be 0.00 with two decimals, so the first two significant digits are kept
  // instead, giving 0.0012.
  for (const Case& c : decimals) EXPECT_EQ(FloatToTextDecimals(c.decimals, c.trim, c.value), c.text) << c.value;

  EXPECT_EQ(FormatThousands(1234567, 0), "1,234,567");
  // The second argument is the number of significant digits to keep, and 0 keeps them all: 1234567
  // at 3 digits becomes 1,230,000.
  EXPECT_EQ(FormatThousands(1234567, 3), "1,230,000");
  EXPECT_EQ(FormatThousands(2500, 1), "2,000");  // halves to even
  EXPECT_EQ(FormatThousands(-1500, 1), "-2,000");
  // The smallest 64-bit value has no positive counterpart, so it cannot be formatted by negating
  // it first.
  EXPECT_EQ(FormatThousands(INT64_MIN, 0), "-9,223,372,036,854,775,808");
}

TEST(Text, Fractions) {
  struct Case {
    double tolerance, value;
    int32_t n, d;
  } cases[] = {
      {1e-6, 0.5, 1, 2},     {1e-6, 0.75, 3, 4},       {1e-9, 1.0 / 3, 1, 3},      {1e-6, -2.5, -5, 2},
      {1e-6, 3, 3, 1},       {1e-3, 3.14159265358979, 333, 106}, {1e-6, 1e-20, 1, 999999999},
      {1e-6, 1e20, 999999999, 1},  {1e-6, -1e20, -999999999, 1},
  };
  for (const Case& c : cases) {
    int32_t n = 0, d = 0;
    // The tolerance is absolute. For pi at 1e-3, 22/7 is off by 0.00126 and is rejected, and
    // 333/106, off by 0.00008, is taken. The sign goes to the numerator, and values beyond the
    // range end at 999999999 over 1 or the reverse.
    FloatToFraction(c.tolerance, c.value, n, d);
    EXPECT_EQ(n, c.n) << c.value;
    EXPECT_EQ(d, c.d) << c.value;
  }
  int32_t n = 0, d = 0;
  FloatToFraction(1e-12, 0.123456789123, n, d);  // stops before 32 bits overflow
  EXPECT_GT(d, 0);
  EXPECT_NEAR(static_cast<double>(n) / d, 0.123456789123, 1e-9);
}

TEST(Text, SmallTextRoutines) {
  for (const char* t : {"1", "true", "TRUE", "t", "T", "True"}) EXPECT_TRUE(StrToBoolean(t)) << t;
  // Anything not recognised as true is false, including the empty text and the incomplete "tru";
  // nothing raises.
  for (const char* t : {"0", "", "yes", "false", "tru"}) EXPECT_FALSE(StrToBoolean(t)) << t;
  EXPECT_EQ(BoolToText(true), "true");
  EXPECT_EQ(BoolToText(false), "false");
  EXPECT_EQ(JoinWithSeparator("a", "b", ", "), "a, b");
  // The separator appears only between two texts that are both non-empty.
  EXPECT_EQ(JoinWithSeparator("", "b", ", "), "b");
  EXPECT_EQ(JoinWithSeparator("a", "", ", "), "a");
  EXPECT_EQ(CopyText("abcdef", 2, 3), "bcd");
  // Positions count from 1. A start of 0 is treated as 1 and the count is not shortened, so two
  // characters still come back.
  EXPECT_EQ(CopyText("abcdef", 0, 2), "ab");
  EXPECT_EQ(CopyText("abcdef", 5, 100), "ef");
  EXPECT_EQ(CopyText("abc", 4, 1), "");
  EXPECT_STREQ(StrNewA("hello").get(), "hello");
  // Null stays null and does not become an empty string.
  EXPECT_EQ(StrNewA(nullptr), nullptr);
  EXPECT_EQ(std::u16string(StrNewW(u"wide").get()), u"wide");
  const TGUID g{0x1DECDC99, 0xE370, 0x4E33, {0xB5, 0xE5, 0xEB, 0x7F, 0x84, 0xAA, 0xFA, 0xE2}};
  EXPECT_EQ(GUIDToText(g, "{", "-", "}"), "{1decdc99-e370-4e33-b5e5-eb7f84aafae2}");
  // The low half comes first: 1 + 2 * 2^32.
  EXPECT_EQ(MakeInt64(1, 2), 0x100000002LL);
}

TEST(Text, Units) {
  // Only pixels use the resolution argument, so the physical units below can pass 0.
  EXPECT_DOUBLE_EQ(UnitsPerInch(pxuPixels, 300), 300);
  EXPECT_DOUBLE_EQ(UnitsPerInch(pxuCentimeters, 0), 2.54);
  // 0x84 without its top bit is 4, the value of centimeters.
  EXPECT_DOUBLE_EQ(UnitsPerInch(static_cast<TPXUnits>(0x84), 0), 2.54);  // top bit ignored
  EXPECT_DOUBLE_EQ(UnitsPerInch(pxuMiles, 0), 0.000015782828282828283);
  try {
    UnitsPerInch(static_cast<TPXUnits>(11), 0);
    // Reached only if the call above did not raise, so a missing exception fails the test.
    FAIL();
  } catch (const EPXException& e) {
    EXPECT_STREQ(e.what(), "Invalid TPXUnit");
  }
  // The value is scaled by the ratio of the two units per inch: 2 * 2.54 / 1 = 5.08.
  EXPECT_DOUBLE_EQ(ConvertUnits(pxuInches, pxuCentimeters, 2, 0), 5.08);
  EXPECT_DOUBLE_EQ(ConvertUnits(pxuPixels, pxuInches, 300, 150), 2);
  EXPECT_DOUBLE_EQ(ConvertUnits(pxuFeet, pxuYards, 3, 0), 1);
  // Equal units return the value unchanged, so even pixels need no resolution here, whereas the
  // conversion to pixels below raises without one.
  EXPECT_DOUBLE_EQ(ConvertUnits(pxuPixels, pxuPixels, 7, 0), 7);
  try {
    ConvertUnits(pxuMillimeters, pxuPixels, 1, 0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot convert pixels. DPI not set");
  }
  double x = 0, y = 0;
  // The result is the extent of one pixel on each axis: 1 / 100 and 1 / 200 inch.
  PixelSizeInUnits(pxuInches, 100, 200, x, y);
  EXPECT_DOUBLE_EQ(x, 0.01);
  EXPECT_DOUBLE_EQ(y, 0.005);
  // One missing resolution makes both results 1, even though the other axis has a usable 200.
  PixelSizeInUnits(pxuInches, 0, 200, x, y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
}

TEST(Text, GPS) {
  EXPECT_DOUBLE_EQ(GPSToDegrees("S", 33, 30, 0), -33.5);
  // Minutes are divided by 60 and seconds by 3600, so 36 seconds add 0.01; "W" makes the result
  // negative.
  EXPECT_DOUBLE_EQ(GPSToDegrees("W", 1, 0, 36), -1.01);
  EXPECT_DOUBLE_EQ(GPSToDegrees("N", 10, 15, 0), 10.25);
  EXPECT_DOUBLE_EQ(GPSToDegrees("s", 10, 0, 0), 10);  // exactly "W" or "S"
  double d, m, s;
  std::string ref;
  // The first letter of the pair is used for negative values and the second for the others, so
  // -33.5 gives "S", and 12.3456 with "WE" gives "E". The parts themselves carry no sign.
  DegreesToGPS("SN", -33.5, d, m, s, ref);
  EXPECT_EQ(ref, "S");
  EXPECT_EQ(d, 33);
  EXPECT_EQ(m, 30);
  // The seconds are what remains after taking out degrees and minutes, so they may carry a
  // rounding error.
  EXPECT_NEAR(s, 0, 1e-9);
  DegreesToGPS("WE", 12.3456, d, m, s, ref);
  EXPECT_EQ(ref, "E");
  EXPECT_NEAR(GPSToDegrees(ref, d, m, s), 12.3456, 1e-12);
}

TEST(Text, FileNamesAndFilters) {
  // The flag decides whether the dot stays in the result.
  EXPECT_EQ(ExtractFileExtLower("dir/Photo.JPG", true), ".jpg");
  EXPECT_EQ(GetFileExtLower("dir/Photo.JPG", false), "jpg");
  EXPECT_EQ(ExtractFileExtLowerW(u"C:\\a\\B.Png", false), u"png");
  struct Case {
    const char *ext, *filter;
    bool in;
  } cases[] = {
      {"JPG", "*.gif;*.jpg", true}, {"", "*.*", true},          {"", "*.*;", true},
      {"x", "*.x", true},           {".", "*.gif", false},      {".", "*.gif;.;", false},
      {"png", "*.gif;*.jpg", false}, {"jp", "*.jpg", false},    {".GIF", "*.GIF;*.PNG", true},
  };
  // The extension may come with or without its dot, case is ignored, and it must match a filter
  // entry as a whole: "jp" does not match "*.jpg". "*.*" accepts even an empty extension.
  for (const Case& c : cases) EXPECT_EQ(ExtensionInFilter(c.ext, c.filter), c.in) << c.ext << " " << c.filter;
  EXPECT_TRUE(FileMatchesFilter("/x/photo.PNG", "*.gif;*.png"));
  EXPECT_FALSE(FileMatchesFilter("/x/README", "*.gif;*.png"));
  EXPECT_EQ(ExtractFilePathW(u"C:\\pics\\a.jpg"), u"C:\\pics\\");
  EXPECT_EQ(ExtractFileNameW(u"C:\\pics\\a.jpg"), u"a.jpg");
  // A drive colon ends the path just as a slash or backslash does.
  EXPECT_EQ(ExtractFileNameW(u"C:a.jpg"), u"a.jpg");
  EXPECT_EQ(ExtractFilePathW(u"/tmp/a.jpg"), u"/tmp/");
  // Only the last extension is removed.
  EXPECT_EQ(ExtractFileNameNoExt("/a/b.c.txt"), "b.c");
  EXPECT_EQ(ExtractFileNameNoExt("/a/noext"), "noext");
  const std::pair<const char*, int32_t> urls[] = {
      {"HTTPS://Example.org/a.png", 2}, {"http://x", 1}, {"FTP://h/f", 3}, {"file:///x", 0}, {"", 0}, {"http:/", 0}};
  // The scheme is recognised in any case but has to be complete with "://", so "http:/" gives 0,
  // as do other schemes.
  for (auto [u, k] : urls) EXPECT_EQ(URLKind(u), k) << u;
}

TEST(Text, FileInfo) {
  TestTempDir tmp;
  const std::string& dir = tmp.Path();
  const std::string name = dir + "info.bin";
  { std::ofstream(name, std::ios::binary) << std::string(1234, 'x'); }
  // Starting from -1 shows that the call really writes its results.
  int64_t size = -1;
  TDateTime created = -1, modified = -1;
  ASSERT_TRUE(FileInfo(name, size, created, modified));
  EXPECT_EQ(size, 1234);
  // Dates are counted in days, so 1.0 / 24 is one hour.
  EXPECT_NEAR(modified, Now(), 1.0 / 24);  // within the hour: a local time of today
  EXPECT_GT(created, 0);
  EXPECT_FALSE(FileInfo(dir + "missing", size, created, modified));
  // On failure all three results are cleared, so the values of the earlier call do not survive.
  EXPECT_EQ(size, 0);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(modified, 0);
}

TEST(Text, SearchStreamIsAFullSubstringSearch) {
  struct Case {
    const char *data, *pattern;
    int64_t limit, found, after;
  } cases[] = {
      {"aab", "ab", 100, 1, 3},        // the failed comparison does not lose the second "a"
      {"xabababc", "ababc", 100, 3, 8},
      {"hello", "lo", 100, 3, 5},
      {"hello", "xy", 100, -1, 5},
      {"aab", "ab", 2, -1, 2},         // the limit comes first
      {"aab", "", 100, -1, 0},
  };
  for (const Case& c : cases) {
    TMemoryStream m;
    m.WriteBuffer(c.data, static_cast<int64_t>(std::strlen(c.data)));
    // Writing left the position at the end, and the search runs forward from the current position.
    m.SetPosition(0);
    // In "xabababc" the try at offset 1 fails on its fifth character, yet the match at 3 begins
    // inside the characters already compared. A search that simply went on after the failure would
    // miss it.
    EXPECT_EQ(SearchStream(&m, c.pattern, c.limit), c.found) << c.data << " " << c.pattern;
    // After a hit the stream stands just behind the match, 3 + 5 = 8. After a miss it stands where
    // reading stopped, which is the limit, the end, or the start for an empty pattern.
    EXPECT_EQ(m.Position(), c.after) << c.data << " " << c.pattern;
  }
  TMemoryStream m;
  WriteStreamLine(&m, "line");
  EXPECT_EQ(m.Size(), 6);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), 6), "line\r\n");
}

TEST(Text, RunLengthEncode) {
  struct Case {
    std::vector<uint8_t> in, out;
  } cases[] = {
      {{0x41}, {0, 0x41, 128}},
      {{7, 7, 7}, {254, 7, 128}},
      {{1, 2, 3, 3, 3}, {1, 1, 2, 254, 3, 128}},
      {{}, {128}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    // A length byte below 128 announces that many plus one literal bytes, one above 128 announces
    // 257 minus it repeats, and 128 ends the data. Three sevens thus become 254, 7, 128. The
    // returned count includes the end mark.
    EXPECT_EQ(RunLengthEncode(c.in.data(), static_cast<int32_t>(c.in.size()), out), static_cast<int32_t>(c.out.size()));
    EXPECT_EQ(out, c.out);
  }
  // Long and random data decode back, every run and literal at most 128 bytes.
  std::mt19937 rng(7);
  std::vector<uint8_t> data;
  // About one insertion in four is a run of up to 300 bytes, longer than a single code can hold,
  // so the encoder has to split it. Only three values occur, so neighbouring insertions also merge
  // into runs.
  for (int i = 0; i < 5000; ++i) data.insert(data.end(), rng() % 4 == 0 ? 1 + rng() % 300 : 1, uint8_t(rng() % 3));
  std::vector<uint8_t> enc, dec;
  RunLengthEncode(data.data(), static_cast<int32_t>(data.size()), enc);
  size_t i = 0;
  while (i < enc.size() && enc[i] != 128) {
    const uint8_t len = enc[i++];
    if (len < 128) {
      dec.insert(dec.end(), enc.begin() + static_cast<long>(i), enc.begin() + static_cast<long>(i) + len + 1);
      i += len + 1;
    } else {
      // 255 stands for 2 repeats and 129 for the longest run, 128.
      dec.insert(dec.end(), 257 - len, enc[i++]);
    }
  }
  // The loop stopped on the end mark, which has to be the last byte written.
  EXPECT_EQ(i, enc.size() - 1);
  EXPECT_EQ(dec, data);
}

// Lets texts that are wrapped at different widths be compared by their characters alone.
std::string StripLineBreaks(std::string s) {
  std::erase(s, '\r');
  std::erase(s, '\n');
  return s;
}

// Python's base64 module on each file's bytes, one line "a85 b64" per file: the independent
// oracle.
std::vector<std::string> PythonEncodings(const std::string& dir, const std::vector<std::vector<uint8_t>>& buffers) {
  // An empty file still prints a line holding only the separating space, so the lines stay matched
  // to the buffers by index.
  std::vector<std::string> args = {"-c",
                                   "import base64,sys\n"
                                   "for f in sys.argv[1:]:\n"
                                   "  d=open(f,'rb').read()\n"
                                   "  print(base64.a85encode(d).decode(), base64.b64encode(d).decode())\n"};
  for (size_t i = 0; i < buffers.size(); ++i) {
    const std::string file = dir + "data" + std::to_string(i) + ".bin";
    // Declared inside the loop so that each file is closed, and its data written out, before
    // Python opens it.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(buffers[i].data()), static_cast<std::streamsize>(buffers[i].size()));
    args.push_back(file);
  }
  std::vector<std::string> lines;
  std::istringstream in(RunCommandCapture("python3", args, dir, 30000));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Text, Ascii85AndBase64AgreeWithPython) {
  TestTempDir tmp;
  const std::string& dir = tmp.Path();
  if (!ToolExists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not available";
  std::vector<std::vector<uint8_t>> buffers;
  std::mt19937 rng(85);
  // The sizes leave every remainder modulo 4 and modulo 3, so each form of partial group occurs.
  // 57 bytes fill exactly one Base64 line of 76 characters, and 58 spill onto a second.
  for (size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 57u, 58u, 1000u, 4097u}) {
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    if (size >= 12) std::fill_n(data.begin() + 4, 8, 0);  // two all-zero groups: "z"
    if (!data.empty()) data.back() |= 1;  // Python folds a last partial group of zeros; PostScript does not
    buffers.push_back(std::move(data));
  }
  const std::vector<std::string> oracle = PythonEncodings(dir, buffers);
  // Stops here if Python failed or printed less, since the loop below indexes the oracle by
  // buffer.
  ASSERT_EQ(oracle.size(), buffers.size());
  for (size_t k = 0; k < buffers.size(); ++k) {
    const std::vector<uint8_t>& data = buffers[k];
    const size_t size = data.size();
    // Neither encoding uses a space, so the first one separates the two texts.
    const std::string expectA85 = oracle[k].substr(0, oracle[k].find(' '));
    const std::string expectB64 = oracle[k].substr(oracle[k].find(' ') + 1);

    std::string a85;
    int32_t groupBytes = 0;
    const uint8_t* p = data.data();
    const int32_t written = Ascii85Encode(p, static_cast<int32_t>(size), a85, groupBytes);
    // The encoder advances the caller's pointer past the bytes it consumed.
    EXPECT_EQ(p, data.data() + size);
    EXPECT_EQ(written, static_cast<int32_t>(a85.size()));
    ASSERT_TRUE(a85.ends_with("~>\r\n"));
    const std::string body = a85.substr(0, a85.size() - 4);
    EXPECT_EQ(StripLineBreaks(body), expectA85) << size;
    // Counts the encoded characters without the line breaks and the end mark, unlike the returned
    // total.
    EXPECT_EQ(groupBytes, static_cast<int32_t>(StripLineBreaks(body).size()));
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u);

    TMemoryStream src, dst;
    src.WriteBuffer(data.data(), static_cast<int64_t>(size));
    src.SetPosition(0);
    Base64EncodeStream(&src, &dst, 76);
    const std::string b64(static_cast<const char*>(dst.Memory()), static_cast<size_t>(dst.Size()));
    EXPECT_EQ(StripLineBreaks(b64), expectB64) << size;
    // Empty input produces no output at all, not even a line break.
    if (size == 0) {
      EXPECT_TRUE(b64.empty());
    } else {
      EXPECT_TRUE(b64.ends_with("\r\n"));
    }
    std::istringstream b64lines(b64);
    std::string line, last;
    while (std::getline(b64lines, line)) {
      // A line is checked only once another follows it, so the last line may be shorter.
      if (!last.empty()) {
        EXPECT_EQ(last.size(), 77u);  // 19 groups of 4 and the CR
      }
      last = line;
    }
  }
  const uint8_t zeros[4] = {};
  const uint8_t* p = zeros;
  std::string z;
  int32_t groupBytes = 0;
  Ascii85Encode(p, 4, z, groupBytes);
  EXPECT_EQ(z, "z~>\r\n");
  EXPECT_EQ(groupBytes, 1);
  // The rest of a stream from its position, with a short line length.
  TMemoryStream src, dst;
  src.WriteBuffer("xxabcdefghi", 11);
  src.SetPosition(2);
  // 10 is no multiple of 4 and is rounded up to 12 characters, so the nine bytes after "xx" fill
  // exactly one line.
  Base64EncodeStream(&src, &dst, 10);  // 3 groups per line
  EXPECT_EQ(std::string(static_cast<const char*>(dst.Memory()), static_cast<size_t>(dst.Size())), "YWJjZGVmZ2hp\r\n");
}

TEST(Text, RunCommandCapture) {
  TestTempDir tmp;
  const std::string& dir = tmp.Path();
  const std::string out = RunCommandCapture("sh", {"-c", "echo out; echo err 1>&2; pwd"}, dir);
  EXPECT_NE(out.find("out\n"), std::string::npos);
  // What the command writes to its error output is captured along with the rest.
  EXPECT_NE(out.find("err\n"), std::string::npos);
  // pwd prints the folder without the trailing delimiter that dir carries.
  EXPECT_NE(out.find(ExcludeTrailingPathDelimiter(dir)), std::string::npos);
  // Arguments reach the program as they are: no shell splits or expands them.
  EXPECT_EQ(RunCommandCapture("printf", {"%s|", "a b", "'q'", "$HOME", "*"}, ""), "a b|'q'|$HOME|*|");
  // A program that cannot be started gives an empty text, not an exception. The same holds below
  // for a missing working folder, where the command does not run at all.
  EXPECT_EQ(RunCommandCapture("/nonexistent/program", {}, ""), "");
  EXPECT_EQ(RunCommandCapture("sh", {"-c", "echo x"}, dir + "missing-folder"), "");
  // Stopped at the time limit with what it wrote so far.
  EXPECT_EQ(RunCommandCapture("sh", {"-c", "echo early; exec sleep 20"}, "", 300), "early\n");
}

// The system's random bytes fill the whole buffer, waiting or not, and differ call to call.
TEST(Text, SystemRandomBytes) {
  for (const bool wait : {true, false}) {
    for (const size_t size : {size_t{1}, size_t{16}, size_t{300}}) {
      SCOPED_TRACE(testing::Message() << "wait " << wait << ", " << size << " bytes");
      // One byte more than requested, preset to 0xA5, serves as a guard behind the buffer.
      std::vector<uint8_t> a(size + 1, 0xA5), b(size + 1, 0xA5);
      EXPECT_EQ(SystemRandomBytes(a.data(), size, wait), size);
      EXPECT_EQ(SystemRandomBytes(b.data(), size, wait), size);
      EXPECT_EQ(a[size], 0xA5);  // nothing past the end
      // A single random byte repeats once in 256 calls, which would make the comparison fail now
      // and then; 16 equal bytes are practically impossible.
      if (size >= 16) {
        EXPECT_NE(a, b);
      }
    }
  }
  EXPECT_EQ(SystemRandomBytes(nullptr, 0, true), 0u);
}

TEST(Text, FontsAndBitCounts) {
  LOGFONT lf;
  lf.lfWeight = 700;
  lf.lfUnderline = 1;
  const TFontStyles s = FontStylesFromLogFont(&lf);
  EXPECT_TRUE(s.Contains(TFontStyle::fsBold));
  EXPECT_TRUE(s.Contains(TFontStyle::fsUnderline));
  EXPECT_FALSE(s.Contains(TFontStyle::fsItalic));
  lf.lfWeight = 699;
  // Bold begins at a weight of 700, so 699 is not enough.
  EXPECT_FALSE(FontStylesFromLogFont(&lf).Contains(TFontStyle::fsBold));
  EXPECT_TRUE(FontStylesFromLogFont(nullptr).Empty());

  struct Case {
    int32_t count;
    bool alpha;
    int32_t bits, samples;
  } counts[] = {{1, false, 1, 1}, {4, false, 4, 1}, {8, true, 8, 1},   {15, false, 5, 3},
                {16, false, 8, 3}, {24, false, 8, 3}, {32, true, 8, 4}, {32, false, 8, 3}};
  for (const Case& c : counts) {
    int32_t bits = 0, samples = 0;
    // The alpha flag matters only at 32 bits, where it adds a fourth sample; at 8 bits it changes
    // nothing. A count of 15 gives 5 bits for each of three samples.
    BitsAndSamplesFromBitCount(c.count, c.alpha, bits, samples);
    EXPECT_EQ(bits, c.bits) << c.count;
    EXPECT_EQ(samples, c.samples) << c.count;
  }
  const std::tuple<TPXPixelFormat, int32_t, int32_t> formats[] = {
      {px1g, 1, 1}, {px8p, 8, 1}, {px8g, 8, 1}, {px16g, 16, 1}, {px24RGB, 8, 3}, {pxCMYK, 8, 3}, {pxRGB48, 8, 3}};
  for (auto [f, b, n] : formats) {
    int32_t bits = 0, samples = 0;
    BitsAndSamplesFromPixelFormat(f, bits, samples);
    EXPECT_EQ(bits, b);
    EXPECT_EQ(samples, n);
  }
}

TEST(Text, AppendDebugLog) {
  TestTempDir tmp;
  const std::string& dir = tmp.Path();
  const std::string file = dir + "debug.log";
  TPXPixoranGlobalSettings* s = GlobalSettingsInstance();
  // An empty file name turns the log off, so the call below must not create the file.
  s->FDebugLogFile.clear();
  AppendDebugLog("nowhere");
  struct stat st {};
  EXPECT_NE(stat(file.c_str(), &st), 0);
  s->FDebugLogFile = file;
  AppendDebugLog("first");
  AppendDebugLog("second line");
  // The settings outlive this test but its folder does not, so the name is cleared before later
  // tests could log there.
  s->FDebugLogFile.clear();
  std::ifstream in(file);
  std::string a, b, c;
  ASSERT_TRUE(std::getline(in, a));
  ASSERT_TRUE(std::getline(in, b));
  // Two calls leave exactly two lines: each appends to the file and ends its own line.
  EXPECT_FALSE(std::getline(in, c));
  // "yyyy-mm-dd hh:nn:ss.zzz text"
  ASSERT_EQ(a.size(), 24u + 5);
  // Spot checks of the stamp, which takes 23 characters plus a space before the text.
  EXPECT_EQ(a[4], '-');
  EXPECT_EQ(a[13], ':');
  EXPECT_EQ(a[19], '.');
  EXPECT_TRUE(a.ends_with(" first"));
  EXPECT_TRUE(b.ends_with(" second line"));
}

}  // namespace
