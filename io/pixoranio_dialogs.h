// The dialogs the I/O components open, which live in the UI library (dialogs/): the parameters
// preview dialog of DoPreviews and the open prompt of ExecuteOpenDialog. The UI library installs
// them at its registration (RegisterDialogsUnit); without them the calls answer as a cancelled
// dialog does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "io/pixoranio_registry.h"

class TComponent;
class TFont;
class TIOParams;
class TObject;
class TPXBitmap;
class TPixoranIO;

// What a caller hands the parameters preview dialog: its options and the picture to show.
struct TIOPreviewsSetup {
  TComponent* Owner = nullptr;        // the calling component (owner of the form while it shows)
  TIOParams* Params = nullptr;        // edited
  TPXBitmap* Picture = nullptr;       // shown without copying (lent)
  TComponent* View = nullptr;         // the caller's view, whose mouse-wheel options the views take
  bool DefaultLock = false, ApplyButton = false, Simplified = true;
  uint8_t ColorReductionMode = 1;
  TFont* Font = nullptr;              // nil: the default user-interface font
  // Fired after each click of Apply, once Apply has written the values.
  std::function<void()> Applied;
  // Fired with the form before it shows (the I/O component's OnIOPreview); then the view's
  // OnShowDialog with this kind.
  std::function<void(TObject* Form)> BeforeShow;
  int32_t ViewDialogKind = 5;  // pxfIOPreview
};

// Creates, sets up and shows the dialog modally; True when it closed with OK.
using TPXIOPreviewsDialog = std::function<bool(const TIOPreviewsSetup& Setup, TPXPreviewsPages Pages)>;
void SetIOPreviewsDialog(TPXIOPreviewsDialog Dialog);
// The installed dialog; empty while none is installed.
const TPXIOPreviewsDialog& IOPreviewsDialog();

// The prompt of TPixoranIO::ExecuteOpenDialog (IO is the component asking; the other arguments
// are those of ExecuteOpenDialog): the file chosen, "" when cancelled.
using TPXOpenDialogPrompt = std::function<std::string(
    TPixoranIO* IO, const std::string& InitialDir, const std::string& InitialFileName, bool AlwaysAnimate,
    int32_t FilterIndex, const std::string& ExtendedFilters, const std::string& Title, const std::string& Filter,
    int32_t FilterDefault, int32_t LimitToFileType, TPXShowFormats ShowFormats)>;
void SetOpenDialogPrompt(TPXOpenDialogPrompt Prompt);
// The installed prompt; empty while none is installed.
const TPXOpenDialogPrompt& OpenDialogPrompt();
