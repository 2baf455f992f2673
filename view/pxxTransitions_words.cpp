// Word transitions: the word (or one of its letters) rendered as text without antialiasing,
// turned into a region of its dark pixels and fitted into a rectangle; and random boxes around
// and then inside the word.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/hypxutils.h"
#include "core/pxsettings.h"
#include "view/pxxTransitions.h"
#include "view/pxxTransitions_internal.h"

using namespace pxtrans;

namespace {

// The settings' word parameters with the defaults written back.
TPXWordTransitionParams* WordParams() {
  TPXPixoranGlobalSettings* g = GlobalSettingsInstance();
  // The parameters are created on first use and stay owned by the settings object, so callers get
  // a borrowed pointer and must not delete it.
  if (!g->FWordTransitionParams) g->FWordTransitionParams = std::make_unique<TPXWordTransitionParams>();
  TPXWordTransitionParams* w = g->FWordTransitionParams.get();
  if (w->Text.empty()) w->Text = "A";
  if (w->FontName.empty()) w->FontName = "Arial";
  // Heights below 10, zero and negative ones included, are replaced rather than clamped to 10.
  if (w->MaxHeight < 10) w->MaxHeight = 200;
  return w;
}

// The UTF-8 characters of s.
std::vector<std::string> Characters(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    // n starts at the lead byte and grows over continuation bytes (10xxxxxx): C3 A9 gives n = 2.
    // Starting at 1 also keeps the loop advancing on malformed input.
    size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

std::unique_ptr<TBitmap> CreateTextBitmap(const std::string& Text, int32_t Height, const std::string& FontName,
                                          TColor TextColor, uint8_t Style, TColor BackColor, int32_t Angle,
                                          bool Quality, bool CellHeight) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  TCanvas* c = b->Canvas();
  TFont* f = c->Font();
  f->SetName(FontName);
  // By the GDI convention a positive height is the full cell height and a negative one the
  // character height without internal leading.
  f->SetHeight(CellHeight ? Height : -Height);
  f->SetStyle(TFontStyles::FromBits(Style & 0x0F));
  // Font orientation is counted in tenths of a degree.
  f->SetOrientation(Angle * 10);
  f->SetQuality(Quality ? TFontQuality::fqAntialiased : TFontQuality::fqNonAntialiased);
  f->SetColor(TextColor);
  // The extent depends on the font, so it is measured after all font settings and before the
  // bitmap gets its size. Empty text still yields a bitmap of at least one pixel.
  const TSize size = c->TextExtent(Text);
  b->SetSize(std::max(size.cx, 1), std::max(size.cy, 1));
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(BackColor);
  c->FillRect(TRect(0, 0, b->Width(), b->Height()));
  // With a clear brush the text leaves the ground painted just before untouched between its
  // strokes.
  c->Brush()->SetStyle(bsClear);
  c->TextOut(0, 0, Text);
  return b;
}

// Each row is split into runs of pixels that differ from Key, and each run becomes one scaled
// rectangle. The caller owns the returned region; a bitmap without pixels gives null.
HRGN CreateRegionFromBitmap(TBitmap* Bitmap, int32_t X0, int32_t Y0, int32_t TargetWidth, int32_t TargetHeight,
                            TColor Key) {
  const int32_t bw = Bitmap->Width(), bh = Bitmap->Height();
  if (bw < 1 || bh < 1) return nullptr;
  const double sx = double(TargetWidth) / bw, sy = double(TargetHeight) / bh;
  const auto key = static_cast<uint32_t>(ColorToRGB(Key));
  // TColor keeps red in the lowest byte while 24-bit rows store blue first, hence the crossed
  // comparison with p[0] to p[2] below.
  const uint8_t kr = uint8_t(key), kg = uint8_t(key >> 8), kb = uint8_t(key >> 16);
  std::unique_ptr<TBitmap> copy;
  TBitmap* b = Bitmap;
  // Other formats are converted on a copy, so the caller's bitmap keeps its format.
  if (b->PixelFormat() != pf24bit) {
    copy = std::make_unique<TBitmap>();
    copy->Assign(Bitmap);
    copy->SetPixelFormat(pf24bit);
    b = copy.get();
  }
  TComplexRegion cr;
  for (int32_t y = 0; y < bh; ++y) {
    const auto* row = static_cast<const uint8_t*>(b->ScanLine(y));
    int32_t s = -1;
    auto add = [&](int32_t e) {
      // Both edges are scaled from source coordinates and then truncated, so neighbouring rows
      // meet without gap or overlap: at sy = 2.5 row 0 covers 0 to 2 and row 1 covers 2 to 5.
      cr.AddRect(int32_t(s * sx) + X0, int32_t(y * sy) + Y0, int32_t(e * sx) + X0, int32_t((y + 1) * sy) + Y0);
      s = -1;
    };
    for (int32_t x = 0; x < bw; ++x) {
      const uint8_t* p = row + 3 * x;
      const bool isKey = p[0] == kb && p[1] == kg && p[2] == kr;
      if (!isKey) {
        if (s < 0) s = x;
        // No key pixel follows the last column, so a run that reaches it is closed here.
        if (x == bw - 1) add(bw);
      } else if (s >= 0) {
        add(x);
      }
    }
  }
  return cr.CreateRegion();
}

HRGN CreateWordRegion(const TRect& R, int32_t Percent, int32_t Start, int32_t Finish, bool WholeWord,
                      bool CellHeight) {
  TPXWordTransitionParams* w = WordParams();
  std::string word = w->Text;
  bool unit = false;
  // Text in double quotes is one unit: the quotes are removed and it is never split into letters.
  if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
    word = word.substr(1, word.size() - 2);
    if (word.empty()) word = "X";
    unit = true;
  }
  const std::vector<std::string> letters = Characters(word);
  std::string text = word;
  if (!WholeWord && !unit && letters.size() > 1) {
    const auto n = static_cast<int32_t>(letters.size());
    if (Percent <= Start) {
      text = letters.front();
    } else if (Percent < Finish) {
      // Here Start < Percent < Finish, so the divisor is positive. With 0 to 100 and three
      // letters, 50 percent gives 1.5, truncated to index 1, the second letter.
      const auto i = static_cast<int32_t>(double(Percent - Start) / (Finish - Start) * n);
      text = letters[size_t(std::clamp(i, 0, n - 1))];
    } else {
      text = letters.back();
    }
  }
  const int32_t height = std::min<int32_t>(R.Height(), w->MaxHeight);
  if (height < 1 || R.Width() < 1) return nullptr;
  // Antialiasing must stay off: grey edge pixels would differ from the white key and thicken the
  // region.
  const std::unique_ptr<TBitmap> b =
      CreateTextBitmap(text, height, w->FontName, clBlack, w->Style, clWhite, 0, false, CellHeight);
  TRect q;
  CalcFitRect(b->Width(), b->Height(), R, true, true, true, true, 0, false, q);
  // The width follows from the fitted height and the bitmap's own proportions, not from the width
  // of q.
  return CreateRegionFromBitmap(b.get(), q.Left, q.Top, Nearest(double(b->Width()) / b->Height() * q.Height()),
                                q.Height(), clWhite);
}

namespace pxtrans {

void RandomBoxesWithWord(TCanvas* F, TBitmap* T, int32_t p, const TRect& R) {
  int32_t W, H, DX, DY;
  CalcTransitionParams(R, p, W, H, DX, DY);
  HRGN boxes = nullptr;
  {
    TComplexRegion cr;
    TSeedGuard seed(RunSeed(T));
    const int32_t m = std::min(W, H);
    const int32_t b = AltStyle() ? (m / 400) / 2 + 1 : m / 400 + 1;
    // The chance runs from 0 to 100 twice: p = 30 gives 50, p = 60 gives 100, and p = 80 gives 50
    // again for the second phase.
    const int32_t chance = p <= 60 ? MulDiv(p, 100, 60) : MulDiv(p - 60, 100, 40);
    // Boxes have side 2b; for 800 by 600, b is 2, or 1 in the alternative style. Each box takes
    // one random draw whatever the chance, so with an equal seed a box shown once stays in as the
    // chance grows.
    for (int32_t x = b; x - b < W; x += 2 * b)
      for (int32_t y = b; y - b < H; y += 2 * b)
        if (Random(100) < chance) cr.AddRect(x - b, y - b, x + b, y + b);
    boxes = cr.CreateRegion();
  }
  HRGN word = nullptr;
  try {
    word = CreateWordRegion(TRect(MulDiv(W, 5, 100), MulDiv(H, 5, 100), MulDiv(W, 95, 100), MulDiv(H, 95, 100)), p,
                            0, 100, true, true);
    HRGN use = word;
    if (boxes) {
      // Up to 60 the word is cut out of the boxes, later only their part inside the word is kept.
      // Without a word region the second phase draws through an empty region.
      if (word) CombineRgn(boxes, boxes, word, p <= 60 ? RGN_DIFF : RGN_AND);
      else if (p > 60) SetRectRgn(boxes, 0, 0, 0, 0);
      use = boxes;
    }
    BlitThroughRegion(F, W, H, use, T);
  } catch (...) {
    // Both regions belong to this function, so they are released here as well as on the normal
    // path.
    if (boxes) DeleteObject(boxes);
    if (word) DeleteObject(word);
    throw;
  }
  if (boxes) DeleteObject(boxes);
  if (word) DeleteObject(word);
}

}  // namespace pxtrans
