#pragma once
// The checked save: writes the editor's text over a file without losing what someone
// else wrote there since the page last read it. When the disk holds neither the text
// the page last saw nor the new text, the disk's bytes are first kept beside the file
// as a conflict copy.
#include <optional>
#include <string>
#include <variant>

namespace penrik::files {

struct SaveFailure {
  std::string text;  // the system's error text
};

// Holds LocalWriteLock for the whole read-compare-copy-write. Answers the conflict
// copy's file name when one was kept, nothing when none was needed.
std::variant<std::optional<std::string>, SaveFailure> guarded_save(const std::string& path,
                                                                   const std::string& content,
                                                                   const std::string& expect,
                                                                   const std::string& device);

}  // namespace penrik::files
