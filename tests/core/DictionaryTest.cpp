// The key/value dictionary: hashing and order, the JSON and XML forms, the tolerant parser with
// its documented quirks, bad text, and Python's json and xml.etree as independent readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/hypxutils.h"
#include "tests/common/OutsideTools.h"
#include "tests/common/TestSupport.h"

namespace {

// Form 0 of Dump is the JSON text. The string starts empty, so the result is exactly what Dump
// wrote.
std::string Json(const TPXDictionary& d) {
  std::string s;
  d.Dump(0, s);
  return s;
}
std::string Xml(const TPXDictionary& d) {
  std::string s;
  d.Dump(1, s);
  return s;
}

// A null pointer or an object of another class gives nullptr, so the tests assert on the result
// before they dereference it.
template <class T>
const T* As(const TObject* o) {
  return dynamic_cast<const T*>(o);
}

TEST(Dictionary, BucketsAndOrder) {
  TPXDictionary d(103, false);
  d.InsertInteger("b", 2);
  d.InsertInteger("a", 1);
  // With false as the second constructor argument, keys are folded to upper case before hashing:
  // "a" hashes as 'A', 65, and 65 mod 103 is bucket 65.
  EXPECT_EQ(d.BucketOf("a"), 65);
  EXPECT_EQ(d.BucketOf("b"), 66);
  EXPECT_EQ(d.BucketOf("A"), 65);
  // "b" went in first but "a" comes out first: the dumps walk the buckets upwards, 65 before 66,
  // and not in order of insertion.
  EXPECT_EQ(Json(d), "{\"a\":1,\"b\":2}");
  EXPECT_EQ(Xml(d), "<a>1</a><b>2</b>");
  // The sum is 1650, and mod 1000 leaves 650. ElfHashMod takes the bytes as they are; the folding
  // seen in BucketOf happens outside it.
  EXPECT_EQ(ElfHashMod("ab", 1000), 650u);  // (97 shl 4) + 98
  // Keys fold a..z only: other text compares as it is.
  d.InsertInteger("\xC3\xA9", 3);
  // These are the two cases of one accented letter in UTF-8. They stay two keys, whereas "B" below
  // replaces the value of "b", so the count is 4 and not 5.
  d.InsertInteger("\xC3\x89", 4);
  d.InsertInteger("B", 5);
  EXPECT_EQ(d.Count(), 4);
  EXPECT_EQ(d.GetString("b"), "5");
  // The requested size is not taken literally: 100 becomes 101, the next prime, while 103 is prime
  // already and its bucket numbers above fit it unchanged.
  EXPECT_EQ(TPXDictionary(100, false).BucketCount(), 101);

  TPXDictionary cs(103, true);
  cs.InsertInteger("a", 1);
  cs.InsertInteger("A", 2);
  EXPECT_EQ(cs.Count(), 2);
  EXPECT_FALSE(cs.ContainsKey("B"));

  std::vector<std::string> keys;
  // Next moves the enumerator on and returns false at the end. It then leaves Current null and
  // BucketIndex 0, as the last two checks of this test show.
  TPXStrStrEnumerator e;
  while (d.Next(e)) keys.push_back(e.Current->Key);
  ASSERT_EQ(keys.size(), 4u);
  std::string joined = "{";
  // The stored values are integers, so their text needs no quotes to match the JSON form. The
  // comma after the last pair is then overwritten by the closing brace.
  for (const std::string& k : keys) joined += "\"" + k + "\":" + d.GetString(k) + ",";
  joined.back() = '}';
  EXPECT_EQ(joined, Json(d));  // enumeration follows the dump's order
  EXPECT_EQ(e.Current, nullptr);
  EXPECT_EQ(e.BucketIndex, 0);
}

TEST(Dictionary, RepeatedKeysBecomeLists) {
  TPXDictionary d;
  // Unlike InsertInteger, which replaces, the parser gathers the values of a repeated key in a
  // list. The list takes the later spelling "A".
  ASSERT_TRUE(d.Parse("{\"a\":1,\"A\":2}"));
  ASSERT_EQ(d.Count(), 1);
  TPXStrStrEnumerator e;
  ASSERT_TRUE(d.Next(e));
  EXPECT_EQ(e.Current->Key, "A");
  EXPECT_EQ(Json(d), "{\"A\":[1,2]}");
  // Parse adds to what the dictionary already holds instead of clearing it, so 3 joins the list
  // from the first call. The key keeps the spelling "A" this time.
  ASSERT_TRUE(d.Parse("{'a':3,}"));  // single quotes and a comma before the brace
  EXPECT_EQ(Json(d), "{\"A\":[1,2,3]}");
}

TEST(Dictionary, ParserOutcomes) {
  struct Case {
    const char* text;
    bool ok;
    // A failed Parse does not roll back: pairs completed before the error stay in the dictionary.
    const char* json;  // the dictionary afterwards
  };
  const Case cases[] = {
      {"hello", false, "{}"},
      {"", false, "{}"},
      {"{\"a\":1,\t\"b\":2}", false, "{\"a\":1}"},  // a tab is no blank
      {"{\"a\":1\r\n,\b\"b\":2}", true, "{\"a\":1,\"b\":2}"},
      {"{\"a\":[1,[2,{\"c\":true}],\"x\"],\"n\":null}", true, "{\"a\":[1,[2,{\"c\":true}],\"x\"],\"n\":0}"},
      {"{\"a\":1 \"b\":2}", false, "{\"a\":1}"},
      {"{\"a\" 1}", false, "{}"},
      {"{\"s\":\"say \\\"hi\\\"\",\"p\":\"C:\\dir\"}", true, "{\"p\":\"C:\\\\dir\",\"s\":\"say \\\"hi\\\"\"}"},
      {"{\"u\":\"\\u00e9\\ud83d\\ude00\\/\"}", true, "{\"u\":\"\xC3\xA9\xF0\x9F\x98\x80/\"}"},
  };
  for (const Case& c : cases) {
    // A fresh dictionary for each case, since Parse would add to the pairs left by the case
    // before.
    TPXDictionary d;
    EXPECT_EQ(d.Parse(c.text), c.ok) << c.text;
    EXPECT_EQ(Json(d), c.json) << c.text;
  }
}

TEST(Dictionary, NumberTokens) {
  struct Case {
    const char* token;
    const char* kind;  // "i", "d" or "b"
    double value;
    const char* dumped;
  };
  // A plain whole number in 32-bit range becomes an integer; a point, an exponent or a larger size
  // makes it a double. So -2147483648 is still an integer, but 3000000000, above 2147483647, is
  // not. Doubles turn to exponent form at 1E15 and at 1E-5, while 1e14 and 0.0001 are written out.
  // An unknown word such as abc reads as integer 0.
  const Case cases[] = {
      {"2", "i", 2, "2"},
      {"-7", "i", -7, "-7"},
      {"2.0", "d", 2, "2"},
      {"1e-5", "d", 1e-5, "1E-5"},
      {"1E-5", "d", 1e-5, "1E-5"},
      {"0.0001", "d", 0.0001, "0.0001"},
      {"1.5e20", "d", 1.5e20, "1.5E20"},
      {"1e15", "d", 1e15, "1E15"},
      {"1e14", "d", 1e14, "100000000000000"},
      {"-123.25", "d", -123.25, "-123.25"},
      {"0.30000000000000004", "d", 0.30000000000000004, "0.30000000000000004"},
      {"3000000000", "d", 3e9, "3000000000"},
      {"-2147483648", "i", -2147483648.0, "-2147483648"},
      {"null", "i", 0, "0"},
      {"abc", "i", 0, "0"},
      {"true", "b", 1, "true"},
      {"false", "b", 0, "false"},
  };
  for (const Case& c : cases) {
    TPXDictionary d;
    ASSERT_TRUE(d.Parse(std::string("{\"v\":") + c.token + "}")) << c.token;
    const TObject* v = d.GetValue("v");
    if (std::string(c.kind) == "i") {
      ASSERT_NE(As<TPXDictionaryValueInteger>(v), nullptr) << c.token;
      EXPECT_EQ(As<TPXDictionaryValueInteger>(v)->Value, c.value);
    } else if (std::string(c.kind) == "d") {
      ASSERT_NE(As<TPXDictionaryValueDouble>(v), nullptr) << c.token;
      EXPECT_EQ(As<TPXDictionaryValueDouble>(v)->Value, c.value);
    } else {
      // Just the class is checked here; the dump compared below tells true from false.
      ASSERT_NE(As<TPXDictionaryValueBoolean>(v), nullptr) << c.token;
    }
    EXPECT_EQ(Json(d), std::string("{\"v\":") + c.dumped + "}") << c.token;
  }
  // Doubles that 15 digits hold read exactly as the run-time's float text.
  for (double v : {1e-5, 0.0001, 1.5e20, 123.25, 1e15, 1e14, 2.0}) {
    TPXDictionary d;
    d.InsertObject("v", std::make_unique<TPXDictionaryValueDouble>(v));
    EXPECT_EQ(d.GetString("v"), FloatToStr(v));
  }
  // A double 2.0 comes back from a copy as an integer.
  TPXDictionary d, copy;
  d.InsertObject("v", std::make_unique<TPXDictionaryValueDouble>(2.0));
  // The number survives Assign but its class may not, so a cast of the copied value to the double
  // class gives nullptr for 2.0.
  copy.Assign(&d);
  EXPECT_NE(As<TPXDictionaryValueInteger>(copy.GetValue("v")), nullptr);
}

TEST(Dictionary, XmlElements) {
  TPXDictionary d;
  // An element becomes a dictionary of its own: attributes sit directly in it, and what stands
  // between the tags goes into an inner dictionary under "#content", with the character data under
  // "#text".
  ASSERT_TRUE(d.Parse("<a x=\"1\">hi<b/></a>"));
  const auto* a = As<TPXDictionary>(d.GetValue("a"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Count(), 2);
  EXPECT_EQ(a->GetString("x"), "1");
  const auto* content = As<TPXDictionary>(a->GetValue("#content"));
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->Count(), 2);
  EXPECT_EQ(content->GetString("#text"), "hi");
  const auto* b = As<TPXDictionary>(content->GetValue("b"));
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->IsEmpty());
  // GetString on an element goes through "#content" to its "#text", so a caller can read an
  // element like a plain value.
  EXPECT_EQ(d.GetString("a"), "hi");

  struct Case {
    const char* text;
    bool ok;
    const char* key;
    const char* value;  // GetString(key) searched nested; nullptr: not checked
  };
  // An unknown entity such as &bogus; stays as written, and blanks around the text are trimmed. An
  // element left open makes Parse fail, yet what was read of it can still be looked up, as "<a>x"
  // shows.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><r>x</r>", true, "r", "x"},
      {"<k>a \\\"b\\\" & c</k>", true, "k", "a \"b\" & c"},  // older texts
      {"<k>&lt;&amp;&gt;&quot;&apos;&#233;&#x1F600;&bogus;</k>", true, "k", "<&>\"'\xC3\xA9\xF0\x9F\x98\x80&bogus;"},
      {"<k a='q&amp;'/>", true, "a", "q&"},
      {"<k>  two words \n</k>", true, "k", "two words"},
      {"<a>x</b>", true, "a", "x"},  // a wrong end tag is no error
      {"<a>x", false, "a", "x"},
      {"<a x=1/>", false, "x", nullptr},
      {"<a", false, "a", nullptr},
  };
  for (const Case& c : cases) {
    TPXDictionary x;
    EXPECT_EQ(x.Parse(c.text), c.ok) << c.text;
    // Comparing a std::string with a null pointer is undefined, so the cases without an expected
    // value must skip the lookup.
    if (c.value) {
      EXPECT_EQ(x.GetString(c.key, true), c.value) << c.text;
    }
  }
}

TEST(Dictionary, LookupsAndRemoval) {
  TPXDictionary d;
  EXPECT_EQ(MessageOf<EPXException>([&] { d.GetValue("k"); }), "Key \"k\" not found");
  // With true as its second argument GetValue answers a missing key with nullptr. GetString with
  // true still throws, as the "none" lookup below shows.
  EXPECT_EQ(d.GetValue("k", true), nullptr);
  ASSERT_TRUE(d.Parse("{\"f\":true,\"l\":[1,{\"deep\":\"found\"}],\"i\":5,\"s\":\"t\"}"));
  // Integers are turned into text on request, but a boolean or a list is refused with an
  // exception.
  EXPECT_THROW(d.GetString("f"), EInvalidCast);
  EXPECT_THROW(d.GetString("l"), EInvalidCast);
  EXPECT_EQ(d.GetString("i"), "5");
  EXPECT_FALSE(d.ContainsKey("deep"));
  // The nested search passes through lists too: "deep" lies in a dictionary that is the second
  // item of "l".
  EXPECT_TRUE(d.ContainsKey("deep", true));
  EXPECT_EQ(d.GetString("deep", true), "found");
  EXPECT_EQ(MessageOf<EPXException>([&] { d.GetString("none", true); }), "Key \"none\" not found");

  std::unique_ptr<TObject> kept;
  // The key is folded here as well, so "S" removes "s". With the second argument the removed
  // object is handed to the caller, who then owns it.
  EXPECT_TRUE(d.Remove("S", &kept));
  ASSERT_NE(As<TPXDictionaryValueWideString>(kept.get()), nullptr);
  EXPECT_EQ(As<TPXDictionaryValueWideString>(kept.get())->Value, "t");
  EXPECT_TRUE(d.Remove("i"));
  EXPECT_FALSE(d.Remove("i"));
  EXPECT_EQ(d.Count(), 2);
  // An insert replaces a value of another class as well: the boolean under "f" gives way to a
  // string and no list is made.
  d.InsertString("f", "replaced");
  EXPECT_EQ(d.GetString("f"), "replaced");
  d.Clear();
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_EQ(Json(d), "{}");
  // The XML form has no enclosing element, so an empty dictionary gives no text at all, where JSON
  // still has its braces.
  EXPECT_EQ(Xml(d), "");
  std::string untouched = "x";
  // A form number other than 0 and 1 leaves the output string as it was.
  d.Dump(2, untouched);
  EXPECT_EQ(untouched, "x");
}

// Texts that both forms must carry unchanged.
const std::vector<std::pair<std::string, std::string>>& TrickyStrings() {
  static const std::vector<std::pair<std::string, std::string>> v = {
      {"path", "C:\\dir\\"},
      {"quote", "say \"hi\" 'there'"},
      {"ctrl", "a\tb\nc\rd"},
      {"markup", "<tag attr=\"1\"> & &amp; </tag>"},
      {"utf", "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"padded", "  padded \t"},
      {"json", "{\"a\":[1,2]}\\u0041"},
  };
  return v;
}

void MakeTricky(TPXDictionary& d) {
  for (const auto& [k, v] : TrickyStrings()) d.InsertString(k, v);
  // Kept out of TrickyStrings so that the Python test can treat it apart from the texts that XML
  // can carry.
  d.InsertString("c0", std::string("x\x01y\x1f", 4));
  d.InsertObject("small", std::make_unique<TPXDictionaryValueDouble>(1e-5));
  d.InsertObject("big", std::make_unique<TPXDictionaryValueDouble>(1.5e20));
  // The sum is 0.30000000000000004, which needs 17 digits; a dump with 15 would read back as 0.3,
  // a different double.
  d.InsertObject("third", std::make_unique<TPXDictionaryValueDouble>(0.1 + 0.2));
  d.InsertObject("flag", std::make_unique<TPXDictionaryValueBoolean>(true));
  d.InsertInteger("neg", -7);
  auto nested = std::make_unique<TPXDictionary>();
  nested->InsertString("inner", "x & y");
  d.InsertDictionary("nested", std::move(nested));
  auto list = std::make_unique<TObjectList>(true);
  list->Add(std::make_unique<TPXDictionaryValueInteger>(1).release());  // the list owns its items
  list->Add(std::make_unique<TPXDictionaryValueWideString>("two").release());
  list->Add(std::make_unique<TPXDictionaryValueDouble>(3.5).release());
  d.InsertList("list", std::move(list));
}

TEST(Dictionary, TextFormsRoundTrip) {
  TPXDictionary d;
  MakeTricky(d);
  TPXDictionary j;
  ASSERT_TRUE(j.Parse(Json(d))) << Json(d);
  EXPECT_EQ(Json(j), Json(d));
  for (const auto& [k, v] : TrickyStrings()) EXPECT_EQ(j.GetString(k), v) << k;
  // Compared for exact equality, not nearness: the dump must carry enough digits to restore the
  // same double.
  EXPECT_EQ(As<TPXDictionaryValueDouble>(j.GetValue("third"))->Value, 0.1 + 0.2);
  EXPECT_EQ(As<TPXDictionaryValueDouble>(j.GetValue("small"))->Value, 1e-5);

  TPXDictionary x;
  ASSERT_TRUE(x.Parse(Xml(d))) << Xml(d);
  for (const auto& [k, v] : TrickyStrings()) EXPECT_EQ(x.GetString(k), v) << k;
  EXPECT_EQ(x.GetString("c0"), std::string("x\x01y\x1f", 4));
  // XML carries no value classes, so numbers are compared here as text.
  EXPECT_EQ(x.GetString("small"), "1E-5");
  EXPECT_EQ(x.GetString("nested"), "x & y");  // the first "#text" inside
  EXPECT_EQ(x.GetString("inner", true), "x & y");
  // A list is written as repeated elements of one name, and the parser gathers those into a list
  // again. The items come back as element dictionaries, hence the nested "#text" lookup for "two".
  const auto* list = As<TObjectList>(x.GetValue("list"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(As<TPXDictionary>(list->Items(1))->GetString("#text", true), "two");

  TPXDictionary copy;
  copy.Assign(&d);
  EXPECT_EQ(Json(copy), Json(d));
}

TEST(Dictionary, BadTextNeverCrashes) {
  TPXDictionary d;
  MakeTricky(d);
  const std::string json = Json(d), xml = Xml(d);
  // The closing brace is the last character, so a text cut anywhere before it must be refused; n =
  // 0 covers the empty text.
  for (size_t n = 0; n < json.size(); ++n) {
    TPXDictionary t;
    EXPECT_FALSE(t.Parse(std::string_view(json).substr(0, n))) << n;
  }
  for (size_t n = 0; n < xml.size(); ++n) {
    TPXDictionary t;
    // The result is left unchecked because a cut between two top-level elements leaves complete
    // XML.
    t.Parse(std::string_view(xml).substr(0, n));
  }
  // None of these texts is ever closed, so Parse must fail. The first four press on nesting depth,
  // where a parser that recurses without a limit would exhaust the stack; the last is a long run
  // of blanks.
  for (const std::string& deep : {std::string(100000, '['), "{\"a\":" + std::string(100000, '{'),
                                  "{\"a\":" + std::string(100000, '['), [] {
                                    std::string s;
                                    for (int i = 0; i < 50000; ++i) s += "<a>";
                                    return s;
                                  }(),
                                  "<a>" + std::string(200000, ' ') + "x"}) {
    TPXDictionary t;
    EXPECT_FALSE(t.Parse(deep));
  }
}

// Keys and values of any bytes: invalid UTF-8, control characters, quotes, backslashes, and in
// keys the characters that end an XML name.
const std::vector<std::pair<std::string, std::string>>& AnyBytes() {
  // Values with a zero byte need an explicit length, since a std::string built from a plain
  // literal stops at the first zero. The empty string is a valid key like the others.
  static const std::vector<std::pair<std::string, std::string>> v = {
      {"latin1 \xA6\xE9", "caf\xE9 \xFF\xFE"},
      {"overlong", std::string("\xC0\x80 and \xE0\x80\xAF", 8)},
      {"surrogate \xED\xA0\x80", "cut \xE6\x97"},
      {std::string("ctrl\x01\x7F\b", 7), std::string("\x00\x1B[0m\f", 7)},
      {"q\"uo'te\\", "\\u00e9 \\\"\\"},
      {"a b=c/d?e&f<g>", "  <x> & </y>  "},
      {"", "empty key"},
      {"mixed \xC3\xA9\xC3", "\xF0\x9F\x98\x80\xF0\x9F\x98"},
  };
  return v;
}

TEST(Dictionary, AnyBytesReadBackFromBothForms) {
  TPXDictionary d;
  for (const auto& [k, v] : AnyBytes()) d.InsertString(k, v);
  auto nested = std::make_unique<TPXDictionary>();
  // The same pairs go one level down as well, so keys and values are also tested inside a nested
  // dictionary.
  for (const auto& [k, v] : AnyBytes()) nested->InsertString(k, v);
  d.InsertDictionary("nested \xA0", std::move(nested));
  TPXDictionary j;
  ASSERT_TRUE(j.Parse(Json(d))) << Json(d);
  EXPECT_EQ(Json(j), Json(d));
  TPXDictionary x;
  ASSERT_TRUE(x.Parse(Xml(d))) << Xml(d);
  for (const auto& [k, v] : AnyBytes()) {
    EXPECT_EQ(j.GetString(k), v) << k;
    EXPECT_EQ(x.GetString(k), v) << k;
    EXPECT_EQ(As<TPXDictionary>(j.GetValue("nested \xA0"))->GetString(k), v) << k;
  }
  // The JSON form is UTF-8 text throughout (Python reads it as such below).
  EXPECT_NE(Json(d).find("caf\\udce9"), std::string::npos);
}

// A dictionary the fuzzer parsed from XML (repeated elements, that is lists, nested deep) whose
// JSON form was once refused.
TEST(Dictionary, FuzzedXmlReadsBackAsJson) {
  std::ifstream in(TestDataPath("fuzz/dictionary-roundtrip.bin"), std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // An unopened file would give an empty text, and the round trip below would then pass without
  // testing anything.
  ASSERT_FALSE(text.empty());
  TPXDictionary d;
  // The result is ignored: whether or not the input is accepted in full, the dictionary it leaves
  // behind must dump to JSON that reads back.
  d.Parse(text);
  TPXDictionary again;
  ASSERT_TRUE(again.Parse(Json(d))) << Json(d);
  EXPECT_EQ(Json(again), Json(d));
}

// Python's json and xml.etree read our dumps as the values we stored.
TEST(Dictionary, PythonReadsOurDumps) {
  if (!PythonModuleAvailable("json, xml.etree.ElementTree", "python3")) GTEST_SKIP() << "no python3";
  TestTempDir dir;
  TPXDictionary d;
  MakeTricky(d);
  // Keys and values may hold tabs and newlines, which separate the fields and lines of the
  // expected files, so both are written as hex: a newline becomes 0a. The loop variable must be
  // unsigned, or bytes from 0x80 up would give a negative index.
  auto hex = [](const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
      h += digits[c >> 4];
      h += digits[c & 15];
    }
    return h;
  };
  {
    // The stream lives in this inner block so that it is closed, and its text written out, before
    // Python starts.
    std::ofstream f(dir.File("expected.txt"));
    for (const auto& [k, v] : TrickyStrings()) f << hex(k) << "\ts\t" << hex(v) << "\n";
    f << hex("c0") << "\tS\t" << hex(std::string("x\x01y\x1f", 4)) << "\n";  // JSON only: XML 1.0 has no such characters
    char buf[64];
    for (const auto& [k, v] : {std::pair{"small", 1e-5}, std::pair{"big", 1.5e20}, std::pair{"third", 0.1 + 0.2}}) {
      // Seventeen significant digits identify a double exactly, so float() in the script yields
      // the same value.
      std::snprintf(buf, sizeof buf, "%.17g", v);
      f << hex(k) << "\td\t" << hex(buf) << "\n";
    }
    f << hex("flag") << "\tb\t" << hex("true") << "\n" << hex("neg") << "\ti\t" << hex("-7") << "\n";
    std::ofstream(dir.File("dump.json"), std::ios::binary) << Json(d);
    // Must stand between the two dumps: the JSON file keeps "c0", while an XML file containing it
    // would be rejected by Python's parser.
    d.Remove("c0");
    std::ofstream(dir.File("dump.xml"), std::ios::binary) << Xml(d);
    // The script appends file names to its argument with a plain +, so dir.Path() has to end in a
    // separator. It wraps the dump in a root element because XML allows one top element. It tests
    // bool before int, since a Python bool is also an int.
    std::ofstream(dir.File("check.py")) << R"PY(
import json, sys, xml.etree.ElementTree as ET
d = sys.argv[1]
exp, jsononly = {}, set()
for line in open(d + "expected.txt"):
    k, kind, v = line.rstrip("\n").split("\t")
    k, v = bytes.fromhex(k).decode(), bytes.fromhex(v).decode()
    if kind == "S":
        jsononly.add(k)
    exp[k] = {"s": v, "S": v, "d": float(v) if kind == "d" else 0, "b": v == "true", "i": int(v) if kind == "i" else 0}[kind]
j = json.loads(open(d + "dump.json", encoding="utf-8").read())
assert j.pop("nested") == {"inner": "x & y"}, "json nested"
assert j.pop("list") == [1, "two", 3.5], "json list"
assert j == exp, ("json", j, exp)
root = ET.fromstring("<root>" + open(d + "dump.xml", encoding="utf-8").read() + "</root>")
assert root.find("nested").find("inner").text == "x & y", "xml nested"
assert [e.text for e in root.findall("list")] == ["1", "two", "3.5"], "xml list"
for k, v in exp.items():
    if k in jsononly:
        continue
    els = root.findall(k)
    assert len(els) == 1, k
    t = els[0].text or ""
    if isinstance(v, bool):
        ok = t == ("true" if v else "false")
    elif isinstance(v, (int, float)):
        ok = float(t) == v
    else:
        ok = t == v
    assert ok, (k, t, v)
)PY";
  }
  // A failed assert ends Python with a nonzero status, so 0 means that the whole script ran
  // through.
  EXPECT_EQ(std::system(("/usr/bin/python3 " + dir.File("check.py") + " " + dir.Path()).c_str()), 0);

  // Bytes that are no UTF-8 come back to Python's surrogate escapes, and so to the same bytes.
  TPXDictionary any;
  std::ofstream expected(dir.File("any.txt"));
  for (const auto& [k, v] : AnyBytes()) {
    any.InsertString(k, v);
    expected << hex(k) << "\t" << hex(v) << "\n";
  }
  // This stream is still in scope when Python runs, so it has to be closed by hand or the script
  // could read a partial file.
  expected.close();
  std::ofstream(dir.File("any.json"), std::ios::binary) << Json(any);
  // Lines are stripped of the newline alone: the empty key gives a line that starts with a tab,
  // and its empty first field must survive the split.
  std::ofstream(dir.File("any.py")) << R"PY(
import json, sys
d = sys.argv[1]
j = json.loads(open(d + "any.json", encoding="utf-8").read())
got = {k.encode("utf-8", "surrogateescape"): v.encode("utf-8", "surrogateescape") for k, v in j.items()}
exp = dict(tuple(bytes.fromhex(f) for f in line.rstrip("\n").split("\t")) for line in open(d + "any.txt"))
assert got == exp, (got, exp)
)PY";
  EXPECT_EQ(std::system(("/usr/bin/python3 " + dir.File("any.py") + " " + dir.Path()).c_str()), 0);
}

}  // namespace
