// The Photoshop document codec (".psd", and ".psb" for large documents): the merged picture,
// the layers with their position, opacity, blend operation, name, visibility and user masks,
// and the document's resolution, IPTC, colour profile, EXIF and XMP resources.
//
// The reader never raises on bad data: it sets the abort flag of the progress record and keeps
// what it decoded so far. Sizes, counts and lengths from the file are checked against the data
// that is left before anything is allocated. The writer stores PackBits-compressed channels and
// never changes the caller's layers or picture.
//
// Where the members are defined:
//   pxpsd.cpp         the writer, the blend-key table and the registration
//   pxpsd_read.cpp    the reader: header, colour map, resources, layer records and channels, merged
//                     picture
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/hypxdefs.h"
#include "io/pixoranio_view.h"

class TStream;
class TPXBitmap;
class TPXLayer;
class TIOParams;

// Whether the 26 bytes at the stream's position are a Photoshop header this reader takes; the
// position is restored.
bool HasPsdSignature(TStream* Stream);

// The layer blend operation of a 4-character key (0 for an unknown key) and the key of an
// operation ("norm" for one without a key; the low 7 bits are used).
uint8_t PsdBlendKeyToOperation(std::string_view Key);
std::string PsdOperationToBlendKey(uint8_t Operation);

// Reads the document at the stream's position. A nil Bitmap reads the parameters only; a nil
// Layers reads no layers. Decoded layers are appended to Layers in file order (bottom first), a
// user mask as a mask layer right after its layer.
void DecodePsdStream(TStream* Stream, TPXBitmap* Bitmap, TIOParams* Params, TPXProgressRecord& Progress,
                     bool LoadLayers, std::vector<TPXDecodedLayer>* Layers);

// Writes Bitmap as the merged picture and Layers (bottom first; may be empty; a mask layer
// right after a layer is that layer's user mask). Layers other than image layers are rendered.
// A picture whose pixel format has no Photoshop colour mode sets the abort flag and writes
// nothing.
void EncodePsdStream(TStream* Stream, TIOParams* Params, TPXProgressRecord& Progress, TPXBitmap* Bitmap,
                     const std::vector<TPXLayer*>& Layers);

// One row PackBits-coded: runs of 4 to 128 equal bytes as a repeat, everything else as literal
// runs of at most 128 bytes. Appends to Out and answers the bytes appended.
int32_t PackBitsEncodeRow(const uint8_t* Row, int32_t Count, std::vector<uint8_t>& Out);
// The same into Out, which has room for PackBitsBound(Count) bytes; answers the end of the code.
uint8_t* PackBitsEncodeRowTo(const uint8_t* Row, int32_t Count, uint8_t* Out);
// The most bytes Count bytes PackBits-code into.
inline size_t PackBitsBound(int32_t Count) { return size_t(Count) + size_t(Count) / 128 + 1; }

// Registers the format row (signature and merged-picture coders) and the layered coders.
void RegisterPsdCodec();
