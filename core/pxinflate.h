// libdeflate, opened on first use instead of being linked: whole-buffer inflating and deflating of
// data held in memory. Every caller keeps a zlib route and takes it while the library is missing.
// A source that calls libdeflate takes its header through this one only.
#pragma once

#include <libdeflate.h>

#include <memory>

#include "platform/rtl/LazyLibrary.h"

#define PX_DEFLATE_FUNCTIONS(X) \
  X(libdeflate_alloc_compressor) \
  X(libdeflate_alloc_decompressor) \
  X(libdeflate_free_compressor) \
  X(libdeflate_free_decompressor) \
  X(libdeflate_zlib_compress) \
  X(libdeflate_zlib_compress_bound) \
  X(libdeflate_zlib_decompress) \
  X(libdeflate_zlib_decompress_ex)

enum : size_t { PX_DEFLATE_FUNCTIONS(PX_LAZY_INDEX) };

// libdeflate.so.0 with the functions above.
TPXLazyLibrary& DeflateLibrary();

#define libdeflate_alloc_compressor(...) PX_LAZY_CALL(DeflateLibrary, libdeflate_alloc_compressor __VA_OPT__(, ) __VA_ARGS__)
#define libdeflate_alloc_decompressor(...) PX_LAZY_CALL(DeflateLibrary, libdeflate_alloc_decompressor __VA_OPT__(, ) __VA_ARGS__)
#define libdeflate_free_compressor(...) PX_LAZY_CALL(DeflateLibrary, libdeflate_free_compressor __VA_OPT__(, ) __VA_ARGS__)
#define libdeflate_free_decompressor(...) PX_LAZY_CALL(DeflateLibrary, libdeflate_free_decompressor __VA_OPT__(, ) __VA_ARGS__)
#define libdeflate_zlib_compress(...) PX_LAZY_CALL(DeflateLibrary, libdeflate_zlib_compress __VA_OPT__(, ) __VA_ARGS__)
#define libdeflate_zlib_compress_bound(...) PX_LAZY_CALL(DeflateLibrary, libdeflate_zlib_compress_bound __VA_OPT__(, ) __VA_ARGS__)
#define libdeflate_zlib_decompress(...) PX_LAZY_CALL(DeflateLibrary, libdeflate_zlib_decompress __VA_OPT__(, ) __VA_ARGS__)
#define libdeflate_zlib_decompress_ex(...) PX_LAZY_CALL(DeflateLibrary, libdeflate_zlib_decompress_ex __VA_OPT__(, ) __VA_ARGS__)

// The calling thread's whole-buffer inflater, made on first use and freed when the thread ends;
// nil while libdeflate is missing (a missing library's calls would answer LIBDEFLATE_SUCCESS, so
// no call is made without one).
libdeflate_decompressor* ThreadWholeInflater();

// A whole-buffer zlib compressor at Level (1..12), freed with it; nil while libdeflate is missing.
struct TPXDeflateCompressorFree {
  void operator()(libdeflate_compressor* C) const { libdeflate_free_compressor(C); }
};
using TPXDeflateCompressor = std::unique_ptr<libdeflate_compressor, TPXDeflateCompressorFree>;
TPXDeflateCompressor MakeDeflateCompressor(int Level);
