// What the open and save dialogs' source files share.
#pragma once

#include <cstdint>

// A length laid out at 96 pixels per inch, in the screen's pixels.
int32_t ScaledToScreen(int32_t Value);
