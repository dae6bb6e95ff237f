#pragma once
// The three-way planner: what a run does with each path, from the two listings and
// the state recorded after the pair's last run.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sync/records.h"
#include "sync/remote.h"

namespace penrik::sync {

using SideMap = std::map<std::string, RemoteFile>;

struct SyncAction {
  enum class Kind { Upload, Download, DeleteLocal, DeleteRemote, Conflict };
  Kind kind = Kind::Upload;
  std::string path;
  std::string copy_name;     // Conflict only
  bool local_newer = false;  // Conflict only: the local copy's time is not older
  bool operator==(const SyncAction&) const = default;
};

// True for the empty text and the MD5 of no bytes.
bool is_empty_hash(std::string_view hash);

// One action at most per path, in ascending byte order of the path. Pure.
std::vector<SyncAction> plan_sync(const SideMap& local, const SideMap& remote, const Base& base,
                                  const std::string& tag, const Tombstones* tombstones,
                                  const History* history);

}  // namespace penrik::sync
