// Writing a file without destroying the one it replaces: the data goes to a new temporary file
// in the target's folder, which replaces the target only when the writing succeeded.
#pragma once

#include <functional>
#include <string>

#include "platform/rtl/Classes.h"

// Write fills the temporary file and answers whether it is to be kept. The new file gets the
// replaced file's permissions, else those of the umask. False (FileName untouched) when Write
// answered false or the data could not be made durable; exceptions of Write propagate after the
// clean-up; EFCreateError when the temporary file cannot be made or renamed, or FileName is
// read-only (FileIsReadOnly).
bool WriteFileReplacing(const std::string& FileName, const std::function<bool(TStream* Stream)>& Write);
