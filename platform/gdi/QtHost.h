// The process's Qt application object, which fonts and text need, and the folders of Qt's
// plugins.
#pragma once

#include <string>
#include <vector>

// Makes sure a Qt application object exists, creating a QGuiApplication when none does. Without a
// display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) the offscreen platform is chosen. Qt
// allows the object only on the main thread: a first call from another thread creates nothing and
// returns false. A program that needs a full widget application creates its own before any text is
// drawn; this then finds it and does nothing.
bool EnsureGuiApplication();

// The folders Qt looks for its plugins in (image formats among them; Qt loads a plugin when it is
// first asked for), and replacing them. For tests, which empty them to make the plugins missing.
std::vector<std::string> QtPluginFolders();
void SetQtPluginFolders(const std::vector<std::string>& Folders);
