/*
 * Keeps the diagnostic log as one text file that is rewritten whole on each append. A single mutex
 * spans each read, rewrite or removal, so two appends cannot both start from the same old text and
 * lose a line. Without a state folder, appending and clearing do nothing and reading gives the
 * empty text.
 */
#include "sync/diag_log.h"

#include <mutex>
#include <vector>

#include "files/fs_ops.h"
#include "lib/file_helpers.h"
#include "lib/file_read.h"
#include "sync/executor.h"
#include "sync/state_files.h"

namespace penrik::sync {

namespace fs = std::filesystem;

namespace {

std::mutex& log_mutex() {
  static std::mutex mu;
  return mu;
}

std::string read_valid_text(const fs::path& path) {
  auto text = read_text(path.string());
  return text ? std::move(*text) : std::string{};
}

}  // namespace

std::optional<fs::path> diag_log_path() {
  auto dir = sync_state_dir();
  if (!dir) return std::nullopt;
  return *dir / "diag.log";
}

std::string append_to_log_text(std::string text, std::uint64_t now, std::string_view line) {
  text += std::to_string(now);
  text += ' ';
  text.append(line);
  text += '\n';
  // The lines are views into `text`, which must not change while they are in use.
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view l = rest.substr(0, nl);
    if (!l.empty() && l.back() == '\r' && nl != std::string_view::npos) l.remove_suffix(1);
    lines.push_back(l);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // Within the limit the text goes back untouched. Beyond it the oldest lines fall off: with 2001
  // lines the copy starts at index 1, and every kept line ends in a plain newline.
  if (lines.size() <= kDiagLineLimit) return text;
  std::string out;
  for (auto i = lines.size() - kDiagLineLimit; i < lines.size(); ++i) {
    out.append(lines[i]);
    out += '\n';
  }
  return out;
}

void append_diag_line(std::string_view line) {
  auto path = diag_log_path();
  if (!path) return;
  std::lock_guard lock(log_mutex());
  std::string text = append_to_log_text(read_valid_text(*path), now_ms(), line);
  (void)write_file_atomic(*path, text);
}

std::string read_diag_log() {
  auto path = diag_log_path();
  if (!path) return {};
  std::lock_guard lock(log_mutex());
  return read_valid_text(*path);
}

void clear_diag_log() {
  auto path = diag_log_path();
  if (!path) return;
  std::lock_guard lock(log_mutex());
  // The error code form keeps a failed removal from throwing.
  std::error_code ec;
  fs::remove(*path, ec);
}

}  // namespace penrik::sync
