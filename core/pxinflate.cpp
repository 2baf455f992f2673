#include "core/pxinflate.h"

// Never destroyed, as every lazy library (LazyLibrary.h): threads ending while the program exits
// free their inflaters through it.
PX_LAZY_ACCESSOR(DeflateLibrary, PX_DEFLATE_FUNCTIONS, "libdeflate.so.0")

libdeflate_decompressor* ThreadWholeInflater() {
  struct THolder {
    libdeflate_decompressor* D = nullptr;
    ~THolder() {
      if (D) libdeflate_free_decompressor(D);
    }
  };
  thread_local THolder h;
  if (!DeflateLibrary().Available()) return nullptr;
  if (!h.D) h.D = libdeflate_alloc_decompressor();
  return h.D;
}

TPXDeflateCompressor MakeDeflateCompressor(int Level) {
  if (!DeflateLibrary().Available()) return nullptr;
  return TPXDeflateCompressor(libdeflate_alloc_compressor(Level));
}
