// The calling thread's whole-buffer inflater (libdeflate), for data held whole in memory.
#pragma once

#include <libdeflate.h>

// Made on first use and freed when the thread ends; nil when it cannot be made.
inline libdeflate_decompressor* ThreadWholeInflater() {
  struct THolder {
    libdeflate_decompressor* D = libdeflate_alloc_decompressor();
    ~THolder() {
      if (D) libdeflate_free_decompressor(D);
    }
  };
  thread_local THolder h;
  return h.D;
}
