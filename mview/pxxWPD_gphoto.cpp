// The portable-device connection on libgphoto2: cameras (PTP) and phones (MTP), and camera cards
// on "disk:" ports. A device identifier is a gphoto2 port ("usb:001,005"), with or without "WPD:";
// the root is "/" (also named "DEVICE" or the empty identifier); objects are named by their
// gphoto2 paths.
#include <gphoto2/gphoto2.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "mview/pxxWPD.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

static_assert(PXWPD_E_ACCESSDENIED == GP_ERROR_IO_USB_CLAIM);

namespace {

// Days from the date origin (1899-12-30) to the Unix epoch.
constexpr double kUnixDateDelta = 25569.0;

std::string PortPath(const std::string& DeviceId) {
  return DeviceId.starts_with("WPD:") ? DeviceId.substr(4) : DeviceId;
}

std::string FolderPath(const std::string& ObjectId) {
  return ObjectId.empty() || ObjectId == "DEVICE" ? std::string("/") : ObjectId;
}

// Splits an object path into its folder and its name.
void SplitObjectPath(const std::string& ObjectId, std::string& Folder, std::string& Name) {
  const size_t slash = ObjectId.rfind('/');
  if (slash == std::string::npos) {
    Folder.assign(1, '/');  // not = "/": GCC 12 warns falsely of an overlapping copy there
    Name = ObjectId;
    return;
  }
  Folder = slash == 0 ? std::string("/") : ObjectId.substr(0, slash);
  Name = ObjectId.substr(slash + 1);
}

std::string ChildPath(const std::string& Folder, const char* Name) {
  return (Folder.ends_with('/') ? Folder : Folder + "/") + Name;
}

// A downloaded resource, read from memory.
class TGPhotoStream : public IPXWPDResourceStream {
 public:
  explicit TGPhotoStream(CameraFile* File) : FFile(File) {
    if (gp_file_get_data_and_size(FFile, &FData, &FSize) < GP_OK || !FData) FSize = 0;
  }
  ~TGPhotoStream() override { gp_file_unref(FFile); }
  int32_t Read(void* Buffer, int32_t Count) override {
    if (Count <= 0 || FPosition >= FSize) return 0;
    const unsigned long n = std::min<unsigned long>(FSize - FPosition, static_cast<unsigned long>(Count));
    std::memcpy(Buffer, FData + FPosition, n);
    FPosition += n;
    return int32_t(n);
  }

 private:
  CameraFile* FFile;  // owned reference
  const char* FData = nullptr;
  unsigned long FSize = 0;
  unsigned long FPosition = 0;
};

// gphoto2's USB port driver loses a few bytes each time it lists the ports, and its camera
// drivers, opened and closed again while the models are listed, start libraries of their own
// whose start-up allocations are left behind when they are unloaded; the leak checker of
// sanitized builds is kept from reporting them as ours.
int LoadPorts(GPPortInfoList* Ports) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler disabler;
#endif
  return gp_port_info_list_load(Ports);
}
int LoadModels(CameraAbilitiesList* Models, GPContext* Context) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler disabler;
#endif
  return gp_abilities_list_load(Models, Context);
}

// The port's index in the list. A USB port must be one the list enumerated (a device that is
// attached): gphoto2 would otherwise probe the bus for every camera model it knows.
int FindPort(GPPortInfoList* Ports, const std::string& Path) {
  if (Path.starts_with("usb:") && Path.size() > 4) {
    const int count = gp_port_info_list_count(Ports);
    for (int i = 0; i < count; ++i) {
      GPPortInfo info = nullptr;
      char* path = nullptr;
      if (gp_port_info_list_get_info(Ports, i, &info) >= GP_OK && gp_port_info_get_path(info, &path) >= GP_OK &&
          path && Path == path)
        return i;
    }
    return GP_ERROR_IO_USB_FIND;
  }
  return gp_port_info_list_lookup_path(Ports, Path.c_str());
}

class TGPhotoDevice : public IPXWPDDevice {
 public:
  ~TGPhotoDevice() override {
    Close();
    if (FContext) gp_context_unref(FContext);
  }

  bool CreateClientValues() override {
    if (!FContext) FContext = gp_context_new();
    return FContext != nullptr;
  }

  int32_t Open(const std::string& DeviceId, bool /*ReadOnly: gphoto2 has no such mode*/) override {
    Close();
    GPPortInfoList* ports = nullptr;
    int r = gp_port_info_list_new(&ports);
    if (r < GP_OK) return r;
    r = LoadPorts(ports);
    if (r >= GP_OK) r = FindPort(ports, PortPath(DeviceId));
    GPPortInfo info = nullptr;
    if (r >= GP_OK) r = gp_port_info_list_get_info(ports, r, &info);
    if (r >= GP_OK) r = gp_camera_new(&FCamera);
    if (r >= GP_OK) r = gp_camera_set_port_info(FCamera, info);
    gp_port_info_list_free(ports);
    if (r >= GP_OK && PortPath(DeviceId).starts_with("disk:")) r = SetMassStorageModel();
    if (r >= GP_OK) r = gp_camera_init(FCamera, FContext);
    if (r < GP_OK) {
      if (FCamera) gp_camera_unref(FCamera);
      FCamera = nullptr;
      return r;
    }
    FOpened = true;
    return PXWPD_OK;
  }

  void Close() override {
    if (FCamera) {
      if (FOpened) gp_camera_exit(FCamera, FContext);
      gp_camera_unref(FCamera);
    }
    FCamera = nullptr;
    FOpened = false;
    FFolders.clear();
  }

  bool Content() override { return FOpened; }

  int32_t EnumObjects(const std::string& ParentId, std::vector<std::string>& Ids) override {
    Ids.clear();
    if (!FOpened) return GP_ERROR_BAD_PARAMETERS;
    const std::string folder = FolderPath(ParentId);
    CameraList* list = nullptr;
    int r = gp_list_new(&list);
    if (r < GP_OK) return r;
    r = gp_camera_folder_list_folders(FCamera, folder.c_str(), list, FContext);
    if (r >= GP_OK) r = AddNames(list, folder, Ids, true);
    if (r >= GP_OK) {
      gp_list_reset(list);
      r = gp_camera_folder_list_files(FCamera, folder.c_str(), list, FContext);
    }
    if (r >= GP_OK) r = AddNames(list, folder, Ids, false);
    gp_list_free(list);
    if (r < GP_OK) Ids.clear();
    return r < GP_OK ? r : PXWPD_OK;
  }

  bool GetValues(const std::string& ObjectId, TPXWPDValues& Values) override {
    if (!FOpened) return false;
    std::string folder, name;
    SplitObjectPath(ObjectId, folder, name);
    Values = TPXWPDValues{};
    Values.Name = name;
    Values.OriginalFileName = name;
    Values.IsHidden = false;
    Values.IsSystem = false;
    if (FFolders.contains(ObjectId)) {
      Values.IsFolder = true;
      return true;
    }
    CameraFileInfo info;
    if (gp_camera_file_get_info(FCamera, folder.c_str(), name.c_str(), &info, FContext) < GP_OK) return false;
    Values.IsFolder = false;
    if (info.file.fields & GP_FILE_INFO_SIZE) Values.Size = info.file.size;
    if (info.file.fields & GP_FILE_INFO_MTIME) {
      // The protocols keep one date: it serves as both.
      const TDateTime date = kUnixDateDelta + double(info.file.mtime) / 86400.0;
      Values.DateCreated = date;
      Values.DateModified = date;
    }
    return true;
  }

  int32_t GetStream(const std::string& ObjectId, bool Thumbnail,
                    std::unique_ptr<IPXWPDResourceStream>& Stream) override {
    Stream.reset();
    if (!FOpened) return GP_ERROR_BAD_PARAMETERS;
    std::string folder, name;
    SplitObjectPath(ObjectId, folder, name);
    if (name.empty()) return GP_ERROR_FILE_NOT_FOUND;
    CameraFile* file = nullptr;
    int r = gp_file_new(&file);
    if (r < GP_OK) return r;
    r = gp_camera_file_get(FCamera, folder.c_str(), name.c_str(), Thumbnail ? GP_FILE_TYPE_PREVIEW : GP_FILE_TYPE_NORMAL,
                           file, FContext);
    if (r < GP_OK) {
      gp_file_unref(file);
      return r;
    }
    Stream = std::make_unique<TGPhotoStream>(file);
    return PXWPD_OK;
  }

 private:
  // A disk port (a mounted camera card or a folder) is read by gphoto2's mass-storage driver,
  // the model its own detection gives mounted cards; its detection sees only mounted ones.
  int SetMassStorageModel() {
    CameraAbilitiesList* models = nullptr;
    int r = gp_abilities_list_new(&models);
    if (r < GP_OK) return r;
    r = LoadModels(models, FContext);
    if (r >= GP_OK) r = gp_abilities_list_lookup_model(models, "Mass Storage Camera");
    CameraAbilities abilities;
    if (r >= GP_OK) r = gp_abilities_list_get_abilities(models, r, &abilities);
    if (r >= GP_OK) r = gp_camera_set_abilities(FCamera, abilities);
    gp_abilities_list_free(models);
    return r;
  }

  int AddNames(CameraList* List, const std::string& Folder, std::vector<std::string>& Ids, bool Folders) {
    const int count = gp_list_count(List);
    if (count < GP_OK) return count;
    for (int i = 0; i < count; ++i) {
      const char* name = nullptr;
      if (gp_list_get_name(List, i, &name) < GP_OK || !name) continue;
      Ids.push_back(ChildPath(Folder, name));
      if (Folders) FFolders.insert(Ids.back());
    }
    return GP_OK;
  }

  GPContext* FContext = nullptr;
  Camera* FCamera = nullptr;
  bool FOpened = false;
  std::set<std::string> FFolders;  // the folders enumerated so far
};

}  // namespace

std::unique_ptr<IPXWPDDevice> CreateGPhotoDevice() { return std::make_unique<TGPhotoDevice>(); }
