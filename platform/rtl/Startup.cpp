/*
 * Startup records the calling thread before probing the processor; shutdown releases it.
 */
#include "platform/rtl/Startup.h"

#include "platform/rtl/Classes_threads.h"
#include "platform/rtl/CpuFeatures.h"

void RtlStartup() {
  px_detail::RecordMainThread();
  CpuFeatures();
}

void RtlShutdown() { px_detail::ReleaseMainThread(); }
