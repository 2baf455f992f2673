/*
 * Completes the view at construction by calling its two component getters, and gathers the
 * start-up registrations of the library's units in one call.
 */
#include "view/pixoran.h"

#include "codecs/pxcodecs.h"
#include "core/pxcanvas.h"
#include "dialogs/pxdialogs.h"
#include "io/pixoranio_support.h"
#include "layers/pxxLayers.h"
#include "mview/pxds.h"
#include "proc/pixoranproc.h"
#include "vector/pxtextc.h"
#include "vector/pxvect.h"
#include "vector/pxxRichEdit_layer.h"
#include "words/pxwords.h"

PX_CLASS_INFO(TPixoran, TPixoranView)

TPixoran::TPixoran(TComponent* AOwner) : TPixoranView(AOwner) {
  // Called for their effect alone; the returned components are not needed here.
  GetIO();
  GetProc();
}

void RegisterImageLibrary() {
  RegisterGdiPlusUnit();
  RegisterIOSupport();
  RegisterCodecs();
  RegisterProcessingUnit();
  RegisterLayerUnit();
  RegisterViewUnit();
  RegisterTextControlUnit();
  RegisterVectUnit();
  RegisterRichEditLayerUnit();
  RegisterAcquisitionUnit();
  RegisterDialogsUnit();
  RegisterWordLanguages();
}
