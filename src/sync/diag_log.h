#pragma once
// diag.log: one line per sync run, and per run refused at admission, in the folder
// "sync" of the application data folder; the newest 2000 lines are kept.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace penrik::sync {

inline constexpr std::size_t kDiagLineLimit = 2000;

std::optional<std::filesystem::path> diag_log_path();
// The log text after appending "{ms} {line}\n": the newest 2000 lines when longer.
std::string append_to_log_text(std::string text, std::uint64_t now_ms, std::string_view line);
// Never fails: a line that cannot be written is lost. Appends are serialised in
// the process and replace the file atomically, so a crash leaves the old or the new log.
void append_diag_line(std::string_view line);
// The whole log, or the empty text.
std::string read_diag_log();
void clear_diag_log();

}  // namespace penrik::sync
