// A whole decode of a file that one part of the program made (the open dialog's preview) and a
// load of the same file that follows may take instead of decoding the file again.
//
// The picture is keyed by the file's path, size and modification time, as they were when it was
// decoded, and by the reader's options that change its pixels. A load takes it only when the key
// still holds and the format's reader fills the I/O parameters from the file's header exactly as
// its whole read does: the load then reads only the header and takes the pixels, so pixels and
// parameters end as a decode would leave them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/pixoranio_registry.h"

class TPXBitmap;
class TPixoranIO;

struct TPXDecodedPicture {
  std::string FileName;
  int64_t FileSize = -1;
  int64_t FileTime = 0;  // modification time, nanoseconds
  TPXFileType FileType = pxftUnknown;
  bool NativePixelFormat = false;  // the reader's option it was decoded with
  std::unique_ptr<TPXBitmap> Pixels;

  TPXDecodedPicture();
  ~TPXDecodedPicture();
  // Keys the picture by the file Name as it is now: taken before the decode, so that a change
  // made while it runs fails the key. False when the file cannot be examined.
  bool StampFile(const std::string& Name);
  // Whether the file is still as it was when decoded and the load asks for the same.
  bool Fits(const std::string& Name, TPXFileType Type, bool Native) const;
};

// Whether the loads of Type can take a kept picture (see above).
bool DecodeCanBeShared(TPXFileType Type);

// Offers Picture to the loads by IO (a null Picture withdraws the offer, as a new offer does);
// the first load it fits takes it.
void OfferDecodedPicture(TPixoranIO* IO, std::unique_ptr<TPXDecodedPicture> Picture);
// The load's side: the offered picture when it was made for IO and fits a load of Name by the
// reader of Type with the option Native; null otherwise (the offer then stays).
std::unique_ptr<TPXDecodedPicture> TakeOfferedPicture(TPixoranIO* IO, const std::string& Name, TPXFileType Type,
                                                      bool Native);
