// The rich edit document's layout: wrapping, positions, hit tests, and drawing into our device
// contexts through their mapping (the document is painted by Qt onto a transparent image that is
// then blended into the surface through the DC's clip).
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextLine>

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "platform/forms/RichEdit.h"
#include "platform/forms/RichEditBlend.h"
#include "platform/forms/RichEditInternal.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/rtl/CpuFeatures.h"

namespace {

// (v + 127) / 255 of 16-bit lanes, exact for v up to 255 * 255: w = v + 127, (w + 1 + (w >> 8)) >> 8.
__attribute__((target("avx2"))) inline __m256i Div255Rounded(__m256i v) {
  const __m256i w = _mm256_add_epi16(v, _mm256_set1_epi16(127));
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(w, _mm256_set1_epi16(1)), _mm256_srli_epi16(w, 8)), 8);
}

// Blends and clears 8 pixels at a time with AVX2 (blocks of transparent ones skipped); answers
// how many it did.
__attribute__((target("avx2"))) int32_t BlendSpanAvx2(uint32_t* Src, uint32_t* Dst, int32_t Count) {
  const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi32(255);
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  int32_t x = 0;
  for (; x + 8 <= Count; x += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + x));
    if (_mm256_testz_si256(s, s)) continue;
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Dst + x));
    const __m256i a = _mm256_srli_epi32(s, 24);
    const __m256i inv = _mm256_sub_epi32(full, a);
    const __m256i inv2 = _mm256_or_si256(inv, _mm256_slli_epi32(inv, 16));  // 255 - a in both halves
    const __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi32(inv2, inv2));
    const __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi32(inv2, inv2));
    const __m256i mixed = _mm256_and_si256(_mm256_add_epi8(s, _mm256_packus_epi16(Div255Rounded(lo), Div255Rounded(hi))), rgb);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + x), _mm256_blendv_epi8(mixed, d, _mm256_cmpeq_epi32(a, zero)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Src + x), zero);
  }
  return x;
}

QColor ToQColor(COLORREF C) { return QColor(GetRValue(C), GetGValue(C), GetBValue(C)); }

}  // namespace

void BlendPremultipliedSpan(uint32_t* Src, uint32_t* Dst, int32_t Count) {
  const bool avx2 = CpuFeatures().AVX2;
  auto mix = [](uint32_t a, uint32_t sp, uint32_t dp) { return sp + (dp * (255 - a) + 127) / 255; };
  for (int32_t x = avx2 ? BlendSpanAvx2(Src, Dst, Count) : 0; x < Count; ++x) {
    const uint32_t p = Src[x];
    const uint32_t a = p >> 24;
    Src[x] = 0;
    if (a == 255) {
      Dst[x] = p & 0xFFFFFFu;
    } else if (a != 0) {
      const uint32_t d = Dst[x];
      Dst[x] = (mix(a, (p >> 16) & 0xFF, (d >> 16) & 0xFF) << 16) | (mix(a, (p >> 8) & 0xFF, (d >> 8) & 0xFF) << 8) |
               mix(a, p & 0xFF, d & 0xFF);
    }
  }
}

namespace {

// The transparent drawing image's pixels, kept for the next drawing on this thread. Clean: all
// of them are 0 (putting the image onto a surface clears what it puts).
struct TScratch {
  std::vector<uint32_t> Pixels;
  bool Clean = true;
};

TScratch& Scratch() {
  thread_local TScratch scratch;
  return scratch;
}

// A transparent drawing image of W x H over the scratch pixels.
QImage ScratchImage(int32_t W, int32_t H) {
  TScratch& t = Scratch();
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  if (!t.Clean) std::fill(t.Pixels.begin(), t.Pixels.end(), 0u);
  if (t.Pixels.size() < n) t.Pixels.assign(n, 0);
  t.Clean = false;
  return QImage(reinterpret_cast<uchar*>(t.Pixels.data()), W, H, W * 4, QImage::Format_ARGB32_Premultiplied);
}

// Blends the scratch image (premultiplied ARGB) onto the surface at device (X0, Y0) through the
// DC's clip.
void BlendImage(GdiDC& dc, const QImage& img, int32_t X0, int32_t Y0) {
  TSurface& s = *dc.Surface();
  const bool direct = s.BitCount() == 32;
  // The scratch image is cleared as it is put; when every pixel is, it is clean again.
  const auto& clip = dc.ClipRects();
  const bool whole = direct && clip.size() == 1 && clip[0].Left <= X0 && clip[0].Top <= Y0 &&
                     clip[0].Right >= X0 + img.width() && clip[0].Bottom >= Y0 + img.height();
  const int32_t w = img.width();
  // The image is the scratch one, whose pixels are ours to clear.
  uint32_t* pixels = Scratch().Pixels.data();
  std::vector<uint32_t> row(direct ? 0 : static_cast<size_t>(w));
  const TRect bounds(X0, Y0, X0 + w, Y0 + img.height());
  auto mix = [](uint32_t a, uint32_t sp, uint32_t dp) { return sp + (dp * (255 - a) + 127) / 255; };
  GdiForEachClipSpan(dc, bounds, [&](int32_t y, int32_t x0, int32_t x1) {
    const auto* src = reinterpret_cast<const QRgb*>(img.constScanLine(y - Y0)) - X0;
    if (direct) {
      // 32-bit pixels are 0x00RRGGBB as drawn colours are.
      BlendPremultipliedSpan(pixels + size_t(y - Y0) * size_t(w) + (x0 - X0), reinterpret_cast<uint32_t*>(s.Row(y)) + x0,
                             x1 - x0);
      return;
    }
    int32_t x = x0;
    while (x < x1) {
      // Runs of covered pixels are read, mixed and written together.
      while (x < x1 && qAlpha(src[x]) == 0) ++x;
      int32_t e = x;
      while (e < x1 && qAlpha(src[e]) != 0) ++e;
      if (e == x) break;
      GdiReadRow(s, y, x, e - x, row.data());
      for (int32_t i = x; i < e; ++i) {
        const QRgb p = src[i];
        const uint32_t a = qAlpha(p);
        const COLORREF d = GdiPixelToColor(s, row[static_cast<size_t>(i - x)]);
        const COLORREF c = RGB(mix(a, qRed(p), GetRValue(d)), mix(a, qGreen(p), GetGValue(d)), mix(a, qBlue(p), GetBValue(d)));
        row[static_cast<size_t>(i - x)] = GdiColorToPixel(s, c);
      }
      GdiWriteRow(s, y, x, e - x, row.data());
      x = e;
    }
  });
  if (whole) Scratch().Clean = true;
}

// The label of a list paragraph: a bullet, or its number in the paragraph's number style.
QString ListLabel(int Numbering, int Number, int Style) {
  if (Numbering == 1) return QString(QChar(0x2022));
  const QString n = QString::number(Number);
  switch (Style & 0xF00) {
    case 0x100: return "(" + n + ")";
    case 0x200: return n + ".";
    case 0x300: return n;
    default: return n + ")";
  }
}

// Draws the bullets and numbers of the list paragraphs that meet the clip (document pixels)
// just left of their first line's text, in the font and colour of their first character.
void DrawListLabels(QPainter& P, const QTextDocument& D, const QRectF& Clip, const QColor& Text) {
  int number = 0;
  bool counting = false;
  for (QTextBlock b = D.begin(); b.isValid(); b = b.next()) {
    const QTextBlockFormat f = b.blockFormat();
    const int numbering = f.intProperty(kNumberingProperty);
    if (numbering != 2) counting = false;
    if (numbering == 2) {
      number = counting ? number + 1 : (f.hasProperty(kNumberingStartProperty) ? f.intProperty(kNumberingStartProperty) : 1);
      counting = true;
    }
    if (numbering != 1 && numbering != 2) continue;
    const QTextLayout* l = b.layout();
    if (!l || l->lineCount() == 0) continue;
    const QTextLine line = l->lineAt(0);
    const QRectF lineBox(l->position().x(), l->position().y() + line.y(), 1e6, line.height());
    if (lineBox.bottom() < Clip.top() || lineBox.top() > Clip.bottom()) continue;
    const QTextCharFormat cf = !b.begin().atEnd() ? b.begin().fragment().charFormat() : b.charFormat();
    const QFont font = cf.font();
    const QString label = ListLabel(numbering, number, f.intProperty(kNumberingStyleProperty));
    const QFontMetricsF m(font);
    // At the paragraph's first-line indent, or further left when the label would reach the text.
    const double textX = l->position().x() + line.cursorToX(0);
    const double first = l->position().x() + f.leftMargin() + f.intProperty(kListFirstIndentProperty) / 15.0;
    const double x = std::max(0.0, std::min(first, textX - m.horizontalAdvance(label) - m.averageCharWidth() / 2));
    P.setFont(font);
    P.setPen(cf.hasProperty(QTextFormat::ForegroundBrush) ? cf.foreground().color() : Text);
    P.drawText(QPointF(x, lineBox.top() + line.ascent()), label);
  }
}

}  // namespace

void TRichEditDocument::SetLayoutWidth(double Width) {
  QTextDocument& d = FImpl->Doc;
  QTextOption o = d.defaultTextOption();
  const QTextOption::WrapMode mode = Width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap;
  if (o.wrapMode() != mode) {
    o.setWrapMode(mode);
    d.setDefaultTextOption(o);
  }
  // Without wrapping the lines are laid out in a huge width; their ends are measured.
  const double w = Width > 0 ? Width : 1e6;
  if (d.textWidth() != w) d.setTextWidth(w);
}

double TRichEditDocument::LayoutHeight() const { return FImpl->Doc.documentLayout()->documentSize().height(); }

double TRichEditDocument::UsedWidth() const {
  const QTextDocument& d = FImpl->Doc;
  d.documentLayout()->documentSize();  // lays out what is pending
  // Measuring every line shapes it again: the width is kept while the text and its layout are.
  TImpl::TUsedWidth& c = FImpl->UsedWidthCache;
  const QTextOption o = d.defaultTextOption();
  const QSizeF page = d.pageSize();
  const QFont font = d.defaultFont();
  const int wrap = int(o.wrapMode()), alignment = int(o.alignment()), direction = int(o.textDirection());
  if (c.Changes == FImpl->Changes && c.Page == page && c.Font == font && c.Wrap == wrap && c.Alignment == alignment &&
      c.Direction == direction && c.Margin == d.documentMargin())
    return c.Value;
  double w = 0;
  for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
    const QTextLayout* l = b.layout();
    if (!l) continue;
    for (int i = 0; i < l->lineCount(); ++i) {
      // The end of the line's text where it is drawn, alignment included.
      const QTextLine line = l->lineAt(i);
      w = std::max(w, l->position().x() + line.cursorToX(line.textStart() + line.textLength()));
    }
  }
  c = TImpl::TUsedWidth{FImpl->Changes, page, font, wrap, alignment, direction, d.documentMargin(), w};
  return w;
}

void TRichEditDocument::CaretRect(int32_t Pos, double& X, double& Y, double& Height) const {
  const QTextDocument& d = FImpl->Doc;
  d.documentLayout()->documentSize();
  Pos = std::clamp(Pos, 0, FImpl->Length());
  const QTextBlock b = d.findBlock(Pos);
  X = Y = 0;
  Height = QFontMetricsF(d.defaultFont()).height();
  if (!b.isValid() || !b.layout()) return;
  const QTextLayout* l = b.layout();
  const int rel = Pos - b.position();
  QTextLine line = l->lineForTextPosition(rel);
  if (!line.isValid() && l->lineCount() > 0) line = l->lineAt(l->lineCount() - 1);
  if (!line.isValid()) {
    Y = l->position().y();
    return;
  }
  X = l->position().x() + line.cursorToX(rel);
  Y = l->position().y() + line.y();
  Height = line.height();
}

int32_t TRichEditDocument::HitTest(double X, double Y) const {
  const QTextDocument& d = FImpl->Doc;
  const int pos = d.documentLayout()->hitTest(QPointF(X, std::clamp(Y, 0.0, std::max(0.0, LayoutHeight() - 1))),
                                              Qt::FuzzyHit);
  return std::clamp(pos, 0, FImpl->Length());
}

int32_t TRichEditDocument::Move(int32_t Pos, TRichMove How) const {
  QTextDocument& d = FImpl->Doc;
  d.documentLayout()->documentSize();
  QTextCursor c(&d);
  c.setPosition(std::clamp(Pos, 0, FImpl->Length()));
  using enum TRichMove;
  static constexpr QTextCursor::MoveOperation kOps[] = {
      QTextCursor::PreviousCharacter, QTextCursor::NextCharacter, QTextCursor::PreviousWord,
      QTextCursor::NextWord,          QTextCursor::StartOfLine,   QTextCursor::EndOfLine,
      QTextCursor::Up,                QTextCursor::Down,          QTextCursor::Start,
      QTextCursor::End,               QTextCursor::StartOfWord,   QTextCursor::EndOfWord};
  c.movePosition(kOps[static_cast<int>(How)]);
  return c.position();
}

void TRichEditDocument::Draw(HDC DC, double X, double Y, double ScaleX, double ScaleY, const TRect& Clip,
                             const TRichDrawOptions& Options) const {
  GdiDC* dc = GdiGetDC(DC);
  if (!dc || Clip.IsEmpty() || !(ScaleX > 0) || !(ScaleY > 0)) return;
  const QTextDocument& d = FImpl->Doc;
  // The logical clip in device pixels, inside what the DC may touch.
  // Only the rows the text covers.
  const int32_t top = static_cast<int32_t>(std::floor(Y)), bottom = static_cast<int32_t>(std::ceil(Y + (LayoutHeight() + 1) * ScaleY));
  TRect area = GdiLPtoDPRect(*dc, TRect(Clip.Left, std::max(Clip.Top, top), Clip.Right, std::min(Clip.Bottom, bottom)));
  const TRect box = dc->ClipBox();
  area = TRect(std::max(area.Left, box.Left), std::max(area.Top, box.Top), std::min(area.Right, box.Right),
               std::min(area.Bottom, box.Bottom));
  if (area.IsEmpty()) return;
  QImage img = ScratchImage(area.Width(), area.Height());
  if (img.isNull()) return;
  {
    const GdiXform m = GdiLogicalToDevice(*dc);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setTransform(QTransform(m.m11, m.m12, m.m21, m.m22, m.dx - area.Left, m.dy - area.Top));
    p.setClipRect(QRectF(Clip.Left, Clip.Top, Clip.Width(), Clip.Height()));
    p.translate(X, Y);
    p.scale(ScaleX, ScaleY);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, ToQColor(Options.WindowText));
    ctx.cursorPosition = -1;
    // Only the blocks inside the clip are drawn.
    ctx.clip = QRectF((Clip.Left - X) / ScaleX, (Clip.Top - Y) / ScaleY, Clip.Width() / ScaleX, Clip.Height() / ScaleY);
    for (const CHARRANGE& r : Options.Links) {
      QAbstractTextDocumentLayout::Selection sel;
      sel.cursor = QTextCursor(const_cast<QTextDocument*>(&d));
      sel.cursor.setPosition(std::clamp<int>(r.cpMin, 0, FImpl->Length()));
      sel.cursor.setPosition(std::clamp<int>(r.cpMax, 0, FImpl->Length()), QTextCursor::KeepAnchor);
      sel.format.setForeground(ToQColor(Options.LinkColor));
      sel.format.setFontUnderline(true);
      ctx.selections.append(sel);
    }
    if (Options.ShowSelection && FImpl->Cursor.hasSelection()) {
      QAbstractTextDocumentLayout::Selection sel;
      sel.cursor = FImpl->Cursor;
      sel.format.setBackground(ToQColor(Options.SelectionBack));
      sel.format.setForeground(ToQColor(Options.SelectionText));
      ctx.selections.append(sel);
    }
    d.documentLayout()->draw(&p, ctx);
    DrawListLabels(p, d, ctx.clip, ToQColor(Options.WindowText));
  }
  BlendImage(*dc, img, area.Left, area.Top);
}

std::string TRichEditDocument::SelectionRtf() const {
  QTextDocument tmp;
  QTextCursor(&tmp).insertFragment(FImpl->Cursor.selection());
  return WriteRtf(ReadRichDocument(tmp, FImpl->Default));
}

bool TRichEditDocument::InsertRtf(std::string_view Rtf) {
  TRichDocument doc;
  if (!ReadRtf(Rtf, doc)) return false;
  QTextDocument tmp;
  FillRichDocument(tmp, doc);
  TImpl& m = *FImpl;
  m.BeforeEdit();
  const int32_t start = m.Cursor.selectionStart();
  m.Cursor.beginEditBlock();
  m.Cursor.removeSelectedText();
  m.Cursor.insertFragment(QTextDocumentFragment(&tmp));
  m.Cursor.endEditBlock();
  const int32_t end = m.Cursor.position();
  SetSelection(start, end);
  return true;
}

bool TRichEditDocument::Modified() const { return FImpl->Doc.isModified(); }
void TRichEditDocument::SetModified(bool Value) { FImpl->Doc.setModified(Value); }
