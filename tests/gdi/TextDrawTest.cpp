// Text on device contexts: faces, metrics, measuring against drawing, alignment, background
// modes, quality, rotation and DrawText. Fonts come from files, never from the desktop.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "platform/gdi/FontEngine.h"
#include "platform/gdi/WinGdi.h"
#include "platform/gdi/WinGdi_text.h"

namespace {

// Draws text through the GDI-style calls onto a 400 by 200 surface in memory and judges the pixels
// against the metrics and extents those calls report. The fixture registers the font files for the
// suite, then gives each test a white surface, a device context on it and at most one selected
// font. A test usually calls UseFont, measures with Extent or Metrics, draws, and reads the
// surface back through Ink, Colours or GetPixel. Ink takes in whatever differs from the
// background, so Clear has to run between two drawings that are judged apart.
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;
// A COLORREF keeps red in its lowest byte, so 0x0000FF is pure red and not blue.
constexpr COLORREF kRed = 0x0000FF;

const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
};

class TextDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The assertion leaves the function at the first path that can't be registered, and the paths
    // after it stay unregistered.
    for (const char* path : kFontFiles) ASSERT_TRUE(RegisterFontFile(path)) << path;
  }

  // The background mode is set to transparent so that by default a drawing changes glyph pixels
  // alone and Ink measures the text itself; a test that wants the cell filled has to switch to
  // OPAQUE.
  void SetUp() override {
    surface_ = std::make_unique<TSurface>(400, 200, 32);
    Clear();
    dc_ = CreateSurfaceDC(surface_.get());
    ASSERT_NE(dc_, nullptr);
    SetTextColor(dc_, kBlack);
    SetBkMode(dc_, TRANSPARENT);
  }

  // The stock font goes back into the context first, so that font_ is no longer selected when it
  // is deleted. surface_ is a member and is destroyed after this has run, which means the context
  // never outlives its pixels.
  void TearDown() override {
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    if (font_) DeleteObject(font_);
    DeleteDC(dc_);
  }

  void Clear() {
    // Four bytes per pixel are set, which holds for the 32-bit surface of SetUp and would run past
    // the pixels of a shallower one. The fourth byte becomes 0xFF as well.
    for (int32_t y = 0; y < surface_->Height(); ++y) std::memset(surface_->Row(y), 0xFF, surface_->Width() * 4);
  }

  // Replaces the current font: the new one is created and selected before the old one is deleted,
  // so the context never holds a deleted handle. A negative height asks for a character height, a
  // positive one for a cell height, and the escapement is in tenths of a degree. A failed creation
  // ends this helper but not the calling test.
  void UseFont(const char* face, int32_t height, BYTE quality = DEFAULT_QUALITY, int32_t escapement = 0,
               bool underline = false) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfEscapement = escapement;
    lf.lfQuality = quality;
    lf.lfUnderline = underline ? 1 : 0;
    // The copy stops one byte short of the field, so a longer name is cut instead of running over
    // its end.
    std::strncpy(lf.lfFaceName, face, sizeof(lf.lfFaceName) - 1);
    HFONT f = CreateFontIndirect(lf);
    ASSERT_NE(f, nullptr);
    SelectObject(dc_, f);
    if (font_) DeleteObject(font_);
    font_ = f;
  }

  // Measures with whatever font and character spacing the context has now, so a value taken before
  // UseFont or SetTextCharacterExtra doesn't describe later drawing.
  TSize Extent(std::string_view text) {
    TSize size;
    EXPECT_TRUE(GetTextExtentPoint32(dc_, text, &size));
    return size;
  }

  TEXTMETRIC Metrics() {
    TEXTMETRIC tm;
    EXPECT_TRUE(GetTextMetrics(dc_, &tm));
    return tm;
  }

  // Bounds of the pixels that differ from background (empty when none).
  TRect Ink(COLORREF background = kWhite) const {
    // The bounds start inside out, so the first differing pixel sets all four edges. Right and
    // Bottom are exclusive: a lone pixel at (3, 7) gives (3, 7, 4, 8).
    TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < surface_->Height(); ++y)
      for (int32_t x = 0; x < surface_->Width(); ++x)
        if (surface_->GetPixel(x, y) != background) {
          r.Left = std::min(r.Left, x);
          r.Top = std::min(r.Top, y);
          r.Right = std::max(r.Right, x + 1);
          r.Bottom = std::max(r.Bottom, y + 1);
        }
    // An untouched Left means no pixel differed, and the caller then gets an empty rectangle
    // instead of the inside-out start values.
    return r.Left == INT32_MAX ? TRect() : r;
  }

  // Shared edges count as inside.
  bool Inside(const TRect& inner, const TRect& outer) const {
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
  }

  // The background is counted too, so plain black text on white gives two entries.
  std::set<COLORREF> Colours() const {
    std::set<COLORREF> s;
    for (int32_t y = 0; y < surface_->Height(); ++y)
      for (int32_t x = 0; x < surface_->Width(); ++x) s.insert(surface_->GetPixel(x, y));
    return s;
  }

  // dc_ draws into this through a raw pointer, so it has to live until dc_ is deleted.
  std::unique_ptr<TSurface> surface_;
  HDC dc_ = nullptr;
  // Owned by the fixture and null until the first UseFont.
  HFONT font_ = nullptr;
};

TEST_F(TextDraw, FacesResolveToInstalledFamilies) {
  struct Case {
    const char* face;
    // Pitch and family bits in one byte. They decide where the name doesn't: "No Such Face" gives
    // DejaVu Sans with 0 but DejaVu Sans Mono with FIXED_PITCH.
    uint8_t pitch;
    const char* family;
  } cases[] = {
      {"Arial", 0, "Liberation Sans"},         {"helvetica", 0, "Liberation Sans"},
      {"Times New Roman", 0, "Liberation Serif"}, {"Courier New", 0, "Liberation Mono"},
      {"MS Sans Serif", 0, "Tahoma"},          {"MS Shell Dlg 2", 0, "Tahoma"},
      {"Marlett", 0, "Marlett"},               {"Verdana", 0, "DejaVu Sans"},
      {"DejaVu Sans", 0, "DejaVu Sans"},       {"No Such Face", 0, "DejaVu Sans"},
      {"No Such Face", FIXED_PITCH, "DejaVu Sans Mono"}, {"", FF_MODERN, "DejaVu Sans Mono"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveFontFace(c.face, c.pitch), c.family) << c.face;
}

// Prepared before the first text, the interface face's files are the font configuration's own:
// the face resolves without its files being read and registered again.
TEST(FontPreparation, TheInterfaceFaceIsConfiguredBeforeTheFirstText) {
  // Counts the entries for one file among the application fonts of fontconfig's current
  // configuration, which the null argument selects. The set and the file names belong to the
  // configuration and must not be freed here.
  const auto configured = [](const char* path) {
    size_t n = 0;
    if (FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication))
      for (int i = 0; i < set->nfont; ++i)
        if (FcChar8* file = nullptr; FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
          n += std::strcmp(reinterpret_cast<const char*>(file), path) == 0;
    return n;
  };
  const char* const files[] = {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"};
  PrepareFonts();
  PrepareFonts();
  std::vector<size_t> before;
  for (const char* path : files) {
    before.push_back(configured(path));
    // One file may have several entries, so the first check asks for at least one and the last
    // compares with the recorded count.
    EXPECT_GE(before.back(), 1u) << path;
  }
  EXPECT_EQ(ResolveFontFace("MS Shell Dlg 2"), "Tahoma");
  EXPECT_EQ(ResolveFontFace("Tahoma"), "Tahoma");
  // Had resolving a face registered its file again, the count would have grown, for instance from
  // 1 to 2.
  for (size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(configured(files[i]), before[i]) << files[i];
}

TEST_F(TextDraw, MarlettDrawsItsSymbolsForLetters) {
  // "r" is the close cross: ink in both diagonals, unlike the letter of a text face.
  UseFont("Marlett", -11);
  Clear();
  TextOut(dc_, 2, 2, "r");
  const TRect cross = Ink();
  ASSERT_FALSE(cross.IsEmpty());
  // Right and Bottom are exclusive, hence the -1 in the corner checks that follow.
  EXPECT_NE(surface_->GetPixel(cross.Left, cross.Top), kWhite);
  EXPECT_NE(surface_->GetPixel(cross.Right - 1, cross.Top), kWhite);
  EXPECT_NE(surface_->GetPixel(cross.Left, cross.Bottom - 1), kWhite);
  UseFont("DejaVu Sans", -11);
  Clear();
  TextOut(dc_, 2, 2, "r");
  // Letter, height and position are the same as before, so equal bounds would suggest that Marlett
  // had fallen back to a text face.
  EXPECT_NE(Ink(), cross);
}

TEST_F(TextDraw, MetricsFollowTheLogicalFont) {
  for (const char* face : {"DejaVu Sans", "Arial", "Tahoma"}) {
    for (int32_t height : {-16, -11, 20, 0}) {
      SCOPED_TRACE(std::string(face) + " " + std::to_string(height));
      UseFont(face, height);
      const TEXTMETRIC tm = Metrics();
      EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
      if (height < 0) {
        // Internal leading is the cell height less the character height. With height -16, a cell
        // of 19 rows must report 3.
        EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight + height);
      } else {
        // A height of 0 asks for the default size, expected here as a 16-pixel cell.
        EXPECT_EQ(tm.tmHeight, height ? height : 16);
      }
      EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
      EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);  // set means variable pitch
      EXPECT_GT(tm.tmAveCharWidth, 0);
      EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
      EXPECT_EQ(tm.tmWeight, FW_NORMAL);
      EXPECT_EQ(Extent("Hello").cy, tm.tmHeight);
    }
  }
  UseFont("Courier New", -13);
  EXPECT_FALSE(Metrics().tmPitchAndFamily & TMPF_FIXED_PITCH);
  char name[64];
  // The result counts the terminator: 11 characters and 1. The name is the one asked for, although
  // the face resolves to Liberation Mono.
  EXPECT_EQ(GetTextFace(dc_, sizeof(name), name), 12);
  EXPECT_STREQ(name, "Courier New");
}

TEST_F(TextDraw, WidthIsTheSumOfCharacterWidthsAndInkStaysInside) {
  // "fi" and "AVAWA" are runs that ligatures and kerning would tighten; either would make the
  // total differ from the sum of the single widths.
  const std::string text = "Hello, World fi AVAWA 0123";
  for (const char* face : {"DejaVu Sans", "Arial", "Tahoma"}) {
    for (BYTE quality : {DEFAULT_QUALITY, NONANTIALIASED_QUALITY}) {
      SCOPED_TRACE(std::string(face) + " quality " + std::to_string(quality));
      UseFont(face, -13, quality);
      std::vector<int32_t> widths;
      for (char c : text) {
        int32_t w = 0;
        // First and last character are the same, so one width is written. The cast through uint8_t
        // keeps a char above 0x7F from turning into a huge code by sign extension.
        ASSERT_TRUE(GetCharWidth32(dc_, static_cast<uint8_t>(c), static_cast<uint8_t>(c), &w));
        widths.push_back(w);
      }
      const TSize size = Extent(text);
      EXPECT_EQ(size.cx, std::accumulate(widths.begin(), widths.end(), 0));
      int32_t fit = 0;
      std::vector<int32_t> dx;
      // One pixel less than the full width leaves no room for the last character, so fit is one
      // below the length. dx still holds every position, its last entry being the full width.
      ASSERT_TRUE(GetTextExtentExPoint(dc_, text, size.cx - 1, &fit, &dx, nullptr));
      EXPECT_EQ(fit, static_cast<int32_t>(text.size()) - 1);
      EXPECT_EQ(dx.back(), size.cx);
      Clear();
      ASSERT_TRUE(TextOut(dc_, 10, 20, text));
      const TRect ink = Ink();
      EXPECT_TRUE(Inside(ink, {10, 20, 10 + size.cx, 20 + size.cy}));
      // The slack of 4 leaves room for the side bearings of the first and last character.
      EXPECT_GE(ink.Width(), size.cx - 4);  // and it fills the box
    }
  }
}

TEST_F(TextDraw, QualitySelectsAntialiasing) {
  UseFont("DejaVu Sans", -15, NONANTIALIASED_QUALITY);
  TextOut(dc_, 5, 5, "Quality gate %&@");
  EXPECT_EQ(Colours(), (std::set<COLORREF>{kWhite, kBlack}));
  Clear();
  UseFont("DejaVu Sans", -15, ANTIALIASED_QUALITY);
  TextOut(dc_, 5, 5, "Quality gate %&@");
  // More than five colours means that shades between white and black were drawn.
  EXPECT_GT(Colours().size(), 5u);
}

TEST_F(TextDraw, AlignmentMovesTheInk) {
  UseFont("Arial", -20);
  const TEXTMETRIC tm = Metrics();
  // The centred box below starts at 100 - w / 2 and adds the whole w, so an odd width loses
  // nothing: w = 33 gives 84 to 117.
  const int32_t w = Extent("HHH").cx;
  struct Case {
    UINT align;
    TRect box;  // where the text cell lies for the reference point (100, 100)
  } cases[] = {
      {TA_LEFT | TA_TOP, {100, 100, 100 + w, 100 + tm.tmHeight}},
      {TA_RIGHT | TA_TOP, {100 - w, 100, 100, 100 + tm.tmHeight}},
      {TA_CENTER | TA_TOP, {100 - w / 2, 100, 100 - w / 2 + w, 100 + tm.tmHeight}},
      {TA_LEFT | TA_BASELINE, {100, 100 - tm.tmAscent, 100 + w, 100 + tm.tmDescent}},
      {TA_LEFT | TA_BOTTOM, {100, 100 - tm.tmHeight, 100 + w, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    Clear();
    // The alignment stays in the context, but each case sets a complete value and so needs no
    // reset.
    SetTextAlign(dc_, c.align);
    TextOut(dc_, 100, 100, "HHH");
    const TRect ink = Ink();
    EXPECT_TRUE(Inside(ink, c.box));
    // "H" stands on the baseline and reaches close to both sides of the cell.
    EXPECT_EQ(ink.Bottom, c.box.Top + tm.tmAscent);
    EXPECT_LE(ink.Left - c.box.Left, 3);
    EXPECT_LE(c.box.Right - ink.Right, 3);
  }
}

TEST_F(TextDraw, BackgroundModes) {
  UseFont("DejaVu Sans", -14);
  SetBkColor(dc_, kRed);
  const TSize size = Extent("Mixed textH");
  // Opaque: the whole cell takes the background (or the ink), nothing outside it changes.
  SetBkMode(dc_, OPAQUE);
  TextOut(dc_, 30, 40, "Mixed textH");
  EXPECT_EQ(Ink(), TRect(30, 40, 30 + size.cx, 40 + size.cy));
  // The bounds above can't show a hole, so every pixel of the cell is looked at as well.
  for (int32_t y = 40; y < 40 + size.cy; ++y)
    for (int32_t x = 30; x < 30 + size.cx; ++x) ASSERT_NE(surface_->GetPixel(x, y), kWhite) << x << "," << y;
  // Transparent: only glyph pixels change.
  Clear();
  SetBkMode(dc_, TRANSPARENT);
  TextOut(dc_, 30, 40, "Mixed textH");
  // The background colour is still red here, so a single red pixel would mean that the cell had
  // been filled.
  EXPECT_EQ(Colours().count(kRed), 0u);
  // ExtTextOut: the opaque rectangle is filled and the text clipped to it.
  Clear();
  const TRect rect{50, 60, 90, 80};
  // The mode is still TRANSPARENT, so the fill comes from ETO_OPAQUE. The text starts 2 pixels
  // inside the 40 by 20 rectangle and is far too long for it; bounds equal to rect show a fill to
  // every edge and no glyph beyond.
  ExtTextOut(dc_, 52, 62, ETO_OPAQUE | ETO_CLIPPED, &rect, "A text longer than the rectangle");
  EXPECT_EQ(Ink(), rect);
}

TEST_F(TextDraw, EscapementRotatesAboutTheReferencePoint) {
  // 900 tenths of a degree is a quarter turn counter-clockwise.
  UseFont("DejaVu Sans", -16, DEFAULT_QUALITY, 900);
  const TSize size = Extent("Upwards");
  TextOut(dc_, 100, 150, "Upwards");
  const TRect ink = Ink();
  // The run goes up from (100, 150); the cell lies to the right of the reference point.
  EXPECT_GT(ink.Height(), 2 * ink.Width());
  // The extent is that of the unrotated run, so cx now limits the height and cy the width. One
  // pixel of play covers rounding and smoothed edges.
  EXPECT_TRUE(Inside(ink, {100, 150 - size.cx - 1, 100 + size.cy + 1, 151}));
  EXPECT_GE(ink.Height(), size.cx - 4);
}

TEST_F(TextDraw, CurrentPositionAndAdvances) {
  UseFont("DejaVu Sans", -14);
  // With TA_UPDATECP text starts at the current position and moves it on, so the (0, 0) passed to
  // TextOut doesn't count.
  SetTextAlign(dc_, TA_UPDATECP);
  MoveToEx(dc_, 5, 5, nullptr);
  TextOut(dc_, 0, 0, "abc");
  TPoint cp;
  GetCurrentPositionEx(dc_, &cp);
  EXPECT_EQ(cp, TPoint(5 + Extent("abc").cx, 5));
  // Given advances place every character.
  SetTextAlign(dc_, TA_LEFT | TA_TOP);
  Clear();
  // The third "I" starts 80 pixels after the first, so the ink spans at least 81 columns. The last
  // advance moves no glyph.
  const int32_t dx[] = {40, 40, 40};
  ExtTextOut(dc_, 10, 100, 0, nullptr, "III", dx);
  const TRect ink = Ink();
  EXPECT_GE(ink.Width(), 81);
  EXPECT_LE(ink.Width(), 81 + Extent("I").cx);
  SetTextCharacterExtra(dc_, 3);
  // Every single letter carries its own 3 extra pixels, so both sides gain 12. If the last
  // character of a run went without, the left would gain 9 and the right nothing.
  EXPECT_EQ(Extent("abcd").cx, Extent("a").cx + Extent("b").cx + Extent("c").cx + Extent("d").cx);
}

TEST_F(TextDraw, DrawTextMeasuresWhatItDraws) {
  UseFont("Arial", -13);
  const TEXTMETRIC tm = Metrics();
  struct Case {
    const char* text;
    UINT format;
    int32_t width;
    // 0 stands for "more than one", where the count depends on the font's widths.
    int32_t lines;
  } cases[] = {
      {"Hello World", DT_SINGLELINE, 10, 1},
      {"One two three four five six seven", DT_WORDBREAK, 90, 0},
      {"Line one\r\nLine two\nLine three", 0, 10, 3},
      {"Tabs\tbetween\twords", DT_EXPANDTABS | DT_SINGLELINE, 10, 1},
      {"Reading right to left!", DT_SINGLELINE | DT_RTLREADING, 10, 1},
      {"A line far too long for its box", DT_SINGLELINE | DT_END_ELLIPSIS, 90, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Clear();
    // Bottom equals top, so the height can come only from the measurement.
    TRect calc{20, 30, 20 + c.width, 30};
    const int32_t height = DrawText(dc_, c.text, &calc, c.format | DT_CALCRECT);
    EXPECT_EQ(Ink(), TRect());  // measuring draws nothing
    EXPECT_EQ(height, calc.Height());
    EXPECT_EQ(height % tm.tmHeight, 0);
    if (c.lines) {
      EXPECT_EQ(height / tm.tmHeight, c.lines);
    } else {
      EXPECT_GT(height / tm.tmHeight, 1);
    }
    // Drawing works on a copy, so calc stays as measured for the checks on the ink.
    TRect draw = calc;
    EXPECT_EQ(DrawText(dc_, c.text, &draw, c.format), height);
    const TRect ink = Ink();
    EXPECT_TRUE(Inside(ink, calc));
    EXPECT_GE(ink.Width(), calc.Width() - 4);
    EXPECT_GT(ink.Bottom, calc.Bottom - tm.tmHeight);
    if (c.format & DT_END_ELLIPSIS) {
      // The other cases may grow beyond their starting width, but an ellipsis has to stay within
      // it.
      EXPECT_LE(calc.Width(), c.width);
    }
  }
}

// A run drawn again anywhere, clipped or not, matches its first drawing moved there (drawn runs
// are kept and reused, so a clipped drawing must never stand in for a whole one or move).
TEST_F(TextDraw, RunsRedrawnElsewhereMatchTheirFirstDrawing) {
  UseFont("DejaVu Sans", -15);
  const std::string text = "Wave jig 47";
  constexpr int32_t kW = 120, kH = 24;  // the run's cell about its origin (top-left alignment)
  std::vector<COLORREF> whole(static_cast<size_t>(kW) * kH);
  TextOut(dc_, 10, 10, text);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) whole[static_cast<size_t>(y) * kW + x] = surface_->GetPixel(10 + x, 10 + y);
  // Were the reference blank, white would match white below and the test would prove nothing.
  ASSERT_NE(std::count(whole.begin(), whole.end(), kWhite), kW * kH);
  struct TCase {
    int32_t X, Y;
    TRect Clip;  // about the origin; empty: not clipped
  };
  const TCase cases[] = {
      {50, 60, TRect(20, 4, 60, 12)},   // cuts through the run
      {200, 10, TRect()},               // whole again after a clipped drawing
      {150, 150, TRect(20, 4, 60, 12)}, // the same clip about another origin
      {30, 120, TRect(0, 8, kW, kH)},   // the lower part only
      {260, 90, TRect()},
  };
  for (const TCase& c : cases) {
    Clear();
    if (c.Clip.IsEmpty()) {
      TextOut(dc_, c.X, c.Y, text);
    } else {
      TRect clip = c.Clip;
      clip.Offset(c.X, c.Y);
      ExtTextOut(dc_, c.X, c.Y, ETO_CLIPPED, &clip, text);
    }
    // Four pixels around the cell are read too, to catch ink that strays. The origins leave room
    // for that: at X = 260 the columns run from 256 to 383 of 400.
    for (int32_t y = -4; y < kH + 4; ++y)
      for (int32_t x = -4; x < kW + 4; ++x) {
        const bool inCell = x >= 0 && y >= 0 && x < kW && y < kH;
        const bool shown =
            c.Clip.IsEmpty() || (x >= c.Clip.Left && x < c.Clip.Right && y >= c.Clip.Top && y < c.Clip.Bottom);
        const COLORREF want = inCell && shown ? whole[static_cast<size_t>(y) * kW + x] : kWhite;
        ASSERT_EQ(surface_->GetPixel(c.X + x, c.Y + y), want) << c.X << "," << c.Y << " at " << x << "," << y;
      }
  }
}

TEST_F(TextDraw, ThreadsDrawTheSameTextOnTheirOwnSurfaces) {
  UseFont("DejaVu Sans", -15);
  const std::string text = "Threads draw alike 123";
  // Each call has its own context and surface, while font_ is shared by all threads. It is
  // deselected before the context goes, as the fixture still owns it.
  const auto draw = [&](TSurface& s) {
    HDC dc = CreateSurfaceDC(&s);
    SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    for (int32_t i = 0; i < 20; ++i) TextOut(dc, 3, 3, text);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteDC(dc);
  };
  TSurface reference(240, 24, 32);
  draw(reference);
  std::vector<std::unique_ptr<TSurface>> surfaces;
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < 4; ++i) surfaces.push_back(std::make_unique<TSurface>(240, 24, 32));
  // The threads hold references to elements of surfaces, so the vector is filled before the first
  // one starts; growing it later could move them.
  for (auto& s : surfaces) threads.emplace_back([&draw, &s] { draw(*s); });
  // The pixels may be read only after the joins, and destroying a thread that is still joinable
  // would end the program.
  for (auto& t : threads) t.join();
  for (auto& s : surfaces)
    for (int32_t y = 0; y < 24; ++y) ASSERT_EQ(std::memcmp(s->Row(y), reference.Row(y), 240 * 4), 0) << y;
}

TEST_F(TextDraw, PrefixUnderlinesTheMarkedLetter) {
  UseFont("DejaVu Sans", -16, NONANTIALIASED_QUALITY);
  const TEXTMETRIC tm = Metrics();
  TRect r{10, 10, 300, 60};
  DrawText(dc_, "&Hello", &r, DT_SINGLELINE);
  // The row just below the first one under the baseline: with an ascent of 15 it is row 26.
  const int32_t row = 10 + tm.tmAscent + 1;
  const int32_t h = Extent("H").cx;
  for (int32_t x = 10; x < 10 + h - 1; ++x) EXPECT_EQ(surface_->GetPixel(x, row), kBlack) << x;
  // Two pixels past the "H" the row is white again, so the line belongs to the marked letter
  // alone.
  EXPECT_EQ(surface_->GetPixel(10 + h + 2, row), kWhite);
  // "&&" is a literal ampersand, drawn exactly as "&".
  Clear();
  DrawText(dc_, "A&&B", &r, DT_SINGLELINE);
  std::vector<COLORREF> escaped;
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 100; ++x) escaped.push_back(surface_->GetPixel(x, y));
  Clear();
  DrawText(dc_, "A&B", &r, DT_SINGLELINE | DT_NOPREFIX);
  std::vector<COLORREF> literal;
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 100; ++x) literal.push_back(surface_->GetPixel(x, y));
  EXPECT_EQ(escaped, literal);
}

TEST_F(TextDraw, UnderlineFontDrawsALineUnderTheRun) {
  UseFont("Liberation Sans", -18, NONANTIALIASED_QUALITY, 0, true);
  const TEXTMETRIC tm = Metrics();
  const TSize size = Extent("a b c");
  TextOut(dc_, 10, 10, "a b c");
  int32_t fullRows = 0;
  for (int32_t y = 10 + tm.tmAscent; y < 10 + tm.tmHeight; ++y) {
    bool full = true;
    // A row counts only if it is black across the whole extent, blanks included, which letters
    // without descenders can't achieve.
    for (int32_t x = 10; x < 10 + size.cx; ++x) full = full && surface_->GetPixel(x, y) == kBlack;
    fullRows += full ? 1 : 0;
  }
  EXPECT_GE(fullRows, 1);
}

TEST_F(TextDraw, BadHandlesAreRefused) {
  TSize size;
  EXPECT_FALSE(TextOut(nullptr, 0, 0, "x"));
  EXPECT_FALSE(GetTextExtentPoint32(nullptr, "x", &size));
  TRect r{0, 0, 10, 10};
  EXPECT_EQ(DrawText(nullptr, "x", &r, 0), 0);
  EXPECT_EQ(DrawText(dc_, "x", nullptr, 0), 0);
  DRAWTEXTPARAMS params;
  // A size that doesn't match the structure must make the call refuse it.
  params.cbSize = 3;
  EXPECT_EQ(DrawTextEx(dc_, "x", &r, 0, &params), 0);
  // The range runs backwards, from 20 to 10, and the buffer is null.
  EXPECT_FALSE(GetCharWidth32(dc_, 20, 10, nullptr));
  EXPECT_EQ(AddFontResourceEx("/nonexistent/font.ttf", FR_PRIVATE, nullptr), 0);
}

}  // namespace
