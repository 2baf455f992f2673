// Where the image library lives: the folder of its module when it is a shared library, so the
// optional libraries it loads are looked for beside it first.
#pragma once

#include <string>

// The folder (with a trailing '/') of the shared library that holds the image library; empty
// when the image library is part of the program itself.
std::string LibraryModuleFolder();
