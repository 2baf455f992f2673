/*
 * Thin wrappers give the image library system and run-time services: getrandom, child processes,
 * processor features and locale settings, plus two tables of pixel layouts. The functions share no
 * state of their own and need no order of calls.
 */
#include "core/hypxutils_system.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/SysUtils.h"

size_t SystemRandomBytes(void* Out, size_t Size, bool Wait) {
  auto* bytes = static_cast<uint8_t*>(Out);
  size_t got = 0;
  while (got < Size) {
    const ssize_t n = ::getrandom(bytes + got, Size - got, Wait ? 0 : GRND_NONBLOCK);
    // getrandom may give fewer bytes than asked, so the loop resumes at bytes + got. An
    // interrupted call is repeated; another failure ends the loop, so the caller must compare the
    // result with Size.
    if (n > 0) got += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  return got;
}

std::string RunCommandCapture(const std::string& Program, const std::vector<std::string>& Args,
                              const std::string& Folder, uint32_t TimeoutMs) {
  TRunOptions options;
  options.Folder = Folder;
  options.MergeErrors = true;
  options.TimeoutMs = TimeoutMs;
  // Just the output is handed back, so a caller cannot tell a failed start from a program that
  // printed nothing.
  return RunProgram(Program, Args, options).Output;
}

bool HasMMX() { return CpuFeatures().MMX; }

char DecimalSeparatorChar() { return FormatSettings().DecimalSeparator; }

void BitsAndSamplesFromPixelFormat(TPXPixelFormat Format, int32_t& BitsPerSample, int32_t& SamplesPerPixel) {
  switch (Format) {
    case px1g: BitsPerSample = 1; SamplesPerPixel = 1; break;
    case px8p:
    case px8g: BitsPerSample = 8; SamplesPerPixel = 1; break;
    case px16g: BitsPerSample = 16; SamplesPerPixel = 1; break;
    default: BitsPerSample = 8; SamplesPerPixel = 3; break;
  }
}

void BitsAndSamplesFromBitCount(int32_t BitCount, bool HasAlpha, int32_t& BitsPerSample, int32_t& SamplesPerPixel) {
  switch (BitCount) {
    case 1:
    case 4:
    case 8: BitsPerSample = BitCount; SamplesPerPixel = 1; break;
    case 15: BitsPerSample = 5; SamplesPerPixel = 3; break;
    case 32: BitsPerSample = 8; SamplesPerPixel = HasAlpha ? 4 : 3; break;
    default: BitsPerSample = 8; SamplesPerPixel = 3; break;
  }
}
