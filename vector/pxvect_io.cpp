// What the I/O and processing components ask of a vector view, and the unit's start-up.
#include "core/hypxutils_startup.h"
#include "io/pixoranio_registry.h"
#include "platform/gdi/Clipbrd.h"
#include "vector/pxvect.h"
#include "vector/pxvect_ioside.h"

IPXIOVectorView* TPixoranVect::AsVectorView() {
  if (!FIOSide) FIOSide = std::make_unique<TPXVectIOSide>(this);
  return FIOSide.get();
}

// ---------------------------------------------------------------------------------------------
// Start-up

namespace {

uint32_t gVectClipboardFormat = 0;

}  // namespace

uint32_t VectClipboardFormat() { return gVectClipboardFormat; }

void InitVectUnit() {
  gVectClipboardFormat = RegisterClipboardFormat("PIXORAN VECT");
  FreeExtendedObjectClasses();
  // The content tests of the vector types, added to their format rows.
  SetFormatSignature(pxftPXV, &TPixoranVect::HasPxvSignature);
  SetFormatSignature(pxftALL, &TPixoranVect::HasLayersAndObjectsSignature);
  SetTemporaryVectorViewFactory([]() -> std::unique_ptr<IPXIOVectorView> {
    return std::make_unique<TPXVectIOSide>(std::make_unique<TPixoranVect>(nullptr));
  });
}

void FinalizeVectUnit() {
  FreeExtendedObjectClasses();
  for (TPXFileType t : {pxftPXV, pxftALL}) SetFormatSignature(t, nullptr);
  SetTemporaryVectorViewFactory(nullptr);
}

void RegisterVectUnit() {
  RegisterLibrarySlot(lsInitVect, &InitVectUnit);
  RegisterLibrarySlot(lsFinalizeVect, &FinalizeVectUnit);
}
