// TBitBtn: the push button with a picture beside its caption. A kind other than bkCustom gives
// the button its caption, modal result, default or cancel role and a picture of our own.
// TSpeedButton: a windowless button with a picture, flat or raised, that can stay down and
// work as one of a group of exclusive buttons.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/forms/StdCtrls.h"

enum class TBitBtnKind : uint8_t {
  bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll
};
using enum TBitBtnKind;
// The picture's side of the caption (the class library's TButtonLayout; scoped, as the owner-drawn
// buttons have their own).
enum class TBitBtnLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
PTypeInfo TypeInfo_TBitBtnKind();
PTypeInfo TypeInfo_TBitBtnLayout();

class TBitBtn : public TButton {
  PX_CLASS(TBitBtn)
 public:
  explicit TBitBtn(TComponent* AOwner);
  ~TBitBtn() override;

  // The picture; its bottom-left pixel's colour is transparent. With NumGlyphs 2..4 it holds
  // that many images side by side: normal, disabled, pushed, down.
  TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(TBitmap* Value);
  int32_t NumGlyphs() const { return num_glyphs_; }
  void SetNumGlyphs(int32_t Value);
  TBitBtnKind Kind() const { return kind_; }
  void SetKind(TBitBtnKind Value);
  TBitBtnLayout Layout() const { return layout_; }
  void SetLayout(TBitBtnLayout Value);
  // Pixels from the edge to the picture (-1: picture and caption centred together).
  int32_t Margin() const { return margin_; }
  void SetMargin(int32_t Value);
  // Pixels between picture and caption.
  int32_t Spacing() const { return spacing_; }
  void SetSpacing(int32_t Value);

  // Where the picture and the caption go inside the face R (what Paint uses).
  void ContentLayout(const TRect& R, TRect& GlyphRect, TRect& TextRect);

 protected:
  void PaintContent(TCanvas* ACanvas, TRect R, bool IsPushed) override;

 private:
  void GlyphChanged(TObject* Sender);
  std::unique_ptr<TBitmap> glyph_;
  int32_t num_glyphs_ = 1;
  TBitBtnKind kind_ = bkCustom;
  TBitBtnLayout layout_ = TBitBtnLayout::blGlyphLeft;
  int32_t margin_ = -1;
  int32_t spacing_ = 4;
  bool kind_glyph_ = false;  // the glyph is the kind's own
};

// The look of a speed button: up, disabled, pushed by the mouse, or staying down.
enum class TButtonState : uint8_t { bsUp, bsDisabled, bsDown, bsExclusive };
using enum TButtonState;

class TSpeedButton : public TGraphicControl {
  PX_CLASS(TSpeedButton)
 public:
  explicit TSpeedButton(TComponent* AOwner);
  ~TSpeedButton() override;

  // Picture as TBitBtn's: bottom-left pixel transparent; a strip of NumGlyphs images (up,
  // disabled, pushed, down).
  TBitmap* Glyph() const { return glyph_.get(); }
  void SetGlyph(TBitmap* Value);
  int32_t NumGlyphs() const { return num_glyphs_; }
  void SetNumGlyphs(int32_t Value);
  TBitBtnLayout Layout() const { return layout_; }
  void SetLayout(TBitBtnLayout Value);
  int32_t Margin() const { return margin_; }
  void SetMargin(int32_t Value);
  int32_t Spacing() const { return spacing_; }
  void SetSpacing(int32_t Value);
  // No frame until the pointer is over the button (or it is down).
  bool Flat() const { return flat_; }
  void SetFlat(bool Value);
  // Buttons of one parent sharing a non-zero GroupIndex: at most one is down, and a click on a
  // button that is down lifts it only with AllowAllUp.
  int32_t GroupIndex() const { return group_index_; }
  void SetGroupIndex(int32_t Value);
  bool AllowAllUp() const { return allow_all_up_; }
  void SetAllowAllUp(bool Value);
  // Only with a GroupIndex; going down lifts the group's other button.
  bool Down() const { return down_; }
  void SetDown(bool Value);
  bool MouseInControl() const { return mouse_in_; }
  TButtonState State() const { return state_; }

  void Click() override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void CMMouseEnter(TCMMouseEnterLeave& Message) override;
  void CMMouseLeave(TCMMouseEnterLeave& Message) override;
  void CMEnabledChanged(TWMNoParams& Message) override;

 private:
  void GlyphChanged(TObject* Sender);
  // Lifts the other down buttons of this button's group.
  void UpdateExclusive();

  std::unique_ptr<TBitmap> glyph_;
  int32_t num_glyphs_ = 1;
  TBitBtnLayout layout_ = TBitBtnLayout::blGlyphLeft;
  int32_t margin_ = -1;
  int32_t spacing_ = 4;
  bool flat_ = false;
  int32_t group_index_ = 0;
  bool allow_all_up_ = false;
  bool down_ = false;
  bool dragging_ = false;
  bool mouse_in_ = false;
  TButtonState state_ = bsUp;
};
