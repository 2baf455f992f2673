/*
 * Turns font requests into realised fonts and text runs into 8-bit coverage masks, with Qt
 * matching, measuring and rasterising. RealizeFont resolves the face name, derives metrics from
 * the font's tables and shares the result through a process-wide cache. The shared part holds
 * plain data such as family names, glyph indexes and advances, from which each thread builds its
 * own Qt font objects. The locks for the family database, the font cache and one font's glyphs and
 * runs are taken one at a time. Registering a file clears the cache and raises the generation,
 * which retires masks kept earlier.
 */
#include "platform/gdi/FontEngine.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTransform>
#include <fontconfig/fontconfig.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/gdi/QtHost.h"
#include "platform/rtl/Classes_threads.h"
#include "platform/rtl/System.h"

namespace {

constexpr int32_t kDefaultCellHeight = 16;  // lfHeight 0
constexpr int32_t kMaxEmSize = 4096;        // larger requests are clamped
constexpr size_t kMaxCachedFonts = 256;
constexpr size_t kMaxFallbackFaces = 32;
constexpr uint8_t kNonAntialiasedQuality = 3;
constexpr uint8_t kFixedPitch = 1;
constexpr uint8_t kFamilyModern = 0x30;
constexpr uint8_t kTmpfVariablePitch = 0x01, kTmpfVector = 0x02, kTmpfTrueType = 0x04;
constexpr uint8_t kFamilyRoman = 0x10, kFamilySwiss = 0x20;

// Faces taken from files of Wine's fonts (fonts-wine) when first asked for.
struct TWineFace {
  const char* Family;
  // The loops over this array skip a nullptr, so a family with a single file leaves the second
  // place empty.
  const char* Files[2];
};
constexpr TWineFace kWineFaces[] = {
    {"Tahoma", {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}},
    {"Marlett", {"/usr/share/wine/fonts/marlett.ttf", nullptr}},
};

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters pass through unchanged, so a
// non-ASCII family name stays valid and matches by its exact bytes.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// ---- the font database: registered files and the installed families ----

struct TFontDatabaseState {
  std::unordered_map<std::string, std::string> families;  // lower-case name -> name
  // Cleared by RegisterLocked after a file is added; RefreshFamilies then rebuilds the map on the
  // next lookup instead of after every registration.
  bool familiesValid = false;
  std::set<std::string> wineTried;  // families whose Wine files were registered (or tried)
  std::set<std::string> registeredFiles;
};

std::mutex& DatabaseLock() {
  static std::mutex lock;
  return lock;
}

// The database and the cache below are never destroyed: text may still be measured or drawn
// while the program's statics are torn down at exit (their locks are trivially destructible).
TFontDatabaseState& Database() {
  static TFontDatabaseState* const state = std::make_unique<TFontDatabaseState>().release();
  return *state;
}

void InvalidateFontCache();

// ---- fonts realised ahead, on a thread of their own ----

struct TFontWarming {
  // Guards Thread. Running repeats the state as an atomic so that AwaitWarmFonts can return
  // without taking the lock when nothing is being realised ahead.
  std::mutex Lock;
  std::jthread Thread;
  std::atomic<bool> Running{false};
};

// Never destroyed, as the database above: fonts may still be asked for while statics go.
TFontWarming& Warming() {
  static TFontWarming* const warming = std::make_unique<TFontWarming>().release();
  return *warming;
}

thread_local bool t_warming = false;  // this is the thread realising fonts ahead

// What the first texts of a window mostly are made of.
constexpr std::string_view kPrintableAscii =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

// Caller holds DatabaseLock. A file registered before answers true without being given to Qt
// again.
bool RegisterLocked(TFontDatabaseState& db, const std::string& path) {
  std::error_code ec;
  // The canonical path is the key, so two spellings such as /a/../b.ttf and /b.ttf count as one
  // file. When it cannot be formed, the path as given serves as key.
  std::string key = std::filesystem::weakly_canonical(path, ec).string();
  if (ec || key.empty()) key = path;
  if (db.registeredFiles.count(key)) return true;
  // A negative id means Qt refused the file. Nothing is recorded then, so a later call with the
  // same path tries again.
  if (QFontDatabase::addApplicationFont(QString::fromStdString(path)) < 0) return false;
  db.registeredFiles.insert(key);
  db.familiesValid = false;
  return true;
}

// Caller holds DatabaseLock. Costs nothing while the map is valid, so lookups can call it freely
// before they read the families.
void RefreshFamilies(TFontDatabaseState& db) {
  if (db.familiesValid) return;
  db.families.clear();
  for (const QString& name : QFontDatabase::families()) {
    std::string family = name.toStdString();
    // A family offered by several foundries is listed as "Name [Foundry]".
    if (size_t bracket = family.find(" ["); bracket != std::string::npos) family.resize(bracket);
    // emplace keeps the first entry of a key, so a family listed once per foundry ends as one name
    // without the bracketed part.
    db.families.emplace(Lower(family), family);
  }
  db.familiesValid = true;
}

struct TFaceAlias {
  const char* name;
  const char* family;
};
// Names are stored in lower case because ResolveFontFace compares them with the trimmed,
// lower-cased request. The families are spelled as Qt should receive them.
constexpr TFaceAlias kFaceAliases[] = {
    {"tahoma", "Tahoma"},
    {"ms sans serif", "Tahoma"},
    {"ms shell dlg", "Tahoma"},
    {"ms shell dlg 2", "Tahoma"},
    {"arial", "Liberation Sans"},
    {"helvetica", "Liberation Sans"},
    {"times new roman", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},
    {"marlett", "Marlett"},
    {"verdana", "DejaVu Sans"},
};

// The low two bits hold the pitch and the high four the family, and either one can ask for a fixed
// face. 0x31 and 0x30 both give DejaVu Sans Mono, the second through its family alone; 0x22 gives
// DejaVu Sans.
std::string DefaultFace(uint8_t pitchAndFamily) {
  const bool fixed = (pitchAndFamily & 3) == kFixedPitch || (pitchAndFamily & 0xF0) == kFamilyModern;
  return fixed ? "DejaVu Sans Mono" : "DejaVu Sans";
}

// ---- the realised fonts ----

struct TGlyphInfo {
  uint32_t Glyph = 0;
  int32_t Advance = 0;
  int16_t Font = -1;  // 0: the primary face, n > 0: fallback face n - 1, -1: nothing to draw
  // Tells a looked-up glyph that draws nothing from a fresh cache entry, which is default-made
  // with false and still needs its lookup.
  bool Known = false;
  bool HasInk = false;
  // Where the glyph may put ink, from its origin (y down), with room for hinting and smoothing.
  int16_t InkLeft = 0, InkTop = 0, InkRight = 0, InkBottom = 0;
};

struct TFallbackFace {
  QString Family;
  int Weight = 400;
  QFont::Style Style = QFont::StyleNormal;
};

// Numbers start at 1 and are not handed out twice. ThreadFonts is keyed by them rather than by
// address, since a new font may get the address of a destroyed one and would then find the old
// font's Qt objects.
uint64_t NextSerial() {
  static std::atomic<uint64_t> serial{0};
  return ++serial;
}

std::atomic<uint64_t>& Generation() {
  static std::atomic<uint64_t> generation{1};
  return generation;
}

}  // namespace

// The members above Lock are filled in by Realize before the font is shared and do not change
// afterwards, so they are read without a lock. The mutable ones below are caches that const
// methods fill under their locks.
struct TRealizedFont::TImpl {
  TFontRequest Request;
  std::string Face;
  int32_t PixelSize = 16;
  int32_t Weight = 400;
  int32_t Stretch = 100;
  bool Italic = false;
  bool Antialias = true;
  bool Valid = false;  // Qt's fonts are available
  TFontMetricsData Metrics;
  uint64_t Serial = NextSerial();

  mutable std::mutex Lock;
  // Covers U+0000 to U+024F (592 entries) by direct index; characters above that go to the hash
  // map in Others.
  mutable std::array<TGlyphInfo, 0x250> Latin{};
  mutable std::unordered_map<char32_t, TGlyphInfo> Others;
  // Grows at the end only. TGlyphInfo::Font stores position + 1, so removing or reordering faces
  // would make cached glyphs draw from the wrong font.
  mutable std::vector<TFallbackFace> Fallbacks;

  // Upright runs drawn lately, most recent first: a run's mask relative to its origin does not
  // depend on where the run goes, so repainting a caption reuses it.
  struct TRun {
    size_t Hash = 0;
    std::string Text;
    std::vector<int32_t> Dx;
    int32_t CharExtra = 0;
    bool RightToLeft = false;
    uint64_t Generation = 0;
    bool NoInk = false;
    bool Whole = false;                  // nothing of the run was clipped away
    int64_t ClipLeft = 0, ClipTop = 0;   // the clip relative to the origin
    int64_t ClipRight = 0, ClipBottom = 0;
    TCoverageMask Mask;  // Left and Top relative to the origin
  };
  // Separate from Lock, so looking for a kept run does not wait for another thread's glyph
  // lookups. The two are not held together.
  mutable std::mutex RunsLock;
  // Shared pointers let a thread go on copying a mask after it has released RunsLock, even when
  // another thread drops that run from the list meanwhile.
  mutable std::vector<std::shared_ptr<const TRun>> Runs;
};

namespace {

// Kerning and shaping are switched off so that a run is as wide as the sum of its glyphs'
// advances. TextWidth, Advances and the positions in Render rely on this. The size is at least 1
// because Qt does not accept a pixel size of 0.
QFont MakeQFont(const QString& family, int32_t pixelSize, int32_t weight, bool italic, bool antialias,
                int32_t stretch) {
  QFont f(family);
  f.setPixelSize(std::max(1, pixelSize));
  f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
  f.setItalic(italic);
  f.setKerning(false);
  f.setHintingPreference(QFont::PreferFullHinting);
  f.setStyleStrategy(static_cast<QFont::StyleStrategy>(
      QFont::PreferNoShaping | (antialias ? QFont::PreferAntialias : QFont::NoAntialias)));
  // A stretch of 100 is left unset, so an ordinary request keeps Qt's default matching. The limits
  // 1 and 4000 are those setStretch accepts.
  if (stretch != 100) f.setStretch(std::clamp(stretch, 1, 4000));
  return f;
}

QFont MakeQFont(const TRealizedFont::TImpl& f) {
  return MakeQFont(QString::fromStdString(f.Face), f.PixelSize, f.Weight, f.Italic, f.Antialias, f.Stretch);
}

// Qt's font objects of one realised font, one set per thread: font engines are not shared
// between threads.
struct TThreadFont {
  QFont Font;
  QRawFont Primary;
  std::vector<QRawFont> Fallbacks;
};

std::unordered_map<uint64_t, TThreadFont>& ThreadFonts() {
  thread_local std::unordered_map<uint64_t, TThreadFont> fonts;
  return fonts;
}

// The reference survives the insertion of other fonts, since map nodes do not move, but not the
// clearing at 64 entries or ReleaseThreadFontCache. Do not hold it across a call that may ask for
// a different font.
TThreadFont& ThreadFont(const TRealizedFont::TImpl& f) {
  auto& fonts = ThreadFonts();
  if (auto it = fonts.find(f.Serial); it != fonts.end()) return it->second;
  // Dropping the whole set is enough to bound memory: an entry is rebuilt from the realised font's
  // plain data when it is next needed.
  if (fonts.size() >= 64) fonts.clear();
  TThreadFont& t = fonts[f.Serial];
  t.Font = MakeQFont(f);
  t.Primary = QRawFont::fromFont(t.Font);
  return t;
}

// The raw font of a glyph's face in this thread (an invalid one when it cannot be had).
const QRawFont& ThreadRawFont(const TRealizedFont::TImpl& f, TThreadFont& t, int16_t index) {
  if (index <= 0) return t.Primary;
  const size_t i = static_cast<size_t>(index - 1);
  if (t.Fallbacks.size() <= i) t.Fallbacks.resize(i + 1);
  if (!t.Fallbacks[i].isValid()) {
    TFallbackFace face;
    {
      std::lock_guard<std::mutex> guard(f.Lock);
      if (i < f.Fallbacks.size()) face = f.Fallbacks[i];
    }
    if (!face.Family.isEmpty()) {
      QRawFont raw = QRawFont::fromFont(
          MakeQFont(face.Family, f.PixelSize, face.Weight, face.Style != QFont::StyleNormal, f.Antialias, f.Stretch));
      // Qt silently substitutes another family when it lacks the one asked for. Glyph indexes mean
      // nothing in a different face, so a substitute is refused and the entry stays invalid.
      if (raw.familyName() == face.Family) t.Fallbacks[i] = raw;
    }
  }
  return t.Fallbacks[i];
}

// Control characters, zero-width and direction marks, line and paragraph separators and the byte
// order mark. They get no glyph and no width, so a tab or line feed in a run adds nothing to it.
bool IsInvisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// Rounds each advance to whole pixels, so glyph positions are integers and the sum of the parts
// equals the measured width.
int32_t AdvanceOf(const QRawFont& raw, uint32_t glyph) {
  const QList<QPointF> adv = raw.advancesForGlyphIndexes(QList<quint32>{glyph});
  return adv.isEmpty() ? 0 : Round32(adv.front().x());
}

// A glyph with an empty box, such as a space, keeps HasInk false. Otherwise the box is widened to
// whole pixels plus the margin: 0.4 to 7.6 across becomes -2 to 10. The clamp keeps huge outlines
// within 16 bits.
void SetInk(TGlyphInfo& info, const QRawFont& raw) {
  const QRectF r = raw.boundingRect(info.Glyph);
  if (r.isEmpty() || !r.isValid()) return;
  constexpr double kMargin = 2;
  const auto clamp16 = [](double v) { return static_cast<int16_t>(std::clamp(v, -30000.0, 30000.0)); };
  info.HasInk = true;
  info.InkLeft = clamp16(std::floor(r.left()) - kMargin);
  info.InkTop = clamp16(std::floor(r.top()) - kMargin);
  info.InkRight = clamp16(std::ceil(r.right()) + kMargin);
  info.InkBottom = clamp16(std::ceil(r.bottom()) + kMargin);
}

// Caller holds f.Lock.
TGlyphInfo LookupLocked(const TRealizedFont::TImpl& f, TThreadFont& t, char32_t c) {
  TGlyphInfo info;
  info.Known = true;
  if (!f.Valid || IsInvisible(c)) return info;
  const QString s = QString::fromUcs4(&c, 1);
  const QList<quint32> idx = t.Primary.glyphIndexesForString(s);
  if (idx.size() == 1 && idx.front() != 0) {
    info.Glyph = idx.front();
    info.Advance = AdvanceOf(t.Primary, info.Glyph);
    info.Font = 0;
    SetInk(info, t.Primary);
    return info;
  }
  // Not in the face: the face Qt's matching falls back to.
  QTextLayout layout(s, t.Font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QList<quint32> glyphs = run.glyphIndexes();
    if (glyphs.isEmpty() || glyphs.front() == 0) continue;
    const QRawFont raw = run.rawFont();
    TFallbackFace face{raw.familyName(), raw.weight(), raw.style()};
    size_t i = 0;
    // Faces are matched by family, weight and style, so characters that fall back to the same face
    // share one entry and can be drawn in one glyph run.
    while (i < f.Fallbacks.size() && !(f.Fallbacks[i].Family == face.Family && f.Fallbacks[i].Weight == face.Weight &&
                                       f.Fallbacks[i].Style == face.Style))
      ++i;
    if (i == f.Fallbacks.size()) {
      // With 32 faces in use no further one is added, and the character gets the missing-glyph
      // box.
      if (i >= kMaxFallbackFaces) break;
      f.Fallbacks.push_back(face);
    }
    if (t.Fallbacks.size() <= i) t.Fallbacks.resize(i + 1);
    // Keeps the raw font the layout already made, which saves ThreadRawFont from building it by
    // name in this thread.
    if (!t.Fallbacks[i].isValid()) t.Fallbacks[i] = raw;
    info.Glyph = glyphs.front();
    info.Advance = AdvanceOf(raw, info.Glyph);
    info.Font = static_cast<int16_t>(i + 1);
    SetInk(info, raw);
    return info;
  }
  // Nowhere: the face's missing-glyph box.
  info.Glyph = 0;
  info.Advance = AdvanceOf(t.Primary, 0);
  info.Font = 0;
  SetInk(info, t.Primary);
  return info;
}

// Caller holds f.Lock.
TGlyphInfo& CachedLocked(const TRealizedFont::TImpl& f, char32_t c) {
  return c < f.Latin.size() ? f.Latin[c] : f.Others[c];
}

// Answers one entry for each code point, in text order. The thread's Qt font is fetched at the
// first uncached character, so text that is fully cached touches no Qt object.
void GlyphInfos(const TRealizedFont::TImpl& f, std::u32string_view text, std::vector<TGlyphInfo>& out) {
  out.resize(text.size());
  TThreadFont* t = nullptr;
  std::lock_guard<std::mutex> guard(f.Lock);
  for (size_t i = 0; i < text.size(); ++i) {
    TGlyphInfo& cached = CachedLocked(f, text[i]);
    if (!cached.Known) {
      if (!t && f.Valid) t = &ThreadFont(f);
      // Without Qt's fonts a character counts half the pixel size, for instance 8 at size 16, and
      // draws nothing. This agrees with AveCharWidth in FallbackMetrics.
      cached = t ? LookupLocked(f, *t, text[i]) : TGlyphInfo{0, f.Valid ? 0 : f.PixelSize / 2, -1, true};
    }
    out[i] = cached;
  }
}

// ---- metrics from the font's own tables ----

int32_t ReadS16(const QByteArray& table, int offset) {
  if (table.size() < offset + 2) return 0;
  return static_cast<int16_t>((static_cast<uint8_t>(table[offset]) << 8) | static_cast<uint8_t>(table[offset + 1]));
}
int32_t ReadU16(const QByteArray& table, int offset) {
  if (table.size() < offset + 2) return 0;
  return (static_cast<uint8_t>(table[offset]) << 8) | static_cast<uint8_t>(table[offset + 1]);
}

struct TFaceTables {
  double UnitsPerEm = 2048;
  int32_t WinAscent = 0, WinDescent = 0;
  int32_t HheaAscent = 0, HheaDescent = 0, HheaLineGap = 0;
  int32_t UnderlinePosition = 0, UnderlineThickness = 0;
  int32_t StrikeOutSize = 0, StrikeOutPosition = 0;
  int32_t FirstChar = 0x20, LastChar = 0xFFFC;
  bool FixedPitch = false;
  bool FromOutlines = false;  // no ascent in the tables: taken from the outlines at the raw font's size
};

// Values are in font units, and the ascent and descent come from the first source that has them:
// OS/2, hhea, the raw font's own measurements, then fixed shares of the em.
TFaceTables ReadTables(const QRawFont& raw) {
  TFaceTables t;
  t.UnitsPerEm = raw.unitsPerEm() > 0 ? raw.unitsPerEm() : 2048;
  const QByteArray os2 = raw.fontTable("OS/2");
  const QByteArray hhea = raw.fontTable("hhea");
  const QByteArray post = raw.fontTable("post");
  t.HheaAscent = ReadS16(hhea, 4);
  t.HheaDescent = ReadS16(hhea, 6);
  t.HheaLineGap = ReadS16(hhea, 8);
  // 78 bytes reach just past the last field read here, the descent at offset 76. A shorter table
  // is passed over as a whole rather than read in part.
  if (os2.size() >= 78) {
    t.WinAscent = ReadU16(os2, 74);
    t.WinDescent = ReadU16(os2, 76);
    t.StrikeOutSize = ReadS16(os2, 26);
    t.StrikeOutPosition = ReadS16(os2, 28);
    t.FirstChar = ReadU16(os2, 64);
    t.LastChar = ReadU16(os2, 66);
  }
  if (t.WinAscent + t.WinDescent <= 0) {
    t.FromOutlines = t.HheaAscent <= 0 || t.HheaDescent >= 0;
    // The raw font measures in pixels, so its value is turned back into font units: 58 pixels at
    // size 64 with 2048 units per em give 1856. The hhea descent is negative below the baseline,
    // so its sign is turned in the next line.
    t.WinAscent = t.HheaAscent > 0 ? t.HheaAscent : Round32(raw.ascent() * t.UnitsPerEm / raw.pixelSize());
    t.WinDescent = t.HheaDescent < 0 ? -t.HheaDescent : Round32(raw.descent() * t.UnitsPerEm / raw.pixelSize());
  }
  // Guarantees a positive sum, because Realize and FillMetrics divide by it. With 2048 units per
  // em this gives 1638 and 410.
  if (t.WinAscent + t.WinDescent <= 0) {
    t.WinAscent = Round32(t.UnitsPerEm * 0.8);
    t.WinDescent = Round32(t.UnitsPerEm * 0.2);
  }
  if (post.size() >= 16) {
    t.UnderlinePosition = ReadS16(post, 8);
    t.UnderlineThickness = ReadS16(post, 10);
    // The fixed-pitch field is 32 bits wide and is read as two halves; a bit set in either one
    // marks the face as fixed.
    t.FixedPitch = ReadU16(post, 12) != 0 || ReadU16(post, 14) != 0;
  }
  return t;
}

// A name with "serif" but without "sans" counts as roman, so Liberation Serif is roman while
// DejaVu Sans and names without either word are swiss.
uint8_t FamilyOf(const std::string& face, bool fixed) {
  if (fixed) return kFamilyModern;
  const std::string lower = Lower(face);
  if (lower.find("serif") != std::string::npos && lower.find("sans") == std::string::npos) return kFamilyRoman;
  return kFamilySwiss;
}

// cellHeight > 0: the request gave the cell height, which the metrics then keep exactly.
void FillMetrics(TRealizedFont::TImpl& f, const TFaceTables& t, const QFont& font, int32_t cellHeight) {
  TFontMetricsData& m = f.Metrics;
  const int32_t em = f.PixelSize;
  const double scale = em / t.UnitsPerEm;
  const int32_t cell = t.WinAscent + t.WinDescent;
  if (cellHeight > 0) {
    m.Height = cellHeight;
    // The descent is what the rounded ascent leaves, so both add up to the requested height
    // exactly. With 1800 and 600 units and a cell of 16, the ascent is 12 and the descent 4.
    m.Ascent = Round32(static_cast<double>(t.WinAscent) * m.Height / cell);
    m.Descent = m.Height - m.Ascent;
  } else {
    m.Ascent = Round32(t.WinAscent * scale);
    m.Descent = Round32(t.WinDescent * scale);
    m.Height = m.Ascent + m.Descent;
  }
  m.EmSize = em;
  m.InternalLeading = std::max(0, m.Height - em);
  // The line gap counts only as far as it exceeds what the cell already adds over the hhea height.
  // A gap of 200, a cell of 2400 and an hhea height of 2300 leave 100 units; a negative result
  // becomes 0.
  const int32_t gap = t.HheaLineGap - (cell - (t.HheaAscent - t.HheaDescent));
  m.ExternalLeading = std::max(0, Round32(gap * scale));
  const QFontMetrics fm(font);
  m.AveCharWidth = fm.averageCharWidth();
  m.MaxCharWidth = fm.maxWidth();
  m.Weight = f.Weight;
  m.Italic = f.Request.Italic;
  m.Underline = f.Request.Underline;
  m.StrikeOut = f.Request.StrikeOut;
  m.CharSet = f.Request.CharSet == 1 ? 0 : f.Request.CharSet;  // DEFAULT_CHARSET realises as ANSI
  const bool fixed = t.FixedPitch || QFontInfo(font).fixedPitch();
  // The pitch bit here is set for a variable face and clear for a fixed one, unlike the request's
  // pitch, where DefaultFace reads the value 1 as fixed.
  m.PitchAndFamily = static_cast<uint8_t>((fixed ? 0 : kTmpfVariablePitch) | kTmpfVector | kTmpfTrueType |
                                          FamilyOf(f.Face, fixed));
  m.FirstChar = static_cast<char32_t>(t.FirstChar);
  m.LastChar = static_cast<char32_t>(t.LastChar);
  // Decorations: the face's underline and strike-out, whole pixels, kept inside the cell.
  m.UnderlineSize = std::max(1, Round32(t.UnderlineThickness * scale));
  // The table counts upwards and device rows downwards, so the sign turns. At 16 pixels and 2048
  // units, a position of -200 gives 2 pixels below the baseline. A face without underline data
  // uses half the descent.
  const int32_t centre = t.UnderlineThickness > 0 ? Round32(-t.UnderlinePosition * scale) : std::max(1, m.Descent / 2);
  m.UnderlineTop = std::max(1, centre - (m.UnderlineSize - 1) / 2);
  // Moves a line that would leave the cell up to its bottom edge, but not onto the baseline: with
  // a descent of 2 and a size of 1, a top of 2 becomes 1.
  if (m.UnderlineTop + m.UnderlineSize > m.Descent) m.UnderlineTop = std::max(1, m.Descent - m.UnderlineSize);
  m.StrikeOutSize = std::max(1, Round32(t.StrikeOutSize * scale));
  const int32_t strikeTop = t.StrikeOutSize > 0 ? Round32(t.StrikeOutPosition * scale) : Round32(m.Ascent / 3.0);
  // Negative because it lies above the baseline, and by at least one pixel.
  m.StrikeOutTop = -std::max(1, strikeTop);
}

// Estimates from the pixel size alone, for use without Qt or without a usable face. Size 16 gives
// an ascent of 14, a descent of 4 and a height of 18.
void FallbackMetrics(TRealizedFont::TImpl& f) {
  TFontMetricsData& m = f.Metrics;
  m.EmSize = f.PixelSize;
  m.Ascent = Round32(f.PixelSize * 0.9);
  m.Descent = std::max(1, Round32(f.PixelSize * 0.25));
  m.Height = m.Ascent + m.Descent;
  m.InternalLeading = m.Height - m.EmSize;
  m.AveCharWidth = std::max(1, f.PixelSize / 2);
  m.MaxCharWidth = f.PixelSize;
  m.Weight = f.Weight;
  m.Italic = f.Request.Italic;
  m.Underline = f.Request.Underline;
  m.StrikeOut = f.Request.StrikeOut;
  m.PitchAndFamily = kTmpfVariablePitch | kTmpfVector | kTmpfTrueType | kFamilySwiss;
}

// Resolves the face, reads its tables, settles the em size, then the stretch, and fills the
// metrics last because they depend on all of these. A font that comes back early keeps Valid
// false, and Render draws nothing with it.
std::unique_ptr<TRealizedFont::TImpl> Realize(const TFontRequest& request) {
  auto f = std::make_unique<TRealizedFont::TImpl>();
  f->Request = request;
  f->Weight = request.Weight <= 0 ? 400 : std::min(request.Weight, 1000);
  f->Italic = request.Italic;
  f->Antialias = request.Quality != kNonAntialiasedQuality;
  // Widened to 64 bits because the most negative 32-bit height has no positive counterpart to
  // negate into.
  const int64_t height = request.Height;
  // A negative height is the em size itself. For zero or a positive height this value is
  // provisional: it serves the estimated metrics and is replaced below once the tables give the
  // ratio of em to cell.
  f->PixelSize = static_cast<int32_t>(std::clamp<int64_t>(height < 0 ? -height : (height == 0 ? 12 : height), 1, kMaxEmSize));
  if (!EnsureGuiApplication()) {
    f->Face = ResolveFontFace(request.FaceName, request.PitchAndFamily);
    FallbackMetrics(*f);
    return f;
  }
  f->Face = ResolveFontFace(request.FaceName, request.PitchAndFamily);
  const QString family = QString::fromStdString(f->Face);
  // The face's tables do not depend on the size: with the em size given they come from the font
  // at that size, which the metrics need anyway (one font engine fewer); a cell height needs them
  // before the size is known. Ascents taken from outlines are read at one size for every request.
  constexpr int32_t kTableSize = 64;
  const int32_t tableSize = height < 0 ? f->PixelSize : kTableSize;
  QRawFont raw = QRawFont::fromFont(MakeQFont(family, tableSize, f->Weight, f->Italic, f->Antialias, 100));
  if (!raw.isValid()) {
    FallbackMetrics(*f);
    return f;
  }
  TFaceTables tables = ReadTables(raw);
  if (tables.FromOutlines && tableSize != kTableSize)
    if (QRawFont at = QRawFont::fromFont(MakeQFont(family, kTableSize, f->Weight, f->Italic, f->Antialias, 100)); at.isValid())
      tables = ReadTables(at);
  int32_t cellHeight = 0;
  if (height >= 0) {
    // A cell height: the em size that makes ascent + descent that tall.
    const int64_t cell = height == 0 ? kDefaultCellHeight : height;
    // With 2048 units per em and a cell of 2400 units, a height of 16 gives 13.65, so the em
    // becomes 14 pixels.
    const int64_t em = Round(static_cast<long double>(cell) * tables.UnitsPerEm / (tables.WinAscent + tables.WinDescent));
    f->PixelSize = static_cast<int32_t>(std::clamp<int64_t>(em, 1, kMaxEmSize));
    // The exact cell height is promised only when the em was not clamped. After clamping, the
    // metrics follow from the em instead, since the requested cell no longer fits the glyphs.
    if (em == f->PixelSize) cellHeight = static_cast<int32_t>(cell);
  }
  QFont font = MakeQFont(family, f->PixelSize, f->Weight, f->Italic, f->Antialias, 100);
  if (request.Width != 0) {
    const int32_t natural = QFontMetrics(font).averageCharWidth();
    if (natural > 0) {
      // The requested average width becomes a percentage of the natural one: 10 over 8 gives 125.
      // The sign of Width is ignored.
      f->Stretch = std::clamp(Round32(100.0L * std::abs(request.Width) / natural), 1, 4000);
      if (f->Stretch != 100) font.setStretch(f->Stretch);
    }
  }
  f->Valid = true;
  FillMetrics(*f, tables, font, cellHeight);
  return f;
}

// Quality counts only as smoothed or not, because Realize uses nothing else of it, so requests
// that differ in other quality values share a font. The comma after each number keeps neighbours
// apart: 1,12 and 11,2 differ.
std::string CacheKey(const TFontRequest& r) {
  std::string key;
  for (int32_t v : {r.Height, r.Width, r.Escapement, r.Orientation, r.Weight, int32_t(r.Italic), int32_t(r.Underline),
                    int32_t(r.StrikeOut), int32_t(r.CharSet), int32_t(r.Quality != kNonAntialiasedQuality),
                    int32_t(r.PitchAndFamily)}) {
    key += std::to_string(v);
    key += ',';
  }
  key += Lower(r.FaceName);
  return key;
}

std::mutex& CacheLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_map<std::string, TRealizedFontPtr>& Cache() {
  static auto* const cache = std::make_unique<std::unordered_map<std::string, TRealizedFontPtr>>().release();
  return *cache;
}

// Takes CacheLock, so the caller must not hold it. Fonts still held by their users live on, but
// their kept runs carry the old generation and are no longer matched.
void InvalidateFontCache() {
  std::lock_guard<std::mutex> guard(CacheLock());
  Cache().clear();
  ++Generation();
}

// The transform from run space (baseline origin, x along the run) to the device.
QTransform RunTransform(int32_t x, int32_t y, int32_t escapement) {
  QTransform t;
  t.translate(x, y);
  // Escapement is in tenths of a degree, counterclockwise, while Qt turns clockwise with y
  // pointing down, hence the minus: 900 makes text run upwards. Full turns are skipped to keep the
  // transform a pure translation.
  if (escapement % 3600 != 0) t.rotate(-escapement / 10.0);
  return t;
}

// A zeroed mask for the device bounds of a run-space box; empty when nothing of it is visible.
TCoverageMask AllocateMask(const QTransform& toDevice, const QRectF& box, const TRect& clip) {
  TCoverageMask mask;
  const QRect dev = toDevice.mapRect(box).toAlignedRect();
  // Edges are computed in 64 bits because left plus width can pass the 32-bit range for a run far
  // from the origin. The intersection with the clip brings them back into range.
  const int64_t l = std::max<int64_t>(dev.left(), clip.Left), t = std::max<int64_t>(dev.top(), clip.Top);
  const int64_t r = std::min<int64_t>(int64_t(dev.left()) + dev.width(), clip.Right);
  const int64_t b = std::min<int64_t>(int64_t(dev.top()) + dev.height(), clip.Bottom);
  if (r <= l || b <= t) return mask;
  mask.Left = static_cast<int32_t>(l);
  mask.Top = static_cast<int32_t>(t);
  mask.Width = static_cast<int32_t>(r - l);
  mask.Height = static_cast<int32_t>(b - t);
  // Rows are padded to a multiple of four bytes: a width of 13 gives a stride of 16. Code walking
  // the rows must step by Stride, not Width.
  mask.Stride = (mask.Width + 3) & ~3;
  mask.Bits.assign(static_cast<size_t>(mask.Stride) * mask.Height, 0);
  return mask;
}

}  // namespace

// ---- public interface ----

TRealizedFont::TRealizedFont(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TRealizedFont::~TRealizedFont() = default;

const TFontRequest& TRealizedFont::Request() const { return impl_->Request; }
const TFontMetricsData& TRealizedFont::Metrics() const { return impl_->Metrics; }
const std::string& TRealizedFont::FaceName() const { return impl_->Face; }
bool TRealizedFont::Antialiased() const { return impl_->Antialias; }
bool TRealizedFont::IsValid() const { return impl_->Valid; }

int32_t TRealizedFont::CharWidth(char32_t c) const {
  std::vector<TGlyphInfo> info;
  const char32_t text[1] = {c};
  GlyphInfos(*impl_, std::u32string_view(text, 1), info);
  return info.front().Advance;
}

int32_t TRealizedFont::TextWidth(std::string_view text) const {
  std::vector<TGlyphInfo> info;
  GlyphInfos(*impl_, DecodeUtf8(text), info);
  int64_t sum = 0;
  for (const TGlyphInfo& g : info) sum += g.Advance;
  // Summed in 64 bits and then limited, so an extremely long text gives the largest 32-bit width
  // instead of wrapping to a negative one.
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Gives one advance per decoded code point, not per byte: a two-byte character has one entry.
// DecodeUtf8 with byteOffsets gives the matching byte positions.
void TRealizedFont::Advances(std::string_view text, std::vector<int32_t>& out) const {
  std::vector<TGlyphInfo> info;
  GlyphInfos(*impl_, DecodeUtf8(text), info);
  out.resize(info.size());
  for (size_t i = 0; i < info.size(); ++i) out[i] = info[i].Advance;
}

// The three parts add up to the advance. Ink from -1.2 to 5.5 with an advance of 7 gives a = -2, b
// = 8 and rest = 1. Without ink, a and b are 0 and rest is the whole advance.
void TRealizedFont::CharABC(char32_t c, int32_t& a, int32_t& b, int32_t& rest) const {
  std::vector<TGlyphInfo> info;
  const char32_t text[1] = {c};
  GlyphInfos(*impl_, std::u32string_view(text, 1), info);
  const TGlyphInfo& g = info.front();
  a = 0;
  b = 0;
  if (g.Font >= 0) {
    TThreadFont& t = ThreadFont(*impl_);
    const QRawFont& raw = ThreadRawFont(*impl_, t, g.Font);
    const QRectF ink = raw.isValid() ? raw.boundingRect(g.Glyph) : QRectF();
    if (!ink.isEmpty()) {
      a = static_cast<int32_t>(std::floor(ink.left()));
      b = static_cast<int32_t>(std::ceil(ink.right())) - a;
    }
  }
  rest = g.Advance - a - b;
}

namespace {

constexpr size_t kMaxKeptRuns = 96;            // per font: a page of tab captions
constexpr size_t kMaxKeptRunBytes = 16 * 1024;  // masks larger than this are drawn each time

// A quick filter only, since SameRun compares the full contents as well. CharExtra is shifted up
// one bit to make room for the direction, so 3 with right-to-left gives 7.
size_t RunHash(std::string_view text, const TTextRunPlacement& place) {
  size_t h = std::hash<std::string_view>()(text);
  h ^= std::hash<int64_t>()((int64_t(place.CharExtra) << 1) | (place.RightToLeft ? 1 : 0)) + 0x9E3779B97F4A7C15ull +
       (h << 6) + (h >> 2);
  for (const int32_t d : place.Dx) h = h * 31 + static_cast<uint32_t>(d);
  return h;
}

bool SameRun(const TRealizedFont::TImpl::TRun& r, size_t hash, std::string_view text, const TTextRunPlacement& place,
             uint64_t generation) {
  return r.Hash == hash && r.Generation == generation && r.CharExtra == place.CharExtra &&
         r.RightToLeft == place.RightToLeft && r.Text == text &&
         std::equal(r.Dx.begin(), r.Dx.end(), place.Dx.begin(), place.Dx.end());
}

}  // namespace

// Looks for a kept mask first; otherwise measures the run, finds the box its ink can reach,
// allocates the visible part and paints into it. Returns an empty mask when nothing would show.
// Left and Top of the result are device coordinates.
TCoverageMask TRealizedFont::Render(std::string_view text, const TTextRunPlacement& place) const {
  const TImpl& f = *impl_;
  if (!f.Valid || text.empty()) return {};
  // Only upright runs are kept: a rotation's rasterisation depends on the origin.
  const bool keep = f.Request.Escapement % 3600 == 0;
  // Read before drawing. If a font is registered meanwhile, the run is kept under the older
  // generation and will not be matched later.
  const uint64_t generation = keep ? FontGeneration() : 0;
  const size_t hash = keep ? RunHash(text, place) : 0;
  if (keep) {
    // The same clip about the origin gives the same mask; a whole run fits any clip it lies in.
    const TRect& c = place.Clip;
    // Clips are compared relative to the origin: a left edge of 0 at X = 10 and one of 20 at X =
    // 30 are both -10, so the same cut mask serves both.
    auto fits = [&](const TImpl::TRun& run) {
      if (run.NoInk) return true;
      const int64_t l = int64_t(place.X) + run.Mask.Left, t = int64_t(place.Y) + run.Mask.Top;
      const int64_t r = l + run.Mask.Width, b = t + run.Mask.Height;
      return (int64_t(c.Left) - place.X == run.ClipLeft && int64_t(c.Top) - place.Y == run.ClipTop &&
              int64_t(c.Right) - place.X == run.ClipRight && int64_t(c.Bottom) - place.Y == run.ClipBottom) ||
             (run.Whole && l >= c.Left && t >= c.Top && r <= c.Right && b <= c.Bottom);
    };
    std::shared_ptr<const TImpl::TRun> run;
    {
      std::lock_guard<std::mutex> guard(f.RunsLock);
      for (size_t i = 0; i < f.Runs.size(); ++i) {
        if (!SameRun(*f.Runs[i], hash, text, place, generation) || !fits(*f.Runs[i])) continue;
        // Moves the found run to the front and shifts the ones before it back by one, so the last
        // entry is the one unused for longest.
        std::rotate(f.Runs.begin(), f.Runs.begin() + static_cast<std::ptrdiff_t>(i),
                    f.Runs.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        run = f.Runs.front();
        break;
      }
    }
    if (run) {
      if (run->NoInk) return {};
      TCoverageMask out = run->Mask;
      out.Left = static_cast<int32_t>(int64_t(place.X) + out.Left);
      out.Top = static_cast<int32_t>(int64_t(place.Y) + out.Top);
      return out;
    }
  }
  // Keeps a drawn run, its mask and clip relative to the origin.
  auto remember = [&](const TCoverageMask* mask, bool whole) {
    if (!keep || (mask && mask->Bits.size() > kMaxKeptRunBytes)) return;
    const int64_t relLeft = mask ? int64_t(mask->Left) - place.X : 0, relTop = mask ? int64_t(mask->Top) - place.Y : 0;
    // The relative position is stored in the mask's 32-bit fields, so a run whose offset does not
    // fit is not kept.
    if (relLeft != int32_t(relLeft) || relTop != int32_t(relTop)) return;
    auto run = std::make_shared<TImpl::TRun>();
    run->Hash = hash;
    run->Text.assign(text);
    run->Dx.assign(place.Dx.begin(), place.Dx.end());
    run->CharExtra = place.CharExtra;
    run->RightToLeft = place.RightToLeft;
    run->Generation = generation;
    run->NoInk = !mask;
    run->Whole = whole;
    run->ClipLeft = int64_t(place.Clip.Left) - place.X;
    run->ClipTop = int64_t(place.Clip.Top) - place.Y;
    run->ClipRight = int64_t(place.Clip.Right) - place.X;
    run->ClipBottom = int64_t(place.Clip.Bottom) - place.Y;
    if (mask) {
      run->Mask = *mask;
      run->Mask.Left = static_cast<int32_t>(relLeft);
      run->Mask.Top = static_cast<int32_t>(relTop);
    }
    // The run is built before the lock is taken, which keeps the locked part short. Two threads
    // that draw the same run at once may both insert it; a lookup takes the first that fits.
    std::lock_guard<std::mutex> guard(f.RunsLock);
    if (f.Runs.size() >= kMaxKeptRuns) f.Runs.pop_back();
    f.Runs.insert(f.Runs.begin(), std::move(run));
  };
  const std::u32string chars = DecodeUtf8(text);
  std::vector<TGlyphInfo> info;
  GlyphInfos(f, chars, info);
  std::vector<int32_t> xs(info.size());
  int64_t x = 0, minX = 0, maxX = 0;
  for (size_t i = 0; i < info.size(); ++i) {
    xs[i] = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2));
    // A given distance replaces the advance together with CharExtra; glyphs past the end of Dx use
    // their own. Dx {10}, advances 7 and 7 and an extra of 1 put the glyphs at 0 and 10 and end
    // the run at 18.
    x += i < place.Dx.size() ? place.Dx[i] : int64_t(info[i].Advance) + place.CharExtra;
    // Distances may be negative and lead back past the origin, so both extremes are tracked rather
    // than the final x alone.
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
  }
  const TFontMetricsData& m = f.Metrics;
  // The run-space box that can get ink: the glyphs' boxes and the decoration lines (for the
  // bidirectional layout, the whole cell with room around it).
  QRectF box;
  if (place.RightToLeft) {
    const int32_t pad = m.EmSize / 2 + 2;
    box = QRectF(double(minX - pad), double(-m.Ascent - pad), double(maxX - minX + 2 * pad), double(m.Height + 2 * pad));
  } else {
    // The start values are inverted on purpose: if no glyph has ink and there is no decoration, l
    // stays above r and the run is recognised as blank below.
    int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    for (size_t i = 0; i < info.size(); ++i) {
      if (!info[i].HasInk) continue;
      l = std::min<int64_t>(l, int64_t(xs[i]) + info[i].InkLeft);
      r = std::max<int64_t>(r, int64_t(xs[i]) + info[i].InkRight);
      t = std::min<int64_t>(t, info[i].InkTop);
      b = std::max<int64_t>(b, info[i].InkBottom);
    }
    // The lines span the whole run, so underlined spaces still produce a mask. The strike-out lies
    // above the baseline and the underline below it, which decides the top and bottom when both
    // are set.
    if (m.Underline || m.StrikeOut) {
      l = std::min<int64_t>(l, minX);
      r = std::max<int64_t>(r, maxX);
      t = std::min<int64_t>(t, m.StrikeOut ? m.StrikeOutTop : m.UnderlineTop);
      b = std::max<int64_t>(b, m.Underline ? m.UnderlineTop + m.UnderlineSize : m.StrikeOutTop + m.StrikeOutSize);
    }
    if (l >= r || t >= b) {
      remember(nullptr, true);
      return {};
    }
    // Synthetic slant leans glyphs beyond their upright boxes.
    const int64_t slant = f.Italic ? m.EmSize / 3 + 1 : 0;
    box = QRectF(double(l - slant), double(t), double(r - l + 2 * slant), double(b - t));
  }
  const QTransform toDevice = RunTransform(place.X, place.Y, f.Request.Escapement);
  TCoverageMask mask = AllocateMask(toDevice, box, place.Clip);
  if (mask.IsEmpty()) return mask;
  // The same bounds AllocateMask starts from before clipping; equality shows that the clip cut
  // nothing away.
  const QRect dev = toDevice.mapRect(box).toAlignedRect();
  const bool whole = mask.Left == dev.left() && mask.Top == dev.top() && mask.Width == dev.width() &&
                     mask.Height == dev.height();

  TThreadFont& t = ThreadFont(f);
  // The image has no pixels of its own: the painter writes straight into mask.Bits, which must not
  // be resized or moved until painting has ended.
  QImage image(mask.Bits.data(), mask.Width, mask.Height, mask.Stride, QImage::Format_Alpha8);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, f.Antialias);
  painter.setRenderHint(QPainter::TextAntialiasing, f.Antialias);
  // First run space to device, then device to the mask's own corner; with Qt's row vectors the
  // left factor applies first.
  painter.setTransform(toDevice * QTransform::fromTranslate(-mask.Left, -mask.Top));
  const QColor ink(0, 0, 0, 255);
  painter.setPen(ink);
  if (place.RightToLeft) {
    // Bidirectional reordering by Qt's layout, placed to end where the measured run ends.
    QTextLayout layout(QString::fromStdString(std::string(text)), t.Font);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::NoWrap);
    // AlignAbsolute matters here: in a right-to-left paragraph plain left alignment is mirrored,
    // which would push the text to the far end of the very wide line set below.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(1e7);
    layout.endLayout();
    if (line.isValid()) {
      // The layout's width can differ from the measured one. With 100 measured and 96 laid out,
      // the text moves right by 4 so that both end at the same place.
      const double shift = double(x) - line.naturalTextWidth();
      // Layout positions count from the top of the line. Subtracting the baseline puts it at y =
      // 0, as in run space.
      const double baseline = line.y() + line.ascent();
      for (const QGlyphRun& run : layout.glyphRuns()) painter.drawGlyphRun(QPointF(shift, -baseline), run);
    }
  } else {
    size_t i = 0;
    // A glyph run has a single raw font, so neighbours from the same face are gathered and drawn
    // together. A stretch with font -1 is skipped, but its advances are already part of xs.
    while (i < info.size()) {
      const int16_t font = info[i].Font;
      size_t j = i;
      QList<quint32> glyphs;
      QList<QPointF> positions;
      while (j < info.size() && info[j].Font == font) {
        glyphs.append(info[j].Glyph);
        positions.append(QPointF(xs[j], 0));
        ++j;
      }
      if (font >= 0) {
        const QRawFont& raw = ThreadRawFont(f, t, font);
        if (raw.isValid()) {
          QGlyphRun run;
          run.setRawFont(raw);
          run.setGlyphIndexes(glyphs);
          run.setPositions(positions);
          painter.drawGlyphRun(QPointF(0, 0), run);
        }
      }
      i = j;
    }
  }
  const double left = double(std::min<int64_t>(0, minX)), width = double(maxX - std::min<int64_t>(0, minX));
  if (m.Underline) painter.fillRect(QRectF(left, m.UnderlineTop, width, m.UnderlineSize), ink);
  if (m.StrikeOut) painter.fillRect(QRectF(left, m.StrikeOutTop, width, m.StrikeOutSize), ink);
  // Ends all writing into mask.Bits before the mask is copied into the kept runs and returned.
  painter.end();
  remember(&mask, whole);
  return mask;
}

// Equal requests share one font for as long as it stays cached.
TRealizedFontPtr RealizeFont(const TFontRequest& request) {
  AwaitWarmFonts();
  const std::string key = CacheKey(request);
  {
    std::lock_guard<std::mutex> guard(CacheLock());
    if (auto it = Cache().find(key); it != Cache().end()) return it->second;
  }
  // Done outside CacheLock because it is slow and takes DatabaseLock on the way. Two threads may
  // realise the same request; emplace then keeps the first result and both receive that one.
  auto font = std::make_shared<const TRealizedFont>(Realize(request));
  if (!font->IsValid()) return font;  // realised again once Qt's fonts are there
  std::lock_guard<std::mutex> guard(CacheLock());
  auto& cache = Cache();
  if (cache.size() >= kMaxCachedFonts) cache.clear();  // fonts in use stay alive through their owners
  return cache.emplace(key, std::move(font)).first->second;
}

// Goes from alias to family, then to the default face. A name in the alias table is looked for
// only under its target, so a request for Arial means Liberation Sans or, if that is not
// installed, the default face.
std::string ResolveFontFace(std::string_view face, uint8_t pitchAndFamily) {
  AwaitWarmFonts();
  const std::string name = Lower(Trim(face));
  std::string target;
  for (const TFaceAlias& alias : kFaceAliases)
    if (name == alias.name) target = alias.family;
  // Without Qt there is no list of families to check against, so the alias target or default is
  // answered unchecked.
  if (!EnsureGuiApplication()) return target.empty() ? DefaultFace(pitchAndFamily) : target;
  std::lock_guard<std::mutex> guard(DatabaseLock());
  TFontDatabaseState& db = Database();
  for (const TWineFace& wine : kWineFaces) {
    // The insertion marks the family before its files are touched, so missing or refused files are
    // tried once and not on every lookup.
    if (target != wine.Family || !db.wineTried.insert(target).second) continue;
    // Known already when PrepareFonts gave its files to the font configuration.
    RefreshFamilies(db);
    if (db.families.count(Lower(target))) continue;
    for (const char* path : wine.Files)
      if (path && std::filesystem::exists(path)) RegisterLocked(db, path);
  }
  RefreshFamilies(db);
  if (!target.empty()) {
    if (auto it = db.families.find(Lower(target)); it != db.families.end()) return it->second;
  } else if (!name.empty()) {
    if (auto it = db.families.find(name); it != db.families.end()) return it->second;
  }
  const std::string fallback = DefaultFace(pitchAndFamily);
  if (auto it = db.families.find(Lower(fallback)); it != db.families.end()) return it->second;
  return fallback;
}

// Also answers true, and clears the cache, for a file that was registered earlier. DatabaseLock is
// released before the cache is cleared, so it is not held together with CacheLock.
bool RegisterFontFile(const std::string& path) {
  if (!EnsureGuiApplication()) return false;
  AwaitWarmFonts();
  bool ok;
  {
    std::lock_guard<std::mutex> guard(DatabaseLock());
    ok = RegisterLocked(Database(), path);
  }
  // Faces that resolved to a fallback may resolve to the new family now.
  if (ok) InvalidateFontCache();
  return ok;
}

// Runs once per process. If the font configuration cannot be loaded nothing is added, and
// ResolveFontFace registers the files with Qt when the face is first asked for.
void PrepareFonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!FcInit()) return;
    // The default interface face: reading its files (the characters of every glyph) costs as
    // much as the configuration itself. Families the configuration knows need no registering.
    for (const TWineFace& wine : kWineFaces)
      if (std::string_view(wine.Family) == "Tahoma")
        for (const char* path : wine.Files)
          if (path && std::filesystem::exists(path)) FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path));
  });
}

// Realises the fonts and measures printable ASCII on a second thread, leaving both in the shared
// caches. Does nothing while an earlier thread has not yet been joined by AwaitWarmFonts.
void WarmFonts(std::vector<TFontRequest> requests) {
  if (requests.empty() || !EnsureGuiApplication()) return;
  TFontWarming& w = Warming();
  std::lock_guard<std::mutex> guard(w.Lock);
  if (w.Thread.joinable()) return;
  w.Thread = StartThreadAside([requests = std::move(requests)] {
    t_warming = true;
    // Ahead of need only: a failure here is met again, and reported, where the font is used.
    try {
      std::vector<int32_t> advances;
      for (const TFontRequest& request : requests)
        RealizeFont(request)->Advances(kPrintableAscii, advances);
    } catch (...) {
    }
    // The Qt objects made here are of no use to other threads, so they go with this one; the
    // metrics and cached advances stay.
    ReleaseThreadFontCache();
  });
  // Set while the lock is still held. A waiter that sees the flag blocks on the lock and then
  // finds a joinable thread.
  w.Running.store(true, std::memory_order_release);
}

// One realisation of a face at a time, and the same resolution of faces whichever thread asks:
// the thread realising fonts ahead goes on, the others wait for it.
void AwaitWarmFonts() {
  // The worker calls RealizeFont, which comes here. Without this return it would try to join
  // itself.
  if (t_warming) return;
  TFontWarming& w = Warming();
  if (!w.Running.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(w.Lock);
  // Of several waiters the first joins while the others block on the lock; they then find the
  // thread no longer joinable and go on.
  if (w.Thread.joinable()) w.Thread.join();
  w.Running.store(false, std::memory_order_release);
}

// Affects the calling thread alone. References obtained from ThreadFont or ThreadRawFont in this
// thread are invalid afterwards.
void ReleaseThreadFontCache() { ThreadFonts().clear(); }

uint64_t FontGeneration() { return Generation().load(); }

// Fills a box given relative to the baseline origin, turned and placed as Render does with text,
// so a background lines up with its run. Smoothing is off, which makes pixels either fully covered
// or empty.
TCoverageMask RenderRunBox(const TRect& box, int32_t originX, int32_t originY, int32_t escapement, const TRect& clip) {
  if (box.IsEmpty()) return {};
  const QTransform toDevice = RunTransform(originX, originY, escapement);
  const QRectF area(box.Left, box.Top, box.Width(), box.Height());
  TCoverageMask mask = AllocateMask(toDevice, area, clip);
  if (mask.IsEmpty()) return mask;
  QImage image(mask.Bits.data(), mask.Width, mask.Height, mask.Stride, QImage::Format_Alpha8);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setTransform(toDevice * QTransform::fromTranslate(-mask.Left, -mask.Top));
  painter.fillRect(area, QColor(0, 0, 0, 255));
  painter.end();
  return mask;
}

// Gives one code point per valid sequence and U+FFFD for each byte that does not begin one, so
// decoding resumes at the very next byte. The bytes E2 82 alone give two replacements. byteOffsets
// receives the start of each result: a two-byte character between two letters gives 0, 1 and 3.
std::u32string DecodeUtf8(std::string_view text, std::vector<size_t>* byteOffsets) {
  std::u32string out;
  out.reserve(text.size());
  if (byteOffsets) {
    byteOffsets->clear();
    byteOffsets->reserve(text.size());
  }
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (byteOffsets) byteOffsets->push_back(i);
    const uint8_t b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int len = 0;
    char32_t c = 0, min = 0;
    if ((b & 0xE0) == 0xC0) len = 2, c = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0) len = 3, c = b & 0x0F, min = 0x800;
    else if ((b & 0xF8) == 0xF0) len = 4, c = b & 0x07, min = 0x10000;
    // A stray continuation byte matches none of the lead patterns, leaves len at 0 and fails here,
    // as does a sequence that would run past the end of the text.
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
      // 0x20AC.
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (p[i + k] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF. C0 80 would decode to 0, which
    // is below the two-byte minimum of 0x80.
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
    } else {
      out.push_back(c);
      i += len;
    }
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    // Values UTF-8 cannot express become U+FFFD, which takes three bytes, so the output holds only
    // well-formed sequences. U+00E9 takes the two-byte branch and gives C3 A9.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}
