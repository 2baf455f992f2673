/*
 * Builds the three acquisition objects and links them. The front object gets plain pointers to the
 * other two; these stay valid because moving the owners into the result leaves the objects in
 * place.
 */
#include "mview/pxxAcquire.h"

#include "io/pxmio.h"
#include "mview/pxtwain.h"
#include "mview/pxxDCIM.h"

TPXAcquireObjects CreateAcquisitionObjects(TComponent* Owner) {
  auto front = std::make_unique<TPXAcquireParams>(Owner);
  auto twain = std::make_unique<TPXTwainParams>(Owner, dynamic_cast<TPixoranMIO*>(Owner) != nullptr);
  auto dcim = std::make_unique<TPXDcimAcquire>(Owner);
  front->TwainParams = twain.get();
  front->DcimAcquire = dcim.get();
  TPXAcquireObjects objects;
  objects.AcquireParams = std::move(front);
  objects.TwainParams = std::move(twain);
  objects.DcimAcquire = std::move(dcim);
  return objects;
}
