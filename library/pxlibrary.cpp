/*
 * Runs the registration function of one unit after another, so that a program reaches them all
 * through a single call.
 */
#include "library/pxlibrary.h"

#include "codecs/pxcodecs.h"
#include "core/pxcanvas.h"
#include "dialogs/pxdialogs.h"
#include "io/pixoranio_support.h"
#include "layers/pxxLayers.h"
#include "mview/pxds.h"
#include "proc/pixoranproc.h"
#include "vector/pxtextc.h"
#include "vector/pxvect.h"
#include "view/pixoranview.h"
#include "view/pxxRichEdit_layer.h"
#include "words/pxwords.h"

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
  // Installs the factories for the acquisition objects, the media reader and the WIA component.
  RegisterAcquisitionUnit();
  RegisterDialogsUnit();
  RegisterWordLanguages();
}
