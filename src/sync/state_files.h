#pragma once
// The sync's memory of each pair on this computer, in the folder "sync" of the
// application data folder: the base, the transfer journal, the remote's identity,
// and the installation's id.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"
#include "sync/records.h"

namespace penrik::sync {

// "sync" in the application data folder, created with its parents.
Result<std::filesystem::path> sync_state_dir();

// "base-" + the first 16 hex digits of md5(local root, NUL, remote key): the texts
// as the page passed them, nothing normalised.
std::string pair_stem(std::string_view local_root, std::string_view remote_key);
// The pair's base file in the state folder (which it creates).
Result<std::filesystem::path> pair_base_path(std::string_view local_root,
                                             std::string_view remote_key);
// The pair's other files: the base file's name with the extension "journal" or "hub".
std::filesystem::path journal_path_for(const std::filesystem::path& base_path);
std::filesystem::path hub_path_for(const std::filesystem::path& base_path);

// A missing, unreadable or malformed base file is the empty base.
Base load_base(const std::filesystem::path& path);
Result<void> save_base(const std::filesystem::path& path, const Base& base);

// Where the sync pass keeps its journal.
class StateStore {
 public:
  virtual ~StateStore() = default;
  virtual Journal load() = 0;
  virtual void save(const Journal& journal) = 0;
};

// The journal in its file: a bad file loads as empty, an empty journal removes the
// file, and every failure is silent (the previous file stays).
class JsonStateStore : public StateStore {
 public:
  explicit JsonStateStore(std::filesystem::path path) : path_(std::move(path)) {}
  Journal load() override;
  void save(const Journal& journal) override;

 private:
  std::filesystem::path path_;
};

// This installation's id, made and stored on first use; empty only when the
// application data folder is unknown.
std::string load_install_id();

// Records the remote's identity unless the file already holds it (surrounding white
// space aside). Nothing for no identity; failures are silent.
void write_if_changed(const std::optional<std::string>& identity,
                      const std::filesystem::path& path);

// Text with ASCII white space removed at both ends.
std::string_view trim_blank(std::string_view text);

}  // namespace penrik::sync
