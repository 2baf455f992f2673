// The media notification receiver: a media reader calls its receivers for each of its events
// (on its worker threads) and the window receiver turns each call into a message posted to a
// view's window. Also the lists of receivers a reader keeps and the names of media major types.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/hypxdefs.h"
#include "io/pxmedianotify.h"
#include "platform/forms/Messages.h"
#include "platform/rtl/SyncObjs.h"

// Major types of media streams.
inline constexpr TGUID MFMediaType_Audio{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr TGUID MFMediaType_Video{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr TGUID MFMediaType_Protected{0x7B4A6C30, 0x0E4E, 0x4F20, {0x9A, 0x85, 0xB2, 0x62, 0x1A, 0x01, 0x0E, 0x3D}};
inline constexpr TGUID MFMediaType_SAMI{0xE69669A0, 0x3DCD, 0x40CB, {0x9E, 0x2E, 0x37, 0x08, 0x38, 0x7C, 0x06, 0x16}};
inline constexpr TGUID MFMediaType_Script{0x72178C22, 0xE45B, 0x11D5, {0xBC, 0x2A, 0x00, 0xB0, 0xD0, 0xF3, 0xF4, 0xAB}};
inline constexpr TGUID MFMediaType_Image{0x72178C23, 0xE45B, 0x11D5, {0xBC, 0x2A, 0x00, 0xB0, 0xD0, 0xF3, 0xF4, 0xAB}};
inline constexpr TGUID MFMediaType_HTML{0x72178C24, 0xE45B, 0x11D5, {0xBC, 0x2A, 0x00, 0xB0, 0xD0, 0xF3, 0xF4, 0xAB}};
inline constexpr TGUID MFMediaType_Binary{0x72178C25, 0xE45B, 0x11D5, {0xBC, 0x2A, 0x00, 0xB0, 0xD0, 0xF3, 0xF4, 0xAB}};
inline constexpr TGUID MFMediaType_FileTransfer{0x72178C26, 0xE45B, 0x11D5, {0xBC, 0x2A, 0x00, 0xB0, 0xD0, 0xF3, 0xF4, 0xAB}};

// The media type of a stream as a reader describes it; only its major type is read here.
struct TPXMediaType {
  TGUID MajorType;
};

// "Audio", "Video", "Protected", "SAMI", "Script", "Image", "HTML", "Binary", "FileTransfer";
// any other type "Unknown".
std::string MediaMajorTypeName(const TGUID& MajorType);
// The name of Type's major type; empty without a media type.
std::string MediaTypeMajorName(const TPXMediaType* Type);

class TPXMediaFoundationReader;

// A receiver of a reader's notifications. Called on the reader's worker threads; the arguments
// besides the reader and the type are only valid during the call.
class IPXMediaFoundationNotifyReceiver {
 public:
  virtual ~IPXMediaFoundationNotifyReceiver() = default;
  virtual void Notify(TPXMediaFoundationReader* Reader, uint8_t NotifyType, const void* Sample,
                      const TPXMediaType* MediaType, const void* Attributes, int32_t StreamIndex, int32_t StreamFlags,
                      int64_t Timestamp, int32_t Status) = 0;
};

using TPXMediaNotifyReceiverRef = std::shared_ptr<IPXMediaFoundationNotifyReceiver>;

// A reader's receivers, guarded by their own lock (receivers are added on the UI thread and
// called on the reader's threads).
struct TPXMediaNotifyReceiverList {
  TCriticalSection Lock;
  std::vector<TPXMediaNotifyReceiverRef> Items;
};

// What the receivers see of a media reader: its receiver list and whether frame notifications
// of audio streams are wanted. The reader that decodes and calls them lives elsewhere.
class TPXMediaFoundationReader {
 public:
  virtual ~TPXMediaFoundationReader() = default;
  TPXMediaNotifyReceiverList& Receivers() { return FReceivers; }
  bool SuppressAudioFrames() const { return FSuppressAudioFrames; }
  void SetSuppressAudioFrames(bool Value) { FSuppressAudioFrames = Value; }

 private:
  TPXMediaNotifyReceiverList FReceivers;
  bool FSuppressAudioFrames = false;
};

// Posts (NotifyType, Reader) to a window; with the reader's audio suppression set, frame
// notifications of audio streams are dropped. Never raises; a post to a destroyed window is lost.
class TPXMediaFoundationReaderWindowNotifyReceiver : public IPXMediaFoundationNotifyReceiver {
 public:
  TPXMediaFoundationReaderWindowNotifyReceiver(HWND Window, uint32_t Message) : FWindow(Window), FMessage(Message) {}
  void Notify(TPXMediaFoundationReader* Reader, uint8_t NotifyType, const void* Sample, const TPXMediaType* MediaType,
              const void* Attributes, int32_t StreamIndex, int32_t StreamFlags, int64_t Timestamp,
              int32_t Status) override;
  HWND Window() const { return FWindow; }
  uint32_t Message() const { return FMessage; }

 private:
  HWND FWindow;
  uint32_t FMessage;
};

// Adds Receiver unless the list holds it already.
void AddMediaNotifyReceiver(TPXMediaNotifyReceiverList& List, const TPXMediaNotifyReceiverRef& Receiver);
void ClearMediaNotifyReceivers(TPXMediaNotifyReceiverList& List);

// The three media library modules a reader loads (none here: no such libraries exist).
void** MediaFoundationModules();
// The unit's shutdown: frees each of those modules that is set.
void FreeMediaFoundationLibraries();
