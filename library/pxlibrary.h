// The start-up root of the library: the one place that knows every unit, image and user
// interface alike, and fills their start-up slots.
#pragma once

// Fills the library's start-up slots of every unit of the image library (drawing, I/O, codecs,
// processing, layers, view, the word tables of the further languages), as a program's main does before StaticInitialize.
void RegisterImageLibrary();
