// Arbitrary bytes as a vector-object stream loaded into a vector view that already holds an
// object, replacing its objects (even first byte) or appended to them (odd); with bit 1 set the
// same bytes are also read as a layers-and-objects container. The load answers false or raises
// the library's exceptions, never reads outside the data, keeps the objects read so far, gives the
// template its picture back and ShareBitmaps its value; what loaded saves and loads again.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/pxxBitmaps.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzViewSupport.h"
#include "platform/rtl/Classes.h"
#include "vector/pxvect.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return StartViewLibrary(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const bool append = (Data[0] & 1) != 0;
  const bool share = (Data[0] & 4) == 0;
  TPixoranVect view(nullptr);
  view.GetObject(PXV_TEMPLATE)->Kind = pxvkBox;
  view.AddNewObject(true);
  view.SetShareBitmaps(share);
  TCustomMemoryStream stream(Data + 1, static_cast<int64_t>(Size) - 1);
  bool ok = false;
  try {
    ok = view.LoadObjectsFromStreamEx(&stream, append);
  } catch (const Exception&) {
    ok = false;
  }
  Check(stream.Position() >= 0 && stream.Position() <= static_cast<int64_t>(Size) - 1, __LINE__);
  Check(view.ShareBitmaps() == share, __LINE__);
  Check(view.GetPoolBitmap(view.GetObject(PXV_TEMPLATE)->BitmapIndex) != nullptr, __LINE__);
  if (append) Check(view.ObjectsCount() >= 1, __LINE__);
  for (int32_t i = 0; i < view.ObjectsCount(); ++i) {
    const TPXVObject* r = view.GetObject(view.GetListObject(i));
    Check(r != nullptr && r->BitmapIndex >= -1 && r->BitmapIndex < view.PoolCount(), __LINE__);
  }
  if (ok) {
    TMemoryStream again;
    view.SaveObjectsToStream(&again, PXV_ALL);
    again.SetPosition(0);
    TPixoranVect copy(nullptr);
    Check(copy.LoadObjectsFromStreamEx(&again, false), __LINE__);
    Check(copy.ObjectsCount() == view.ObjectsCount(), __LINE__);
  }
  if (Data[0] & 2) {
    TCustomMemoryStream all(Data + 1, static_cast<int64_t>(Size) - 1);
    const bool signature = TPixoranVect::HasLayersAndObjectsSignature(&all);
    Check(all.Position() == 0, __LINE__);
    if (signature) {
      try {
        view.LoadAllFromStreamEx(&all);
      } catch (const Exception&) {
      }
      Check(view.LayersCount() >= 1, __LINE__);
    }
  }
  return 0;
}
