/*
 * Decides how two listings and the last recorded base combine into one plan. plan_sync gathers the
 * paths of all three maps in an ordered set and asks plan_path about each, which works from its
 * arguments alone. The base shows which side moved; tombstones and history are consulted only for
 * a path without a base entry.
 */
#include "sync/planner.h"

#include <algorithm>
#include <set>

#include "lib/file_helpers.h"

namespace penrik::sync {

bool is_empty_hash(std::string_view hash) {
  return hash.empty() || hash == "d41d8cd98f00b204e9800998ecf8427e";
}

namespace {

template <class Map>
const typename Map::mapped_type* find(const Map* map, const std::string& path) {
  if (map == nullptr) return nullptr;
  auto it = map->find(path);
  return it == map->end() ? nullptr : &it->second;
}

using Kind = SyncAction::Kind;

std::optional<SyncAction> plan_path(const std::string& path, const RemoteFile* l,
                                    const RemoteFile* r, const BaseEntry* b, const std::string& tag,
                                    const Tombstones* tombstones, const History* history) {
  auto act = [&](Kind k) { return SyncAction{k, path, {}, false}; };
  // Gone from both sides: nothing is left to move, even if the base still lists the path.
  if (l == nullptr && r == nullptr) return std::nullopt;
  if (l != nullptr && r != nullptr) {
    if (l->hash == r->hash) return std::nullopt;
    // A side that still equals the base has not moved, so the other one wins: base A, local A,
    // remote B gives Download.
    if (b != nullptr && l->hash == b->hash) return act(Kind::Download);
    if (b != nullptr && r->hash == b->hash) return act(Kind::Upload);
    // From here neither side matches a base entry, so content replaces an empty file instead of
    // raising a conflict.
    if (is_empty_hash(r->hash)) return act(Kind::Upload);
    if (is_empty_hash(l->hash)) return act(Kind::Download);
    if (b == nullptr) {
      // A local hash found in the path's history is an earlier content, so the remote one replaces
      // it.
      if (const HistoryEntry* h = find(history, path);
          h != nullptr && std::find(h->h.begin(), h->h.end(), l->hash) != h->h.end()) {
        return act(Kind::Download);
      }
    }
    return SyncAction{Kind::Conflict, path, conflict_copy_name(path, tag),
                      l->mtime_ms >= r->mtime_ms};
  }
  if (l != nullptr) {
    // An unchanged survivor follows the other side's removal; an edited one is copied back.
    if (b != nullptr) return act(l->hash == b->hash ? Kind::DeleteLocal : Kind::Upload);
    const Tombstone* t = find(tombstones, path);
    // With ts 500, the same content dated 400 is deleted, but dated 500 it is uploaded.
    if (t != nullptr && t->hash == l->hash && l->mtime_ms < t->ts) return act(Kind::DeleteLocal);
    return act(Kind::Upload);
  }
  if (b != nullptr) return act(r->hash == b->hash ? Kind::DeleteRemote : Kind::Download);
  const Tombstone* t = find(tombstones, path);
  if (t != nullptr && t->hash == r->hash && r->mtime_ms < t->ts) return act(Kind::DeleteRemote);
  return act(Kind::Download);
}

}  // namespace

std::vector<SyncAction> plan_sync(const SideMap& local, const SideMap& remote, const Base& base,
                                  const std::string& tag, const Tombstones* tombstones,
                                  const History* history) {
  std::set<std::string> paths;
  for (const auto& [p, _] : local) paths.insert(p);
  for (const auto& [p, _] : remote) paths.insert(p);
  for (const auto& [p, _] : base) paths.insert(p);
  std::vector<SyncAction> plan;
  for (const auto& path : paths) {
    if (auto a = plan_path(path, find(&local, path), find(&remote, path), find(&base, path), tag,
                           tombstones, history)) {
      plan.push_back(std::move(*a));
    }
  }
  return plan;
}

}  // namespace penrik::sync
