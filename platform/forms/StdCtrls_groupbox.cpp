// TGroupBox: the etched frame and its caption.
#include "platform/forms/StdCtrls_groupbox.h"

#include "platform/gdi/WinGdi_text.h"

// Draws a frame whose top edge runs through the middle of the caption, and keeps child controls
// inside it. Caption changes repaint the box and realign its children; Paint and AdjustClientRect
// take the same text height from the font.
PX_CLASS_INFO(TCustomGroupBox, TCustomControl)
PX_CLASS_INFO(TGroupBox, TCustomGroupBox)

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks});
  SetBounds(Left(), Top(), 185, 105);
}

TCustomGroupBox::~TCustomGroupBox() = default;

int32_t TCustomGroupBox::TextHeight() {
  // Layout can ask for the height outside painting, so the canvas gets the current font first.
  Canvas()->Font()->Assign(Font());
  return Canvas()->TextHeight("0");
}

void TCustomGroupBox::AdjustClientRect(TRect& Rect) {
  TCustomControl::AdjustClientRect(Rect);
  Rect.Top += TextHeight();
  // A client area of 185 by 105 with text height 15 leaves 2, 17 to 183, 103.
  Rect.Inflate(-2, -2);
}

void TCustomGroupBox::CMTextChanged(TWMNoParams& Message) {
  TCustomControl::CMTextChanged(Message);
  Invalidate();
  Realign();
}

TRect TCustomGroupBox::CaptionRect() {
  const std::string text = Caption();
  if (text.empty()) return TRect();
  // Measures with the canvas font as it stands, which Paint has set beforehand.
  const TSize size = Canvas()->TextExtent(text);
  return TRect(8, 0, 8 + size.cx, size.cy);
}

void TCustomGroupBox::Paint() {
  TCanvas* c = Canvas();
  c->Font()->Assign(Font());
  const int32_t h = c->TextHeight("0");
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  // Etched: a highlight frame one pixel down and right under a shadow frame.
  TRect frame(1, h / 2, Width(), Height());
  c->Brush()->SetColor(clBtnHighlight);
  c->FrameRect(frame);
  frame.Offset(-1, -1);
  c->Brush()->SetColor(clBtnShadow);
  c->FrameRect(frame);
  const std::string text = Caption();
  if (text.empty()) return;
  TRect r = CaptionRect();
  c->Brush()->SetColor(Color());
  // Erases the frame line behind the caption.
  c->FillRect(r);
  c->Brush()->SetStyle(bsClear);
  if (!Enabled()) {
    c->Font()->SetColor(clGrayText);
  }
  c->RequiredState({csHandleValid, csFontValid, csBrushValid});
  DrawText(c->Handle(), text, &r, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  c->Brush()->SetStyle(bsSolid);
}
