// Control services: the shared blinking list, the frame controller, the settings store, the
// readers of obsolete stored properties, monitor work areas, and the unit's start-up.
#include <algorithm>

#include "controls/CvCommon.h"
#include "controls/CvGrafx.h"
#include "platform/forms/FormLoader.h"
#include "platform/forms/Forms.h"

namespace {

// A function-local static is built on first use, so callers do not depend on initialisation order
// between units. The holder owns the list and is empty until NeedSharedBlinkingList fills it, so
// SharedBlinkingList can return null.
std::unique_ptr<TCvBlinkingControlsList>& BlinkingListHolder() {
  static std::unique_ptr<TCvBlinkingControlsList> list;
  return list;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The blinking list

PX_CLASS_INFO(TCvBlinkingControlsList, TObject)

TCvBlinkingControlsList::TCvBlinkingControlsList() : timer_(std::make_unique<TTimer>(nullptr)) {
  timer_->SetInterval(interval_off_);
  timer_->SetOnTimer(TNotifyEvent(this, &TCvBlinkingControlsList::ToggleBlink));
}

TCvBlinkingControlsList::~TCvBlinkingControlsList() = default;

// Null and already listed controls are ignored, so a control is told once per tick and one
// Unregister takes it out. The list keeps a plain pointer without a free notification: a control
// has to unregister before it is destroyed.
void TCvBlinkingControlsList::Register(TControl* Control) {
  if (Control && std::find(controls_.begin(), controls_.end(), Control) == controls_.end())
    controls_.push_back(Control);
}

void TCvBlinkingControlsList::Unregister(TControl* Control) {
  auto it = std::find(controls_.begin(), controls_.end(), Control);
  if (it != controls_.end()) controls_.erase(it);
}

void TCvBlinkingControlsList::SetIntervalOff(uint16_t Value) { interval_off_ = Value; }
void TCvBlinkingControlsList::SetIntervalOn(uint16_t Value) { interval_on_ = Value; }

// The interval set here is how long the phase just entered lasts. With interval_off_ at 500 and
// interval_on_ at 1000, a tick in phase 0 moves to phase 1 for 1000 ms, and the next goes back to
// phase 0 for 500 ms. The phase is shared, so the controls blink in step whenever they joined.
void TCvBlinkingControlsList::ToggleBlink(TObject*) {
  if (phase_ != 0) {
    phase_ = 0;
    timer_->SetInterval(interval_off_);
  } else {
    phase_ = 1;
    timer_->SetInterval(interval_on_);
  }
  // A control may leave the list while it is told: each is asked only while it is still in it.
  const std::vector<TControl*> controls = controls_;
  for (TControl* c : controls) {
    if (std::find(controls_.begin(), controls_.end(), c) == controls_.end()) continue;
    // Only an answer of exactly 1 to the query brings the new phase, so a control can stay in the
    // list and sit out the blinking.
    if (c->Perform(CM_CVBLINKQUERY) == 1) c->Perform(CM_CVBLINKSET, phase_);
  }
}

TCvBlinkingControlsList* SharedBlinkingList() { return BlinkingListHolder().get(); }

TCvBlinkingControlsList* NeedSharedBlinkingList() {
  auto& list = BlinkingListHolder();
  if (!list) list = std::make_unique<TCvBlinkingControlsList>();
  return list.get();
}

// Destroys the list together with its timer once no control is left. Pointers to it are dead
// afterwards, and a list created later starts again with the initial intervals and phase.
void DropBlinkingListWhenEmpty() {
  auto& list = BlinkingListHolder();
  if (list && list->ControlCount() == 0) list.reset();
}

// ---------------------------------------------------------------------------------------------
// The frame controller

PTypeInfo TypeInfo_TCvFrameControllerPropertyConnection() {
  // The position of a name is its ordinal, so the order must follow the enumerators and agree with
  // kNames in UpdateControlFrame. fcpAll has no name: it asks for every setting and is not a
  // property of its own.
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TCvFrameControllerPropertyConnection",
      {"fcpColor", "fcpFocusColor", "fcpDisabledColor", "fcpReadOnlyColor", "fcpReadOnlyColorOnFocus", "fcpParentColor",
       "fcpFlatButtonColor", "fcpFlatButtons", "fcpFrameColor", "fcpFrameHotColor", "fcpFrameHotTrack",
       "fcpFrameHotStyle", "fcpFrameSides", "fcpFrameStyle", "fcpFrameVisible", "fcpFramingPreference"});
  return &info;
}

PTypeInfo TypeInfo_TCvFrameControllerNotifications() {
  static const TTypeInfo info =
      TTypeInfo::Set("TCvFrameControllerNotifications", TypeInfo_TCvFrameControllerPropertyConnection());
  return &info;
}

PX_CLASS_INFO(TCvFrameController, TComponent, [](TPropertyBuilder<TCvFrameController>& b) {
  using C = TCvFrameController;
  b.Enum("About", TypeInfo_TCvAboutInfo(), &C::About, &C::SetAbout).Stored(false);
  // Color is left out of the form while ParentColor is on, because reading it back runs SetColor,
  // which clears parent_color_.
  b.Int("Color", &C::Color, &C::SetColor, TypeInfo_TColor()).Stored([](C* c) { return !c->ParentColor(); });
  // A value equal to its Default is not written to the form. Each Default therefore has to match
  // the initial value of its field, or the setting would change between saving and loading.
  b.Int("DisabledColor", &C::DisabledColor, &C::SetDisabledColor, TypeInfo_TColor()).Default(clBtnFace);
  b.Int("ReadOnlyColor", &C::ReadOnlyColor, &C::SetReadOnlyColor, TypeInfo_TColor()).Default(clInfoBk);
  b.Bool("ReadOnlyColorOnFocus", &C::ReadOnlyColorOnFocus, &C::SetReadOnlyColorOnFocus).Default(false);
  b.Int("FlatButtonColor", &C::FlatButtonColor, &C::SetFlatButtonColor, TypeInfo_TColor()).Default(clBtnFace);
  b.Bool("FlatButtons", &C::FlatButtons, &C::SetFlatButtons).Default(true);
  b.Int("FocusColor", &C::FocusColor, &C::SetFocusColor, TypeInfo_TColor()).Default(clWindow);
  C::PublishFrameSettings(b, nullptr);
  b.Bool("ParentColor", &C::ParentColor, &C::SetParentColor).Default(false);
  b.Object<TCvRegIniFile>("RegIniFile", &C::RegIniFile, &C::SetRegIniFile);
})

TCvFrameController::TCvFrameController(TComponent* AOwner) : TComponent(AOwner) {}

TCvFrameController::~TCvFrameController() = default;

// A joining control gets all settings at once, even inside an update; it then gets the final
// values from EndUpdate. Null and repeated controls are ignored.
void TCvFrameController::AddControl(TControl* Control) {
  if (!Control || std::find(controls_.begin(), controls_.end(), Control) != controls_.end()) return;
  controls_.push_back(Control);
  // A control freed without leaving is dropped from the list (Notification).
  Control->FreeNotification(this);
  UpdateControlFrame(Control, fcpAll);
}

void TCvFrameController::RemoveControl(TControl* Control) {
  auto it = std::find(controls_.begin(), controls_.end(), Control);
  if (it != controls_.end()) controls_.erase(it);
  if (controls_.empty()) controls_.shrink_to_fit();
}

// Calls nest: from a count of 2 the first call only lowers it to 1, and the second sends
// everything. Which settings changed is not recorded, hence fcpAll. An unmatched call reaches -1
// and is put back to 0.
void TCvFrameController::EndUpdate() {
  if (--update_count_ > 0) return;
  update_count_ = 0;
  UpdateFrames(fcpAll);
}

void TCvFrameController::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TCvFrameController*>(Source);
  if (!s) {
    TComponent::Assign(Source);
    return;
  }
  // The copying order matters. SetColor can move the focus colour and clears parent_color_, so
  // FocusColor and ParentColor follow it. SetFrameHotTrack(true) shows the frame and can widen it
  // to all sides, so FrameSides and FrameVisible come later. The open update keeps half-copied
  // settings from reaching the controls.
  BeginUpdate();
  try {
    SetColor(s->Color());
    SetFocusColor(s->FocusColor());
    SetDisabledColor(s->DisabledColor());
    SetReadOnlyColor(s->ReadOnlyColor());
    SetReadOnlyColorOnFocus(s->ReadOnlyColorOnFocus());
    SetParentColor(s->ParentColor());
    SetFlatButtonColor(s->FlatButtonColor());
    SetFlatButtons(s->FlatButtons());
    SetFrameColor(s->FrameColor());
    SetFrameHotColor(s->FrameHotColor());
    SetFrameHotTrack(s->FrameHotTrack());
    SetFrameHotStyle(s->FrameHotStyle());
    SetFrameSides(s->FrameSides());
    SetFrameStyle(s->FrameStyle());
    SetFrameVisible(s->FrameVisible());
    SetFramingPreference(s->FramingPreference());
  } catch (...) {
    // Without this call update_count_ would stay raised after an error, and UpdateFrames would
    // return early from then on.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCvFrameController::Loaded() {
  TComponent::Loaded();
  // Controls can join while the form is still being read; this full push gives them the
  // controller's completed settings.
  UpdateFrames(fcpAll);
}

void TCvFrameController::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // The free notifications requested in SetRegIniFile and AddControl lead here. Only addresses are
  // compared, since the component is already being destroyed.
  if (AComponent == reg_ini_file_) reg_ini_file_ = nullptr;
  auto it = std::find(controls_.begin(), controls_.end(), AComponent);
  if (it != controls_.end()) controls_.erase(it);
}

// A control with ICvFramingClient fetches the settings itself and is not told which one changed.
// For others the controller copies published properties by name, so it needs no knowledge of the
// control's class.
void TCvFrameController::UpdateControlFrame(TControl* Control, TCvFrameControllerProperty Property) {
  if (!Control) return;
  if (auto* client = dynamic_cast<ICvFramingClient*>(Control)) {
    client->ApplyControllerFrame();
    return;
  }
  TCvFrameControllerNotifications allowed = AllFrameControllerNotifications;
  if (PPropInfo p = GetPropInfo(Control, "FrameControllerNotifications"); p && p->GetOrd)
    allowed = TCvFrameControllerNotifications::FromBits(static_cast<uint64_t>(GetOrdProp(Control, p)));
  auto put = [&](TCvFrameControllerProperty Which) {
    if (!allowed.Contains(Which)) return;
    // Indexed by ordinal, so fcpAll must not reach put. The same name is looked up on the control
    // and on the controller, and has to match the published spelling. Properties the control
    // lacks, or cannot write, are passed over.
    static constexpr const char* kNames[16] = {
        "Color", "FocusColor", "DisabledColor", "ReadOnlyColor", "ReadOnlyColorOnFocus", "ParentColor",
        "FlatButtonColor", "FlatButtons", "FrameColor", "FrameHotColor", "FrameHotTrack", "FrameHotStyle",
        "FrameSides", "FrameStyle", "FrameVisible", "FramingPreference"};
    const char* name = kNames[static_cast<int>(Which)];
    PPropInfo target = GetPropInfo(Control, name);
    if (!target) return;
    if (Which == fcpFrameSides) {
      if (target->SetOrd) SetSetProp(Control, target, GetSetProp(this, name));
      return;
    }
    if (target->SetOrd) SetOrdProp(Control, target, GetOrdProp(this, name));
  };
  if (Property != fcpAll) {
    put(Property);
    return;
  }
  // Color is sent only when parent_color_ is off, so a control meant to follow its parent is not
  // given the controller's own colour.
  put(fcpParentColor);
  if (!parent_color_) put(fcpColor);
  // FocusColor comes after Color because a framed edit moves a matching focus colour along with
  // its Color. FrameHotTrack comes before FrameSides and FrameVisible because turning it on can
  // change both: with FrameHotTrack true and FrameVisible false, the frame is switched on and then
  // off, ending as the controller has it.
  for (TCvFrameControllerProperty p :
       {fcpDisabledColor, fcpReadOnlyColor, fcpReadOnlyColorOnFocus, fcpFocusColor, fcpFlatButtonColor, fcpFlatButtons,
        fcpFrameColor, fcpFrameHotColor, fcpFrameHotTrack, fcpFrameHotStyle, fcpFrameSides, fcpFrameStyle,
        fcpFrameVisible, fcpFramingPreference})
    put(p);
}

void TCvFrameController::UpdateFrames(TCvFrameControllerProperty Property) {
  if (update_count_ > 0 || controls_.empty()) return;
  // A control may leave while it is updated.
  const std::vector<TControl*> controls = controls_;
  for (TControl* c : controls)
    if (std::find(controls_.begin(), controls_.end(), c) != controls_.end()) UpdateControlFrame(c, Property);
}

void TCvFrameController::SetColor(TColor Value) {
  if (color_ == Value) return;
  const TColor old = color_;
  color_ = Value;
  // A focus colour equal to the old colour moves along. With both at clWindow, setting clRed makes
  // both clRed, while a focus colour of clYellow would stay.
  if (focus_color_ == old) SetFocusColor(Value);
  parent_color_ = false;
  Change(fcpColor);
}

void TCvFrameController::SetDisabledColor(TColor Value) {
  if (disabled_color_ == Value) return;
  disabled_color_ = Value;
  Change(fcpDisabledColor);
}

void TCvFrameController::SetReadOnlyColor(TColor Value) {
  if (read_only_color_ == Value) return;
  read_only_color_ = Value;
  Change(fcpReadOnlyColor);
}

void TCvFrameController::SetReadOnlyColorOnFocus(bool Value) {
  if (read_only_color_on_focus_ == Value) return;
  read_only_color_on_focus_ = Value;
  Change(fcpReadOnlyColorOnFocus);
}

void TCvFrameController::SetFlatButtonColor(TColor Value) {
  if (flat_button_color_ == Value) return;
  flat_button_color_ = Value;
  Change(fcpFlatButtonColor);
}

void TCvFrameController::SetFlatButtons(bool Value) {
  if (flat_buttons_ == Value) return;
  flat_buttons_ = Value;
  Change(fcpFlatButtons);
}

void TCvFrameController::SetFocusColor(TColor Value) {
  if (focus_color_ == Value) return;
  focus_color_ = Value;
  Change(fcpFocusColor);
}

void TCvFrameController::SetParentColor(bool Value) {
  if (parent_color_ == Value) return;
  parent_color_ = Value;
  Change(fcpParentColor);
  // Full pushes left Color out while parent_color_ was on, so the controls may not hold the
  // controller's colour yet.
  if (!Value) Change(fcpColor);
}

void TCvFrameController::SetRegIniFile(TCvRegIniFile* Value) {
  if (reg_ini_file_ == Value) return;
  reg_ini_file_ = Value;
  if (Value) Value->FreeNotification(this);
}

// ---------------------------------------------------------------------------------------------
// The frame settings

#define PX_FRAME_SETTER(Name, Type, field)               \
  void TCvFrameSettings::Set##Name(Type Value) {         \
    if (field == Value) return;                          \
    field = Value;                                       \
    FrameSettingChanged(fcp##Name);                      \
  }
// Each generated setter stores the value before calling FrameSettingChanged, so the receiver finds
// the new value in the field. The enumerator is built from the property name, so the spellings
// must agree.
PX_FRAME_SETTER(FrameColor, TColor, frame_color_)
PX_FRAME_SETTER(FrameHotColor, TColor, frame_hot_color_)
PX_FRAME_SETTER(FrameHotStyle, TFrameStyle, frame_hot_style_)
PX_FRAME_SETTER(FrameSides, TSides, frame_sides_)
PX_FRAME_SETTER(FrameStyle, TFrameStyle, frame_style_)
PX_FRAME_SETTER(FrameVisible, bool, frame_visible_)
PX_FRAME_SETTER(FramingPreference, TFramingPreference, framing_preference_)
#undef PX_FRAME_SETTER

void TCvFrameSettings::SetFrameHotTrack(bool Value) {
  if (frame_hot_track_ == Value) return;
  frame_hot_track_ = Value;
  // Switching on can announce three changes: FrameVisible, FrameSides, then FrameHotTrack. During
  // loading the sides are left alone, as the form's own FrameSides may already have been read.
  // Switching off restores neither visibility nor sides.
  if (Value) {
    SetFrameVisible(true);
    if (!FrameSettingsLoading()) SetFrameSides(AllSides);
  }
  FrameSettingChanged(fcpFrameHotTrack);
}

// Translates one stored boolean into several settings: true gives hot tracking with fsStatus at
// rest and fsLowered when hot, while false only turns tracking off.
void TCvFrameSettings::ReadFrameFlat(TReader& Reader) {
  const bool flat = Reader.ReadBoolean();
  SetFrameHotTrack(flat);
  if (flat) {
    SetFrameStyle(TFrameStyleEx::fsStatus);
    SetFrameHotStyle(TFrameStyleEx::fsLowered);
  }
}

void TCvFrameSettings::ReadFrameFocusStyle(TReader& Reader) {
  // An unknown name gives a negative value and leaves the hot style as it was. The identifier is
  // consumed either way, which keeps the reader in step.
  const int64_t v = GetEnumValue(TypeInfo_TFrameStyle(), Reader.ReadIdent());
  if (v >= 0) SetFrameHotStyle(static_cast<TFrameStyle>(v));
}

void TCvFrameSettings::SkipIdent(TReader& Reader) { TCvOldPropReader::SkipIdentProp(Reader); }

// ---------------------------------------------------------------------------------------------
// The settings store

PTypeInfo TypeInfo_TCvPathType() {
  static const TTypeInfo info = TTypeInfo::Enumeration("TCvPathType", {"ptIniFile", "ptRegistry"});
  return &info;
}

PTypeInfo TypeInfo_TCvRegKey() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TCvRegKey", {"hkeyClassesRoot", "hkeyCurrentUser", "hkeyLocalMachine", "hkeyUsers", "hkeyPerformanceData",
                    "hkeyCurrentConfig", "hkeyDynData"});
  return &info;
}

PTypeInfo TypeInfo_TCvRegAccessKey() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TCvRegAccessKey", {"keyQueryValue", "keySetValue", "keyCreateSubKey", "keyEnumerateSubKeys", "keyNotify",
                          "keyCreateLink", "keyRead", "keyWrite", "keyExecute", "keyAllAccess"});
  return &info;
}

PTypeInfo TypeInfo_TCvRegAccess() {
  static const TTypeInfo info = TTypeInfo::Set("TCvRegAccess", TypeInfo_TCvRegAccessKey());
  return &info;
}

PX_CLASS_INFO(TCvRegIniFile, TComponent, [](TPropertyBuilder<TCvRegIniFile>& b) {
  using C = TCvRegIniFile;
  b.Enum("About", TypeInfo_TCvAboutInfo(), &C::About, &C::SetAbout).Stored(false);
  b.Str("Path", &C::Path, &C::SetPath);
  b.Enum("PathType", TypeInfo_TCvPathType(), &C::PathType, &C::SetPathType).Default(ptIniFile);
  b.Enum("RegKey", TypeInfo_TCvRegKey(), &C::RegKey, &C::SetRegKey).Default(hkeyCurrentUser);
  b.Set("RegAccess", TypeInfo_TCvRegAccess(), &C::RegAccess, &C::SetRegAccess).Default(TCvRegAccess{keyAllAccess}.Bits());
})

TCvRegIniFile::TCvRegIniFile(TComponent* AOwner) : TComponent(AOwner) {}

TCvRegIniFile::~TCvRegIniFile() = default;

void TCvRegIniFile::SetPath(const std::string& Value) {
  if (path_ == Value) return;
  path_ = Value;
  Changed();
}

void TCvRegIniFile::SetPathType(TCvPathType Value) {
  if (path_type_ == Value) return;
  path_type_ = Value;
  Changed();
}

void TCvRegIniFile::SetRegKey(TCvRegKey Value) {
  if (reg_key_ == Value) return;
  reg_key_ = Value;
  Changed();
}

void TCvRegIniFile::SetRegAccess(TCvRegAccess Value) {
  if (reg_access_ == Value) return;
  reg_access_ = Value;
  Changed();
}

// Opens the file object on first use and keeps it. The result is null for ptRegistry, so callers
// have to check. The component owns the object, and a pointer kept by a caller dies when a later
// call rebuilds it.
TCustomIniFile* TCvRegIniFile::IniFile() {
  if (path_type_ != ptIniFile) return nullptr;
  if (reopen_ || !ini_file_) {
    ini_file_ = std::make_unique<TIniFile>(path_);
    reopen_ = false;
  }
  return ini_file_.get();
}

// ---------------------------------------------------------------------------------------------
// Obsolete stored properties: each reader takes one whole value and drops it.

void TCvOldPropReader::SkipBooleanProp(TReader& Reader) { Reader.SkipValue(); }
void TCvOldPropReader::SkipIdentProp(TReader& Reader) { Reader.SkipValue(); }
void TCvOldPropReader::SkipSetProp(TReader& Reader) { Reader.SkipValue(); }

// ---------------------------------------------------------------------------------------------
// Work areas

TRect ActiveWorkAreaOf(TWinControl* Control) {
  HWND wnd = Control && Control->HandleAllocated() ? Control->Handle() : nullptr;
  MONITORINFO info;
  if (!GetMonitorInfo(MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST), &info)) return TRect();
  return info.rcWork;
}

int32_t ActiveWorkAreaWidthOf(TWinControl* Control) { return ActiveWorkAreaOf(Control).Width(); }

TRect MonitorWorkArea(TMonitor* Monitor) { return Monitor ? Monitor->WorkareaRect() : TRect(); }

TRect MonitorBounds(TMonitor* Monitor) { return Monitor ? Monitor->BoundsRect() : TRect(); }

// Null means that no monitor contains the point, as in a gap between screens of different height;
// the nearest one is not substituted. MonitorWorkArea and MonitorBounds accept that null.
TMonitor* MonitorAtPoint(TPoint Point) {
  TScreen* screen = Screen();
  if (!screen) return nullptr;
  for (int32_t i = 0; i < screen->MonitorCount(); ++i) {
    TMonitor* m = screen->Monitors(i);
    if (m && m->BoundsRect().Contains(Point)) return m;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void CvCommonStartup() {
  DisplayIsFullColor = TestFullColorDisplay();
  DesktopColorScheme = ReadXPColorScheme();
}

void CvCommonShutdown() {
  // Unlike DropBlinkingListWhenEmpty, this drops the list even with controls still in it, so its
  // timer does not outlast the library.
  BlinkingListHolder().reset();
  ReleaseGradientScratch();
  ReleaseTransparentBitmaps();
}
