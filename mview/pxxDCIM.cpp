/*
 * Empties the camera-card item list once it has been filled.
 */
#include "mview/pxxDCIM.h"

void TPXDcimAcquire::ClearItems() {
  if (!ItemsFilled) return;
  Items.clear();
  ItemsFilled = false;
}
