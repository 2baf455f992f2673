// The benches' direct libjpeg-turbo work: an error manager that jumps back to the caller's
// setjmp, and a compressor set up for blue-green-red rows at a quality. Include it after the
// library's headers where they come first: jpeglib defines TRUE and FALSE as macros.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <jpeglib.h>

struct TBenchJpegErr {
  jpeg_error_mgr Pub;
  jmp_buf Jump;
};

inline void BenchJpegErrExit(j_common_ptr c) { std::longjmp(reinterpret_cast<TBenchJpegErr*>(c->err)->Jump, 1); }

// The error manager to put in a compress or decompress struct's err; the caller then sets
// Err.Jump with setjmp.
inline jpeg_error_mgr* BenchJpegErrors(TBenchJpegErr& Err) {
  jpeg_std_error(&Err.Pub);
  Err.Pub.error_exit = BenchJpegErrExit;
  return &Err.Pub;
}

// W x H rows of three bytes in blue, green, red order, the library's defaults, the quality.
inline void BenchJpegBgrInput(jpeg_compress_struct& c, int W, int H, int Quality) {
  c.image_width = static_cast<JDIMENSION>(W);
  c.image_height = static_cast<JDIMENSION>(H);
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, Quality, TRUE);
}

// Decodes a decompressor whose header is read and whose output options are set: every row
// into one buffer allocated here (output_width x output_components bytes a row); then finishes
// and destroys it.
inline std::unique_ptr<uint8_t[]> BenchJpegReadAll(jpeg_decompress_struct& d) {
  jpeg_start_decompress(&d);
  const size_t rowBytes = static_cast<size_t>(d.output_width) * static_cast<size_t>(d.output_components);
  std::unique_ptr<uint8_t[]> out(new uint8_t[rowBytes * d.output_height]);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.get() + rowBytes * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

// Compresses the rows Row(y) gives (a pointer to the row's bytes) with a compressor whose
// destination and input are set; then finishes and destroys it.
template <class RowOf>
void BenchJpegWriteAll(jpeg_compress_struct& c, RowOf Row) {
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = static_cast<uint8_t*>(Row(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
}
