#include "platform/video/FFmpegLibrary.h"

#define PX_SONAME(library, major) "lib" #library ".so." AV_STRINGIFY(major)

// Never destroyed, as every lazy library (LazyLibrary.h): decoding threads may end after exit began.
PX_LAZY_ACCESSOR(FFmpegLibrary, PX_FFMPEG_FUNCTIONS, PX_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
                 PX_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), PX_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
                 PX_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR))
