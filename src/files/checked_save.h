#pragma once
// The checked save: writes the editor's text over a file without losing what someone
// else wrote there since the page last read it. When the disk holds neither the text
// the page last saw nor the new text, the disk's bytes are first kept beside the file
// as a conflict copy.
#include <optional>
#include <string>

#include "lib/error.h"

namespace penrik::files {

// Holds LocalWriteLock for the whole read-compare-copy-write. Answers the conflict
// copy's file name when one was kept, nothing when none was needed; or the system's
// error.
Result<std::optional<std::string>> guarded_save(const std::string& path, const std::string& content,
                                                const std::string& expect,
                                                const std::string& device);

}  // namespace penrik::files
