// What the I/O and processing components ask of a vector view, and the unit's start-up.
#include "core/hypxutils_startup.h"
#include "io/pixoranio_registry.h"
#include "platform/forms/Clipbrd.h"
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

// The content tests of the vector types, added to their format rows.
void SetSignature(TPXFileType Type, TPXSignatureProc Test) {
  TPXFormatRow row;
  if (const TPXFormatRow* existing = FormatRow(Type)) row = *existing;
  row.Signature = std::move(Test);
  RegisterFormatRow(Type, std::move(row));
}

}  // namespace

uint32_t VectClipboardFormat() { return gVectClipboardFormat; }

void InitVectUnit() {
  gVectClipboardFormat = RegisterClipboardFormat("PIXORAN VECT");
  FreeExtendedObjectClasses();
  SetSignature(pxftPXV, &TPixoranVect::HasPxvSignature);
  SetSignature(pxftALL, &TPixoranVect::HasLayersAndObjectsSignature);
  SetTemporaryVectorViewFactory([]() -> std::unique_ptr<IPXIOVectorView> {
    return std::make_unique<TPXVectIOSide>(std::make_unique<TPixoranVect>(nullptr));
  });
}

void FinalizeVectUnit() {
  FreeExtendedObjectClasses();
  for (TPXFileType t : {pxftPXV, pxftALL}) {
    if (const TPXFormatRow* existing = FormatRow(t)) {
      TPXFormatRow row = *existing;
      row.Signature = nullptr;
      RegisterFormatRow(t, std::move(row));  // an empty row is removed
    }
  }
  SetTemporaryVectorViewFactory(nullptr);
}

void RegisterVectUnit() {
  RegisterLibrarySlot(lsInitVect, &InitVectUnit);
  RegisterLibrarySlot(lsFinalizeVect, &FinalizeVectUnit);
}
