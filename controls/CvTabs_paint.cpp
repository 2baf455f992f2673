// The tab control's painting: the back buffer, tab shapes and regions, outlines and the card
// frame replayed from pen commands, the card's shadow, the tab faces (background, image,
// caption, bars, focus rectangle) and the strip buttons.
#include <algorithm>

#include "controls/CvGrafx.h"
#include "controls/CvTabs.h"
#include "platform/forms/Forms.h"
#include "platform/gdi/WinGdi_text.h"

using enum TCvTabStyle;

namespace {

// Restores a device context saved by the control on every way out.
class TSavedDC {
 public:
  // Level is the number SaveBufferDC returned, so the restore goes back to that exact state and
  // also drops states that were saved on top of it and not yet restored.
  TSavedDC(TCanvas* Canvas, int32_t Level) : canvas_(Canvas), level_(Level) {}
  ~TSavedDC() {
    RestoreDC(canvas_->Handle(), level_);
    // RestoreDC brings back the pen, brush and font selected at the save without the canvas object
    // knowing, so Refresh makes it select its own tools again on the next use.
    canvas_->Refresh();
  }
  // A copy would restore the same level a second time, after that level had already been taken off
  // the context's stack.
  TSavedDC(const TSavedDC&) = delete;
  TSavedDC& operator=(const TSavedDC&) = delete;

 private:
  TCanvas* canvas_;
  int32_t level_;
};

// The command list is a flat row of integers. Codes below 2 take one slot and the rest take three,
// the code and two operands, so a move to (5, 9) is stored as 3, 5, 9. RunCommands steps through
// the list by this rule, so a new code has to keep to it.
constexpr int32_t kOpOutlinePen = 0, kOpNewColor = 2, kOpMove = 3, kOpLine = 4, kOpDark = 5, kOpLight = 6;

}  // namespace

// =============================================================================================
// Paint

void TCvCustomTabControl::WMEraseBkgnd(TWMEraseBkgnd& Message) { Message.Result = 1; }

// Composes the picture in the back buffer and copies it to the screen in one step, which avoids
// flicker together with the erase message being answered without erasing. The layout is updated
// first, because the tab and card rectangles used below depend on it.
void TCvCustomTabControl::Paint() {
  painted_once_ = true;
  UpdateLayout();
  if (back_buffer_->Width() != Width() || back_buffer_->Height() != Height()) back_buffer_->SetSize(Width(), Height());
  TCanvas* buffer = BufferCanvas();
  const TRect R(0, 0, ClientWidth(), ClientHeight());
  {
    // Only the part being painted is drawn into the buffer (a hot tab repaints the tab strip only).
    const TRect update = Canvas()->ClipRect();
    // The save has to come before the clip is narrowed. The inner block then ends ahead of the
    // copy, so the buffer is left without this paint's clip, also when a paint handler throws.
    const int32_t level = SaveBufferDC();
    if (level == 0) throw Exception("Error saving device context");
    TSavedDC saved(buffer, level);
    IntersectClipRect(buffer->Handle(), update.Left, update.Top, update.Right, update.Bottom);
    bool handled = false;
    // A handler that sets handled takes over the background completely. Otherwise the parent's
    // background shows through a transparent control, or the plain background colour is filled.
    DoPaintBackground(buffer, R, handled);
    if (!handled) {
      if (transparent_) {
        PaintParentBackground(this, buffer, false);
        buffer->Refresh();
      } else {
        buffer->Brush()->SetStyle(bsSolid);
        buffer->Brush()->SetColor(background_color_);
        buffer->FillRect(R);
      }
    }
    PlaceButtons();
    // The buttons are controls of their own and are not drawn into the buffer, so they are
    // invalidated to paint themselves over the strip afterwards. Each of the three may be null.
    for (TControl* b : {static_cast<TControl*>(close_button_), static_cast<TControl*>(menu_button_),
                        static_cast<TControl*>(scroller_)})
      if (b) b->Invalidate();
    PaintTabs();
  }
  // The copy names the whole client area although just the update rectangle was redrawn. Outside
  // it the buffer still holds what earlier paints left there.
  Canvas()->CopyRect(R, buffer, R);
  // A paint during a tab drag keeps the drop marker where it shows: the part painted over gets it
  // again, so that erasing it later leaves no trace.
  if (drop_marker_shown_ && !drop_marker_rect_.IsEmpty()) InvertDropMarker(Canvas()->Handle(), drop_marker_rect_);
}

// Paints from back to front: the tabs of the rearmost row, that row's card, the next row forward,
// and so on, with the selected tab and the front card last. This order alone decides what overlaps
// what.
void TCvCustomTabControl::PaintTabs() {
  const int32_t n = tabs_->Count();
  if (n > 0) {
    int32_t F = -1;
    for (int32_t i = 0; i < n && F < 0; ++i)
      if (Tab(i)->Visible && Tab(i)->Row == 0) F = i;
    // The walk starts just before the first visible tab of row 0 and runs backwards round the
    // list, so that this tab comes last. With six tabs and F = 2 the order is 1, 0, 5, 4, 3, 2.
    // With F at 0, or -1 when row 0 has no visible tab, it simply runs from the last tab down.
    const int32_t start = F <= 0 ? n - 1 : F - 1;
    int32_t card = row_count_ - 1;
    for (int32_t step = 0, i = start; step < n; ++step, i = i == 0 ? n - 1 : i - 1) {
      TCvTabData* t = Tab(i);
      if (!t->Visible || !IsTabInView(i) || i < first_shown_tab_ || i == tab_index_) continue;
      // The first tab of a row further forward means that the row behind is finished, so that
      // row's card goes in before the tab. With three rows, card starts at 2; the first tab of row
      // 1 paints card 2, and the first tab of row 0 paints card 1.
      if (t->Row < card && card > 0) {
        PaintCard(card);
        card = t->Row;
      }
      PaintTab(i);
    }
    // The loop leaves out the selected tab, so if that is the one tab shown in row 0, nothing in
    // the loop has triggered the card of row 1 yet.
    if (card == 1) PaintCard(1);
    // Coming after the other tabs, the selected one lies over the edges of its neighbours.
    if (tab_index_ >= 0 && tab_index_ >= first_shown_tab_ && IsTabInView(tab_index_)) PaintTab(tab_index_);
  }
  // This also runs with no tabs at all, which leaves just the card. The front card's outline keeps
  // a gap open under the selected tab.
  PaintCard(0);
}

// Draws one tab in two stages: the face clipped to the tab's shape, then the outline without that
// clip. The outline has to come second and unclipped, because a GDI region leaves out its right
// and bottom edge pixels, where part of the border lies.
void TCvCustomTabControl::PaintTab(int32_t Index) {
  TCanvas* buffer = BufferCanvas();
  const TRect R = TabClientRect(Index);
  TRect clip;
  GetClipBox(buffer->Handle(), &clip);
  TRect common;
  // Tabs outside the part being painted are skipped here, before a region is looked up or built
  // for them.
  if (!IntersectRect(common, R, clip)) return;
  if (HRGN G = TabRegion(Index, R)) {
    const int32_t level = SaveBufferDC();
    if (level == 0) throw Exception("Error saving device context");
    TSavedDC saved(buffer, level);
    // SelectClipRgn replaces the update clip instead of narrowing it, and saved brings the update
    // clip back at the end of this block. GDI works on a copy of the region, so G stays with the
    // cache and must not be deleted here.
    SelectClipRgn(buffer->Handle(), G);
    PaintTabBackground(Index, R);
    PaintTabContent(Index, R);
  }
  // The command list is a member shared by tabs and cards, so each user empties it, fills it and
  // runs it before the next one starts.
  commands_.clear();
  Cmd(kOpNewColor, 0, Index);
  TabOutline(Index);
  RunCommands();
}

// Fills the card of one row and then draws its frame. An all-zero rectangle means that the row has
// no card to paint.
void TCvCustomTabControl::PaintCard(int32_t Row) {
  TRect R = CardRect(Row);
  if (R == TRect(0, 0, 0, 0)) return;
  if (card_visible_) {
    // The frame is drawn on the pixels at Right and Bottom, while FillRect stops one short of
    // them. Growing the rectangle by one makes the fill reach under the frame.
    ++R.Right;
    ++R.Bottom;
  }
  TCanvas* buffer = BufferCanvas();
  bool handled = false;
  DoPaintCardBackground(buffer, Row, R, handled);
  if (!handled) {
    buffer->Brush()->SetStyle(bsSolid);
    // With coloured tabs a card takes the selected tab's colour, whichever row it belongs to. Tab
    // gives null when nothing is selected, and the control's own colour is used then.
    buffer->Brush()->SetColor(use_colored_tabs_ && Tab(tab_index_) ? Tab(tab_index_)->Color : Color());
    // A card behind the front one is filled only where the front card's fill, which always comes
    // last and covers its whole rectangle, will not paint over it.
    TRect front = Row > 0 && !on_paint_card_background_ ? CardRect(0) : TRect();
    // The front card is grown the same way as R, so that both describe the area really filled.
    if (card_visible_ && !front.IsEmpty()) {
      ++front.Right;
      ++front.Bottom;
    }
    TRect I;
    if (front.IsEmpty() || !IntersectRect(I, R, front)) {
      buffer->FillRect(R);
    } else {
      // The four strips are what is left of R above, below, left and right of the overlap. For R =
      // (0, 0, 100, 50) and I = (10, 20, 100, 50) they are (0, 0, 100, 20) and (0, 20, 10, 50);
      // the other two are empty and skipped.
      for (const TRect& part : {TRect(R.Left, R.Top, R.Right, I.Top), TRect(R.Left, I.Bottom, R.Right, R.Bottom),
                                TRect(R.Left, I.Top, I.Left, I.Bottom), TRect(I.Right, I.Top, R.Right, I.Bottom)})
        if (!part.IsEmpty()) buffer->FillRect(part);
    }
  }
  if (!show_card_frame_) return;
  commands_.clear();
  Cmd(kOpNewColor, 1, Row);
  CardOutline(Row);
  RunCommands();
}

// =============================================================================================
// Shapes

std::vector<TPoint> TCvCustomTabControl::TabPolygon(int32_t Index) {
  // The shape is built as if the tabs stood on top, and the callers turn it with MapPoint. The
  // points run from the bottom left foot over the top to the bottom right foot, and the bottom
  // stays open; TabOutline depends on this order.
  const TRect r = ShiftedTabRect(Index);
  const int32_t L = r.Left, T = r.Top, R = r.Right, B = r.Bottom, H = B - T, Z = cut_corner_size_;
  switch (tab_style_) {
    case tsSingleSlant:
      // Soft corners replace the sharp top corner by two points. For a tab from (0, 0) to (100,
      // 20), H is 20 and the sharp corner at (80, 0) becomes (76, 0) and (82, 2).
      if (soft_corners_) return {{L, B}, {L, T + 2}, {L + 2, T}, {R - H - 4, T}, {R - H + 2, T + 2}, {R, B}};
      return {{L, B}, {L, T + 2}, {L + 2, T}, {R - H, T}, {R, B}};
    case tsDoubleSlant:
      if (soft_corners_) return {{L, B}, {L + H - 2, T + 2}, {L + H + 4, T}, {R - H - 4, T}, {R - H + 2, T + 2}, {R, B}};
      return {{L, B}, {L + H, T}, {R - H, T}, {R, B}};
    // The corner size Z cuts the top right corner at 45 degrees. With Z = 5 and a right edge at
    // 100, the cut runs from 5 pixels before the edge to 5 pixels below the top.
    case tsCutCorner: return {{L, B}, {L, T}, {R - Z, T}, {R, T + Z}, {R, B}};
    case tsRoundCorners: return {{L, B}, {L, T + 2}, {L + 2, T}, {R - 2, T}, {R, T + 2}, {R, B}};
    case tsBackSlant:
      if (soft_corners_) return {{L, B}, {L + H - 2, T + 2}, {L + H + 4, T}, {R - 2, T}, {R, T + 2}, {R, B}};
      return {{L, B}, {L + H, T}, {R - 2, T}, {R, T + 2}, {R, B}};
  }
  // A style without a shape gives an empty list, which TabRegion answers with a null region.
  return {};
}

HRGN TCvCustomTabControl::CreateTabRegion(const std::vector<TPoint>& Points) {
  // The polygon is closed by GDI itself, from the last foot back to the first. The new region
  // belongs to the caller, and null means failure.
  return CreatePolygonRgn(Points.data(), static_cast<int32_t>(Points.size()), ALTERNATE);
}

// Gives the clip region of a tab, built once and then kept. The cache is searched by rectangle
// alone, so a change of the shape that leaves the rectangle as it was, such as another corner
// size, needs the cache emptied first. Callers must not delete the handle, since the same one is
// given out again.
HRGN TCvCustomTabControl::TabRegion(int32_t Index, const TRect& ClientRect) {
  if (HRGN cached = region_cache_->Find(ClientRect)) return cached;
  std::vector<TPoint> points = TabPolygon(Index);
  if (points.size() < 3) return nullptr;
  for (TPoint& p : points) p = MapPoint(p);
  HRGN region = CreateTabRegion(points);
  if (!region) throw Exception("Error creating region");
  region_cache_->Add(ClientRect, region);
  return region;
}

// =============================================================================================
// Outlines

void TCvCustomTabControl::TabOutline(int32_t Index) {
  std::vector<TPoint> M = TabPolygon(Index);
  const size_t n = M.size();
  // The round branch below uses the fixed indices 0 to 5, so that style must have exactly six
  // points.
  if ((n != 4 && n != 5 && n != 6) || (Round() && n != 6))
    throw Exception("Incorrect number of points in tab shape");
  for (TPoint& p : M) p = MapPoint(p);
  Cmd(kOpOutlinePen);
  if (!Round()) {
    CmdMove(M[0]);
    for (size_t i = 1; i < n; ++i) CmdLine(M[i]);
    return;
  }
  // A GDI line leaves out its last pixel. Drawing two strokes outwards from one shoulder point
  // therefore leaves both feet, M[0] and M[5], unpainted, while a single stroke would paint the
  // foot it starts from. Which shoulder is used depends on the orientation.
  if (tab_orientation_ == toLeft) {
    CmdMove(M[1]);
    CmdLine(M[0]);
    CmdMove(M[1]);
    for (size_t i = 2; i <= 5; ++i) CmdLine(M[i]);
  } else {
    CmdMove(M[4]);
    CmdLine(M[5]);
    CmdMove(M[4]);
    for (int32_t i = 3; i >= 0; --i) CmdLine(M[static_cast<size_t>(i)]);
  }
}

// Records two shadow lines along the right and bottom edges of the card. For a card from (0, 0) to
// (100, 50), the dark line runs down x = 99 and back along y = 49, and the light one follows
// outside it at x = 100 and y = 50. The frame itself stays at 98 and 48, which is why CardOutline
// pulls it in by 2.
void TCvCustomTabControl::Shadow(TPoint C1, TPoint C2, TPoint C3) {
  CmdMove(TPoint(C1.X - 1, C1.Y + 1));
  Cmd(kOpDark, C2.X - 1, C2.Y - 1);
  Cmd(kOpDark, C3.X, C3.Y - 1);
  CmdMove(TPoint(C1.X - 1, C1.Y));
  Cmd(kOpLight, C1.X, C1.Y);
  Cmd(kOpLight, C2.X, C2.Y);
  Cmd(kOpLight, C3.X, C3.Y);
  Cmd(kOpLight, C3.X, C3.Y - 1);
}

// Records the frame of a card as pen moves and lines. Most of the cases differ just in where the
// pen is lifted for the selected tab and in one-pixel shifts, which are needed because a line does
// not paint its end point.
void TCvCustomTabControl::CardOutline(int32_t Row) {
  const TRect c = CardRect(Row);
  const TPoint C0(c.Left, c.Top), C1(c.Right, c.Top), C2(c.Right, c.Bottom), C3(c.Left, c.Bottom);
  const bool full = show_full_frame_;
  const bool shadowed = tab_orientation_ == toTop && !Reverse() && show_shadow_;
  auto P = [](TPoint p, int32_t dx, int32_t dy) { return TPoint(p.X + dx, p.Y + dy); };
  // A pen path: moves and lines.
  struct TStep {
    bool Move;
    TPoint At;
  };
  auto mv = [](TPoint p) { return TStep{true, p}; };
  auto ln = [](TPoint p) { return TStep{false, p}; };
  auto run = [this](std::initializer_list<TStep> Steps) {
    for (const TStep& s : Steps) s.Move ? CmdMove(s.At) : CmdLine(s.At);
  };
  Cmd(kOpOutlinePen);
  // The frame opens only on the front card, and only while the selected tab is really shown. A
  // selected tab that is scrolled away leaves the frame closed.
  const bool gap = Tab(tab_index_) && Row == 0 && IsTabInView(tab_index_) && tab_index_ >= first_shown_tab_;
  if (!gap) {
    if (shadowed) {
      run({mv(C0), ln(P(C1, -2, 0)), ln(P(C2, -2, -2)), ln(P(C3, 0, -2)), ln(C0)});
      Shadow(C1, C2, C3);
    } else if (full) {
      run({mv(C0), ln(C1), ln(C2), ln(C3), ln(C0)});
    } else {
      run({mv(C0), ln(C1)});
    }
    return;
  }
  // The ends of the gap where the selected tab joins the card.
  const TRect sel = ShiftedTabRect(tab_index_);
  // TA lies one pixel inside the tab because the line towards it stops short of it. On top, with a
  // tab from 10 to 60, the line paints up to x = 10, the gap is 11 to 59, and the frame goes on at
  // 60.
  const TPoint TA = MapPoint(TPoint(sel.Left + 1, sel.Bottom));
  const TPoint TB = MapPoint(TPoint(sel.Right, sel.Bottom));
  const bool round = Round();
  // The partial frames along the tabs' edge of the card (both styles alike but for the
  // round bottom one).
  if (!full && !shadowed) {
    switch (tab_orientation_) {
      // The line aims one pixel past C1 so that the corner pixel itself gets painted.
      case toTop: run({mv(C0), ln(TA), mv(TB), ln(P(C1, 1, 0))}); break;
      case toLeft: run({mv(P(C3, -1, 0)), ln(P(TA, -1, 0)), mv(P(TB, -1, 0)), ln(P(C0, -1, 0))}); break;
      case toBottom:
        if (round) run({mv(P(C2, 0, 1)), ln(P(TB, -1, 1)), mv(TPoint(TA.X - 1, TB.Y + 1)), ln(P(C3, -1, 1))});
        else run({mv(P(C2, 0, 1)), ln(P(TB, -1, 1)), mv(P(TA, -1, 1)), ln(P(C3, 0, 1))});
        break;
      case toRight: run({mv(P(C1, 1, 0)), ln(P(TA, 1, 0)), mv(P(TB, 1, 0)), ln(P(C2, 1, 1))}); break;
    }
    if (round && tab_orientation_ == toTop) CmdPixel(TB);
    return;
  }
  if (!round) {
    // These paths go clockwise from C0. They reach the gap at TA and leave it at TB, except on
    // toBottom, where the edge is walked from right to left and the two change places.
    switch (tab_orientation_) {
      case toTop:
        if (!shadowed) {
          run({mv(C0), ln(TA), mv(TB), ln(C1), ln(C2), ln(C3), ln(C0)});
        } else {
          run({mv(C0), ln(TA), mv(TB), ln(P(C1, -2, 0))});
          // This run has no move of its own. It goes on from the point two pixels left of C1,
          // where the run before it stopped, so nothing may be recorded between the two.
          if (full) run({ln(P(C2, -2, -2)), ln(P(C3, 0, -2)), ln(P(C0, 0, -1))});
          Shadow(C1, C2, C3);
        }
        break;
      case toLeft: run({mv(C0), ln(C1), ln(C2), ln(C3), ln(TA), mv(TB), ln(C0)}); break;
      // Walking left, the line aimed at TB.X - 1 still paints TB.X, and the next one starts at
      // TA.X - 1. That leaves the same gap as on top.
      case toBottom: run({mv(C0), ln(C1), ln(C2), ln(P(TB, -1, 0)), mv(P(TA, -1, 0)), ln(C3), ln(C0)}); break;
      case toRight: run({mv(C0), ln(C1), ln(TA), mv(TB), ln(C2), ln(C3), ln(C0)}); break;
    }
    return;
  }
  // The round style: the selected tab's corner pixel at TB closes the joint on top.
  switch (tab_orientation_) {
    case toTop:
      if (shadowed) {
        run({mv(P(C3, 0, -2)), ln(C0), ln(TA), mv(TB), ln(P(C1, -2, 0)), ln(P(C2, -2, -2)), ln(P(C3, -1, -2))});
        Shadow(C1, C2, C3);
        Cmd(kOpOutlinePen);
      } else {
        run({mv(C3), ln(C0), ln(TA), mv(TB), ln(C1), ln(C2), ln(P(C3, -1, 0))});
      }
      CmdPixel(TB);
      break;
    case toLeft: run({mv(C3), ln(TA), mv(TB), ln(C0), ln(C1), ln(C2), ln(P(C3, -1, 0))}); break;
    case toBottom: run({mv(C3), ln(C0), ln(C1), ln(C2), ln(P(TB, -1, 0)), mv(P(TA, -1, 0)), ln(C3)}); break;
    case toRight: run({mv(C3), ln(C0), ln(P(C1, 1, 0)), mv(C1), ln(TA), mv(TB), ln(C2), ln(P(C3, -1, 0))}); break;
  }
}

// Replays the recorded commands on the buffer in two passes. The first finds out whether there are
// shadow lines and how far the commands reach, so that the parent's background is fetched just
// where it is needed; the second does the drawing.
void TCvCustomTabControl::RunCommands() {
  outline_color_ = OutlineColor();
  TCanvas* buffer = BufferCanvas();
  // The parent's own background under the control, for the shadow lines.
  // Only the part the commands reach within the part being painted is painted (a picture of the
  // whole control would cost a full-size fill on every paint, a hovered tab's strip included);
  // elsewhere it reads as no pixel, and nothing shows there anyway.
  std::unique_ptr<TBitmap> under;
  bool shadowed = false;
  // The rectangle starts inside out, so the first pair of values taken in sets all four sides.
  TRect reach(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  for (size_t i = 0; i < commands_.size(); i += commands_[i] < 2 ? 1 : 3) {
    if (commands_[i] < 2 || i + 2 >= commands_.size()) continue;
    shadowed = shadowed || commands_[i] == kOpDark || commands_[i] == kOpLight;
    reach.Left = std::min(reach.Left, commands_[i + 1]);
    reach.Top = std::min(reach.Top, commands_[i + 2]);
    // Right and bottom of a rectangle are exclusive, so one is added to take in the pixel itself.
    reach.Right = std::max(reach.Right, commands_[i + 1] + 1);
    reach.Bottom = std::max(reach.Bottom, commands_[i + 2] + 1);
  }
  TRect inside, area, clip;
  GetClipBox(buffer->Handle(), &clip);
  if (shadowed && IntersectRect(inside, reach, TRect(0, 0, Width(), Height())) && IntersectRect(area, inside, clip)) {
    under = std::make_unique<TBitmap>();
    under->SetSize(area.Width(), area.Height());
    // The small bitmap is shifted so that it can be addressed in the control's coordinates. With
    // area.Left at 98, a read at x = 98 lands in its column 0. Both the background painting and
    // GetPixel below count on this.
    SetViewportOrgEx(under->Canvas()->Handle(), -area.Left, -area.Top, nullptr);
    PaintParentBackground(this, under->Canvas(), false);
    under->Canvas()->Refresh();
  }
  TColor color = outline_color_;
  buffer->Pen()->SetStyle(psSolid);
  buffer->Pen()->SetWidth(1);
  buffer->Pen()->SetMode(pmCopy);
  TPoint pen(0, 0);
  HDC dc = buffer->Handle();
  for (size_t i = 0; i < commands_.size();) {
    const int32_t op = commands_[i];
    if (op < 2) {
      if (op == kOpOutlinePen) buffer->Pen()->SetColor(color);
      ++i;
      continue;
    }
    // A command cut off before its two operands ends the replay instead of reading past the list.
    if (i + 2 >= commands_.size()) break;
    const TPoint to(commands_[i + 1], commands_[i + 2]);
    i += 3;
    switch (op) {
      case kOpNewColor:
        color = OutlineColor();
        break;
      case kOpMove:
        buffer->MoveTo(to.X, to.Y);
        pen = to;
        break;
      case kOpLine:
        // The position is kept in pen and set again before each line, so a line does not depend on
        // where the canvas position was left.
        buffer->MoveTo(pen.X, pen.Y);
        buffer->LineTo(to.X, to.Y);
        pen = to;
        break;
      case kOpDark:
      case kOpLight: {
        const uint8_t w = op == kOpDark ? 30 : 15;
        // Shadow lines are stepped pixel by pixel, so only level and upright ones are drawn. For a
        // slanting one just the pen position moves on.
        if (pen.X == to.X || pen.Y == to.Y) {
          const int32_t dx = to.X > pen.X ? 1 : (to.X < pen.X ? -1 : 0);
          const int32_t dy = to.Y > pen.Y ? 1 : (to.Y < pen.Y ? -1 : 0);
          HDC src = under ? under->Canvas()->Handle() : nullptr;
          // Unlike a GDI line, this loop paints both end points, and a line of zero length paints
          // one pixel. A corner shared by two lines is mixed twice, but from the untouched parent
          // picture, so it comes out no darker.
          for (TPoint p = pen;; p.X += dx, p.Y += dy) {
            const COLORREF below = src ? GetPixel(src, p.X, p.Y) : CLR_INVALID;
            // GetPixel gives CLR_INVALID outside the small bitmap, and the buffer's pixel is then
            // left alone.
            if (below != CLR_INVALID)
              SetPixelV(dc, p.X, p.Y, static_cast<COLORREF>(MixColors(clBlack, static_cast<TColor>(below), w)));
            if (p == to) break;
          }
        }
        pen = to;
        buffer->MoveTo(pen.X, pen.Y);
        break;
      }
      default:
        break;
    }
  }
}

// =============================================================================================
// Faces

void TCvCustomTabControl::PaintTabBackground(int32_t Index, const TRect& R) {
  // Fills the whole rectangle of the tab and leaves the slants and corners to the clip region that
  // PaintTab has selected.
  TCanvas* buffer = BufferCanvas();
  bool handled = false;
  DoPaintTabBackground(buffer, Index, R, handled);
  if (handled) return;
  const TCvTabData* t = Tab(Index);
  TColor face, shade;
  const bool selected = Index == tab_index_;
  if (use_colored_tabs_) {
    face = t->Color;
    // For a pure white tab the button face colour serves as the second gradient colour; other
    // colours get a shade worked out from their own.
    shade = (ColorToRGB(t->Color) & 0x00FFFFFF) == 0x00FFFFFF ? clBtnFace : ShadeColor(t->Color, 30);
  } else {
    face = selected ? Color() : tab_colors_->Unselected();
    shade = tab_colors_->Shadow();
  }
  // The selected tab is filled flat, with the same colour that PaintCard uses by default, so that
  // tab and card run into each other without a seam.
  if (!selected && use_gradients_ && DisplayIsFullColor) {
    using enum TGradientDirection;
    // The two colours change places on toBottom and toRight, so the gradient is mirrored along
    // with the tabs.
    switch (tab_orientation_) {
      case toTop: PaintGradientRect(buffer, R, gdHorizontalEnd, face, shade, 1); break;
      case toBottom: PaintGradientRect(buffer, R, gdHorizontalEnd, shade, face, 1); break;
      case toLeft: PaintGradientRect(buffer, R, gdVerticalEnd, face, shade, 1); break;
      case toRight: PaintGradientRect(buffer, R, gdVerticalEnd, shade, face, 1); break;
    }
    return;
  }
  buffer->Brush()->SetStyle(bsSolid);
  buffer->Brush()->SetColor(face);
  buffer->FillRect(R);
}

// Works out the part of a tab that image and caption may use, clear of the slants and cut corners.
// R is a copy that the two helpers change in place; a negative inset makes it larger.
TRect TCvCustomTabControl::ContentRect(TRect R) {
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top, Z = cut_corner_size_;
  const bool horz = HorzStrip(), hText = text_orientation_ == orHorizontal;
  const TCvTabOrientation o = tab_orientation_;
  auto inset = [&R](int32_t a, int32_t b) { R.Inflate(-a, -b); };
  auto move = [&R](int32_t a, int32_t b) { R.Offset(a, b); };
  switch (tab_style_) {
    case tsSingleSlant:
      inset(1, 1);
      if (horz) {
        // The slant is on the right here, so the room is taken from that side. Turned to the left
        // or right edge of the control, the same slant lies at the top or the bottom, and the
        // height is cut instead.
        R.Right -= 2 * StyleOverlap(h) + 2;
        move(3, 0);
        if (o == toTop) R.Top += 2;
        else R.Bottom -= 2, move(0, 1);
      } else {
        if (o == toLeft) R.Top += 2 * StyleOverlap(w) + 2, move(0, -2);
        else R.Bottom -= 2 * StyleOverlap(w) + 2, move(0, 2);
        move(0, 1);
        if (o == toLeft) R.Left += 2;
        else R.Right -= 2, move(1, 0);
      }
      break;
    case tsDoubleSlant:
      if (horz) {
        // The rectangle is first widened by one and then narrowed on both sides by the overlap. If
        // StyleOverlap gave 8 for a tab from 0 to 100, the sides would go to -1 and 101, then 7
        // and 93, and after the shift 8 and 94.
        inset(-1, 1);
        inset(StyleOverlap(h), 0);
        move(1, 0);
        if (o == toTop) R.Top += 2;
        else R.Bottom -= 2, move(0, 1);
      } else {
        inset(1, -1);
        inset(0, StyleOverlap(w));
        R.Bottom += 2;
        move(0, 1);
        if (o == toLeft) R.Left += 2;
        else R.Right -= 2, move(1, 0);
      }
      break;
    case tsCutCorner:
      // The text is kept clear of the cut corner in one of two ways. Along a horizontal strip,
      // level text gives up Z + 3 at both ends and little height, while turned text gives up 4 at
      // the ends and Z + 3 at the outer edge.
      if (hText) {
        if (horz) {
          inset(Z + 3, 1);
          if (o == toTop) R.Top += 3;
          else R.Bottom -= 3, move(0, 1);
        } else {
          inset(1, 4);
          if (o == toLeft) R.Left += Z + 5;
          else R.Right -= Z + 5, move(1, 0);
        }
      } else {
        if (horz) {
          inset(4, 1);
          if (o == toTop) R.Top += Z + 3;
          else R.Bottom -= Z + 3, move(0, 1);
        } else {
          inset(1, Z + 3);
          if (o == toLeft) R.Left += 5;
          else R.Right -= 5, move(1, 0);
        }
      }
      break;
    case tsRoundCorners:
      if (hText) inset(4, 2);
      else inset(2, 4);
      break;
    case tsBackSlant:
      inset(1, 1);
      if (horz) {
        // The mirror image of the single slant: the room is taken from the left, and the shifts
        // have the opposite sign.
        R.Left += 2 * StyleOverlap(h) + 2;
        move(-3, 0);
        if (o == toTop) R.Top += 2;
        else R.Bottom -= 2, move(0, -1);
      } else {
        if (o == toLeft) R.Bottom -= 2 * StyleOverlap(w) + 2, move(0, 2);
        else R.Top += 2 * StyleOverlap(w) + 2, move(0, -2);
        move(0, -1);
        if (o == toLeft) R.Left += 2;
        else R.Right -= 2, move(1, 0);
      }
      break;
  }
  // One more pixel on each side for every style. With round corners and level text, (0, 0, 100,
  // 20) becomes (4, 2, 96, 18) above and (5, 3, 95, 17) here.
  inset(1, 1);
  return R;
}

// Draws image, bar, caption and focus rectangle in that order, so the caption lies over the bar
// and over an image placed behind it.
void TCvCustomTabControl::PaintTabContent(int32_t Index, const TRect& R) {
  TCvTabData* t = Tab(Index);
  TCanvas* buffer = BufferCanvas();
  const TRect CR = ContentRect(R);
  const bool hasImage = images_ && t->ImageIndex != -1;
  const int32_t iw = hasImage ? images_->Width() : 0, ih = hasImage ? images_->Height() : 0;
  // The margin depends on the tab's image index alone, so it is kept even when no image list is
  // set.
  const int32_t m = t->ImageIndex != -1 ? image_margin_ : 0;
  TRect TR = CR, IR = CR;
  switch (image_position_) {
    // Splits the content between image and caption. With CR from 5 to 95, an image 16 wide and a
    // margin of 4, the image gets 5 to 21 and the caption starts at 25. For ipBack and ipStretch
    // both keep the whole of CR.
    case ipLeft: TR.Left += m + iw, IR.Right = CR.Left + iw; break;
    case ipTop: TR.Top += m + ih, IR.Bottom = CR.Top + ih; break;
    case ipRight: TR.Right -= iw + m, IR.Left = CR.Right - iw; break;
    case ipBottom: TR.Bottom -= ih + m, IR.Top = CR.Bottom - ih; break;
    case ipBack:
    case ipStretch: break;
  }
  if (hasImage) {
    TPoint at = CR.TopLeft();
    if (image_position_ != ipStretch) {
      switch (image_alignment_) {
        case haLeft: at.X = IR.Left; break;
        case haCenter: at.X = IR.Left + (IR.Width() - iw) / 2; break;
        case haRight: at.X = IR.Right - iw; break;
      }
      switch (image_alignment_vertical_) {
        case vaTop: at.Y = IR.Top; break;
        case vaCenter: at.Y = IR.Top + (IR.Height() - ih) / 2; break;
        case vaBottom: at.Y = IR.Bottom - ih; break;
      }
    }
    // Without a separate disabled image, the image list is told to draw the normal one in its
    // disabled look. With one, the image is chosen here and drawn as enabled.
    if (t->DisabledIndex == -1) {
      images_->Draw(buffer, at.X, at.Y, t->ImageIndex, t->Enabled);
    } else {
      const int32_t index = t->Enabled ? t->ImageIndex : t->DisabledIndex;
      if (index != -1) images_->Draw(buffer, at.X, at.Y, index, true);
    }
  }
  const bool selected = Index == tab_index_;
  const bool hot = hot_track_ && Index == hot_tab_;
  const bool barStyle = hot_track_style_ == TCvTabHotTrackStyle::htsTab;
  TColor colour = clBtnText;
  bool handled = false;
  TCvTextStyle style;
  // The order of these tests sets the priority: disabled wins over hot, and hot over selected, so
  // the selected tab under the mouse is drawn as hot.
  if (!t->Enabled) {
    style = TCvTextStyle::tsDisabledHighlight;
    colour = text_colors_->DisabledHighlight();
  } else if (hot) {
    style = TCvTextStyle::tsHotTrack;
    colour = barStyle ? text_colors_->Selected() : hot_track_color_;
    if (barStyle) DrawTabBar(Index, true);
  } else if (selected) {
    style = TCvTextStyle::tsSelected;
    colour = text_colors_->Selected();
    if (hot_track_ && barStyle) DrawTabBar(Index, false);
  } else {
    style = TCvTextStyle::tsUnselected;
    colour = text_colors_->Unselected();
  }
  // The handler works on a copy, so a colour it changes without setting handled has no effect.
  TColor asked = colour;
  DoGetTextColor(Index, style, asked, handled);
  if (handled) colour = asked;
  TRect aligned = TR;
  if (!t->Caption.empty()) {
    if (!t->Enabled) {
      // A disabled caption is drawn twice to look engraved: first the highlight one pixel down and
      // to the right, then the shadow colour over it in place. The handler is asked separately for
      // each colour.
      DrawTabText(Index, TR, colour, 1, aligned);
      colour = text_colors_->DisabledShadow();
      handled = false;
      asked = colour;
      DoGetTextColor(Index, TCvTextStyle::tsDisabledShadow, asked, handled);
      if (handled) colour = asked;
    }
    DrawTabText(Index, TR, colour, 0, aligned);
  }
  if (show_focus_rect_ && selected && Focused()) {
    // The focus rectangle follows the aligned caption that DrawTabText reported. With an empty
    // caption nothing was reported, and it goes round the whole caption area.
    TRect F = aligned;
    if (HorzStrip()) {
      F.Inflate(1, 0);
      ++F.Bottom;
    } else {
      F.Inflate(0, 1);
    }
    if (Round()) {
      switch (tab_orientation_) {
        case toTop: ++F.Top; break;
        case toLeft: F.Left += 2; break;
        case toBottom: --F.Bottom; break;
        case toRight: F.Right -= 2; break;
      }
    }
    buffer->DrawFocusRect(F);
  }
}

// Draws a caption of one or more lines and gives back in Aligned the rectangle it was aligned to.
// The style of the shared working font is changed on the way and put back on both ways out.
void TCvCustomTabControl::DrawTabText(int32_t Index, TRect TR, TColor Colour, int32_t Offset, TRect& Aligned) {
  TCvTabData* t = Tab(Index);
  const TFontStyles old = working_font_->Style();
  // The style has to be set before the measuring below, since bold text is wider.
  if (Index == tab_index_ && bold_current_tab_) working_font_->SetStyle(old + fsBold);
  const bool hText = text_orientation_ == orHorizontal;
  try {
    SelectTabFont();
    const TSize ts = MeasureText(t->Caption, hText);
    const int32_t W = TR.Right - TR.Left, H = TR.Bottom - TR.Top;
    if (hText) {
      switch (text_alignment_vertical_) {
        case vaTop: break;
        // Both sides move in by half of the spare height: with H = 20 and a text height of 13,
        // each moves by 3.
        case vaCenter: TR.Top += (H - ts.cy) / 2, TR.Bottom -= (H - ts.cy) / 2; break;
        case vaBottom: TR.Top = TR.Bottom - ts.cy; break;
      }
    } else if (tab_orientation_ == toRight) {
      switch (text_alignment_) {
        case haLeft: TR.Right = TR.Left + ts.cx; break;
        case haCenter: TR.Left += (W - ts.cx) / 2, TR.Right -= (W - ts.cx) / 2; break;
        case haRight: break;
      }
    } else {
      switch (text_alignment_) {
        case haLeft: break;
        case haCenter: TR.Left += (W - ts.cx) / 2, TR.Right -= (W - ts.cx) / 2; break;
        case haRight: TR.Left = TR.Right - ts.cx; break;
      }
    }
    Aligned = TR;
    const int32_t tw = TR.Right - TR.Left, th = TR.Bottom - TR.Top;
    int32_t ax = 0, ay = 0;
    size_t start = 0;
    const std::string& caption = t->Caption;
    // The test includes the end of the string, so a caption ending in a line break still gives one
    // last, empty line.
    while (start <= caption.size()) {
      size_t end = caption.find("\r\n", start);
      const std::string line = caption.substr(start, end == std::string::npos ? std::string::npos : end - start);
      const TSize ls = line.empty() ? TSize(0, 0) : MeasureText(line, hText);
      TPoint o;
      if (hText) {
        const int32_t d = text_alignment_ == haLeft ? 0 : text_alignment_ == haCenter ? (tw - ls.cx) / 2 : tw - ls.cx;
        o = TPoint(TR.Left + d, TR.Top + ay);
        ay += ls.cy;
      } else if (tab_orientation_ == toRight) {
        const int32_t d = text_alignment_vertical_ == vaTop      ? 0
                          : text_alignment_vertical_ == vaCenter ? (th - ls.cy) / 2
                                                                 : th - ls.cy;
        o = TPoint(TR.Right - ax, TR.Top + d);
        ax += ls.cx;
      } else {
        const int32_t d = text_alignment_vertical_ == vaTop      ? th - ls.cy
                          : text_alignment_vertical_ == vaCenter ? (th - ls.cy) / 2
                                                                 : 0;
        o = TPoint(TR.Left + ax, TR.Bottom - d);
        ax += ls.cx;
      }
      DrawAccelText(o.X + Offset, o.Y + Offset, Colour, hText, BufferCanvas(), line);
      if (end == std::string::npos) break;
      start = end + 2;
    }
    RestoreTabFont();
  } catch (...) {
    working_font_->SetStyle(old);
    throw;
  }
  working_font_->SetStyle(old);
}

// Draws one line and underlines its access key, by cutting the line at the first '&' into the text
// before it, the key and the rest. A lone '&' at the very end is drawn as it is.
void TCvCustomTabControl::DrawAccelText(int32_t X, int32_t Y, TColor Colour, bool Horizontal, TCanvas* Canvas,
                                        const std::string& Line) {
  std::vector<std::string> segments;
  const size_t at = Line.find('&');
  if (at == std::string::npos || at + 1 == Line.size()) {
    segments.push_back(Line);
  } else if (Line[at + 1] == '&') {
    // A doubled '&' stands for the character itself: "A&&B" gives "A&", an empty middle part and
    // "B", so nothing is underlined. By contrast, "&File" gives an empty part, "F" and "ile".
    segments = {Line.substr(0, at + 1), std::string(), Line.substr(at + 2)};
  } else {
    segments = {Line.substr(0, at), Line.substr(at + 1, 1), Line.substr(at + 2)};
  }
  const TFontStyles old = working_font_->Style();
  // A font that is already underlined is left as it is, since taking the underline off after the
  // key would change the rest of the line.
  const bool addUnderline = !old.Contains(fsUnderline);
  try {
    for (size_t k = 0; k < segments.size(); ++k) {
      if (k == 1 && addUnderline) working_font_->SetStyle(old + fsUnderline);
      if (k == 2 && addUnderline) working_font_->SetStyle(old);
      // The font is selected anew for each part, because the underline may have just been switched
      // on or off.
      SelectTabFont();
      HDC dc = Canvas->Handle();
      SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(Colour)));
      SetBkMode(dc, TRANSPARENT);
      const std::string& s = segments[k];
      if (!s.empty()) TextOut(dc, X, Y, s);
      if (segments.size() > 1 && !s.empty()) {
        const TSize size = MeasureText(s, Horizontal);
        if (Horizontal) X += size.cx;
        else if (tab_orientation_ == toRight) Y += size.cy;
        else Y -= size.cy;
      }
      RestoreTabFont();
    }
  } catch (...) {
    working_font_->SetStyle(old);
    throw;
  }
  working_font_->SetStyle(old);
}

// Draws the coloured bar along the outer edge of a tab. It is called while PaintTab's clip region
// is selected, so the bar is trimmed to the tab's shape.
void TCvCustomTabControl::DrawTabBar(int32_t Index, bool Hot) {
  TRect B = TabClientRect(Index);
  B.Inflate(1, 1);
  TCanvas* buffer = BufferCanvas();
  TColor colour = tab_colors_->HighlightBar();
  if (Hot) colour = hot_track_color_type_ == htctActual ? hot_track_color_ : OppositeHueColor(hot_track_color_, 140);
  TRect bar;
  switch (tab_orientation_) {
    case toTop: bar = TRect(B.Left, B.Top, B.Right, B.Top + 6); break;
    case toLeft: bar = TRect(B.Left, B.Top, B.Left + 6, B.Bottom); break;
    case toBottom: bar = TRect(B.Left, B.Bottom - 4, B.Right, B.Bottom); break;
    case toRight: bar = TRect(B.Right - 4, B.Top, B.Right, B.Bottom); break;
  }
  const TColor oldBrush = buffer->Brush()->Color();
  // With a clear pen, GDI fills a rectangle one pixel smaller in width and height, so a bar given
  // as 6 high fills 5 rows.
  buffer->Pen()->SetStyle(psClear);
  buffer->Brush()->SetStyle(bsSolid);
  buffer->Brush()->SetColor(colour);
  buffer->Rectangle(bar);
  // The pen is set back to solid, and the brush gets its old colour back for whatever is drawn
  // next.
  buffer->Pen()->SetStyle(psSolid);
  buffer->Brush()->SetColor(oldBrush);
}

// =============================================================================================
// Strip buttons

void TCvCustomTabControl::PaintTabButtonFace(TCanvas* Canvas, const TRect& Rect, TControl*, TColor FrameColor,
                                             bool Pressed) {
  // The gradient fills the inside and leaves a border one pixel wide, which FrameRect then draws
  // with the brush. Swapping the two colours makes the button look pressed; the flat face below is
  // the same in both states.
  if (use_gradients_) {
    TRect inner = Rect;
    inner.Inflate(-1, -1);
    TColor a = tab_colors_->Unselected(), b = tab_colors_->Shadow();
    if (Pressed) std::swap(a, b);
    PaintGradientRect(Canvas, inner, TGradientDirection::gdHorizontalEnd, a, b, 1);
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(FrameColor);
    Canvas->FrameRect(Rect);
    return;
  }
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetColor(FrameColor);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(tab_colors_->Unselected());
  Canvas->Rectangle(Rect);
}

void TCvTabScroller::Paint() {
  TCvCustomTabControl* tc = tab_control_;
  TCanvas* canvas = Canvas();
  const TRect r = ClientRect();
  if (!tc) return;
  // Which half scrolls forward: the up-right one except on toRight (and the reverse sequences).
  const bool rev = tc->TabSequence() == TCvTabSequence::tsReverse;
  // The comparison flips the result for a reverse sequence. On toTop it is true in normal order
  // and false in reverse, and on toRight it is the other way round.
  const bool upRightForward = (tc->TabOrientation() != toRight) != rev;
  const bool backEnabled = tc->FirstShownTab() != 0;
  // Scrolling forward stays possible until the last visible tab has come into view.
  const bool forwardEnabled = !tc->IsTabInView(tc->LastVisibleIndex());
  const bool enabled1 = upRightForward ? forwardEnabled : backEnabled;
  const bool enabled0 = upRightForward ? backEnabled : forwardEnabled;
  TRect half0, half1;
  int32_t dir0, dir1;
  if (orientation_ == orHorizontal) {
    // The halves overlap so that their frames share the middle instead of lying side by side. At a
    // width of 31 they are 0 to 16 and 15 to 31, with column 15 in both; the second half is
    // painted later and lies on top.
    half0 = TRect(r.Left, r.Top, r.Left + Width() / 2 + 1, r.Bottom);
    half1 = TRect(r.Right - Width() / 2 - 1, r.Top, r.Right, r.Bottom);
    dir0 = 2, dir1 = 3;
  } else {
    half0 = TRect(r.Left, r.Bottom - Height() / 2 - 1, r.Right, r.Bottom);
    half1 = TRect(r.Left, r.Top, r.Right, r.Top + Height() / 2 + 1);
    dir0 = 1, dir1 = 0;
  }
  // A half looks pressed only while pressed_inside_ is set as well, and at most one of the two can
  // be pressed at a time.
  const bool pressed0 = pressed_inside_ && pressed_half_ == 0, pressed1 = pressed_inside_ && pressed_half_ == 1;
  tc->PaintTabButtonFace(canvas, half0, this, frame_color_, pressed0);
  PaintArrowGlyph(canvas, half0, false, dir0, pressed0, enabled0);
  tc->PaintTabButtonFace(canvas, half1, this, frame_color_, pressed1);
  PaintArrowGlyph(canvas, half1, false, dir1, pressed1, enabled1);
}

void TCvTabCloseButton::Paint() {
  // Colours and gradient setting come from the tab control, so without one nothing is drawn.
  if (!tab_control_) return;
  const TRect r = ClientRect();
  tab_control_->PaintTabButtonFace(Canvas(), r, this, frame_color_, pressed_inside_);
  PaintCloseGlyph(Canvas(), r, false, pressed_inside_, true);
}

void TCvTabMenuButton::Paint() {
  if (!tab_control_) return;
  const TRect r = ClientRect();
  // The arrow direction follows the side the tabs are on, so each orientation has a code of its
  // own; the codes are the ones the scroller passes to PaintArrowGlyph.
  int32_t dir = 1;
  switch (tab_control_->TabOrientation()) {
    case toTop: dir = 1; break;
    case toLeft: dir = 3; break;
    case toBottom: dir = 0; break;
    case toRight: dir = 2; break;
  }
  tab_control_->PaintTabButtonFace(Canvas(), r, this, frame_color_, pressed_inside_);
  PaintArrowGlyph(Canvas(), r, false, dir, pressed_inside_, true);
}
