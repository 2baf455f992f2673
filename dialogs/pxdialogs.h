// The dialogs unit: the UI side of the I/O components.
#pragma once

// Installs what the I/O components reach above the image library: the parameters preview dialog
// (ExecuteIOPreviews) and the open prompt (ExecuteOpenPixoranDialog) of io/pixoranio_dialogs.h,
// and the access to TImage controls of io/pixoranio_view.h; registers the open and save dialogs
// with the form loader, so that stored forms find them by class name. Registering again changes
// nothing.
void RegisterDialogsUnit();
