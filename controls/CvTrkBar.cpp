// The track bar.
#include "controls/CvTrkBar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "controls/CvControlsInternal.h"
#include "controls/CvGrafx.h"
#include "platform/forms/FormLoader.h"
#include "platform/forms/Forms.h"
#include "platform/gdi/WinIcons.h"
#include "platform/rtl/Classes_streams.h"

using enum TFrameStyleEx;
using TTS = TThumbStyle;

namespace {

// The resource names of a thumb style and orientation, and whether their colours are mapped.
struct TThumbSet {
  const char* Name;
  bool Mapped;
};

// tsCustom has no resource set; LoadThumbBitmaps deals with it before asking here. The pointer
// type counts only for a horizontal tsPointer thumb: a vertical one gets CVTRKBAR_V_PTR with
// either type.
TThumbSet ThumbSetOf(TThumbStyle Style, TPointerType Pointer, TOrientation Orientation) {
  const bool h = Orientation == orHorizontal;
  switch (Style) {
    case TTS::tsBox: return {h ? "CVTRKBAR_H_BOX" : "CVTRKBAR_V_BOX", true};
    case TTS::tsMixer: return {h ? "CVTRKBAR_H_MIXER" : "CVTRKBAR_V_MIXER", true};
    case TTS::tsFlat: return {h ? "CVTRKBAR_H_FLAT" : "CVTRKBAR_V_FLAT", true};
    case TTS::tsXPPointer: return {h ? "CVTRKBAR_H_XPPTR" : "CVTRKBAR_V_XPPTR", false};
    case TTS::tsXPBox: return {h ? "CVTRKBAR_H_XPBOX" : "CVTRKBAR_V_XPBOX", false};
    default:
      if (!h) return {"CVTRKBAR_V_PTR", true};
      return {Pointer == ptWin95 ? "CVTRKBAR_WIN95" : "CVTRKBAR_H_PTR", true};
  }
}

bool IsPointer(TThumbStyle Style) { return Style == TTS::tsPointer || Style == TTS::tsXPPointer; }

}  // namespace

PTypeInfo TypeInfo_TThumbStyle() {
  // The names stand in the order of the enumerators in the header, so a name's place equals the
  // enumerator's value. Add or move one in both places together.
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TThumbStyle", {"tsBox", "tsCustom", "tsMixer", "tsPointer", "tsFlat", "tsXPPointer", "tsXPBox"});
  return &info;
}

PTypeInfo TypeInfo_TPointerType() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TPointerType", {"ptStandard", "ptWin95"});
  return &info;
}

PTypeInfo TypeInfo_TTickStyle() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TTickStyle", {"tkStandard", "tkOwnerDraw"});
  return &info;
}

// Each default below repeats the field's initial value in the header, or the size and tab stop the
// constructor sets. Change both together, or a new bar no longer starts at its declared defaults.
PX_CLASS_INFO(TCvTrackBar, TCustomControl, [](TPropertyBuilder<TCvTrackBar>& b) {
  using C = TCvTrackBar;
  b.Enum("About", TypeInfo_TCvAboutInfo(), &C::About, &C::SetAbout).Stored(false);
  b.Object<TBitmap>("CustomThumb", &C::CustomThumb, &C::SetCustomThumb);
  b.Int("HighlightColor", &C::HighlightColor, &C::SetHighlightColor, TypeInfo_TColor()).Default(clHighlight);
  b.Int("HotTrackColor", &C::HotTrackColor, &C::SetHotTrackColor, TypeInfo_TColor()).Default(0x149BF0);
  b.Enum("HotTrackColorType", TypeInfo_TCvHotTrackColorType(), &C::HotTrackColorType, &C::SetHotTrackColorType)
      .Default(htctActual);
  b.Int("Max", &C::Max, &C::SetMax).Default(10);
  b.Int("Min", &C::Min, &C::SetMin).Default(0);
  b.Enum("Orientation", TypeInfo_TOrientation(), &C::Orientation, &C::SetOrientation).Default(orHorizontal);
  b.Int("PageSize", &C::PageSize, &C::SetPageSize, TypeInfo_Word()).Default(1);
  b.Enum("PointerType", TypeInfo_TPointerType(), &C::PointerType, &C::SetPointerType).Default(ptStandard);
  // Listed after Max and Min because SetPosition clamps to the range in force at the call: 50, set
  // while the range is still 0 to 10, would end as 10.
  b.Int("Position", &C::Position, &C::SetPosition).NoDefault();
  b.Int("SelStart", &C::SelStart, &C::SetSelStart).Default(0);
  b.Int("SelEnd", &C::SelEnd, &C::SetSelEnd).Default(0);
  b.Int("SelColor", &C::SelColor, &C::SetSelColor, TypeInfo_TColor()).Default(clOlive);
  b.Bool("ShowFocusRect", &C::ShowFocusRect, &C::SetShowFocusRect).Default(true);
  b.Bool("ShowTicks", &C::ShowTicks, &C::SetShowTicks).Default(true);
  b.Bool("TabOnEnter", &C::TabOnEnter, &C::SetTabOnEnter).Default(false);
  b.Enum("ThumbStyle", TypeInfo_TThumbStyle(), &C::ThumbStyle, &C::SetThumbStyle).Default(TTS::tsPointer);
  b.Int("TickColor", &C::TickColor, &C::SetTickColor, TypeInfo_TColor()).Default(clBtnShadow);
  b.Int("TickStep", &C::TickStep, &C::SetTickStep).Default(1);
  b.Enum("TickStyle", TypeInfo_TTickStyle(), &C::TickStyle, &C::SetTickStyle).Default(tkStandard);
  b.Int("TrackColor", &C::TrackColor, &C::SetTrackColor, TypeInfo_TColor()).Default(cl3DLight);
  b.Int("TrackOffset", &C::TrackOffset, &C::SetTrackOffset, TypeInfo_Word()).Default(20);
  b.Enum("TrackFrame", TypeInfo_TFrameStyle(), &C::TrackFrame, &C::SetTrackFrame).Default(fsStatus);
  b.Int("TrackFrameColor", &C::TrackFrameColor, &C::SetTrackFrameColor, TypeInfo_TColor()).Default(clBtnShadow);
  b.Int("TrackWidth", &C::TrackWidth, &C::SetTrackWidth, TypeInfo_Word()).Default(8);
  b.Bool("Transparent", &C::Transparent, &C::SetTransparent).Default(false);
  b.Event("OnChange", &C::OnChange, &C::SetOnChange);
  b.Event("OnChanging", &C::OnChanging, &C::SetOnChanging);
  b.Event("OnDrawTick", &C::OnDrawTick, &C::SetOnDrawTick);
  b.Event("OnMouseEnter", &C::OnMouseEnter, &C::SetOnMouseEnter);
  b.Event("OnMouseLeave", &C::OnMouseLeave, &C::SetOnMouseLeave);
  b.Redeclare("Width").Default(200);
  b.Redeclare("Height").Default(35);
  b.Redeclare("TabStop").Default(true);
})

TCvTrackBar::TCvTrackBar(TComponent* AOwner)
    : TCustomControl(AOwner),
      normal_(std::make_unique<TBitmap>()),
      hot_(std::make_unique<TBitmap>()),
      mask_(std::make_unique<TBitmap>()),
      disabled_(std::make_unique<TBitmap>()),
      background_(std::make_unique<TBitmap>()),
      custom_thumb_(std::make_unique<TBitmap>()),
      timer_(std::make_unique<TTimer>(nullptr)) {
  SetBounds(Left(), Top(), 200, 35);
  SetTabStop(true);
  timer_->SetEnabled(false);
  // The delay before the first repeat of a held press. RepeatTimerExpired shortens it to 100 for
  // the following ones, and MouseUp puts 200 back.
  timer_->SetInterval(200);
  timer_->SetOnTimer(TNotifyEvent(this, &TCvTrackBar::RepeatTimerExpired));
  custom_thumb_->SetOnChange(TNotifyEvent(this, &TCvTrackBar::ThumbBitmapChanged));
  // Fills thumb_length_, thumb_thickness_ and thumb_half_ as well, which the geometry methods read
  // and which are 0 until now.
  LoadThumbBitmaps();
  h_cursor_ = LoadCursor(HInstance, "CVTRKBAR_H_CURSOR");
  v_cursor_ = LoadCursor(HInstance, "CVTRKBAR_V_CURSOR");
}

TCvTrackBar::~TCvTrackBar() {
  if (h_cursor_) DestroyCursor(h_cursor_);
  if (v_cursor_) DestroyCursor(v_cursor_);
}

// ---------------------------------------------------------------------------------------------
// Thumb pictures

void TCvTrackBar::LoadThumbBitmaps() {
  TBitmap* images[] = {normal_.get(), hot_.get(), disabled_.get(), mask_.get()};
  if (thumb_style_ == TTS::tsCustom) {
    // Three frames: the thumb (also hot), its mask, the disabled thumb.
    const int32_t w = custom_thumb_->Width() / 3, h = custom_thumb_->Height();
    // In the order of images: normal and hot share frame 0, disabled takes frame 2, the mask frame
    // 1. A picture 33 wide gives frames of 11, with the mask from 11 to 22 and the disabled thumb
    // from 22 to 33. Of a width of 32 the last two columns are unused. An empty picture leaves all
    // four images empty, which DrawThumb allows for.
    const int32_t frames[] = {0, 0, 2, 1};
    for (int32_t i = 0; i < 4; ++i) {
      // Fresh 32-bit pictures: a standard one loaded before may hold a mapped colour table.
      images[i]->SetSize(0, 0);
      images[i]->SetPixelFormat(pf32bit);
      images[i]->SetSize(w, h);
      if (w > 0 && h > 0)
        images[i]->Canvas()->CopyRect(TRect(0, 0, w, h), custom_thumb_->Canvas(),
                                      TRect(frames[i] * w, 0, (frames[i] + 1) * w, h));
    }
  } else {
    // The three hot colours replace clRed, clMaroon and clFuchsia in the pictures, by their places
    // in the two tables below.
    TColor hot1, hot2, hot3;
    if (hot_track_color_type_ == htctActual) {
      hot1 = hot2 = hot_track_color_;
      hot3 = MixColors(clWhite, hot_track_color_, 190);
    } else {
      const TColor k = OppositeHueColor(hot_track_color_, 140);
      hot1 = ShadeColor(k, 15);
      hot2 = ShadeColor(k, 30);
      hot3 = k;
    }
    const std::array<TColor, 14> from = {clSilver, clGray,  clOlive, clYellow,  clGreen, clBlue, clNavy,
                                         clAqua,   clRed,   clMaroon, clFuchsia, clTeal,  clPurple, clLime};
    // Matched with the table above by index, so both must keep the same length and order. The
    // highlight colour goes through ColorToRGB before 1 is added, because a system colour is an
    // index and adding to it would name another system colour.
    const std::array<TColor, 14> to = {clBtnFace,
                                       clBtnShadow,
                                       cl3DDkShadow,
                                       cl3DLight,
                                       TintColor(clBtnShadow, 30),
                                       static_cast<TColor>(ColorToRGB(highlight_color_) + 1),
                                       ShadeColor(highlight_color_, 30),
                                       TintColor(highlight_color_, 30),
                                       hot1,
                                       hot2,
                                       hot3,
                                       clBtnShadow,
                                       ShadeColor(clBtnShadow, 30),
                                       TintColor(clBtnShadow, 30)};
    // Without visual styles the classic pictures serve (the visual-style ones only when chosen).
    const TThumbSet set = ThumbSetOf(thumb_style_, pointer_type_, orientation_);
    const std::string base = set.Name;
    const char* suffixes[] = {"", "_HOT", "_DISABLED", "_MASK"};
    // Builds names such as CVTRKBAR_H_BOX_HOT. The mask (i == 3) is loaded as stored even in a
    // mapped set: DrawThumb combines it bit by bit with the background, so its black and white
    // must not be recoloured.
    for (int32_t i = 0; i < 4; ++i) {
      const std::string name = base + suffixes[i];
      if (set.Mapped && i < 3) images[i]->SetHandle(CreateMappedRes(HInstance, name, from, to));
      else images[i]->LoadFromResourceName(HInstance, name);
    }
  }
  // Length runs along the track and thickness across it, so the picture's sides swap with the
  // orientation. A horizontal thumb 11 wide and 20 high has length 11, thickness 20 and half 5.
  if (orientation_ == orHorizontal) {
    thumb_thickness_ = normal_->Height();
    thumb_length_ = normal_->Width();
  } else {
    thumb_thickness_ = normal_->Width();
    thumb_length_ = normal_->Height();
  }
  thumb_half_ = thumb_length_ / 2;
}

// Writes the style field directly: SetThumbStyle would return early when the style is tsCustom
// already, leaving the old frames loaded, and would also reset the track width.
void TCvTrackBar::ThumbBitmapChanged(TObject*) {
  thumb_style_ = TTS::tsCustom;
  LoadThumbBitmaps();
  Changed();
}

// Assigning raises the bitmap's change event, and ThumbBitmapChanged then switches the style, cuts
// the frames and repaints.
void TCvTrackBar::SetCustomThumb(TBitmap* Value) { custom_thumb_->Assign(Value); }

// ---------------------------------------------------------------------------------------------
// Writes

void TCvTrackBar::Changed() {
  background_stale_ = true;
  Invalidate();
}

void TCvTrackBar::ReloadAndChange() {
  LoadThumbBitmaps();
  Changed();
}

// The setters that reload are those whose value picks a picture, colours it or decides which of
// its sides is the length. The others leave the pictures as they are and need only a repaint.
PX_CHANGING_SETTER(TCvTrackBar, HighlightColor, TColor, highlight_color_, ReloadAndChange())
PX_CHANGING_SETTER(TCvTrackBar, HotTrackColor, TColor, hot_track_color_, ReloadAndChange())
PX_CHANGING_SETTER(TCvTrackBar, HotTrackColorType, TCvHotTrackColorType, hot_track_color_type_, ReloadAndChange())
PX_CHANGING_SETTER(TCvTrackBar, Orientation, TOrientation, orientation_, ReloadAndChange())
PX_CHANGING_SETTER(TCvTrackBar, PointerType, TPointerType, pointer_type_, ReloadAndChange())
PX_CHANGING_SETTER(TCvTrackBar, SelColor, TColor, sel_color_, Changed())
PX_CHANGING_SETTER(TCvTrackBar, ShowTicks, bool, show_ticks_, Changed())
PX_CHANGING_SETTER(TCvTrackBar, TickColor, TColor, tick_color_, Changed())
PX_CHANGING_SETTER(TCvTrackBar, TickStyle, TTickStyle, tick_style_, Changed())
PX_CHANGING_SETTER(TCvTrackBar, TrackColor, TColor, track_color_, Changed())
PX_CHANGING_SETTER(TCvTrackBar, TrackOffset, uint16_t, track_offset_, Changed())
PX_CHANGING_SETTER(TCvTrackBar, TrackFrame, TFrameStyle, track_frame_, Changed())
PX_CHANGING_SETTER(TCvTrackBar, TrackFrameColor, TColor, track_frame_color_, Changed())
PX_CHANGING_SETTER(TCvTrackBar, Transparent, bool, transparent_, Changed())

void TCvTrackBar::SetTickStep(TPositiveInteger Value) {
  // A step below 1 would leave no tick to draw (or divide by zero).
  Value = std::max(Value, 1);
  if (tick_step_ == Value) return;
  tick_step_ = Value;
  Changed();
}

void TCvTrackBar::SetTrackWidth(uint16_t Value) {
  track_width_ = std::max<uint16_t>(Value, 4);
  Changed();
}

void TCvTrackBar::SetThumbStyle(TThumbStyle Value) {
  if (thumb_style_ == Value) return;
  thumb_style_ = Value;
  // Choosing a style also resets the track width, to 6 for the mixer and flat thumbs and 8 for the
  // rest, so a TrackWidth of one's own must be set afterwards. While a form loads, the width is
  // left alone, so that a stored one survives whichever property comes first.
  if (!IsLoading(this)) track_width_ = Value == TTS::tsMixer || Value == TTS::tsFlat ? 6 : 8;
  ReloadAndChange();
}

void TCvTrackBar::SetMax(int32_t Value) {
  if (max_ == Value) return;
  max_ = Value;
  if (min_ >= max_) {
    // The range keeps at least one step (at the top of the 32-bit range the minimum gives way).
    if (min_ < std::numeric_limits<int32_t>::max()) max_ = min_ + 1;
    else min_ = max_ - 1;
  }
  // Goes through SetPosition so that OnChanging and OnChange hear of the move. The selection ends
  // are pulled in without an event.
  if (position_ > max_) SetPosition(max_);
  sel_end_ = std::min(sel_end_, max_);
  sel_start_ = std::min(sel_start_, max_);
  Changed();
}

void TCvTrackBar::SetMin(int32_t Value) {
  if (min_ == Value) return;
  min_ = Value;
  // The value being set gives way, not the other end: with Max at 10, SetMin(12) leaves Min at 9,
  // just as SetMax(-5) with Min at 0 leaves Max at 1.
  if (min_ >= max_) {
    if (max_ > std::numeric_limits<int32_t>::min()) min_ = max_ - 1;
    else max_ = min_ + 1;
  }
  if (position_ < min_) SetPosition(min_);
  sel_start_ = std::max(sel_start_, min_);
  sel_end_ = std::max(sel_end_, min_);
  Changed();
}

void TCvTrackBar::SetSelStart(int32_t Value) {
  if (sel_start_ == Value) return;
  // With a range of 0 to 10 and SelEnd at 6, a value of 8 is cut back to 6; with SelEnd at 0 it
  // stays 8.
  sel_start_ = std::clamp(Value, min_, max_);
  // An end of 0 counts as not set.
  if (sel_end_ > 0 && sel_end_ < sel_start_) sel_start_ = sel_end_;
  Changed();
}

void TCvTrackBar::SetSelEnd(int32_t Value) {
  if (sel_end_ == Value) return;
  sel_end_ = std::clamp(Value, min_, max_);
  // While SelStart is above 0 the end cannot fall below it, so SetSelEnd(0) with SelStart at 4
  // gives 4. To clear a selection set SelStart to 0 first, then SelEnd.
  if (sel_start_ > 0 && sel_end_ < sel_start_) sel_end_ = sel_start_;
  Changed();
}

// The handler is given the clamped position and may clear allow. Without a handler every move is
// allowed.
bool TCvTrackBar::DoChanging(int32_t NewPos) {
  bool allow = true;
  if (on_changing_) on_changing_(this, NewPos, allow);
  return allow;
}

void TCvTrackBar::DoChange() {
  if (on_change_) on_change_(this);
}

// Called for the window and also for the background copy, so one paint can raise the event twice
// for a value. A handler must draw on the canvas it is given, not on the bar's own.
void TCvTrackBar::DoDrawTick(TCanvas* ACanvas, TPoint Location, int32_t Index) {
  if (on_draw_tick_) on_draw_tick_(this, ACanvas, Location, Index);
}

void TCvTrackBar::SetPosition(int32_t Value) {
  if (Value == position_) return;
  const int32_t p = std::clamp(Value, min_, max_);
  if (!DoChanging(p)) return;
  // Stored before drawing, since ComputeThumbRect reads it, and before DoChange, so that an
  // OnChange handler finds the new position in place.
  position_ = p;
  // While the background is stale a full repaint is pending anyway.
  if (!background_stale_ && HandleAllocated()) DrawThumb(Canvas());
  DoChange();
  NotifyDesigner(this);
}

// ---------------------------------------------------------------------------------------------
// Geometry

int64_t TCvTrackBar::Travel() const {
  // A bar 200 wide with a thumb of 11 has 200 - 11 - 8 = 181 pixels of travel. The result is
  // negative when the bar is shorter than the thumb and its margins.
  const int64_t size = orientation_ == orHorizontal ? width_ : height_;
  return size - thumb_length_ - 2 * kMargin;
}

TRect TCvTrackBar::ComputeTrackRect() {
  // Half a thumb in from the margin, so that the thumb's centre, not its edge, meets the track's
  // ends. With a width of 200 and a thumb of 11 the track runs from 9 to 191; at Min the thumb
  // starts at 4 and its centre is at 9.
  const int32_t start = thumb_half_ + kMargin;
  if (orientation_ == orHorizontal)
    return TRect(start, track_offset_, Width() - kMargin - thumb_half_, track_offset_ + track_width_);
  return TRect(track_offset_, start, track_offset_ + track_width_, Height() - kMargin - thumb_half_);
}

TRect TCvTrackBar::ComputeThumbRect() {
  const bool horizontal = orientation_ == orHorizontal;
  // Pointer thumbs sit 2 pixels nearer the top or left than centred ones, except the horizontal
  // ptWin95 form.
  const int32_t d = IsPointer(thumb_style_) && !(horizontal && pointer_type_ == ptWin95) ? 2 : 0;
  // Centres the thumb across the track. A thickness of 20 on a track of 8 at offset 20 gives -6 +
  // 20 - 2 = 12 for a standard pointer, so it reaches from 12 to 32.
  const int32_t across = (track_width_ - thumb_thickness_) / 2 + track_offset_ - d;
  // Multiplied before dividing, to keep the fraction: position 3 of 0 to 10 over a travel of 181
  // gives 543 / 10 = 54. At Max the result is exactly the travel, so the thumb ends at the far
  // margin. The setters for Min and Max keep the range above zero.
  const int64_t along = Travel() * (int64_t{position_} - min_) / Range();
  if (horizontal) {
    const auto left = static_cast<int32_t>(kMargin + along);
    return TRect(left, across, left + thumb_length_, across + thumb_thickness_);
  }
  // A vertical bar counts upwards: Min is at the bottom.
  const auto bottom = static_cast<int32_t>(Height() - kMargin - along);
  return TRect(across, bottom - thumb_length_, across + thumb_thickness_, bottom);
}

// ---------------------------------------------------------------------------------------------
// Painting

void TCvTrackBar::DrawFocusRectangle(TCanvas* ACanvas) {
  if (!Focused() || !show_focus_rect_) return;
  ACanvas->Brush()->SetColor(Color());
  ACanvas->DrawFocusRect(ClientRect());
}

// The thumb comes last, as it lies over track and ticks. DrawThumb also rebuilds the background
// copy if it is stale, so after a paint the copy matches the window and later moves can draw from
// it.
void TCvTrackBar::Paint() {
  TCanvas* c = Canvas();
  DrawFocusRectangle(c);
  DrawTrack(c);
  if (show_ticks_) DrawTicks(c);
  DrawThumb(c);
}

void TCvTrackBar::DrawTrack(TCanvas* ACanvas) {
  // Kept in the field because DrawSelection measures from it, and MouseDown and MouseMove test and
  // scale against it afterwards.
  track_rect_ = ComputeTrackRect();
  ACanvas->Brush()->SetStyle(bsSolid);
  ACanvas->Brush()->SetColor(Enabled() ? track_color_ : clBtnFace);
  ACanvas->FillRect(track_rect_);
  // Over the track's fill but under its frame, so the band does not cover the frame.
  DrawSelection(ACanvas);
  ACanvas->Pen()->SetWidth(1);
  ACanvas->Pen()->SetStyle(psSolid);
  if (track_frame_ == fsFlat) PaintSides(ACanvas, track_rect_, track_frame_color_, track_frame_color_, AllSides);
  else PaintFrameStyle(ACanvas, track_rect_, track_frame_);
}

void TCvTrackBar::DrawSelection(TCanvas* ACanvas) {
  const TRect t = track_rect_;
  const bool horizontal = orientation_ == orHorizontal;
  const int64_t len = horizontal ? t.Width() : t.Height();
  // The product over the range, halves to even: in integers, exactly, where the range is positive.
  auto at = [&](int32_t v) {
    const int64_t num = len * (int64_t{v} - min_), den = Range();
    if (den <= 0) return static_cast<int32_t>(Round(static_cast<long double>(num) / den));
    int64_t q = num / den, r = num % den;
    // Division truncates towards zero. A negative product, as from a track with negative length,
    // is brought to the floor quotient and a remainder from 0 to den - 1, which the rounding below
    // expects.
    if (r < 0) {
      r += den;
      --q;
    }
    // With a length of 25 over a range of 10, value 1 falls at 2.5 and goes to 2, and value 3
    // falls at 7.5 and goes to 8.
    if (2 * r > den || (2 * r == den && (q & 1))) ++q;
    return static_cast<int32_t>(q);
  };
  const int32_t a = at(sel_start_);
  // Never before the start: a selection with SelStart set and SelEnd still 0 becomes an empty band
  // at its start.
  const int32_t b = std::max(at(sel_end_), a);
  TRect band = horizontal ? TRect(t.Left + a, t.Top, t.Left + b, t.Bottom) : TRect(t.Left, t.Bottom - b, t.Right, t.Bottom - a);
  if (!Enabled()) return;
  ACanvas->Pen()->SetColor(track_frame_color_);
  // Lines across the track at both ends of the band, reaching 20 pixels beyond it on each side.
  // They come before the test for an empty band, so a start alone still shows; both lines then
  // fall on one place.
  if (sel_start_ > 0 || sel_end_ > 0) {
    if (horizontal) {
      for (int32_t x : {band.Left, band.Right}) {
        ACanvas->MoveTo(x, t.Top - 20);
        ACanvas->LineTo(x, t.Bottom + 20);
      }
    } else {
      for (int32_t y : {band.Top, band.Bottom}) {
        ACanvas->MoveTo(band.Left - 20, y);
        ACanvas->LineTo(band.Right + 20, y);
      }
    }
  }
  // An empty band fills nothing.
  if (band.IsEmpty()) return;
  ACanvas->Brush()->SetColor(sel_color_);
  ACanvas->FillRect(band);
}

void TCvTrackBar::DrawTicks(TCanvas* ACanvas) {
  if (max_ < min_) return;
  ACanvas->Pen()->SetColor(tick_color_);
  ACanvas->Pen()->SetWidth(1);
  const bool horizontal = orientation_ == orHorizontal;
  const int64_t travel = Travel();
  // Pixels per unit of value, such as 181 / 10 = 18.1.
  const long double s = static_cast<long double>(travel) / Range();
  const bool owner = tick_style_ == tkOwnerDraw;
  auto draw = [&](int64_t i, int32_t offset) {
    if (horizontal) {
      // The offset is that of the thumb's near edge; half a thumb more puts the tick under its
      // centre. For value 3 in the example of 54 pixels, x is 54 + 4 + 5 = 63, the middle of a
      // thumb standing at 58.
      const int32_t x = offset + kMargin + thumb_half_;
      if (owner) {
        DoDrawTick(ACanvas, TPoint(x, 0), static_cast<int32_t>(i));
      } else if (thumb_style_ == TTS::tsPointer && pointer_type_ == ptWin95) {
        ACanvas->MoveTo(x, Height() - 10);
        ACanvas->LineTo(x, Height() - 4);
      } else {
        // A pointer thumb has ticks on one side only, at the top or left; the other styles get a
        // second tick at the opposite edge. The ptWin95 pointer above has its ticks at the bottom
        // instead.
        ACanvas->MoveTo(x, kMargin);
        ACanvas->LineTo(x, 10);
        if (!IsPointer(thumb_style_)) {
          ACanvas->MoveTo(x, Height() - 10);
          ACanvas->LineTo(x, Height() - 4);
        }
      }
    } else {
      // Mirrors the vertical thumb: in a height of 200, with a thumb of 11, offset 54 gives 200 -
      // 11 - 54 - 4 + 5 = 136, and that thumb spans 131 to 142.
      const int32_t y = Height() - thumb_length_ - offset - kMargin + thumb_half_;
      if (owner) {
        DoDrawTick(ACanvas, TPoint(0, y), static_cast<int32_t>(i));
      } else {
        ACanvas->MoveTo(kMargin, y);
        ACanvas->LineTo(10, y);
        if (!IsPointer(thumb_style_)) {
          ACanvas->MoveTo(Width() - 10, y);
          ACanvas->LineTo(Width() - kMargin, y);
        }
      }
    }
  };
  // Cuts the fraction off as ComputeThumbRect does, so that ticks and thumb fall on the same
  // columns.
  auto column = [&](int64_t i) { return static_cast<int32_t>(Trunc(static_cast<long double>(i - min_) * s)); };
  const int64_t step = tick_step_;
  // The first multiple of the step at or above Min (floor division for negative values).
  auto firstMultiple = [&](int64_t from) {
    // Ticks stand on multiples of the step, not on steps counted from Min. With a step of 5, a Min
    // of 7 starts at 10, and a Min of -7 starts at -5, as the division has already rounded up
    // there.
    int64_t q = from / step;
    if (q * step < from) ++q;
    return q * step;
  };
  const int64_t first = firstMultiple(min_);
  // From -5 to 10 in steps of 5 makes 15 / 5 + 1 = 4 ticks. There are none when no multiple lies
  // in the range.
  const int64_t count = first > max_ ? 0 : (int64_t{max_} - first) / step + 1;
  // The tick event hears of every value, whatever the columns; only a range too large to walk
  // (a 32-bit one calls it four billion times) falls back to one call per column.
  constexpr int64_t kOwnerTicksPerValue = 1 << 20;
  // Standard ticks are walked by value up to four for each column, 728 for a travel of 181. Beyond
  // that the loop over columns below bounds the work by the bar's length rather than its range.
  if (owner ? count <= kOwnerTicksPerValue : count <= 4 * (std::max<int64_t>(travel, 0) + 1)) {
    // Each value in turn; a standard tick that falls on the column just drawn is not drawn again.
    int32_t last = std::numeric_limits<int32_t>::min();
    // The counter has 64 bits, so stepping past a Max near the top of the 32-bit range cannot
    // overflow.
    for (int64_t i = first; i <= max_; i += step) {
      const int32_t c = column(i);
      if (c == last && !owner) continue;
      last = c;
      draw(i, c);
    }
    return;
  }
  // Many ticks: each column that holds a tick gets one, with its first value.
  for (int64_t c = 0; c <= travel; ++c) {
    // The inverse of column: the lowest value that can fall in column c. With a travel of 181 over
    // 0 to 10000 and a step of 10, column 1 begins at 56, whose next multiple, 60, maps back to
    // column 1. A candidate beyond Max or in another column is passed over.
    const auto lo = static_cast<int64_t>(std::ceil(static_cast<long double>(c) / s)) + min_;
    const int64_t v = firstMultiple(std::max<int64_t>(lo, min_));
    if (v > max_ || column(v) != c) continue;
    draw(v, static_cast<int32_t>(c));
  }
}

// Draws what Paint draws, in the same order but without the thumb. Keep the two in step: whatever
// is missing here disappears from the window where the thumb has passed.
void TCvTrackBar::UpdateBackground() {
  const TRect client(0, 0, Width(), Height());
  background_->SetSize(Width(), Height());
  TCanvas* b = background_->Canvas();
  if (transparent_) {
    // What the parent paints under the bar (as the erase does), not the window: that holds the
    // thumb where it stood.
    PaintParentBackground(this, b, false);
  } else {
    b->Brush()->SetStyle(bsSolid);
    b->Brush()->SetColor(Color());
    b->FillRect(client);
  }
  // The focus rectangle too: the thumb may stand on it, and what a move uncovers comes from here.
  DrawFocusRectangle(b);
  DrawTrack(b);
  if (show_ticks_) DrawTicks(b);
  background_stale_ = false;
}

void TCvTrackBar::DrawThumb(TCanvas* ACanvas) {
  // Saved before the field is overwritten, to know which part of the window must be restored. The
  // new rectangle also serves the hit tests for mouse, cursor and designer.
  const TRect old = thumb_rect_;
  thumb_rect_ = ComputeThumbRect();
  // The kept background changes only with the bar's settings, size and colour (which mark it
  // stale); a transparent bar takes it from what lies under it, and a tick event may draw
  // differently each time, so those make it afresh on every move.
  if (background_stale_ || transparent_ || on_draw_tick_ || background_->Width() != Width() ||
      background_->Height() != Height())
    UpdateBackground();
  TCanvas* b = background_->Canvas();
  TRect uncovered;
  // False when nothing of the old place shows, as on the first draw or when the thumb has not
  // moved. A thumb sliding from 58 to 62 uncovers just the strip from 58 to 62.
  const bool anyUncovered = SubtractRect(uncovered, old, thumb_rect_);
  const int32_t w = normal_->Width(), h = normal_->Height();
  // Without a picture there is nothing to mask in; only the old place is restored.
  if (w <= 0 || h <= 0) {
    if (anyUncovered) ACanvas->CopyRect(uncovered, b, uncovered);
    return;
  }
  // The background goes back under the old place and under the new one, where the thumb is
  // then masked in and drawn. Two places across the same band that meet or overlap make one
  // rectangle, copied at once.
  const TRect& t = thumb_rect_;
  const bool alongX = old.Top == t.Top && old.Bottom == t.Bottom && old.Left <= t.Right && t.Left <= old.Right;
  const bool alongY = old.Left == t.Left && old.Right == t.Right && old.Top <= t.Bottom && t.Top <= old.Bottom;
  if (anyUncovered && (alongX || alongY)) {
    TRect joined;
    UnionRect(joined, old, t);
    ACanvas->CopyRect(joined, b, joined);
  } else {
    if (anyUncovered) ACanvas->CopyRect(uncovered, b, uncovered);
    ACanvas->CopyRect(t, b, t);
  }
  // Disabled wins over hot, and in the designer the thumb is never shown hot.
  TBitmap* image = normal_.get();
  if (!Enabled()) image = disabled_.get();
  else if (thumb_hot_ && !IsDesigning(this)) image = hot_.get();
  const TRect cell(0, 0, w, h);
  const TCopyMode mode = ACanvas->CopyMode();
  // The AND with the mask keeps the background where the mask is white and blackens it where the
  // mask is black; the OR then lays the picture into the black part. So a picture, a custom one
  // included, must be black outside the thumb, and the two steps cannot be swapped.
  ACanvas->SetCopyMode(cmSrcAnd);
  ACanvas->CopyRect(t, mask_->Canvas(), cell);
  ACanvas->SetCopyMode(cmSrcPaint);
  ACanvas->CopyRect(t, image->Canvas(), cell);
  // Put back because the background copies earlier in this method rely on the canvas's ordinary
  // mode at the next call.
  ACanvas->SetCopyMode(mode);
}

// ---------------------------------------------------------------------------------------------
// Keys and mouse

void TCvTrackBar::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const bool vertical = orientation_ == orVertical;
  // In 64 bits, so that adding or taking a page near the ends of the 32-bit range cannot overflow
  // before the clamp.
  int64_t p = position_;
  switch (Key) {
    case VK_PRIOR: p += page_size_; break;
    case VK_NEXT: p -= page_size_; break;
    // End and Home swap for a vertical bar: End goes to the bottom, where Min is, and Home to the
    // top.
    case VK_END: p = vertical ? min_ : max_; break;
    case VK_HOME: p = vertical ? max_ : min_; break;
    case VK_LEFT:
    case VK_DOWN:
    case VK_SUBTRACT:
      if (p > min_) --p;
      break;
    case VK_UP:
    case VK_RIGHT:
    case VK_ADD:
      if (p < max_) ++p;
      break;
    default: break;
  }
  // Page Up from 9 with a page of 5 gives 14, clamped to a Max of 10. At the end of the range the
  // clamped value equals the position, and SetPosition ignores it. Keys without a case arrive here
  // too, so an override of CanChangePosition is asked about the unchanged position.
  const auto clamped = static_cast<int32_t>(std::clamp<int64_t>(p, min_, max_));
  if (CanChangePosition(clamped)) SetPosition(clamped);
}

void TCvTrackBar::KeyPress(char16_t& Key) {
  // Enter is swallowed and a Tab is posted in its place, to travel through the message queue like
  // a typed key. The base method is skipped, so it does not see the Enter.
  if (tab_on_enter_ && Key == 13) {
    Key = 0;
    PostMessage(Handle(), WM_KEYDOWN, VK_TAB, 0);
    return;
  }
  TCustomControl::KeyPress(Key);
}

void TCvTrackBar::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (!IsDesigning(this) && CanFocus()) SetFocus();
  if (Button != mbLeft) return;
  const TPoint pt(X, Y);
  if (thumb_rect_.Contains(pt)) {
    // While a press is held, paging can bring the thumb under the pointer, and the repeated press
    // then lands here. Paging and its timer are ended first, and the same press goes on as a drag.
    if (paging_) MouseUp(mbLeft, Shift, X, Y);
    SetMouseCapture(true);
    dragging_ = true;
    // How far from the thumb's centre it was grabbed: a press at 66 on a thumb from 58 to 69 gives
    // 66 - 63 = 3. MouseMove takes this off again, so the thumb does not jump to the pointer.
    drag_offset_ = TPoint(X - (thumb_rect_.Left + thumb_rect_.Width() / 2),
                          Y - (thumb_rect_.Top + thumb_rect_.Height() / 2));
    return;
  }
  if (!track_rect_.Contains(pt)) return;
  timer_->SetEnabled(true);
  last_click_ = pt;
  const bool horizontal = orientation_ == orHorizontal;
  const int64_t travel = Travel();
  // Measured from the top or left in both orientations, hence from Max on a vertical bar. Presses
  // on the thumb were handled above, so comparing with its near edge is enough to tell the side:
  // at position 3 the edge is 4 + 54 = 58, and a press at 100 pages forward.
  const int64_t from = horizontal ? int64_t{position_} - min_ : int64_t{max_} - position_;
  const int64_t edge = kMargin + Trunc(static_cast<long double>(from) * travel / Range());
  const bool forward = horizontal ? X >= edge : Y < edge;
  // The first press fixes the direction; the timer's repeats are compared with it, so paging stops
  // rather than swinging back and forth around the pointer.
  if (!paging_) {
    paging_ = true;
    paging_forward_ = forward;
  }
  if (forward == paging_forward_) {
    const int64_t p = int64_t{position_} + (forward ? page_size_ : -int64_t{page_size_});
    const auto clamped = static_cast<int32_t>(std::clamp<int64_t>(p, min_, max_));
    if (CanChangePosition(clamped)) SetPosition(clamped);
  } else {
    // The thumb has passed the point pressed.
    MouseUp(mbLeft, Shift, X, Y);
  }
}

void TCvTrackBar::RepeatTimerExpired(TObject*) {
  timer_->SetInterval(100);
  if (!MouseCapture()) return;
  // An event handler reached through MouseDown may throw. The timer is stopped before the
  // exception goes on, or it would raise it again at every tick.
  try {
    MouseDown(mbLeft, {}, last_click_.X, last_click_.Y);
  } catch (...) {
    timer_->SetEnabled(false);
    timer_->SetInterval(200);
    throw;
  }
}

void TCvTrackBar::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!dragging_) {
    thumb_hot_ = thumb_rect_.Contains(TPoint(X, Y));
    if (HandleAllocated()) DrawThumb(Canvas());
    return;
  }
  const TRect t = track_rect_;
  long double f;
  if (orientation_ == orHorizontal) {
    // A track shorter than a pixel has no positions to drag to.
    if (t.Width() < 1) return;
    // The fraction of the track at the thumb's centre. On a track from 9 to 191, grabbed 3 off
    // centre, a pointer at 103 gives 91 / 182 = 0.5, which is position 5 of 0 to 10.
    f = static_cast<long double>(X - t.Left - drag_offset_.X) / t.Width();
  } else {
    if (t.Height() < 1) return;
    // Counted from the bottom up, so the grab offset is added here instead of subtracted.
    f = static_cast<long double>(t.Bottom - Y + drag_offset_.Y) / t.Height();
  }
  // Clamped after rounding, so that a pointer dragged beyond the track holds the thumb at Min or
  // Max.
  const int64_t p = std::clamp<int64_t>(Round(f * Range() + min_), min_, max_);
  if (CanChangePosition(static_cast<int32_t>(p))) SetPosition(static_cast<int32_t>(p));
}

void TCvTrackBar::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  // Any button stops the repeat, and MouseDown calls this method itself to end paging. Only the
  // left button ends a drag.
  timer_->SetEnabled(false);
  timer_->SetInterval(200);
  paging_ = false;
  if (dragging_ && Button == mbLeft) {
    dragging_ = false;
    SetMouseCapture(false);
    thumb_hot_ = false;
    if (HandleAllocated()) DrawThumb(Canvas());
  }
}

// ---------------------------------------------------------------------------------------------
// Messages

void TCvTrackBar::WMSetFocus(TWMSetFocus& Message) {
  TCustomControl::WMSetFocus(Message);
  // The background copy contains the focus rectangle, so gaining the focus makes it out of date.
  background_stale_ = true;
  Repaint();
}

void TCvTrackBar::WMKillFocus(TWMSetFocus& Message) {
  TCustomControl::WMKillFocus(Message);
  // Painted later: while the message runs the bar still holds the focus, and a paint now would
  // draw the focus rectangle again.
  Changed();
}

void TCvTrackBar::WMSetCursor(TWMSetCursor& Message) {
  TPoint p;
  // The message does not carry the pointer's position, so it is asked for in screen coordinates
  // and converted. Away from the thumb, or without a loaded cursor, the base class chooses.
  GetCursorPos(&p);
  HCURSOR cursor = orientation_ == orVertical ? v_cursor_ : h_cursor_;
  if (cursor && thumb_rect_.Contains(ScreenToClient(p))) {
    ::SetCursor(cursor);
    Message.Result = 1;
    return;
  }
  TCustomControl::WMSetCursor(Message);
}

void TCvTrackBar::WMEraseBkgnd(TWMEraseBkgnd& Message) {
  if (!transparent_) {
    TCustomControl::WMEraseBkgnd(Message);
    return;
  }
  PaintParentBackground(this, Message.DC, false);
  // Tells Windows the background is erased, so that it is not filled again over what the parent
  // painted.
  Message.Result = 1;
}

// Asks for the arrow keys, which dialog navigation would otherwise use to move the focus. Tab is
// not asked for, so it still leaves the bar.
void TCvTrackBar::WMGetDlgCode(TWMGetDlgCode& Message) { Message.Result = DLGC_WANTARROWS; }

void TCvTrackBar::WMSize(TWMSize& Message) {
  // A square bar counts as horizontal. Each size message decides afresh, so an Orientation set by
  // hand lasts only until the next one.
  TCustomControl::WMSize(Message);
  // The orientation follows the bar's shape.
  SetOrientation(Height() > Width() ? orVertical : orHorizontal);
  background_stale_ = true;
}

void TCvTrackBar::CMColorChanged(TWMNoParams& Message) {
  TCustomControl::CMColorChanged(Message);
  Changed();
}

// The thumb picture, the track's fill and the selection all depend on the enabled state, and the
// last two are in the background copy.
void TCvTrackBar::CMEnabledChanged(TWMNoParams& Message) {
  TCustomControl::CMEnabledChanged(Message);
  Changed();
}

void TCvTrackBar::CMParentColorChanged(TWMNoParams& Message) {
  TCustomControl::CMParentColorChanged(Message);
  Changed();
}

void TCvTrackBar::CMDesignHitTest(TWMMouse& Message) {
  // A result of 1 lets the designer pass the mouse to the bar, so the thumb can be dragged at
  // design time. During a drag it stays 1 even when the pointer has left the thumb.
  Message.Result = dragging_ || thumb_rect_.Contains(TPoint(Message.XPos, Message.YPos)) ? 1 : 0;
}

void TCvTrackBar::CMMouseEnter(TCMMouseEnterLeave& Message) {
  if (IsDesigning(this)) return;
  TCustomControl::CMMouseEnter(Message);
  if (on_mouse_enter_) on_mouse_enter_(this);
}

void TCvTrackBar::CMMouseLeave(TCMMouseEnterLeave& Message) {
  TCustomControl::CMMouseLeave(Message);
  if (on_mouse_leave_) on_mouse_leave_(this);
  // A dragged thumb stays hot outside the bar; MouseUp clears that when the drag ends.
  if (dragging_) return;
  thumb_hot_ = false;
  if (HandleAllocated()) DrawThumb(Canvas());
}

void CvTrkBarRegisterClasses() { RegisterClass(TCvTrackBar::StaticClass()); }
