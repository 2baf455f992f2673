// The camera-card acquisition object every I/O component owns: its item list (filled by the
// acquisition that uses it) and the abort flag the component writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/pixoranio_view.h"
#include "platform/rtl/Classes.h"

class TPXDcimAcquire : public TObject, public IPXIOAcquireObject {
 public:
  explicit TPXDcimAcquire(TComponent* Owner) : FOwner(Owner) {}
  ~TPXDcimAcquire() override { ClearItems(); }
  void SetAborting(bool Value) override { Aborting = Value; }
  // Frees the items, when the list was filled.
  void ClearItems();

  TComponent* FOwner;  // not owned
  int32_t Value = 0;
  bool ItemsFilled = false;
  std::vector<std::unique_ptr<TObject>> Items;
  std::unique_ptr<TObject> Extra;
  std::atomic<bool> Aborting{false};
};
