// Portable devices (cameras over PTP, phones over MTP): the thumbnail view browses a device folder
// as a list of records and copies an object's data, or its thumbnail, into a memory stream.
// Every operation connects to the device, does its work and closes it again; progress and
// problems go to a log event as lines of text, and the last error stays available as text.
//
// The device itself sits behind IPXWPDDevice: the built-in one reaches devices through
// libgphoto2 (device identifiers are gphoto2 ports such as "usb:001,005", with or without "WPD:";
// object identifiers are gphoto2 paths; error codes are gphoto2's). Tests install their own.
//
// Where the members are defined:
//   pxxWPD.cpp         connecting, listing folders into records and reading objects into streams
//   pxxWPD_gphoto.cpp  the connection on libgphoto2: cameras (PTP), phones (MTP), camera cards
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mview/pxshell.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/System.h"
#include "platform/rtl/Types.h"

class TStream;

// One object of a device folder.
struct TPXWPDObject {
  std::string Identifier;  // the device's object identifier
  std::string Name;
  std::string FileName;  // the original file name, or the identifier when that is blank
  std::string Path;      // the name, below the listed folder prefixed by the parent's path
  uint8_t IsFolder = 0;
  uint8_t IsHidden = 0;  // set only together with the system flag
  uint8_t IsSystem = 0;
  TDateTime DateCreated = 0;
  TDateTime DateModified = 0;
  uint64_t Size = 0;
};

void ClearWPDObject(TPXWPDObject& Record);

// The kinds of objects a listing takes.
enum class TPXWPDKind : uint8_t { wpkFile = 0, wpkFolder = 1 };
using TPXWPDKinds = TSet<TPXWPDKind>;

// The properties a device answers for one object; those it cannot read stay empty.
struct TPXWPDValues {
  std::optional<std::string> OriginalFileName;
  std::optional<std::string> Name;
  std::optional<bool> IsFolder;  // the content type is a folder or a functional object
  std::optional<bool> IsHidden;
  std::optional<bool> IsSystem;
  std::optional<TDateTime> DateCreated;
  std::optional<TDateTime> DateModified;
  std::optional<uint64_t> Size;
};

// An opened resource of an object (its data or its thumbnail).
class IPXWPDResourceStream {
 public:
  virtual ~IPXWPDResourceStream() = default;
  // Up to Count bytes into Buffer; 0 at the end or on failure.
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
};

// Error codes are 0 for success, else negative (gphoto2's codes with the built-in device).
inline constexpr int32_t PXWPD_OK = 0;
// The open answer that is tried once more with read-only access (gphoto2's "could not claim the
// USB device").
inline constexpr int32_t PXWPD_E_ACCESSDENIED = -53;

// One device connection.
class IPXWPDDevice {
 public:
  virtual ~IPXWPDDevice() = default;
  // The client information the open passes; false when it cannot be made.
  virtual bool CreateClientValues() = 0;
  virtual int32_t Open(const std::string& DeviceId, bool ReadOnly) = 0;
  virtual void Close() = 0;
  // False when the device's content cannot be reached.
  virtual bool Content() = 0;
  // The identifiers of the children of ParentId in device order; an empty parent or "DEVICE" is
  // the device's root.
  virtual int32_t EnumObjects(const std::string& ParentId, std::vector<std::string>& Ids) = 0;
  // False when no values came back.
  virtual bool GetValues(const std::string& ObjectId, TPXWPDValues& Values) = 0;
  virtual int32_t GetStream(const std::string& ObjectId, bool Thumbnail,
                            std::unique_ptr<IPXWPDResourceStream>& Stream) = 0;
};

using TPXWPDDeviceFactory = std::function<std::unique_ptr<IPXWPDDevice>()>;

// Makes the device objects that connections use; an empty factory restores the gphoto2 device.
// Answers the factory that was installed before.
TPXWPDDeviceFactory SetPortableDeviceFactory(TPXWPDDeviceFactory Factory);
// A device object on libgphoto2.
std::unique_ptr<IPXWPDDevice> CreateGPhotoDevice();

using TPXWPDLog = std::function<void(const std::string& Text)>;

bool ConnectPortableDevice(const std::string& DeviceId, std::unique_ptr<IPXWPDDevice>& Device,
                           std::string& ErrorText, const TPXWPDLog& Log);
// Lists the children of FolderId into List (sub-folders down to MaxDepth, -1 without limit).
bool EnumPortableObjects(IPXWPDDevice* Content, std::vector<TPXWPDObject>& List, const std::string& FolderId,
                         const std::string& PathPrefix, int32_t Depth, int32_t MaxDepth, TPXWPDKinds Kinds,
                         std::string& ErrorText, const TPXWPDLog& Log, std::string_view NameMask = {},
                         std::string_view FileMask = {});
// The device's first top-level object (its first storage), else "DEVICE".
void FirstDeviceObjectId(IPXWPDDevice* Device, std::string& Id);
void ReadWPDObjectInfo(IPXWPDDevice* Properties, const std::string& ObjectId, TPXWPDObject& Record);
// "*X" finds X anywhere, "X*" at the start, "X" the whole name; case-insensitive.
bool WPDNameMatches(std::string_view Mask, std::string_view Name);
// Folders before files, then by name without regard to case.
int CompareWPDObjects(const TPXWPDObject& A, const TPXWPDObject& B);

// The objects of one device folder.
class TPXWPDManager : public TObject {
 public:
  TPXWPDManager() = default;
  ~TPXWPDManager() override = default;

  // Lists the folder (FolderId, else the device's first storage); an empty DeviceId keeps the
  // device. False when the device cannot be opened or the folder cannot be listed.
  bool Refresh(const std::string& DeviceId, const std::string& FolderId, bool Recursive, TPXWPDKinds Kinds);
  void EnsureEnumerated();
  // A copy of record Index, else an empty record.
  void GetObject(int32_t Index, TPXWPDObject& Record);
  void ClearObjects();
  // The object's data (or its thumbnail, else its data) appended to Stream, whose position
  // becomes 0.
  bool ReadObjectContent(const std::string& DeviceId, const std::string& ObjectId, TStream* Stream, bool Thumbnail);
  bool LoadObjectToStream(int32_t Index, TStream* Stream, bool Thumbnail);
  void Log(const std::string& Text);

  int32_t Count() const { return int32_t(FObjects.size()); }
  const std::vector<TPXWPDObject>& Objects() const { return FObjects; }
  bool Listed() const { return FListed; }
  bool SortList() const { return FSortList; }
  void SetSortList(bool Value) { FSortList = Value; }
  const std::string& LastError() const { return FLastError; }
  const std::string& DeviceId() const { return FDeviceId; }
  void SetDeviceId(const std::string& Value) { FDeviceId = Value; }
  const std::string& FolderId() const { return FFolderId; }
  void SetFolderId(const std::string& Value) { FFolderId = Value; }

  TEventHandler<void(TObject* Sender, const std::string& Text)> OnLog;

 private:
  TPXWPDLog Logger();

  std::vector<TPXWPDObject> FObjects;
  bool FListed = false;
  bool FSortList = false;
  std::string FLastError;
  std::string FDeviceId;
  std::string FFolderId;
};
