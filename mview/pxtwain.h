// The scanner parameters every I/O component owns, and the teardown of what a scanner connection
// left behind, with its log. The source manager is SANE's library: "loaded" means opened with
// sane_init done; nothing here loads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/pixoranio_view.h"
#include "platform/rtl/Classes.h"

// Where a scanner connection stands between uses: the source manager loaded (and its library),
// and the hidden window it talks through.
struct TPXTwainState {
  int32_t Loaded = 0;
  void* Library = nullptr;
  HWND ProxyWindow = nullptr;
};

// One teardown's view of the connection (state 1: source manager not loaded, 2: loaded, not
// open), with the application's identity as the source manager would be told it.
struct TPXTwainContext {
  int32_t State = 1;
  uint32_t Id = 0;
  uint16_t MajorNum = 1, MinorNum = 0;
  int16_t Language = -1;  // the user's locale
  int16_t Country = 1;
  std::string Info = " ", Manufacturer = " ", ProductFamily = " ", ProductName = " ";
  uint16_t ProtocolMajor = 1, ProtocolMinor = 9;
  uint32_t SupportedGroups = 3;  // control and image
  HWND Parent = nullptr;
  TRect Rect{INT32_MAX, INT32_MAX, 0, 0};
  void* Library = nullptr;
  void* Entry = nullptr;  // the source manager's entry point
  TPXTwainState* Persistent = nullptr;
};

class TPXTwainParams : public TObject, public IPXIOAcquireObject {
 public:
  // Multi: the owner is a multi-image I/O component (the owner-kind flags are set).
  TPXTwainParams(TComponent* Owner, bool Multi);
  // Shuts down what the connection left (through the owner's window), then Reset.
  ~TPXTwainParams() override;
  void SetAborting(bool) override {}
  // Every parameter back to its default; the lists are emptied. The connection state stays.
  void Reset();

  TComponent* FOwner;  // not owned
  bool MultiOwner;
  uint8_t Flags1[2] = {1, 0};
  std::vector<std::unique_ptr<TObject>> Records;
  int32_t Value1 = 0;
  uint8_t Flags2[2] = {0, 0};
  std::vector<double> FloatLists1[4];
  std::vector<int32_t> IntLists1[2];
  double Gamma = 2.2;
  uint8_t Bytes1[16] = {};
  bool OwnerKind1 = false;
  std::vector<int32_t> IntList2;
  uint8_t Flag3 = 1;
  uint8_t Bytes2[16] = {};
  uint8_t Flags4[3] = {1, 1, 0};
  bool OwnerKind2 = false;
  uint8_t Flag5 = 0;
  std::vector<double> FloatLists2[4];
  uint8_t Flag6 = 0;
  std::vector<int32_t> IntList3;
  bool OwnerKind3 = false;
  uint8_t Bytes3[4] = {};
  int32_t Value2 = -2;
  uint8_t Flag7 = 0;
  double Values3[2] = {-1.0, -1.0};
  int32_t Value4 = -2;
  uint8_t Flags8[2] = {0, 0};
  std::string Identity[4] = {"n/a", "n/a", "n/a", "n/a"};
  uint8_t Small1 = 0;
  int16_t Small2 = -1, Small3 = 1;
  TMemoryStream Data;
  TPXTwainState Persistent;
  int32_t Value5 = 0;
  std::string Text;
};

// The scanner log: nothing is written while its file name is empty.
std::string& TwainLogFileName();
// Appends "<short date> <short time> : Text" to the log and flushes; the file stays open until
// the next line (a failure to open or write raises EInOutError).
void TwainLog(const std::string& Text);
// Closes the log file when it is open.
void CloseTwainLog();
TPXTwainContext InitTwainContext();
// True when the source manager is (now) unloaded.
bool TwainUnloadSourceManager(TPXTwainContext& Context, bool Force);
void TwainDestroyProxyWindow(TPXTwainContext& Context, bool Force);
void TwainShutdown(TPXTwainState& State, HWND Window);
