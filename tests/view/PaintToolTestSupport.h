// What the painting tools' tests share: a view over a gradient in one tool mode, with the
// engine's undo of the user's changes on and the tools' events recorded.
#pragma once

#include <vector>

#include "proc/pixoranproc.h"
#include "tests/view/ViewTestSupport.h"

// A Width x 200 view showing a 300 x 200 gradient (ViewTest::Gradient) at zoom 100 in Mode.
inline TPixoranView* GradientToolView(ViewTest& T, int32_t Width, TPXMouseInteractItems Mode,
                                      std::vector<TPXUserInteractionEvent>& Events) {
  TPixoranView* view = T.NewView(Width, 200);
  view->SetScrollBars(ssNone);
  ViewTest::SetPicture(view, 300, 200);
  view->GetPXBitmap()->Assign(ViewTest::Gradient(300, 200).get());
  view->Update();
  view->SetLayerOptions(view->LayerOptions() + loAutoUndoChangesByUser);
  view->Proc()->SetAutoUndo(true);
  view->Proc()->SetUndoLimit(10);
  view->SetMouseInteractGeneral({Mode});
  view->SetOnUserInteraction([&Events](TObject*, TPXUserInteractionEvent E, int32_t) { Events.push_back(E); });
  return view;
}
