/*
 * Names media types, turns reader notifications into window messages, keeps a locked list of
 * notification receivers and unloads the modules held in a shared table of three handles.
 */
#include "mview/pxmmf.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

#include "platform/forms/WinUser.h"

std::string MediaMajorTypeName(const TGUID& MajorType) {
  static constexpr struct {
    const TGUID* type;
    const char* name;
  } kNames[] = {{&MFMediaType_Audio, "Audio"},   {&MFMediaType_Video, "Video"},
                {&MFMediaType_Protected, "Protected"}, {&MFMediaType_SAMI, "SAMI"},
                {&MFMediaType_Script, "Script"}, {&MFMediaType_Image, "Image"},
                {&MFMediaType_HTML, "HTML"},     {&MFMediaType_Binary, "Binary"},
                {&MFMediaType_FileTransfer, "FileTransfer"}};
  for (const auto& n : kNames)
    if (*n.type == MajorType) return n.name;
  return "Unknown";
}

// A null type gives an empty string, whereas a type not in the table gives "Unknown".
std::string MediaTypeMajorName(const TPXMediaType* Type) { return Type ? MediaMajorTypeName(Type->MajorType) : ""; }

// Posts to the window's queue without waiting: the notify type travels as wParam and the reader's
// address as lParam, so the reader must outlive the message. Audio frames are dropped when the
// reader asks for it; other audio notifications still go out.
void TPXMediaFoundationReaderWindowNotifyReceiver::Notify(TPXMediaFoundationReader* Reader, uint8_t NotifyType,
                                                          const void* /*Sample*/, const TPXMediaType* MediaType,
                                                          const void* /*Attributes*/, int32_t /*StreamIndex*/,
                                                          int32_t /*StreamFlags*/, int64_t /*Timestamp*/,
                                                          int32_t /*Status*/) {
  if (Reader && Reader->SuppressAudioFrames() && NotifyType == pxmfnFRAME && MediaTypeMajorName(MediaType) == "Audio")
    return;
  PostMessage(FWindow, FMessage, NotifyType, reinterpret_cast<LPARAM>(Reader));
}

void AddMediaNotifyReceiver(TPXMediaNotifyReceiverList& List, const TPXMediaNotifyReceiverRef& Receiver) {
  if (!Receiver) return;
  std::lock_guard guard(List.Lock);
  // Adding the same receiver twice keeps one entry, so it is not notified twice.
  if (std::find(List.Items.begin(), List.Items.end(), Receiver) == List.Items.end()) List.Items.push_back(Receiver);
}

void ClearMediaNotifyReceivers(TPXMediaNotifyReceiverList& List) {
  std::lock_guard guard(List.Lock);
  List.Items.clear();
}

void** MediaFoundationModules() {
  // One table for the whole process; a null entry means not loaded.
  static void* modules[3] = {nullptr, nullptr, nullptr};
  return modules;
}

void FreeMediaFoundationLibraries() {
  void** modules = MediaFoundationModules();
  for (int i = 0; i < 3; ++i) {
    if (modules[i]) dlclose(modules[i]);
    // Cleared so that a second call does not close the same handle again.
    modules[i] = nullptr;
  }
}
