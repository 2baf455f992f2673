// The common dialogs and message boxes: their properties, the steps they share, and the scripted
// answers that stand in for the user. The toolkit's windows are in Dialogs_qt.cpp.
#include "platform/forms/Dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/forms/DialogsInternal.h"
#include "platform/forms/FormsInternal.h"
#include "platform/rtl/SysUtils.h"

// ---------------------------------------------------------------------------------------------
// Scripted answers

namespace {

// The single record behind the scripted answers. One plain std::mutex guards every field, and each
// function here takes it for itself, so none of them may call another one that locks while it
// still holds the guard.
struct TScriptState {
  std::mutex lock;
  bool started = false;
  // With a script started, true sends dialogs to the toolkit and false has them answered from the
  // queue. It counts only while started is set.
  bool drive = false;
  // First in, first out: the order of Push calls has to match the order in which dialogs and
  // message boxes ask.
  std::deque<TDialogAnswer> answers;
  std::vector<TDialogShown> shown;
};

// A function-local static is built on first use, so code that runs during static initialisation
// can call this too.
TScriptState& Script() {
  static TScriptState state;
  return state;
}

// A script starts and stops with no answers left and nothing recorded as shown.
void ResetScript(bool Started, bool Drive) {
  TScriptState& s = Script();
  std::lock_guard<std::mutex> guard(s.lock);
  s.started = Started;
  s.drive = Drive;
  s.answers.clear();
  s.shown.clear();
}

// Prints before throwing, so the message reaches stderr even if some caller swallows the
// exception.
[[noreturn]] void ScriptError(const std::string& message) {
  std::fprintf(stderr, "Dialog script: %s\n", message.c_str());
  throw EDialogScriptError(message);
}

}  // namespace

// Takes the oldest answer, whatever dialog it was meant for; kind and title serve only the error
// text. An empty queue throws instead of waiting. The guard ends on return, so callers run
// WhileOpen without the lock, and that callback may push answers or open another dialog.
TDialogAnswer NextScriptAnswer(const std::string& kind, const std::string& title) {
  TScriptState& s = Script();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.answers.empty()) ScriptError("no scripted answer for " + kind + " \"" + title + "\"");
  TDialogAnswer a = std::move(s.answers.front());
  s.answers.pop_front();
  return a;
}

// Does not return normally, because ScriptError throws. The switches that call it rely on this: no
// break follows, and values left unset on that path are not read.
void ScriptAnswerUnfit(const std::string& kind, const std::string& what) {
  ScriptError("the scripted answer does not fit " + kind + ": " + what);
}

// Chooses between the queue and the toolkit. Without a toolkit the queue is the only source, even
// if the script asked to drive one. Otherwise a started script decides by drive, and with no
// script the queue is used only when the toolkit is not on screen.
bool ScriptAnswersDialogs() {
  if (!ToolkitAvailable()) return true;
  TScriptState& s = Script();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.started ? !s.drive : !ToolkitOnScreen();
}

bool ScriptDrivesToolkit() {
  TScriptState& s = Script();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.started && s.drive;
}

// Returns a default-constructed answer, so the defaults of TDialogAnswer have to mean cancel.
TDialogAnswer TDialogAnswer::Cancelled() { return {}; }

TDialogAnswer TDialogAnswer::Accepted() {
  TDialogAnswer a;
  a.Kind = TKind::Accept;
  return a;
}

// FilterIndex counts from 1, and 0 leaves the dialog's filter alone. An empty Names accepts
// whatever the name field holds, which allows an answer that only switches the filter.
TDialogAnswer TDialogAnswer::ChooseFiles(std::vector<std::string> Names, int32_t FilterIndex) {
  TDialogAnswer a;
  a.Kind = TKind::Files;
  a.Files = std::move(Names);
  a.FilterIndex = FilterIndex;
  return a;
}

// CustomColors overwrites slots from the first on: two values replace slots A and B and leave the
// other fourteen.
TDialogAnswer TDialogAnswer::ChooseColor(TColor Value, std::vector<TColor> CustomColors) {
  TDialogAnswer a;
  a.Kind = TKind::Color;
  a.Color = Value;
  a.CustomColors = std::move(CustomColors);
  return a;
}

// An empty Name or a Size of 0 or less keeps that part of the dialog's font, but Style always
// replaces the old one. When the dialog limits sizes, Size has to pass that check first.
TDialogAnswer TDialogAnswer::ChooseFont(std::string Name, int32_t Size, TFontStyles Style) {
  TDialogAnswer a;
  a.Kind = TKind::Font;
  a.FontName = std::move(Name);
  a.FontSize = Size;
  a.FontStyle = Style;
  return a;
}

// Id must be one of the buttons the box really shows; any other value ends in a script error.
TDialogAnswer TDialogAnswer::PressButton(int32_t Id) {
  TDialogAnswer a;
  a.Kind = TKind::Button;
  a.Button = Id;
  return a;
}

void TDialogScript::Start(bool DriveToolkit) { ResetScript(true, DriveToolkit); }

// Answers that were never used are dropped without complaint, so a caller that wants to notice
// them must read Pending() first.
void TDialogScript::Stop() { ResetScript(false, false); }

// Also true with no script started when the toolkit is not on screen. The inner block lets go of
// the lock before the toolkit is asked.
bool TDialogScript::Active() {
  {
    TScriptState& s = Script();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.started) return true;
  }
  return !ToolkitOnScreen();
}

void TDialogScript::Push(TDialogAnswer Answer) {
  TScriptState& s = Script();
  std::lock_guard<std::mutex> guard(s.lock);
  s.answers.push_back(std::move(Answer));
}

size_t TDialogScript::Pending() {
  TScriptState& s = Script();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.answers.size();
}

// Returns a copy made under the lock, so the caller can walk it while further dialogs are
// recorded.
std::vector<TDialogShown> TDialogScript::Shown() {
  TScriptState& s = Script();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.shown;
}

void RecordShown(TDialogShown Entry) {
  TScriptState& s = Script();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.started) s.shown.push_back(std::move(Entry));  // only a script keeps a log
}

// Runs an event handler so that its exceptions are reported here and do not unwind through the
// dialog. Script errors are the exception to that: a handler may open a scripted box that finds no
// answer, and this has to reach the code that runs the script.
void CallGuarded(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EDialogScriptError&) {
    throw;
  } catch (...) {
    ReportCurrentException();
  }
}

// ---------------------------------------------------------------------------------------------
// Message boxes

namespace {

// The buttons of each MB_ type, left to right.
const std::vector<int32_t>* ButtonsOf(UINT type) {
  static const std::vector<int32_t> table[] = {
      {IDOK}, {IDOK, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO},
      {IDRETRY, IDCANCEL}, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}};
  const UINT kind = type & MB_TYPEMASK;
  return kind < std::size(table) ? &table[kind] : nullptr;
}

}  // namespace

// Works out the buttons, the default and the Esc result once, for both the toolkit and the
// scripted path. Returns 0 for an unknown button type, before anything is recorded or an answer is
// used up.
int32_t MessageBox(HWND Wnd, std::string_view Text, std::string_view Caption, UINT Type) {
  const std::vector<int32_t>* buttons = ButtonsOf(Type);
  if (!buttons) return 0;
  // The default-button bits hold a zero-based position above the low byte. MB_YESNO |
  // MB_DEFBUTTON2 gives 0x100 >> 8 = 1, hence IDNO. A position beyond the last button falls back
  // to the first.
  const size_t def = (Type & MB_DEFMASK) >> 8;
  const int32_t defaultId = def < buttons->size() ? (*buttons)[def] : buttons->front();
  // Esc closes the box as Cancel, or as OK when that is its only button; otherwise it cannot.
  int32_t escapeId = 0;
  // Boxes such as MB_YESNO and MB_ABORTRETRYIGNORE have no IDCANCEL, so escapeId stays 0, which
  // means that the box cannot be dismissed.
  for (int32_t id : *buttons)
    if (id == IDCANCEL) escapeId = IDCANCEL;
  if (*buttons == std::vector<int32_t>{IDOK}) escapeId = IDOK;

  const std::string text(Text), caption(Caption);
  // Recorded before the paths split, so a script that drives the toolkit gets the same log as one
  // that answers from the queue.
  RecordShown({"MessageBox", caption, text, Type});
  if (!ScriptAnswersDialogs()) {
    const TActivationKeeper keep;
    return ToolkitMessageBox(Wnd, text, caption, Type & MB_ICONMASK, *buttons, defaultId, escapeId);
  }
  TDialogAnswer a = NextScriptAnswer("MessageBox", caption);
  // A message box has no TCommonDialog to hand over, so the callback gets null here.
  if (a.WhileOpen) a.WhileOpen(nullptr);
  switch (a.Kind) {
    case TDialogAnswer::TKind::Accept:
      return defaultId;
    case TDialogAnswer::TKind::Cancel:
      if (!escapeId) ScriptAnswerUnfit("MessageBox", "the box cannot be cancelled");
      return escapeId;
    case TDialogAnswer::TKind::Button:
      // Only a button of this box is accepted. If none matches, the call after the loop throws, so
      // control does not run on into default.
      for (int32_t id : *buttons)
        if (id == a.Button) return id;
      ScriptAnswerUnfit("MessageBox", "the box has no button " + std::to_string(a.Button));
    default:
      ScriptAnswerUnfit("MessageBox", "not a button");
  }
}

// Makes no sound while scripted answers are active. The beep then goes to RecordShown, which keeps
// it only if a script was started.
BOOL MessageBeep(UINT Type) {
  if (TDialogScript::Active()) RecordShown({"MessageBeep", "", "", Type});
  else ToolkitBeep();
  return 1;
}

// ---------------------------------------------------------------------------------------------
// TCommonDialog

namespace {

// The stand-in window of a scripted dialog.
class TScriptSession : public TCommonDialog::TSession {
 public:
  TRect Bounds() const override { return bounds_; }
  // The :: is needed because the member Bounds() hides the free function of that name. Moving
  // keeps the width and height.
  void MoveTo(int32_t X, int32_t Y) override { bounds_ = ::Bounds(X, Y, bounds_.Width(), bounds_.Height()); }

 private:
  TRect bounds_ = Rect(0, 0, 560, 400);
};

// Opens Dialog on Session for the scope.
class TOpenScope {
 public:
  TOpenScope(TCommonDialog* dialog, TCommonDialog::TSession* session) : dialog_(dialog) {
    TDialogAccess::SetOpen(dialog, session);
  }
  ~TOpenScope() { TDialogAccess::SetOpen(dialog_, nullptr); }
  TOpenScope(const TOpenScope&) = delete;
  TOpenScope& operator=(const TOpenScope&) = delete;

 private:
  TCommonDialog* dialog_;
};

// Reads the handle only when one is already allocated, so that looking for a parent window does
// not itself ask for one. Null means no parent.
HWND ActiveWindowHandle() {
  if (TScreen* screen = Screen())
    if (TCustomForm* form = screen->ActiveForm())
      if (form->HandleAllocated()) return form->Handle();
  return nullptr;
}

}  // namespace

PX_CLASS_INFO(TCommonDialog, TComponent, [](TPropertyBuilder<TCommonDialog>& b) {
  b.Bool("Ctl3D", &TCommonDialog::Ctl3D, &TCommonDialog::SetCtl3D).Default(true);
  b.Int("HelpContext", &TCommonDialog::HelpContext, &TCommonDialog::SetHelpContext).Default(0);
  b.Event("OnClose", &TCommonDialog::OnClose, &TCommonDialog::SetOnClose);
  b.Event("OnShow", &TCommonDialog::OnShow, &TCommonDialog::SetOnShow);
})

TCommonDialog::TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}
TCommonDialog::~TCommonDialog() = default;

bool TCommonDialog::Execute() { return Execute(ActiveWindowHandle()); }

// Gives an empty rectangle while the dialog is not showing.
TRect TCommonDialog::WindowBounds() const { return open_ ? open_->Bounds() : TRect(); }

void TCommonDialog::MoveWindowTo(int32_t X, int32_t Y) {
  if (open_) open_->MoveTo(X, Y);
}

void TCommonDialog::DoShow() {
  if (on_show_) CallGuarded([&] { on_show_(this); });
}

void TCommonDialog::DoClose() {
  if (on_close_) CallGuarded([&] { on_close_(this); });
}

// ---------------------------------------------------------------------------------------------
// TOpenDialog

PTypeInfo TypeInfo_TOpenOption() {
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TOpenOption",
      {"ofReadOnly", "ofOverwritePrompt", "ofHideReadOnly", "ofNoChangeDir", "ofShowHelp", "ofNoValidate",
       "ofAllowMultiSelect", "ofExtensionDifferent", "ofPathMustExist", "ofFileMustExist", "ofCreatePrompt",
       "ofShareAware", "ofNoReadOnlyReturn", "ofNoTestFileCreate", "ofNoNetworkButton", "ofNoLongNames",
       "ofOldStyleDialog", "ofNoDereferenceLinks", "ofEnableIncludeNotify", "ofEnableSizing", "ofDontAddToRecent",
       "ofForceShowHidden"});
  return &info;
}

PTypeInfo TypeInfo_TOpenOptions() {
  // Built on the element type's static info, whose address stays valid for the whole run.
  static const TTypeInfo info = TTypeInfo::Set("TOpenOptions", TypeInfo_TOpenOption());
  return &info;
}

PX_CLASS_INFO(TOpenDialog, TCommonDialog, [](TPropertyBuilder<TOpenDialog>& b) {
  b.Str("DefaultExt", &TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt);
  b.Str("FileName", &TOpenDialog::FileName, &TOpenDialog::SetFileName);
  b.Str("Filter", &TOpenDialog::Filter, &TOpenDialog::SetFilter);
  b.Int("FilterIndex", &TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex).Default(1);
  b.Str("InitialDir", &TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir);
  b.Set("Options", TypeInfo_TOpenOptions(), &TOpenDialog::Options, &TOpenDialog::SetOptions)
      .Default(TOpenOptions{ofHideReadOnly, ofEnableSizing});
  b.Str("Title", &TOpenDialog::Title, &TOpenDialog::SetTitle);
  b.Event("OnCanClose", &TOpenDialog::OnCanClose, &TOpenDialog::SetOnCanClose);
  b.Event("OnFolderChange", &TOpenDialog::OnFolderChange, &TOpenDialog::SetOnFolderChange);
  b.Event("OnSelectionChange", &TOpenDialog::OnSelectionChange, &TOpenDialog::SetOnSelectionChange);
  b.Event("OnTypeChange", &TOpenDialog::OnTypeChange, &TOpenDialog::SetOnTypeChange);
})

PX_CLASS_INFO(TSaveDialog, TOpenDialog)

namespace {

// The scripted file dialog's live state.
class TScriptFileSession : public TFileDialogSession {
 public:
  TScriptFileSession(const TOpenDialog* dialog, std::string folder, std::string name, int32_t filter)
      : dialog_(dialog), folder_(std::move(folder)), name_(std::move(name)), filter_(filter) {}
  TRect Bounds() const override { return bounds_; }
  void MoveTo(int32_t X, int32_t Y) override { bounds_ = ::Bounds(X, Y, bounds_.Width(), bounds_.Height()); }
  std::string NameText() const override { return name_; }
  void SetNameText(const std::string& Text) override { name_ = Text; }
  std::string Folder() const override { return folder_; }
  int32_t FilterIndex() const override { return filter_; }
  bool SideBarShown() const override { return dialog_->ShowSideBar(); }
  bool DetailsShown() const override { return dialog_->DetailView(); }

  void SetFolder(std::string f) { folder_ = std::move(f); }
  void SetFilterIndex(int32_t i) { filter_ = i; }

 private:
  TRect bounds_ = Rect(0, 0, 560, 400);
  // Not owned. The session is a local of this dialog's own ExecuteScripted, so the dialog outlives
  // it.
  const TOpenDialog* dialog_;
  std::string folder_;
  std::string name_;
  int32_t filter_;
};

bool IsAbsolutePath(const std::string& name) { return !name.empty() && name[0] == '/'; }

// Adds ext only to a name that has no extension. "report" with ".txt" or "txt" becomes
// "report.txt", while "report.doc" stays. Only the last path part is examined, so a dot in a
// folder name does not count. An ext of just "." adds nothing.
std::string WithExtension(const std::string& name, std::string ext) {
  if (ext.empty() || !ExtractFileExt(ExtractFileName(name)).empty()) return name;
  if (ext[0] == '.') ext.erase(0, 1);
  return ext.empty() ? name : name + "." + ext;
}

}  // namespace

// Text that does not start with a quote is one name, spaces included: my file.txt stays whole.
// Otherwise each quoted piece is a name, so "a.txt" "b c.txt" gives two. Empty quotes are skipped,
// and a piece with no closing quote is dropped.
std::vector<std::string> TFileDialogSession::SplitNames(const std::string& Text) {
  std::vector<std::string> names;
  const std::string t = Trim(Text);
  if (t.empty()) return names;
  if (t[0] != '"') return {t};
  size_t pos = 0;
  while ((pos = t.find('"', pos)) != std::string::npos) {
    const size_t end = t.find('"', pos + 1);
    if (end == std::string::npos) break;
    if (end > pos + 1) names.push_back(t.substr(pos + 1, end - pos - 1));
    pos = end + 1;
  }
  return names;
}

TOpenDialog::TOpenDialog(TComponent* AOwner) : TCommonDialog(AOwner), files_(std::make_unique<TStringList>()) {}

TOpenDialog::~TOpenDialog() = default;

// The cast fails both when nothing is open and when the session is not a file dialog's; either way
// the stored value is used. The getters below depend on the same test.
int32_t TOpenDialog::FilterIndex() const {
  if (auto* s = dynamic_cast<TFileDialogSession*>(open_)) return s->FilterIndex();
  return filter_index_;
}

void TOpenDialog::SetFilterIndex(int32_t Value) { filter_index_ = Value; }

// Has three sources. Closed, it is the stored result. While OnCanClose runs, it is the first name
// under confirmation, with folder and extension filled in. Otherwise it comes from the first name
// in the field: "a.txt" in folder /tmp reads as /tmp/a.txt.
std::string TOpenDialog::FileName() const {
  auto* s = dynamic_cast<TFileDialogSession*>(open_);
  if (!s) return file_name_;
  if (!confirming_.empty()) return confirming_.front();
  const std::vector<std::string> names = TFileDialogSession::SplitNames(s->NameText());
  if (names.empty()) return {};
  return IsAbsolutePath(names.front()) ? names.front() : IncludeTrailingPathDelimiter(s->Folder()) + names.front();
}

std::string TOpenDialog::FileNameText() const {
  auto* s = dynamic_cast<TFileDialogSession*>(open_);
  return s ? s->NameText() : std::string();
}

void TOpenDialog::SetFileNameText(const std::string& Value) {
  if (auto* s = dynamic_cast<TFileDialogSession*>(open_)) s->SetNameText(Value);
}

std::string TOpenDialog::CurrentFolder() const {
  auto* s = dynamic_cast<TFileDialogSession*>(open_);
  return s ? s->Folder() : std::string();
}

bool TOpenDialog::SideBarShown() const {
  auto* s = dynamic_cast<TFileDialogSession*>(open_);
  return s && s->SideBarShown();
}

bool TOpenDialog::DetailsShown() const {
  auto* s = dynamic_cast<TFileDialogSession*>(open_);
  return s && s->DetailsShown();
}

// Splits label and pattern pairs: "Text|*.txt;*.md|All|*" gives Text with two patterns and All
// with one. FilterIndex is a 1-based position in this result, so an entry dropped for having no
// patterns moves the later ones down.
std::vector<std::pair<std::string, std::vector<std::string>>> TOpenDialog::FilterEntries() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bar = filter_.find('|', start);
    parts.push_back(filter_.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // Stepping by two with i + 1 in range ignores a last label that has no pattern part. An empty
  // filter yields a single part and therefore no entries.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::vector<std::string> patterns;
    size_t p = 0;
    const std::string& list = parts[i + 1];
    for (;;) {
      const size_t semi = list.find(';', p);
      std::string pat = Trim(list.substr(p, semi == std::string::npos ? std::string::npos : semi - p));
      if (!pat.empty()) patterns.push_back(pat);
      if (semi == std::string::npos) break;
      p = semi + 1;
    }
    if (!patterns.empty()) entries.emplace_back(parts[i], std::move(patterns));
  }
  return entries;
}

void TOpenDialog::DoSelectionChange() {
  if (on_selection_change_) CallGuarded([&] { on_selection_change_(this); });
}

void TOpenDialog::DoFolderChange() {
  if (on_folder_change_) CallGuarded([&] { on_folder_change_(this); });
}

void TOpenDialog::DoTypeChange() {
  if (on_type_change_) CallGuarded([&] { on_type_change_(this); });
}

// No handler means yes. If a handler throws and the exception is only reported, the answer is
// whatever it had set by then, which starts as true.
bool TOpenDialog::DoCanClose() {
  bool can = true;
  if (on_can_close_) CallGuarded([&] { on_can_close_(this, can); });
  return can;
}

// Turns the chosen names into full paths and checks them against Options. An empty result means
// the choice is refused and the dialog should stay open. The message boxes go through MessageBox,
// so under a script each one takes an answer of its own from the queue.
std::vector<std::string> TOpenDialog::Confirm(std::vector<std::string> Names, const std::string& Folder) {
  if (Names.empty()) return {};
  std::string caption = title_.empty() ? (IsSaveDialog() ? "Save As" : "Open") : title_;
  const bool fileMustExist = options_.Contains(ofFileMustExist);
  // Asking for an existing file, or offering to create one, makes sense only in an existing
  // folder, so both options imply the path check.
  const bool pathMustExist = fileMustExist || options_.Contains(ofPathMustExist) || options_.Contains(ofCreatePrompt);
  for (std::string& name : Names) {
    // The name must be complete before any check looks at the disk. "notes" in /tmp with
    // DefaultExt "txt" is tested as /tmp/notes.txt, which is also the name returned.
    if (!IsAbsolutePath(name)) name = IncludeTrailingPathDelimiter(Folder) + name;
    name = WithExtension(name, default_ext_);
    // A folder is not a result, so it is refused without a message.
    if (DirectoryExists(name)) return {};
    const bool exists = FileExists(name);
    if (pathMustExist && !DirectoryExists(ExtractFileDir(name))) {
      MessageBox(nullptr, ExtractFileDir(name) + "\nPath does not exist.\nCheck the path and try again.", caption,
                 MB_OK | MB_ICONWARNING);
      return {};
    }
    if (fileMustExist && !exists) {
      MessageBox(nullptr, ExtractFileName(name) + "\nFile not found.\nCheck the file name and try again.", caption,
                 MB_OK | MB_ICONWARNING);
      return {};
    }
    if (!exists && options_.Contains(ofCreatePrompt) &&
        MessageBox(nullptr, ExtractFileName(name) + " does not exist.\nDo you want to create it?", caption,
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
      return {};
    if (exists && IsSaveDialog() && options_.Contains(ofOverwritePrompt) &&
        MessageBox(nullptr, ExtractFileName(name) + " already exists.\nDo you want to replace it?", caption,
                   MB_YESNO | MB_ICONWARNING) != IDYES)
      return {};
  }
  // OnCanClose sees the names as the result (FileName, Files); a refusal puts Files back.
  TStringList previous;
  previous.Assign(files_.get());
  files_->Clear();
  for (const std::string& n : Names) files_->Add(n);
  // Makes FileName() return the completed name during OnCanClose, in place of the raw text of the
  // field.
  confirming_ = Names;
  const bool can = DoCanClose();
  confirming_.clear();
  if (!can) {
    files_->Assign(&previous);
    return {};
  }
  return Names;
}

// Stores an accepted choice. Names must not be empty, since front() is read; Confirm gives a
// non-empty list whenever it agrees.
void TOpenDialog::Finish(const std::vector<std::string>& Names, int32_t Index) {
  files_->Clear();
  for (const std::string& n : Names) files_->Add(n);
  file_name_ = Names.front();
  filter_index_ = Index;
  std::string ext = default_ext_;
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  std::string chosen = ExtractFileExt(file_name_);
  if (!chosen.empty()) chosen.erase(0, 1);
  // Both extensions are compared without their dot. DefaultExt "txt" with a chosen a.doc sets the
  // flag. A matching extension, or no DefaultExt at all, clears what an earlier run may have left.
  if (!ext.empty() && !SameText(ext, chosen)) options_ += ofExtensionDifferent;
  else options_ -= ofExtensionDifferent;
}

namespace {

// A window in the dialog that holds controls of ours.
std::unique_ptr<TCustomForm> MakePaneHost(int32_t width, int32_t height) {
  auto host = std::make_unique<TForm>(nullptr);
  host->SetBorderStyle(bsNone);
  host->SetBounds(0, 0, width, height);
  return host;
}

// Takes the controls out of a pane host (they are not the host's to free) and frees it.
void ReleasePaneHost(std::unique_ptr<TCustomForm>& host) {
  if (!host) return;
  while (host->ControlCount() > 0) host->Controls(host->ControlCount() - 1)->SetParent(nullptr);
  host.reset();
}

}  // namespace

// Prepares the start values, runs the dialog by script or toolkit, and stores the outcome through
// Finish only on success. After a cancel, FileName, Files and FilterIndex keep their stored
// values.
bool TOpenDialog::Execute(HWND ParentWnd) {
  if (open_) return false;  // already showing
  // The folder shown first: the file name's own, else InitialDir, else the current one.
  std::string folder = ExtractFileDir(file_name_);
  if (folder.empty()) folder = initial_dir_;
  if (folder.empty()) folder = GetCurrentDir();
  const int32_t entries = static_cast<int32_t>(FilterEntries().size());
  // An index outside the entries becomes 1. With three entries, 0 and 4 both start at 1; an empty
  // Filter also gives 1, and Finish then stores it.
  const int32_t index = filter_index_ >= 1 && filter_index_ <= entries ? filter_index_ : 1;
  const std::string name = ExtractFileName(file_name_);

  RecordShown({KindName(), title_, "", 0});
  // Made before the panes, which take the activation, and ended after them.
  const TActivationKeeper keep;
  // Releases the panes on every way out, including a script error, so the controls placed in them
  // are detached before their hosts are destroyed.
  struct TPanes {
    TOpenDialog* d;
    ~TPanes() {
      ReleasePaneHost(d->pane_right_);
      ReleasePaneHost(d->pane_bottom_);
    }
  } panes{this};
  // A width or height of 0 means no pane, and the toolkit is then handed a null pointer.
  if (pane_right_width_) pane_right_ = MakePaneHost(pane_right_width_, 360);
  if (pane_bottom_height_) pane_bottom_ = MakePaneHost(560, pane_bottom_height_);

  std::vector<std::string> names;
  int32_t chosen = index;
  bool ok;
  if (ScriptAnswersDialogs()) {
    ok = ExecuteScripted(folder, name, index, names, chosen);
  } else {
    ok = ToolkitFileDialog(this, ParentWnd, folder, name, index, pane_right_.get(), pane_bottom_.get(), names,
                           chosen);
  }
  if (ok) Finish(names, chosen);
  return ok;
}

// Plays one answer per turn, as a user would act on an open dialog. When Confirm refuses, the
// dialog stays open and the next answer is taken, so a script must supply one. Names and Chosen
// are written only on success.
bool TOpenDialog::ExecuteScripted(const std::string& Folder, const std::string& Name, int32_t Index,
                                  std::vector<std::string>& Names, int32_t& Chosen) {
  const std::string kind = KindName();
  TScriptFileSession session(this, Folder, Name, Index);
  TOpenScope scope(this, &session);
  DoShow();
  for (;;) {
    TDialogAnswer a = NextScriptAnswer(kind, title_);
    if (a.WhileOpen) a.WhileOpen(this);
    std::vector<std::string> names;
    switch (a.Kind) {
      case TDialogAnswer::TKind::Cancel:
        DoClose();
        return false;
      case TDialogAnswer::TKind::Accept:
        // Reads the field after WhileOpen has run, so text set there through SetFileNameText
        // counts.
        names = TFileDialogSession::SplitNames(session.NameText());
        break;
      case TDialogAnswer::TKind::Files: {
        if (a.Files.size() > 1 && !options_.Contains(ofAllowMultiSelect))
          ScriptAnswerUnfit(kind, "several files without ofAllowMultiSelect");
        if (a.FilterIndex < 0 || a.FilterIndex > static_cast<int32_t>(FilterEntries().size()))
          ScriptAnswerUnfit(kind, "no filter entry " + std::to_string(a.FilterIndex));
        // OnTypeChange fires only for a real change, and after the session has the new index, so
        // the handler reads the new FilterIndex.
        if (a.FilterIndex && a.FilterIndex != session.FilterIndex()) {
          session.SetFilterIndex(a.FilterIndex);
          DoTypeChange();
        }
        if (a.Files.empty()) {
          names = TFileDialogSession::SplitNames(session.NameText());
          break;
        }
        // Only the first file decides the folder. Trailing delimiters are stripped on both sides,
        // so /tmp and /tmp/ do not count as a change.
        const std::string& first = a.Files.front();
        if (IsAbsolutePath(first) && ExcludeTrailingPathDelimiter(ExtractFileDir(first)) !=
                                         ExcludeTrailingPathDelimiter(session.Folder())) {
          session.SetFolder(ExtractFileDir(first));
          DoFolderChange();
        }
        std::string text;
        for (const std::string& f : a.Files) {
          const std::string shown = ExtractFileDir(f) == session.Folder() ? ExtractFileName(f) : f;
          text += a.Files.size() > 1 ? (text.empty() ? "" : " ") + ("\"" + shown + "\"") : shown;
        }
        session.SetNameText(text);
        DoSelectionChange();
        // Uses the scripted files themselves, so text that a selection handler puts in the field
        // does not alter the choice.
        names = a.Files;
        break;
      }
      default:
        ScriptAnswerUnfit(kind, "not a file choice");
    }
    std::vector<std::string> full = Confirm(names, session.Folder());
    if (!full.empty()) {
      // OnClose runs while the session is still attached, before Finish, so the handler reads
      // FileName and FilterIndex from the session.
      DoClose();
      Names = std::move(full);
      Chosen = session.FilterIndex();
      return true;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TColorDialog

PTypeInfo TypeInfo_TColorDialogOptions() {
  // Static as well, because info is given its address.
  static const TTypeInfo element = TTypeInfo::Enumeration(
      "TColorDialogOption", {"cdFullOpen", "cdPreventFullOpen", "cdShowHelp", "cdSolidColor", "cdAnyColor"});
  static const TTypeInfo info = TTypeInfo::Set("TColorDialogOptions", &element);
  return &info;
}

PX_CLASS_INFO(TColorDialog, TCommonDialog, [](TPropertyBuilder<TColorDialog>& b) {
  b.Int("Color", &TColorDialog::Color, &TColorDialog::SetColor, TypeInfo_TColor()).Default(clBlack);
  b.Object<TStrings>("CustomColors", &TColorDialog::CustomColors);
  b.Set("Options", TypeInfo_TColorDialogOptions(), &TColorDialog::Options, &TColorDialog::SetOptions);
})

TColorDialog::TColorDialog(TComponent* AOwner)
    : TCommonDialog(AOwner), custom_colors_(std::make_unique<TStringList>()) {}

TColorDialog::~TColorDialog() = default;

// Always returns 16 colours, read as hex from the entries ColorA to ColorP. Missing, overlong or
// malformed entries stay white. "FF0000FF" passes the length check and is masked to its low 24
// bits, 0000FF.
std::vector<TColor> TColorDialog::ReadCustomColors() const {
  std::vector<TColor> colors(16, clWhite);
  for (int32_t i = 0; i < 16; ++i) {
    const std::string v = Trim(custom_colors_->Values(std::string("Color") + char('A' + i)));
    if (v.empty() || v.size() > 8) continue;
    char* end = nullptr;
    const unsigned long c = std::strtoul(v.c_str(), &end, 16);
    // Requires the whole text to be hex: "12G" stops at G and is ignored.
    if (end && *end == '\0') colors[i] = static_cast<TColor>(c & 0xFFFFFF);
  }
  return colors;
}

// Writes six hex digits per slot, so 255 becomes 0000FF. A list shorter than 16 leaves the
// remaining entries alone.
void TColorDialog::WriteCustomColors(const std::vector<TColor>& Colors) {
  for (int32_t i = 0; i < 16 && i < static_cast<int32_t>(Colors.size()); ++i) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(Colors[i]) & 0xFFFFFFu);
    custom_colors_->SetValues(std::string("Color") + char('A' + i), hex);
  }
}

bool TColorDialog::Execute(HWND ParentWnd) {
  if (open_) return false;
  std::vector<TColor> custom = ReadCustomColors();
  TColor color = color_;
  bool ok;
  RecordShown({KindName(), "", "", 0});
  if (ScriptAnswersDialogs()) {
    TScriptSession session;
    TOpenScope scope(this, &session);
    DoShow();
    TDialogAnswer a = NextScriptAnswer(KindName(), "");
    if (a.WhileOpen) a.WhileOpen(this);
    switch (a.Kind) {
      case TDialogAnswer::TKind::Cancel:
        ok = false;
        break;
      case TDialogAnswer::TKind::Accept:
        ok = true;
        break;
      case TDialogAnswer::TKind::Color:
        ok = true;
        color = a.Color;
        for (size_t i = 0; i < a.CustomColors.size() && i < custom.size(); ++i) custom[i] = a.CustomColors[i];
        break;
      default:
        ScriptAnswerUnfit(KindName(), "not a colour");
    }
    // OnClose runs for both cancel and accept, and before color_ is assigned, so Color still gives
    // the old value in the handler.
    DoClose();
  } else {
    const TActivationKeeper keep;
    ok = ToolkitColorDialog(this, ParentWnd, color, custom);
  }
  // Runs after a cancel too; only color_ depends on ok. Since custom starts with all 16 slots,
  // entries that were missing are now written out as white.
  WriteCustomColors(custom);
  if (ok) color_ = color;
  return ok;
}

// ---------------------------------------------------------------------------------------------
// TFontDialog

PTypeInfo TypeInfo_TFontDialogOptions() {
  static const TTypeInfo element = TTypeInfo::Enumeration(
      "TFontDialogOption",
      {"fdAnsiOnly", "fdTrueTypeOnly", "fdEffects", "fdFixedPitchOnly", "fdForceFontExist", "fdNoFaceSel",
       "fdNoOEMFonts", "fdNoSimulations", "fdNoSizeSel", "fdNoStyleSel", "fdNoVectorFonts", "fdShowHelp",
       "fdWysiwyg", "fdLimitSize", "fdScalableOnly", "fdApplyButton"});
  static const TTypeInfo info = TTypeInfo::Set("TFontDialogOptions", &element);
  return &info;
}

PX_CLASS_INFO(TFontDialog, TCommonDialog, [](TPropertyBuilder<TFontDialog>& b) {
  b.Object<TFont>("Font", &TFontDialog::Font);
  b.Set("Options", TypeInfo_TFontDialogOptions(), &TFontDialog::Options, &TFontDialog::SetOptions)
      .Default(TFontDialogOptions{fdEffects});
  b.Int("MinFontSize", &TFontDialog::MinFontSize, &TFontDialog::SetMinFontSize).Default(0);
  b.Int("MaxFontSize", &TFontDialog::MaxFontSize, &TFontDialog::SetMaxFontSize).Default(0);
})

TFontDialog::TFontDialog(TComponent* AOwner) : TCommonDialog(AOwner), font_(std::make_unique<TFont>()) {}

TFontDialog::~TFontDialog() = default;

// Treats an empty name and a size of 0 or less as "keep the current one". Style has no such value
// and is always set.
void TFontDialog::Choose(const std::string& Name, int32_t Size, TFontStyles Style) {
  if (!Name.empty()) font_->SetName(Name);
  if (Size > 0) font_->SetSize(Size);
  font_->SetStyle(Style);
}

bool TFontDialog::Execute(HWND ParentWnd) {
  if (open_) return false;
  // The option alone does not limit anything: a MaxFontSize of 0 means no limit. Both ends are
  // allowed sizes.
  const bool limit = options_.Contains(fdLimitSize) && max_font_size_ > 0;
  auto sizeOk = [&](int32_t size) { return !limit || (size >= min_font_size_ && size <= max_font_size_); };
  RecordShown({KindName(), "", "", 0});
  if (!ScriptAnswersDialogs()) {
    // The toolkit works on copies, so a cancel leaves the font untouched.
    std::string name = font_->Name();
    int32_t size = font_->Size();
    TFontStyles style = font_->Style();
    bool ok;
    {
      const TActivationKeeper keep;
      ok = ToolkitFontDialog(this, ParentWnd, name, size, style, options_);
    }
    // A size out of range is pulled to the nearest end here: with limits 8 and 24, 30 becomes 24.
    // The scripted path refuses it instead.
    if (ok) Choose(name, limit ? std::clamp(size, min_font_size_, max_font_size_) : size, style);
    return ok;
  }
  TScriptSession session;
  TOpenScope scope(this, &session);
  DoShow();
  for (;;) {
    TDialogAnswer a = NextScriptAnswer(KindName(), "");
    if (a.WhileOpen) a.WhileOpen(this);
    switch (a.Kind) {
      case TDialogAnswer::TKind::Cancel:
        DoClose();
        return false;
      // Keeps the font as it is, including anything WhileOpen changed in it.
      case TDialogAnswer::TKind::Accept:
        DoClose();
        return true;
      case TDialogAnswer::TKind::Font:
        // With limits 8 and 24, a scripted 30 opens the message box, which takes the next answer,
        // and the dialog then needs another one after that. The continue restarts the for loop,
        // not the switch.
        if (!sizeOk(a.FontSize)) {
          MessageBox(nullptr,
                     ::Format("Size must be between %d and %d points.", min_font_size_, max_font_size_), "Font",
                     MB_OK | MB_ICONWARNING);
          continue;
        }
        DoClose();
        Choose(a.FontName, a.FontSize, a.FontStyle);
        return true;
      default:
        ScriptAnswerUnfit(KindName(), "not a font");
    }
  }
}

// Registers the four concrete dialogs; their base TCommonDialog is not in the list.
void RegisterDialogClasses() {
  for (TClass c : {TOpenDialog::StaticClass(), TSaveDialog::StaticClass(), TColorDialog::StaticClass(),
                   TFontDialog::StaticClass()})
    RegisterClass(c);
}
