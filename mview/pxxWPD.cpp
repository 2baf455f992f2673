// Portable devices: connecting, listing folders into records and reading objects into streams.
#include "mview/pxxWPD.h"

#include <algorithm>
#include <utility>

#include "core/hypxutils_text.h"
#include "platform/rtl/Classes_streams.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The device's root object.
const std::string kDeviceObjectId = "DEVICE";

TPXWPDDeviceFactory& DeviceFactory() {
  static TPXWPDDeviceFactory factory;
  return factory;
}

// An installed factory takes precedence over the gPhoto device; it may answer null, which
// ConnectPortableDevice treats as a failed connection.
std::unique_ptr<IPXWPDDevice> CreatePortableDevice() {
  const TPXWPDDeviceFactory& factory = DeviceFactory();
  return factory ? factory() : CreateGPhotoDevice();
}

void LogLine(const TPXWPDLog& Log, const std::string& Text) {
  if (Log) Log(Text);
}

}  // namespace

// Hands back the previous factory so the caller can restore it later; an empty one brings the
// gPhoto device back.
TPXWPDDeviceFactory SetPortableDeviceFactory(TPXWPDDeviceFactory Factory) {
  return std::exchange(DeviceFactory(), std::move(Factory));
}

void ClearWPDObject(TPXWPDObject& Record) { Record = TPXWPDObject{}; }

// On true, Device is open and the caller has to close it; on false, Device is null.
bool ConnectPortableDevice(const std::string& DeviceId, std::unique_ptr<IPXWPDDevice>& Device,
                           std::string& ErrorText, const TPXWPDLog& Log) {
  LogLine(Log, "Connecting to: " + DeviceId);
  Device = CreatePortableDevice();
  if (!Device || !Device->CreateClientValues()) {
    LogLine(Log, "DeviceValues: Invalid");
    Device.reset();
    return false;
  }
  LogLine(Log, "DeviceValues: Valid");
  int32_t result = Device->Open(DeviceId, false);
  // Only a denied first attempt is repeated, with the second argument set; any other failure is
  // final.
  if (result == PXWPD_E_ACCESSDENIED) result = Device->Open(DeviceId, true);
  if (result == PXWPD_OK) {
    LogLine(Log, "Connected to: " + DeviceId);
    return true;
  }
  LogLine(Log, "PortableDev.Open Failure: " + std::to_string(result));
  ErrorText = Format("Unable to open device (%d)", result);
  Device.reset();
  return false;
}

// The root id stands unless the device lists at least one object under the empty id, in which case
// the first one listed is used.
void FirstDeviceObjectId(IPXWPDDevice* Device, std::string& Id) {
  Id = kDeviceObjectId;
  if (!Device || !Device->Content()) return;
  std::vector<std::string> ids;
  if (Device->EnumObjects(std::string(), ids) == PXWPD_OK && !ids.empty()) Id = ids.front();
}

// The record is cleared first, so when the values cannot be read it holds the identifier alone and
// nothing from an earlier object.
void ReadWPDObjectInfo(IPXWPDDevice* Properties, const std::string& ObjectId, TPXWPDObject& Record) {
  ClearWPDObject(Record);
  Record.Identifier = ObjectId;
  TPXWPDValues values;
  if (!Properties || !Properties->GetValues(ObjectId, values)) return;
  Record.Name = values.Name.value_or(std::string());
  Record.FileName = values.OriginalFileName.value_or(std::string());
  // A missing or blank file name is replaced by the object id, so file masks always have some text
  // to test.
  if (Trim(Record.FileName).empty()) Record.FileName = ObjectId;
  Record.Path = Record.Name;
  Record.IsFolder = values.IsFolder.value_or(false);
  Record.IsSystem = values.IsSystem.value_or(false);
  Record.IsHidden = Record.IsSystem && values.IsHidden.value_or(false);
  Record.DateCreated = values.DateCreated.value_or(0);
  Record.DateModified = values.DateModified.value_or(0);
  Record.Size = values.Size.value_or(0);
}

// Walks depth first, adding a folder ahead of its contents. MaxDepth -1 means no limit, and 0
// lists just the given folder. With MaxDepth 1, folders found at Depth 0 are entered (0 < 1), but
// those found at Depth 1 are not.
bool EnumPortableObjects(IPXWPDDevice* Content, std::vector<TPXWPDObject>& List, const std::string& FolderId,
                         const std::string& PathPrefix, int32_t Depth, int32_t MaxDepth, TPXWPDKinds Kinds,
                         std::string& ErrorText, const TPXWPDLog& Log, std::string_view NameMask,
                         std::string_view FileMask) {
  if (!Content) return true;
  std::vector<std::string> ids;
  const int32_t result = Content->EnumObjects(FolderId, ids);
  if (result != PXWPD_OK) {
    LogLine(Log, "EnumObjects Failure: " + std::to_string(result));
    ErrorText = Format("Unable to enumerate objects (%d)", result);
    // Only a failure on the starting folder fails the whole listing. An unreadable sub-folder
    // answers true, so its siblings are still listed, though ErrorText keeps the message.
    return Depth != 0;
  }
  LogLine(Log, "Enumerate Folder: " + FolderId);
  bool answer = true;
  for (const std::string& id : ids) {
    TPXWPDObject record;
    ReadWPDObjectInfo(Content, id, record);
    // With an empty prefix the path remains the bare name set by ReadWPDObjectInfo.
    if (!PathPrefix.empty()) record.Path = IncludeTrailingPathDelimiter(PathPrefix) + record.Name;
    const TPXWPDKind kind = record.IsFolder ? TPXWPDKind::wpkFolder : TPXWPDKind::wpkFile;
    // Both masks must accept the object, and an empty mask accepts everything. For folders the
    // name mask tests Name, while the file mask still tests FileName.
    const bool taken = Kinds.Contains(kind) && (FileMask.empty() || FileMatchesFilter(record.FileName, FileMask)) &&
                       (NameMask.empty() || WPDNameMatches(NameMask, record.IsFolder ? record.Name : record.FileName));
    // The flag and path are copied out now because the move below may leave the record's strings
    // empty, and the recursion still needs the path.
    const bool folder = record.IsFolder;
    const std::string path = record.Path;
    if (taken) List.push_back(std::move(record));
    // A folder is entered whether it was taken or not.
    if (folder && (MaxDepth == -1 || Depth < MaxDepth)) {
      LogLine(Log, Format("Process sub-folder at depth %d", Depth + 1));
      answer = EnumPortableObjects(Content, List, id, path, Depth + 1, MaxDepth, Kinds, ErrorText, Log, NameMask,
                                   FileMask);
    }
  }
  return answer;
}

// Case is ignored and a star counts only at either end. "*cat*" and "*cat" both accept a name
// containing "cat" anywhere, "IMG*" accepts "img_1.jpg" by its start, and a mask without stars
// must equal the whole name. A lone "*" shrinks to an empty text, which is found in every
// non-empty name.
bool WPDNameMatches(std::string_view Mask, std::string_view Name) {
  if (Mask.empty() || Name.empty()) return false;
  std::string mask = UpperCase(Mask);
  const std::string name = UpperCase(Name);
  const bool leading = mask.starts_with('*');
  if (leading) mask.erase(0, 1);
  const bool trailing = mask.ends_with('*');
  if (trailing) mask.pop_back();
  if (leading) return name.find(mask) != std::string::npos;
  if (trailing) return name.starts_with(mask);
  return name == mask;
}

// Folders sort ahead of files; within each group the names decide.
int CompareWPDObjects(const TPXWPDObject& A, const TPXWPDObject& B) {
  if (A.IsFolder != B.IsFolder) return A.IsFolder ? -1 : 1;
  return CompareText(A.Name, B.Name);
}

// --- TPXWPDManager ---------------------------------------------------------------------------

TPXWPDLog TPXWPDManager::Logger() {
  // The returned function holds a bare pointer to this manager, so it must not outlive it.
  return [this](const std::string& Text) { Log(Text); };
}

void TPXWPDManager::Log(const std::string& Text) {
  if (OnLog) OnLog(this, Text);
}

void TPXWPDManager::ClearObjects() { FObjects.clear(); }

// An empty DeviceId keeps the device of the previous call, whereas FolderId is always replaced, an
// empty one meaning the device's first object.
bool TPXWPDManager::Refresh(const std::string& DeviceId, const std::string& FolderId, bool Recursive,
                            TPXWPDKinds Kinds) {
  FLastError.clear();
  if (!DeviceId.empty()) FDeviceId = DeviceId;
  FFolderId = FolderId;
  // Set before connecting, so a failed attempt also counts as listed: GetObject then finds an
  // empty list instead of reconnecting on each call.
  FListed = true;
  ClearObjects();
  std::unique_ptr<IPXWPDDevice> device;
  if (!ConnectPortableDevice(FDeviceId, device, FLastError, Logger())) return false;
  const int32_t maxDepth = Recursive ? -1 : 0;
  bool result = true;
  if (device->Content()) {
    std::string folder = FFolderId;
    std::string prefix = FFolderId;
    // Only the folder id is filled in; the prefix stays empty, so paths from the top begin with
    // the object's own name.
    if (folder.empty()) FirstDeviceObjectId(device.get(), folder);
    result = EnumPortableObjects(device.get(), FObjects, folder, prefix, 0, maxDepth, Kinds, FLastError, Logger());
  }
  device->Close();
  // A recursive listing keeps its walk order, since sorting would separate folders from their
  // contents.
  if (FSortList && !Recursive)
    std::stable_sort(FObjects.begin(), FObjects.end(),
                     [](const TPXWPDObject& a, const TPXWPDObject& b) { return CompareWPDObjects(a, b) < 0; });
  return result;
}

void TPXWPDManager::EnsureEnumerated() {
  if (!FListed) Refresh(FDeviceId, FFolderId, false, {TPXWPDKind::wpkFile, TPXWPDKind::wpkFolder});
}

// The first access lists the device if Refresh has not run yet. An index out of range gives a
// cleared record, not an error.
void TPXWPDManager::GetObject(int32_t Index, TPXWPDObject& Record) {
  EnsureEnumerated();
  if (Index >= 0 && Index < Count()) Record = FObjects[size_t(Index)];
  else ClearWPDObject(Record);
}

// Opens a connection of its own for each read and closes it before returning, independent of the
// listing.
bool TPXWPDManager::ReadObjectContent(const std::string& DeviceId, const std::string& ObjectId, TStream* Stream,
                                      bool Thumbnail) {
  FLastError.clear();
  std::unique_ptr<IPXWPDDevice> device;
  if (!ConnectPortableDevice(DeviceId, device, FLastError, Logger())) return false;
  bool result = false;
  if (device->Content()) {
    Log("Content: Valid");
    std::unique_ptr<IPXWPDResourceStream> resource;
    int32_t answer = device->GetStream(ObjectId, Thumbnail, resource);
    // An object without a thumbnail stream is read in full instead, so the caller may receive the
    // whole content.
    if (answer != PXWPD_OK && Thumbnail) answer = device->GetStream(ObjectId, false, resource);
    if (answer == PXWPD_OK && resource && Stream) {
      Log("Stream: Valid");
      // A stream that refuses the data fails the read; nothing raises out of here.
      try {
        uint8_t block[1024];
        // Writes only as many bytes as were read, so a short block adds no padding.
        for (int32_t read; (read = resource->Read(block, int32_t(sizeof block))) > 0;) Stream->WriteBuffer(block, read);
        // Rewinds so the caller can read from the start; result turns true only after this has
        // succeeded too.
        Stream->SetPosition(0);
        result = true;
      } catch (const std::exception& E) {
        FLastError = E.what();
      }
    }
  }
  device->Close();
  return result;
}

// GetObject may run a full listing first. For a bad index the identifier passed on is empty.
bool TPXWPDManager::LoadObjectToStream(int32_t Index, TStream* Stream, bool Thumbnail) {
  TPXWPDObject record;
  GetObject(Index, record);
  return ReadObjectContent(FDeviceId, record.Identifier, Stream, Thumbnail);
}
