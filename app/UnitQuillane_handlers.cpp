// The main window's option handlers: they read the controls into the reflection parameters and
// run the steps of the pipeline each change needs. Nothing but the percentage labels reacts
// before a picture is loaded.
#include "app/UnitQuillane.h"
#include "controls/CvBmpBtn.h"
#include "controls/CvPanel.h"
#include "controls/CvRadChk.h"
#include "controls/CvSpnEdt.h"
#include "controls/CvTrkBar.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/StdCtrls.h"
#include "view/pixoran.h"

// Turns changes of the option controls into rebuilds of the reflection. A handler names one
// pipeline routine and passes it to RunStep, which has the controls read afresh into one
// TReflectionParams, so a control must hold its new value before the step starts. While
// FReflectLayer is negative, RunStep calls BuildWhole instead of the routine asked for.
int32_t TFrmQuillane::GetReflectPosition() {
  for (TCvBmpButton* b : {BtnLeft, BtnTop, BtnRight, BtnBottom})
    if (b->Down()) return b->Tag();
  return ReflectNone;
}

TReflectionParams TFrmQuillane::ReadReflectionParams() {
  TReflectionParams p;
  p.Position = GetReflectPosition();
  p.Spacing = SpinEditSpc->IntValue();
  // The bar runs against the value: position 30 keeps 70 per cent, the figure Label9 shows.
  p.Size = 100 - TrackBarSize->Position();
  p.AlphaBegin = TransparencyToAlpha(TrackBarTranBegin->Position());
  // The end bar is reversed as well, unlike the begin bar: position 80 means 20 per cent
  // transparency, which becomes alpha 80 * 255 / 100 = 204.
  p.AlphaEnd = TransparencyToAlpha(100 - TrackBarTranEnd->Position());
  p.ColourMode = RadioButtonH->Checked() ? ColorModeGray : RadioButtonBW->Checked() ? ColorModeBlackWhite : ColorModeColor;
  p.Wave = CheckBoxWave->Checked();
  p.Amplitude = SpinEditZF->IntValue();
  p.WaveLength = SpinEditBC->IntValue();
  p.Phase = SpinEditXW->IntValue();
  p.Background = PanelBkColor->Color();
  p.KeepAlpha = !CheckBoxRemoveAlpa->Checked();
  p.R = FReflectLayer;
  return p;
}

void TFrmQuillane::UpdatePercentLabels() {
  Label1->SetCaption(IntToStr(TrackBarTranBegin->Position()) + "%");
  Label2->SetCaption(IntToStr(100 - TrackBarTranEnd->Position()) + "%");
  Label9->SetCaption(IntToStr(100 - TrackBarSize->Position()) + "%");
}

void TFrmQuillane::RunStep(void (*Step)(TPixoran& V, TPixoran& S, const TReflectionParams& P)) {
  if (!FImageLoaded) return;
  if (FReflectLayer < 0) BuildWhole();
  else BuildOrDrop([&] { Step(*PixoranDis, *ImageSrc(), ReadReflectionParams()); });
}

void TFrmQuillane::BtnLeftClick(TObject*) { RunStep(&BuildReflection); }

void TFrmQuillane::TrackBarTranBeginChange(TObject*) {
  UpdatePercentLabels();
  RunStep(&RebuildReflectionLayer);
}

void TFrmQuillane::SpinEditSpcChange(TObject*) { RunStep(&RebuildForSpacing); }

void TFrmQuillane::CheckBoxRemoveAlpaClick(TObject*) { RunStep(&RebuildForBackground); }

void TFrmQuillane::PanelBkColorClick(TObject*) {
  ColorDialog1->SetColor(PanelBkColor->Color());
  if (!ColorDialog1->Execute()) return;
  PanelBkColor->SetColor(ColorDialog1->Color());
  // The step reads the background from the panel, so the colour is set first; a cancelled dialog
  // returns before either happens.
  CheckBoxRemoveAlpaClick(PanelBkColor);
}
