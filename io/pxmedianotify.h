// The media notification message: a media reader's window receiver posts it to a view's window
// for each notification, and the view passes it on as an event.
#pragma once

#include <cstdint>

#include "platform/rtl/Events.h"

class TObject;
class TPXMediaFoundationReader;

// Posted to the view for each notification (wParam: the notification type, lParam: the reader).
inline constexpr uint32_t PXMSG_MF_NOTIFY = 0x0400 + 7006;

// What a reader tells its receivers about.
enum TPXMediaFountationNotifyType : uint8_t {
  pxmfnFRAME = 0,        // a sample of a stream arrived
  pxmfnENDOFSTREAM = 1,  // a stream ended
};

PX_EVENT_TYPE(TPXMediaFoundationNotifyEvent,
              void(TObject* Sender, TPXMediaFoundationReader* Reader, TPXMediaFountationNotifyType NotifyType));
