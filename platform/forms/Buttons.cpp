// TBitBtn: kinds, pictures and the layout of picture and caption on the face.
#include "platform/forms/Buttons.h"

#include <algorithm>

#include "platform/forms/Forms.h"
#include "platform/gdi/WinGdi_text.h"

// Built at the first call and kept for the whole run, so callers may hold the pointer. The names
// stand in the same order as the rows of kKinds.
PTypeInfo TypeInfo_TBitBtnKind() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TBitBtnKind",
      {"bkCustom", "bkOK", "bkCancel", "bkHelp", "bkYes", "bkNo", "bkClose", "bkAbort", "bkRetry", "bkIgnore", "bkAll"});
  return &info;
}

// Shared by TBitBtn and TSpeedButton. The registered name is TButtonLayout, not the name of the
// C++ type.
PTypeInfo TypeInfo_TBitBtnLayout() {
  static const TTypeInfo info =
      TTypeInfo::Enumeration("TButtonLayout", {"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"});
  return &info;
}

namespace {

struct KindInfo {
  const char* Caption;
  TModalResult Result;
  char Picture;  // 'v' check, 'x' cross, '?' question, 'r' retry, 0 none
};

// SetKind indexes this table with the numeric value of the kind, so the rows must keep the order
// of the enumeration and a new kind needs a row at its own place.
const KindInfo kKinds[] = {
    {"", mrNone, 0},          {"OK", mrOk, 'v'},        {"Cancel", mrCancel, 'x'}, {"&Help", mrNone, '?'},
    {"&Yes", mrYes, 'v'},     {"&No", mrNo, 'x'},       {"&Close", mrNone, 'x'},   {"Abort", mrAbort, 'x'},
    {"&Retry", mrRetry, 'r'}, {"&Ignore", mrIgnore, 'v'}, {"&All", mrAll, 'v'},
};

// Must differ from the colours the pictures are drawn in (green, red, navy), since pixels of this
// colour vanish when the glyph is drawn.
constexpr TColor kGlyphBack = clOlive;  // the kinds' pictures' transparent colour

// Draws a kind's 18 x 18 picture (lines 3 pixels wide) on a bitmap whose bottom-left pixel is
// the transparent colour.
void DrawKindPicture(TBitmap* B, char Picture) {
  B->SetSize(18, 18);
  TCanvas* c = B->Canvas();
  c->Brush()->SetColor(kGlyphBack);
  // Fills the whole face first. No stroke reaches the bottom-left corner, so that pixel keeps the
  // back colour that DrawGlyphImage reads.
  c->FillRect(TRect(0, 0, 18, 18));
  c->Pen()->SetWidth(3);
  switch (Picture) {
    case 'v':
      c->Pen()->SetColor(clGreen);
      c->MoveTo(3, 9);
      c->LineTo(7, 13);
      c->LineTo(15, 4);
      break;
    case 'x':
      c->Pen()->SetColor(clRed);
      c->MoveTo(4, 4);
      c->LineTo(14, 14);
      c->MoveTo(14, 4);
      c->LineTo(4, 14);
      break;
    case 'r':
      c->Pen()->SetColor(clNavy);
      c->Brush()->SetStyle(bsClear);
      c->Arc(3, 3, 15, 15, 15, 9, 9, 3);
      c->MoveTo(9, 1);
      c->LineTo(11, 3);
      c->LineTo(9, 5);
      break;
    case '?':
      c->Font()->SetName("Tahoma");
      c->Font()->SetHeight(-16);
      c->Font()->SetStyle({fsBold});
      c->Font()->SetColor(clNavy);
      c->Brush()->SetStyle(bsClear);
      // Centred by its measured width: a question mark 8 pixels wide starts at (18 - 8) / 2 = 5.
      c->TextOut((18 - c->TextWidth("?")) / 2, 0, "?");
      break;
    default: break;
  }
  c->Pen()->SetWidth(1);
}

// The caption as shown: '&' marks the next character, "&&" shows one.
std::string WithoutPrefixes(const std::string& S) {
  std::string out;
  for (size_t i = 0; i < S.size(); ++i) {
    // Steps over the mark and lets the next character through, whatever it is: "&Help" gives
    // "Help" and "A&&B" gives "A&B". A lone '&' at the very end is dropped by the branch below.
    if (S[i] == '&' && i + 1 < S.size()) ++i;
    else if (S[i] == '&') continue;
    out.push_back(S[i]);
  }
  return out;
}

}  // namespace

namespace {

// Places a glyph of Gw x Gh and a caption inside R (margin -1: both centred together).
void PlaceGlyphAndText(TCanvas* C, const std::string& Shown, int32_t Gw, int32_t Gh, TBitBtnLayout Layout,
                       int32_t Margin, int32_t Spacing, const TRect& R, TRect& GlyphRect, TRect& TextRect) {
  const TSize text = Shown.empty() ? TSize{0, 0} : C->TextExtent(Shown);
  // Spacing counts only between two things; a glyph or a caption alone is centred without it.
  const int32_t gap = Gw > 0 && text.cx > 0 ? Spacing : 0;
  const bool across = Layout == TBitBtnLayout::blGlyphLeft || Layout == TBitBtnLayout::blGlyphRight;
  const int32_t total = across ? Gw + gap + text.cx : Gh + gap + text.cy;
  const int32_t room = across ? R.Width() : R.Height();
  // With 75 pixels of room, an 18 pixel glyph, spacing 4 and a 30 pixel caption, total is 52 and
  // start is 11. Content larger than the room gives a negative start and sticks out on both sides.
  // A margin of 0 or more is instead the distance from the edge on the glyph's side.
  const int32_t start = Margin < 0 ? (room - total) / 2 : Margin;
  TPoint g, t;
  if (across) {
    // Across the layout direction, glyph and caption are each centred on their own, so different
    // heights still share one middle line.
    g.Y = R.Top + (R.Height() - Gh) / 2;
    t.Y = R.Top + (R.Height() - text.cy) / 2;
    if (Layout == TBitBtnLayout::blGlyphLeft) {
      g.X = R.Left + start;
      t.X = g.X + Gw + gap;
    } else {
      // Measured from the right edge, with the caption to the left of the glyph. The numbers above
      // give g.X = 75 - 11 - 18 = 46 and t.X = 46 - 4 - 30 = 12.
      g.X = R.Right - start - Gw;
      t.X = g.X - gap - text.cx;
    }
  } else {
    g.X = R.Left + (R.Width() - Gw) / 2;
    t.X = R.Left + (R.Width() - text.cx) / 2;
    if (Layout == TBitBtnLayout::blGlyphTop) {
      g.Y = R.Top + start;
      t.Y = g.Y + Gh + gap;
    } else {
      g.Y = R.Bottom - start - Gh;
      t.Y = g.Y - gap - text.cy;
    }
  }
  // Without a glyph this rectangle has no area; the painting code tests for that before it draws
  // an image.
  GlyphRect = TRect(g.X, g.Y, g.X + Gw, g.Y + Gh);
  TextRect = TRect(t.X, t.Y, t.X + text.cx, t.Y + text.cy);
}

// Draws image Index of a glyph strip at G (one transparent colour: the strip's bottom-left pixel).
void DrawGlyphImage(TCanvas* ACanvas, TBitmap* Glyph, int32_t Index, const TRect& G) {
  TBitmap part;
  part.SetSize(G.Width(), G.Height());
  // Cuts one image out of the strip into a bitmap of its own: index 2 at a width of 18 takes
  // columns 36 up to, but not including, 54.
  part.Canvas()->CopyRect(TRect(0, 0, G.Width(), G.Height()), Glyph->Canvas(),
                          TRect(Index * G.Width(), 0, (Index + 1) * G.Width(), G.Height()));
  // Read from the strip and not from the part, so all images of a strip share the colour found in
  // the corner of the first one.
  part.SetTransparentColor(Glyph->Canvas()->Pixels(0, Glyph->Height() - 1));
  part.SetTransparent(true);
  ACanvas->Draw(G.Left, G.Top, &part);
}

// A strip of square images tells how many it holds.
void CountGlyphs(TBitmap* Glyph, int32_t& NumGlyphs) {
  if (!Glyph->Empty() && Glyph->Height() > 0 && Glyph->Width() % Glyph->Height() == 0) {
    const int32_t n = Glyph->Width() / Glyph->Height();
    // A 36 x 18 strip gives 2. A 90 x 18 strip would give 5, beyond the four states, so the count
    // stays as it was, as it does when the width is no multiple of the height.
    if (n >= 1 && n <= 4) NumGlyphs = n;
  }
}

}  // namespace

PX_CLASS_INFO(TBitBtn, TButton, [](TPropertyBuilder<TBitBtn>& b) {
  // Only a bkCustom button stores its picture; the other kinds have theirs drawn again by SetKind.
  b.Object<TBitmap>("Glyph", &TBitBtn::Glyph, &TBitBtn::SetGlyph).Stored([](TBitBtn* c) {
    return c->Kind() == bkCustom;
  });
  b.Enum("Kind", TypeInfo_TBitBtnKind(), &TBitBtn::Kind, &TBitBtn::SetKind).Default(bkCustom);
  b.Enum("Layout", TypeInfo_TBitBtnLayout(), &TBitBtn::Layout, &TBitBtn::SetLayout).Default(TBitBtnLayout::blGlyphLeft);
  b.Int("Margin", &TBitBtn::Margin, &TBitBtn::SetMargin).Default(-1);
  b.Int("NumGlyphs", &TBitBtn::NumGlyphs, &TBitBtn::SetNumGlyphs).Default(1);
  b.Int("Spacing", &TBitBtn::Spacing, &TBitBtn::SetSpacing).Default(4);
})

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner), glyph_(std::make_unique<TBitmap>()) {
  glyph_->SetTransparent(true);
  // Catches changes made straight to the bitmap that Glyph() hands out, which do not pass through
  // SetGlyph.
  glyph_->SetOnChange(TNotifyEvent(this, &TBitBtn::GlyphChanged));
}

TBitBtn::~TBitBtn() = default;

void TBitBtn::GlyphChanged(TObject*) {
  // A changed bitmap counts as the user's own from here on, so going back to bkCustom will not
  // clear it.
  kind_glyph_ = false;
  Invalidate();
}

void TBitBtn::SetGlyph(TBitmap* Value) {
  glyph_->Assign(Value);
  // Set again so that transparency does not depend on the bitmap assigned from.
  glyph_->SetTransparent(true);
  kind_glyph_ = false;
  // Replaces an earlier NumGlyphs when the new strip's shape gives a count, so a different number
  // has to be set after the glyph.
  CountGlyphs(glyph_.get(), num_glyphs_);
  Invalidate();
}

void TBitBtn::SetNumGlyphs(int32_t Value) {
  // The lower bound also protects the divisions by num_glyphs_ in layout and painting.
  num_glyphs_ = std::clamp(Value, 1, 4);
  Invalidate();
}

void TBitBtn::SetKind(TBitBtnKind Value) {
  if (kind_ == Value) return;
  // Taken before kind_ changes: the caption of the previous kind is needed below to tell a
  // standard caption from the user's own.
  const KindInfo& old = kKinds[static_cast<size_t>(kind_)];
  kind_ = Value;
  if (Value == bkCustom) {
    // Removes only a picture that SetKind drew; a glyph set by the user survives the change to
    // bkCustom.
    if (kind_glyph_) glyph_->SetSize(0, 0);
    kind_glyph_ = false;
    Invalidate();
    return;
  }
  // Changing bkOK to bkCancel turns the caption "OK" into "Cancel", while "Save" stays. An empty
  // caption, or one equal to the component's name, counts as not chosen.
  const KindInfo& k = kKinds[static_cast<size_t>(Value)];
  // A caption of the user's own stays.
  if (Caption().empty() || Caption() == Name() || Caption() == old.Caption) SetCaption(k.Caption);
  SetModalResult(k.Result);
  if (Value == bkOK || Value == bkYes) SetDefault(true);
  if (Value == bkCancel || Value == bkNo) SetCancel(true);
  DrawKindPicture(glyph_.get(), k.Picture);
  glyph_->SetTransparent(true);
  // The drawn picture is a single image. A count of 2 left from an earlier strip would cut its 18
  // pixels into two halves of 9.
  num_glyphs_ = 1;
  // Must follow the drawing, since changes to the bitmap can call GlyphChanged, which clears this
  // flag.
  kind_glyph_ = true;
  Invalidate();
}

void TBitBtn::SetLayout(TBitBtnLayout Value) {
  layout_ = Value;
  Invalidate();
}

void TBitBtn::SetMargin(int32_t Value) {
  // All negative values become -1, the one that centres glyph and caption together.
  margin_ = std::max(-1, Value);
  Invalidate();
}

void TBitBtn::SetSpacing(int32_t Value) {
  spacing_ = Value;
  Invalidate();
}


void TBitBtn::ContentLayout(const TRect& R, TRect& GlyphRect, TRect& TextRect) {
  TCanvas* c = Canvas();
  // The caption is measured with this canvas, so it needs the button's font before
  // PlaceGlyphAndText runs.
  c->Font()->Assign(Font());
  // The width of one image, not of the strip: 36 pixels with two images give 18.
  const int32_t gw = glyph_->Empty() ? 0 : glyph_->Width() / num_glyphs_;
  const int32_t gh = glyph_->Empty() ? 0 : glyph_->Height();
  PlaceGlyphAndText(c, WithoutPrefixes(Caption()), gw, gh, layout_, margin_, spacing_, R, GlyphRect, TextRect);
}

void TBitBtn::PaintContent(TCanvas* ACanvas, TRect R, bool IsPushed) {
  TRect g, t;
  ContentLayout(R, g, t);
  if (IsPushed) {
    // Glyph and caption move together by one pixel, which keeps their spacing while the face looks
    // pressed.
    g.Offset(1, 1);
    t.Offset(1, 1);
  }
  if (!glyph_->Empty() && g.Width() > 0) {
    // The image for the state: disabled (2nd) and pushed (3rd) when the strip has them.
    int32_t index = 0;
    // Disabled is tested first and wins over pushed. A strip without an image for the state falls
    // back to the first one.
    if (!Enabled() && num_glyphs_ >= 2) index = 1;
    else if (IsPushed && num_glyphs_ >= 3) index = 2;
    DrawGlyphImage(ACanvas, glyph_.get(), index, g);
  }
  if (!Caption().empty()) DrawCaption(ACanvas, t, DT_LEFT | DT_TOP | DT_SINGLELINE, Enabled());
}

// =============================================================================================
// TSpeedButton

PX_CLASS_INFO(TSpeedButton, TGraphicControl, [](TPropertyBuilder<TSpeedButton>& b) {
  b.Bool("AllowAllUp", &TSpeedButton::AllowAllUp, &TSpeedButton::SetAllowAllUp).Default(false);
  b.Bool("Down", &TSpeedButton::Down, &TSpeedButton::SetDown).Default(false);
  b.Bool("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat).Default(false);
  b.Object<TBitmap>("Glyph", &TSpeedButton::Glyph, &TSpeedButton::SetGlyph);
  b.Int("GroupIndex", &TSpeedButton::GroupIndex, &TSpeedButton::SetGroupIndex).Default(0);
  b.Enum("Layout", TypeInfo_TBitBtnLayout(), &TSpeedButton::Layout, &TSpeedButton::SetLayout)
      .Default(TBitBtnLayout::blGlyphLeft);
  b.Int("Margin", &TSpeedButton::Margin, &TSpeedButton::SetMargin).Default(-1);
  b.Int("NumGlyphs", &TSpeedButton::NumGlyphs, &TSpeedButton::SetNumGlyphs).Default(1);
  b.Int("Spacing", &TSpeedButton::Spacing, &TSpeedButton::SetSpacing).Default(4);
})

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), glyph_(std::make_unique<TBitmap>()) {
  // Capturing the mouse keeps MouseMove and MouseUp coming while the pointer is off the button,
  // which the dragging code below depends on.
  SetControlStyle({csCaptureMouse, csDoubleClicks});
  SetBounds(Left(), Top(), 23, 22);
  glyph_->SetTransparent(true);
  glyph_->SetOnChange(TNotifyEvent(this, &TSpeedButton::GlyphChanged));
}

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::GlyphChanged(TObject*) { Invalidate(); }

void TSpeedButton::SetGlyph(TBitmap* Value) {
  glyph_->Assign(Value);
  glyph_->SetTransparent(true);
  CountGlyphs(glyph_.get(), num_glyphs_);
  Invalidate();
}

void TSpeedButton::SetNumGlyphs(int32_t Value) {
  num_glyphs_ = std::clamp(Value, 1, 4);
  Invalidate();
}

void TSpeedButton::SetLayout(TBitBtnLayout Value) {
  layout_ = Value;
  Invalidate();
}

void TSpeedButton::SetMargin(int32_t Value) {
  margin_ = std::max(-1, Value);
  Invalidate();
}

void TSpeedButton::SetSpacing(int32_t Value) {
  spacing_ = Value;
  Invalidate();
}

void TSpeedButton::SetFlat(bool Value) {
  flat_ = Value;
  Invalidate();
}

void TSpeedButton::SetGroupIndex(int32_t Value) {
  group_index_ = Value;
  // A button outside any group cannot stay down. One that is already down and joins a group lifts
  // the group's other down button.
  if (group_index_ == 0) SetDown(false);
  else UpdateExclusive();
}

void TSpeedButton::SetAllowAllUp(bool Value) { allow_all_up_ = Value; }

void TSpeedButton::SetDown(bool Value) {
  // While a form loads, Down may arrive before GroupIndex, when the group is still 0; refusing it
  // then would lose the stored state.
  if (group_index_ == 0 && !ComponentState().Contains(csLoading)) Value = false;
  if (Value == down_) return;
  down_ = Value;
  state_ = Value ? bsExclusive : bsUp;
  // down_ has to be set already, because UpdateExclusive does nothing for a button that is up.
  if (Value) UpdateExclusive();
  Invalidate();
}

// Leaves this button the only down one of its group. Groups are separate for each parent, since
// only the parent's own controls are searched.
void TSpeedButton::UpdateExclusive() {
  if (!down_ || group_index_ == 0 || !Parent()) return;
  TWinControl* p = Parent();
  for (int32_t i = 0; i < p->ControlCount(); ++i) {
    auto* other = dynamic_cast<TSpeedButton*>(p->Controls(i));
    if (other && other != this && other->group_index_ == group_index_ && other->down_) {
      // Writes the fields directly: the others are lifted whatever their AllowAllUp says, and no
      // call comes back into this loop.
      other->down_ = false;
      other->state_ = bsUp;
      other->Invalidate();
    }
  }
}

void TSpeedButton::Click() { TGraphicControl::Click(); }

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  // A button that is already down keeps its look while pressed, but dragging_ is set for it too,
  // so that MouseUp can lift it.
  if (!down_) {
    state_ = bsDown;
    Invalidate();
  }
  dragging_ = true;
}

void TSpeedButton::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!dragging_) return;
  // The right and bottom edges lie outside: at the default size of 23 x 22, X runs from 0 to 22
  // and Y from 0 to 21.
  const bool inside = X >= 0 && X < Width() && Y >= 0 && Y < Height();
  const TButtonState next = inside ? bsDown : (down_ ? bsExclusive : bsUp);
  // An up button rises when the pointer is dragged off and sinks again when it returns. It is
  // repainted only when the state really changes.
  if (!down_ && next != state_) {
    state_ = next;
    Invalidate();
  }
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (!dragging_) return;
  // Cleared before anything else, so a Click handler that moves the mouse or opens a window finds
  // no drag in progress.
  dragging_ = false;
  const bool inside = X >= 0 && X < Width() && Y >= 0 && Y < Height();
  if (group_index_ == 0) {
    // Without a group the press is only momentary, so the button rises wherever the mouse is
    // released.
    state_ = bsUp;
    Invalidate();
  } else if (inside) {
    // A click on a down button lifts it only where the group may be all up.
    if (down_) {
      if (allow_all_up_) SetDown(false);
    } else {
      // Turns the passing bsDown into bsExclusive and lifts the group's other down button.
      SetDown(true);
    }
  } else {
    // Released outside, the press is called off: Down is unchanged and only the look returns to
    // it.
    state_ = down_ ? bsExclusive : bsUp;
    Invalidate();
  }
  // Comes last, so the handler reads the final Down. It also runs when the click left a down
  // button as it was.
  if (inside) Click();
}

void TSpeedButton::CMMouseEnter(TCMMouseEnterLeave& Message) {
  TGraphicControl::CMMouseEnter(Message);
  mouse_in_ = true;
  // Only a flat button looks different under the pointer; the others are spared the repaint.
  if (flat_ && Enabled()) Invalidate();
}

void TSpeedButton::CMMouseLeave(TCMMouseEnterLeave& Message) {
  TGraphicControl::CMMouseLeave(Message);
  mouse_in_ = false;
  if (flat_ && Enabled()) Invalidate();
}

void TSpeedButton::CMEnabledChanged(TWMNoParams& Message) {
  TGraphicControl::CMEnabledChanged(Message);
  Invalidate();
}

void TSpeedButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  const bool pushed = state_ == bsDown || down_;
  // Down buttons of a group show a dithered face as the classic look does; a plain lighter face
  // stands in for it.
  c->Brush()->SetColor(down_ && state_ != bsDown ? clBtnHighlight : clBtnFace);
  c->FillRect(r);
  // LineTo leaves out its end pixel, so the last line aims at Left - 1 to fill the corner: for a
  // width of 23 it covers columns 22 to 0. r is captured by reference, so a later call follows its
  // changed size.
  auto frame = [&](TColor TopLeft, TColor BottomRight) {
    c->Pen()->SetColor(TopLeft);
    c->MoveTo(r.Left, r.Bottom - 1);
    c->LineTo(r.Left, r.Top);
    c->LineTo(r.Right - 1, r.Top);
    c->Pen()->SetColor(BottomRight);
    c->LineTo(r.Right - 1, r.Bottom - 1);
    c->LineTo(r.Left - 1, r.Bottom - 1);
  };
  if (pushed) {
    frame(clBtnShadow, clBtnHighlight);
  } else if (!flat_ || (mouse_in_ && Enabled())) {
    frame(clBtnHighlight, flat_ ? clBtnShadow : cl3DDkShadow);
    if (!flat_) {
      // Draws a second ring one pixel further in, then restores r, from which the face is computed
      // below.
      r.Inflate(-1, -1);
      frame(clBtnFace, clBtnShadow);
      r.Inflate(1, 1);
    }
  }
  TRect face = r;
  // Keeps the content clear of the two frame rings: 23 x 22 leaves 19 x 18, and Margin counts from
  // there.
  face.Inflate(-2, -2);
  c->Font()->Assign(Font());
  const int32_t gw = glyph_->Empty() ? 0 : glyph_->Width() / num_glyphs_;
  const int32_t gh = glyph_->Empty() ? 0 : glyph_->Height();
  TRect g, t;
  PlaceGlyphAndText(c, WithoutPrefixes(Caption()), gw, gh, layout_, margin_, spacing_, face, g, t);
  if (pushed) {
    g.Offset(1, 1);
    t.Offset(1, 1);
  }
  if (gw > 0) {
    int32_t index = 0;
    // The order is disabled, pressed, held down. A held button whose strip has only three images
    // shows the first one.
    if (!Enabled() && num_glyphs_ >= 2) index = 1;
    else if (state_ == bsDown && num_glyphs_ >= 3) index = 2;
    else if (down_ && num_glyphs_ >= 4) index = 3;
    DrawGlyphImage(c, glyph_.get(), index, g);
  }
  if (!Caption().empty()) {
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetColor(Enabled() ? Font()->Color() : clGrayText);
    // DrawText works on the raw handle, so font and brush must be selected into it first; canvas
    // methods would do this themselves.
    c->RequiredState({csHandleValid, csFontValid, csBrushValid});
    // Gets the caption with its '&' marks, which DrawText turns into underlines. The rectangle was
    // measured without them, so it fits the text as shown.
    DrawText(c->Handle(), Caption(), &t, DT_LEFT | DT_TOP | DT_SINGLELINE);
    c->Brush()->SetStyle(bsSolid);
  }
}
