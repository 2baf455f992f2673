/*
 * Hands two functions and a lambda to the I/O side, so that calls reach up into the dialogs while
 * the includes point only downwards.
 */
#include "dialogs/pxdialogs.h"

#include "dialogs/iopreviews.h"
#include "dialogs/pxopensavedlg.h"
#include "io/pixoranio_dialogs.h"
#include "io/pixoranio_view.h"
#include "platform/forms/ExtCtrls.h"

void RegisterDialogsUnit() {
  SetIOPreviewsDialog(&ExecuteIOPreviews);
  SetOpenDialogPrompt(&ExecuteOpenPixoranDialog);
  SetImageControlAccess([](TImage* Control) { return TPXImageControl{Control, Control->Picture()->Bitmap()}; });
  RegisterClass(TOpenPixoranDialog::StaticClass());
  RegisterClass(TSavePixoranDialog::StaticClass());
}
