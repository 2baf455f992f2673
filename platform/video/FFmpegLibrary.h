// FFmpeg opened on the first call that needs it instead of being linked (platform/rtl/
// LazyLibrary.h): the program starts without FFmpeg's libraries, and without them every video
// is a format that cannot be read. A source that calls FFmpeg takes FFmpeg's headers through this
// one only: each function it calls is listed here, and its calls go through the loaded table.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include "platform/rtl/LazyLibrary.h"

// The functions the video reader and the capture writer call.
#define PX_FFMPEG_FUNCTIONS(X) \
  X(av_channel_layout_copy) \
  X(av_channel_layout_default) \
  X(av_frame_alloc) \
  X(av_frame_free) \
  X(av_frame_get_buffer) \
  X(av_frame_make_writable) \
  X(av_frame_move_ref) \
  X(av_frame_unref) \
  X(av_free) \
  X(av_freep) \
  X(av_guess_format) \
  X(av_interleaved_write_frame) \
  X(av_log_set_level) \
  X(av_malloc) \
  X(av_packet_alloc) \
  X(av_packet_free) \
  X(av_packet_rescale_ts) \
  X(av_packet_unref) \
  X(av_read_frame) \
  X(av_reduce) \
  X(av_rescale) \
  X(av_rescale_q) \
  X(av_seek_frame) \
  X(av_strdup) \
  X(av_write_trailer) \
  X(avcodec_alloc_context3) \
  X(avcodec_default_get_buffer2) \
  X(avcodec_descriptor_get) \
  X(avcodec_find_decoder) \
  X(avcodec_find_encoder_by_name) \
  X(avcodec_flush_buffers) \
  X(avcodec_free_context) \
  X(avcodec_open2) \
  X(avcodec_parameters_from_context) \
  X(avcodec_parameters_to_context) \
  X(avcodec_receive_frame) \
  X(avcodec_receive_packet) \
  X(avcodec_send_frame) \
  X(avcodec_send_packet) \
  X(avformat_alloc_context) \
  X(avformat_alloc_output_context2) \
  X(avformat_close_input) \
  X(avformat_find_stream_info) \
  X(avformat_free_context) \
  X(avformat_index_get_entry_from_timestamp) \
  X(avformat_new_stream) \
  X(avformat_open_input) \
  X(avformat_seek_file) \
  X(avformat_write_header) \
  X(avio_alloc_context) \
  X(avio_context_free) \
  X(avio_flush) \
  X(sws_freeContext) \
  X(sws_getCachedContext) \
  X(sws_getCoefficients) \
  X(sws_getColorspaceDetails) \
  X(sws_getContext) \
  X(sws_scale) \
  X(sws_setColorspaceDetails)

// Expands the function list into one size_t-based enum. The list has no separators, so
// PX_LAZY_INDEX has to supply the comma after each enumerator. FFmpegLibrary.cpp hands the same
// list to PX_LAZY_ACCESSOR, which keeps both expansions in the same order; a function added to the
// list also needs its call macro below.
enum : size_t { PX_FFMPEG_FUNCTIONS(PX_LAZY_INDEX) };

// libavutil, libswscale, libavcodec and libavformat under the sonames of the versions built
// against, with the functions above.
TPXLazyLibrary& FFmpegLibrary();

// These macros must follow the FFmpeg includes, or they would rewrite the prototypes in those
// headers. Being function-like, each replaces a name only when a parenthesis follows; a bare name,
// as when taking a function's address, is left alone and refers to FFmpeg's own symbol. The name
// inside the replacement is not expanded again, so there is no recursion.
#define av_channel_layout_copy(...) PX_LAZY_CALL(FFmpegLibrary, av_channel_layout_copy __VA_OPT__(, ) __VA_ARGS__)
#define av_channel_layout_default(...) PX_LAZY_CALL(FFmpegLibrary, av_channel_layout_default __VA_OPT__(, ) __VA_ARGS__)
// Called without arguments, which is why the comma sits in __VA_OPT__: av_frame_alloc() passes
// just the library and the name, with no trailing comma.
#define av_frame_alloc(...) PX_LAZY_CALL(FFmpegLibrary, av_frame_alloc __VA_OPT__(, ) __VA_ARGS__)
// Takes the address of the frame pointer and sets the pointer to null.
#define av_frame_free(...) PX_LAZY_CALL(FFmpegLibrary, av_frame_free __VA_OPT__(, ) __VA_ARGS__)
// The frame's format and its dimensions, or its sample count and channel layout, must be set
// first, since they determine the buffer sizes.
#define av_frame_get_buffer(...) PX_LAZY_CALL(FFmpegLibrary, av_frame_get_buffer __VA_OPT__(, ) __VA_ARGS__)
// Copies the data when the buffers are shared, so plane pointers read before the call may be stale
// after it.
#define av_frame_make_writable(...) PX_LAZY_CALL(FFmpegLibrary, av_frame_make_writable __VA_OPT__(, ) __VA_ARGS__)
// The destination must hold no references beforehand, as they would be overwritten and leaked; the
// source is left reset.
#define av_frame_move_ref(...) PX_LAZY_CALL(FFmpegLibrary, av_frame_move_ref __VA_OPT__(, ) __VA_ARGS__)
#define av_frame_unref(...) PX_LAZY_CALL(FFmpegLibrary, av_frame_unref __VA_OPT__(, ) __VA_ARGS__)
#define av_free(...) PX_LAZY_CALL(FFmpegLibrary, av_free __VA_OPT__(, ) __VA_ARGS__)
// Takes the address of the pointer, not the pointer itself as av_free does, and nulls it after
// freeing.
#define av_freep(...) PX_LAZY_CALL(FFmpegLibrary, av_freep __VA_OPT__(, ) __VA_ARGS__)
#define av_guess_format(...) PX_LAZY_CALL(FFmpegLibrary, av_guess_format __VA_OPT__(, ) __VA_ARGS__)
// Takes over the packet's reference and leaves the packet blank, so its contents cannot be used
// after the call.
#define av_interleaved_write_frame(...) PX_LAZY_CALL(FFmpegLibrary, av_interleaved_write_frame __VA_OPT__(, ) __VA_ARGS__)
#define av_log_set_level(...) PX_LAZY_CALL(FFmpegLibrary, av_log_set_level __VA_OPT__(, ) __VA_ARGS__)
#define av_malloc(...) PX_LAZY_CALL(FFmpegLibrary, av_malloc __VA_OPT__(, ) __VA_ARGS__)
#define av_packet_alloc(...) PX_LAZY_CALL(FFmpegLibrary, av_packet_alloc __VA_OPT__(, ) __VA_ARGS__)
// Drops the packet's data as well as the packet and nulls the caller's pointer; av_packet_unref
// drops the data only, so the packet can be reused.
#define av_packet_free(...) PX_LAZY_CALL(FFmpegLibrary, av_packet_free __VA_OPT__(, ) __VA_ARGS__)
#define av_packet_rescale_ts(...) PX_LAZY_CALL(FFmpegLibrary, av_packet_rescale_ts __VA_OPT__(, ) __VA_ARGS__)
#define av_packet_unref(...) PX_LAZY_CALL(FFmpegLibrary, av_packet_unref __VA_OPT__(, ) __VA_ARGS__)
// Each successful read hands over a reference that needs av_packet_unref before the packet is used
// for the next one.
#define av_read_frame(...) PX_LAZY_CALL(FFmpegLibrary, av_read_frame __VA_OPT__(, ) __VA_ARGS__)
#define av_reduce(...) PX_LAZY_CALL(FFmpegLibrary, av_reduce __VA_OPT__(, ) __VA_ARGS__)
// Computes a * b / c with a wide intermediate, so the product may exceed 64 bits, and rounds to
// nearest.
#define av_rescale(...) PX_LAZY_CALL(FFmpegLibrary, av_rescale __VA_OPT__(, ) __VA_ARGS__)
// Converts between time bases: 90000 in units of 1/90000 becomes 1000 in units of 1/1000.
#define av_rescale_q(...) PX_LAZY_CALL(FFmpegLibrary, av_rescale_q __VA_OPT__(, ) __VA_ARGS__)
#define av_seek_frame(...) PX_LAZY_CALL(FFmpegLibrary, av_seek_frame __VA_OPT__(, ) __VA_ARGS__)
#define av_strdup(...) PX_LAZY_CALL(FFmpegLibrary, av_strdup __VA_OPT__(, ) __VA_ARGS__)
// Valid only after avformat_write_header succeeded, and needed before the output context is freed.
#define av_write_trailer(...) PX_LAZY_CALL(FFmpegLibrary, av_write_trailer __VA_OPT__(, ) __VA_ARGS__)
#define avcodec_alloc_context3(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_alloc_context3 __VA_OPT__(, ) __VA_ARGS__)
#define avcodec_default_get_buffer2(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_default_get_buffer2 __VA_OPT__(, ) __VA_ARGS__)
#define avcodec_descriptor_get(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_descriptor_get __VA_OPT__(, ) __VA_ARGS__)
#define avcodec_find_decoder(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_find_decoder __VA_OPT__(, ) __VA_ARGS__)
#define avcodec_find_encoder_by_name(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_find_encoder_by_name __VA_OPT__(, ) __VA_ARGS__)
// Needed after a seek, so that the decoder does not mix frames from the old position with new
// packets.
#define avcodec_flush_buffers(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_flush_buffers __VA_OPT__(, ) __VA_ARGS__)
#define avcodec_free_context(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_free_context __VA_OPT__(, ) __VA_ARGS__)
// Stream parameters have to be in the context before this call, through
// avcodec_parameters_to_context when decoding.
#define avcodec_open2(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_open2 __VA_OPT__(, ) __VA_ARGS__)
#define avcodec_parameters_from_context(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_parameters_from_context __VA_OPT__(, ) __VA_ARGS__)
#define avcodec_parameters_to_context(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_parameters_to_context __VA_OPT__(, ) __VA_ARGS__)
// AVERROR(EAGAIN) means that more packets are needed, and AVERROR_EOF that draining is complete;
// neither is a decoding failure.
#define avcodec_receive_frame(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_receive_frame __VA_OPT__(, ) __VA_ARGS__)
#define avcodec_receive_packet(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_receive_packet __VA_OPT__(, ) __VA_ARGS__)
#define avcodec_send_frame(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_send_frame __VA_OPT__(, ) __VA_ARGS__)
// A null packet starts draining, which releases the frames the decoder still holds.
// AVERROR(EAGAIN) asks for frames to be received before the same packet is sent again.
#define avcodec_send_packet(...) PX_LAZY_CALL(FFmpegLibrary, avcodec_send_packet __VA_OPT__(, ) __VA_ARGS__)
#define avformat_alloc_context(...) PX_LAZY_CALL(FFmpegLibrary, avformat_alloc_context __VA_OPT__(, ) __VA_ARGS__)
#define avformat_alloc_output_context2(...) PX_LAZY_CALL(FFmpegLibrary, avformat_alloc_output_context2 __VA_OPT__(, ) __VA_ARGS__)
// For input contexts opened with avformat_open_input; contexts made for output go to
// avformat_free_context. A custom AVIOContext is not freed here and stays with its creator.
#define avformat_close_input(...) PX_LAZY_CALL(FFmpegLibrary, avformat_close_input __VA_OPT__(, ) __VA_ARGS__)
#define avformat_find_stream_info(...) PX_LAZY_CALL(FFmpegLibrary, avformat_find_stream_info __VA_OPT__(, ) __VA_ARGS__)
#define avformat_free_context(...) PX_LAZY_CALL(FFmpegLibrary, avformat_free_context __VA_OPT__(, ) __VA_ARGS__)
#define avformat_index_get_entry_from_timestamp(...) PX_LAZY_CALL(FFmpegLibrary, avformat_index_get_entry_from_timestamp __VA_OPT__(, ) __VA_ARGS__)
#define avformat_new_stream(...) PX_LAZY_CALL(FFmpegLibrary, avformat_new_stream __VA_OPT__(, ) __VA_ARGS__)
// On failure a context supplied by the caller is freed and its pointer nulled, so it must not be
// freed again.
#define avformat_open_input(...) PX_LAZY_CALL(FFmpegLibrary, avformat_open_input __VA_OPT__(, ) __VA_ARGS__)
#define avformat_seek_file(...) PX_LAZY_CALL(FFmpegLibrary, avformat_seek_file __VA_OPT__(, ) __VA_ARGS__)
// May change a stream's time base, so packet timestamps have to be rescaled to the value found
// after this call.
#define avformat_write_header(...) PX_LAZY_CALL(FFmpegLibrary, avformat_write_header __VA_OPT__(, ) __VA_ARGS__)
// The buffer must come from av_malloc, and FFmpeg may replace it later; free the one in the
// context's buffer field, not the pointer first passed in.
#define avio_alloc_context(...) PX_LAZY_CALL(FFmpegLibrary, avio_alloc_context __VA_OPT__(, ) __VA_ARGS__)
// Frees the context but not its buffer, which has to be released before this call, while the field
// can still be read.
#define avio_context_free(...) PX_LAZY_CALL(FFmpegLibrary, avio_context_free __VA_OPT__(, ) __VA_ARGS__)
#define avio_flush(...) PX_LAZY_CALL(FFmpegLibrary, avio_flush __VA_OPT__(, ) __VA_ARGS__)
#define sws_freeContext(...) PX_LAZY_CALL(FFmpegLibrary, sws_freeContext __VA_OPT__(, ) __VA_ARGS__)
// Returns the given context if the parameters still match, otherwise frees it and makes a new one,
// so the result has to replace the stored pointer.
#define sws_getCachedContext(...) PX_LAZY_CALL(FFmpegLibrary, sws_getCachedContext __VA_OPT__(, ) __VA_ARGS__)
#define sws_getCoefficients(...) PX_LAZY_CALL(FFmpegLibrary, sws_getCoefficients __VA_OPT__(, ) __VA_ARGS__)
#define sws_getColorspaceDetails(...) PX_LAZY_CALL(FFmpegLibrary, sws_getColorspaceDetails __VA_OPT__(, ) __VA_ARGS__)
#define sws_getContext(...) PX_LAZY_CALL(FFmpegLibrary, sws_getContext __VA_OPT__(, ) __VA_ARGS__)
#define sws_scale(...) PX_LAZY_CALL(FFmpegLibrary, sws_scale __VA_OPT__(, ) __VA_ARGS__)
// Takes coefficient tables such as those sws_getCoefficients returns, and applies to one context,
// so a newly created context needs the call again.
#define sws_setColorspaceDetails(...) PX_LAZY_CALL(FFmpegLibrary, sws_setColorspaceDetails __VA_OPT__(, ) __VA_ARGS__)
