// The front acquisition parameters every I/O component owns, and the factory that makes an I/O
// component's three acquisition objects. The parameters keep their defaults and the abort flag
// the component writes; no scanner or camera transfer exists here.
#pragma once

#include <atomic>
#include <cstdint>

#include "io/pixoranio_view.h"
#include "platform/rtl/Classes.h"

class TPXTwainParams;
class TPXDcimAcquire;

class TPXAcquireParams : public TObject, public IPXIOAcquireObject {
 public:
  explicit TPXAcquireParams(TComponent* Owner) : FOwner(Owner) {}
  void SetAborting(bool Value) override { Aborting = Value; }

  TComponent* FOwner;  // not owned
  uint8_t Option1 = 1, Option2 = 0, Option3 = 0;
  std::atomic<bool> Aborting{false};
  // The scanner parameters and the camera-card object of the same component (not owned).
  TPXTwainParams* TwainParams = nullptr;
  TPXDcimAcquire* DcimAcquire = nullptr;
};

// Makes the three objects for an I/O component, linked as the front parameters expect; the
// scanner parameters of a multi-image I/O component start with their owner-kind flags set.
TPXAcquireObjects CreateAcquisitionObjects(TComponent* Owner);
