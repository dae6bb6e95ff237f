// The remote's requests on which the file operations rest: the folder listing, the
// walk of the tree, path resolution, content replacement and the trash.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

#include "drive/drive_remote.h"
#include "lib/file_helpers.h"
#include "sync/folder_remote.h"

namespace penrik::drive {
namespace {

// nextPageToken has to be among the fields: Drive sends back only what is asked for, and
// list_drive_folder_page goes on to another page only while a reply carries one.
constexpr std::string_view kListFields =
    "nextPageToken,files(id,name,mimeType,md5Checksum,modifiedTime,size)";
// The id to descend by and the type that tells a folder from a file. No time is asked for, which
// is why entries made by a look-up carry time 0.
constexpr std::string_view kLookupFields = "files(id,name,mimeType)";

// A missing or unreadable time, or one before 1970, becomes 0, so in the tree walk such a copy
// counts as older than one with a real time.
std::uint64_t time_of(const std::optional<std::string>& modified) {
  if (!modified) return 0;
  auto ms = parse_rfc3339_ms(*modified);
  return ms && *ms > 0 ? static_cast<std::uint64_t>(*ms) : 0;
}

// Decimal digits with one optional leading "+"; 0 for anything else.
std::uint64_t size_of(const std::optional<std::string>& size) {
  if (!size) return 0;
  std::string_view s = *size;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  std::uint64_t n = 0;
  // from_chars stops at the first character that is no digit, so the end is compared too: "12a"
  // gives 0, not 12. A number too big for 64 bits sets ec and gives 0 as well.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return n;
}

// A name that cannot be one segment of a relative path: it would let an item of the
// remote name a file elsewhere ("x/../../.bashrc").
bool unusable_name(std::string_view name) {
  return name.empty() || name.find('/') != std::string_view::npos ||
         name.find('\0') != std::string_view::npos;
}

// For warnings only: a NUL byte is written as the two characters \0, so the message shows where it
// stood and has no NUL of its own.
std::string printable(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string join(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "/" + name;
}

// How long an answer that a name is missing stands in for a look-up of its own.
constexpr std::chrono::milliseconds kAbsenceFresh{1000};

// This thread's last look-up that found a path missing.
struct Absence {
  // Only compared with this, never followed, so a note that outlives its remote does no harm.
  const DriveRemote* remote = nullptr;
  std::string rel;
  std::string parent_id;
  // This thread's request count when the note was made. A different count later means another
  // request went out in between, and the note no longer holds.
  std::uint64_t requests_sent = 0;
  std::chrono::steady_clock::time_point at;
};
// One slot for each thread, so no lock is needed; a newer miss overwrites the older one. The
// default value has a null remote and matches no DriveRemote.
thread_local Absence t_absence;

}  // namespace

// parent_id is the folder in which the last segment of rel was looked up. The count is read after
// that look-up was sent, so the look-up does not make its own note stale.
void DriveRemote::note_absent(const std::string& rel, const std::string& parent_id) {
  t_absence = Absence{this, rel, parent_id, requests_sent_on_this_thread(),
                      std::chrono::steady_clock::now()};
}

// Gives the parent for a creation without a new look-up, if the note is for this remote and path,
// is at most a second old and no request followed it on this thread. Noted at count 7 and taken at
// 7, it holds; one more request, even a repeat after a 401, makes 8 and the answer is nullopt.
// write_file therefore has to call this before it sends anything.
std::optional<std::string> DriveRemote::take_absent_parent(const std::string& rel) {
  // The slot is emptied whether or not the note fits, so one miss can stand in for one look-up at
  // most.
  Absence a = std::exchange(t_absence, Absence{});
  if (a.remote != this || a.rel != rel || a.requests_sent != requests_sent_on_this_thread() ||
      std::chrono::steady_clock::now() - a.at > kAbsenceFresh) {
    return std::nullopt;
  }
  return std::move(a.parent_id);
}

// source may be null; a refused token is then not renewed. Members are initialised in the order
// the class declares them, not the order written here, which matters for conn_, as it is given
// auth_.
DriveRemote::DriveRemote(std::string access_token, TokenSource* source, std::string root_id,
                         std::optional<std::filesystem::path> change_token_path,
                         config::DriveEndpoints endpoints, DriveLimits limits,
                         std::shared_ptr<const web::Client> client)
    : auth_(std::move(access_token), source),
      root_id_(std::move(root_id)),
      change_token_path_(std::move(change_token_path)),
      conn_(std::move(endpoints), auth_, std::move(limits), std::move(client)) {}

std::unique_ptr<DriveRemote> new_drive_remote(
    std::string access_token, TokenSource* source, std::string root_id,
    std::optional<std::filesystem::path> change_token_path, config::DriveEndpoints endpoints,
    DriveLimits limits, std::shared_ptr<const web::Client> client) {
  return std::make_unique<DriveRemote>(std::move(access_token), source, std::move(root_id),
                                       std::move(change_token_path), std::move(endpoints),
                                       std::move(limits), std::move(client));
}

// Returns a copy, so the caller can use the entry after the lock is released while other threads
// change the map. nullopt means only that the path is not known here, not that Drive lacks it.
std::optional<DriveCacheEntry> DriveRemote::cached(const std::string& rel) const {
  std::lock_guard lock(cache_mu_);
  auto it = path_cache.find(rel);
  if (it == path_cache.end()) return std::nullopt;
  return it->second;
}

void DriveRemote::cache_put(const std::string& rel, DriveCacheEntry entry) {
  std::lock_guard lock(cache_mu_);
  path_cache[rel] = std::move(entry);
}

void DriveRemote::cache_erase(const std::string& rel) {
  std::lock_guard lock(cache_mu_);
  path_cache.erase(rel);
}

// Gathers every page of the folder despite the name, or fails as a whole: a partial list would
// make the files left out look deleted. With at most 1000 items a page, 2300 children take at
// least three requests.
Result<std::vector<DriveFile>> DriveRemote::list_drive_folder_page(const std::string& folder_id) {
  const std::string query = fmt::format("'{}' in parents and trashed=false", folder_id);
  std::vector<DriveFile> out;
  std::optional<std::string> page_token;
  for (;;) {
    DriveRequest request;
    request.url = fmt::format("{}/files?spaces=drive&pageSize=1000&fields={}&q={}",
                              conn_.api_base(), percent_encode(kListFields), percent_encode(query));
    if (page_token) request.url += "&pageToken=" + percent_encode(*page_token);
    auto reply = send_drive_request(conn_, request);
    if (!reply) return reply.error();
    // send_once has already tried to renew the token by now, so a 401 that still arrives is
    // reported as an expired connection and not as a failed listing.
    if (reply->status == 401) return Error{std::string(kExpiredConnection)};
    if (!is_success(reply->status)) {
      return Error{fmt::format("Drive list failed ({}): {}", web::status_line(reply->status),
                               body_text(*reply))};
    }
    auto page = read_list_resp(reply->body);
    if (!page) return Error{std::string(kDecodeError)};
    for (auto& f : page->files) out.push_back(std::move(f));
    if (!page->next_page_token) return out;
    page_token = std::move(page->next_page_token);
  }
}

// Goes depth first, with listing and map shared by all levels so that duplicates are found across
// folders of one path. The children of a folder are fetched completely before any is handled, so
// trashing a duplicate cannot shift the pages still to be read. The first error ends the whole
// walk, and list_files then leaves the old cache in place.
Result<void> DriveRemote::walk_drive_tree(const std::string& folder_id, const std::string& prefix,
                                          sync::Listing& listing, PathMap& map) {
  auto children = list_drive_folder_page(folder_id);
  if (!children) return children.error();
  for (const auto& child : *children) {
    if (unusable_name(child.name)) {
      listing.warnings.push_back(
          fmt::format("left out a Drive item whose name cannot be a file name here: {}",
                      join(prefix, printable(child.name))));
      continue;
    }
    // Checked before the type, so a skipped folder is not entered either.
    if (sync::skipped_name(child.name)) continue;
    const std::string path = join(prefix, child.name);
    if (child.mime_type == FOLDER_MIME) {
      // try_emplace keeps the first entry when Drive has two folders of one name. The second is
      // still walked under the same path, so a file "x" in both folders "a" meets its twin as
      // "a/x" below.
      map.try_emplace(path, DriveCacheEntry{child.id, 0, true});
      if (auto below = walk_drive_tree(child.id, path, listing, map); !below) return below;
      continue;
    }
    const std::uint64_t time = time_of(child.modified_time);
    const std::uint64_t size = size_of(child.size);
    const std::string hash = child.md5_checksum.value_or("");
    auto it = map.find(path);
    // A folder of the same path is no second copy of the file, so it never leads to trashing.
    if (it == map.end() || it->second.is_folder) {
      map[path] = DriveCacheEntry{child.id, time, false};
      listing.files.push_back(sync::RemoteFile{path, hash, time, size});
      continue;
    }
    // A second file of one path: the older copy goes (on equal times the one met first).
    const bool newer_met = time >= it->second.time_ms;
    // With a known copy of time 5000 and a child of 7000, the known one loses; the other way
    // round, the child does. This is a reference into the map entry, so the entry may be replaced
    // only after the trash request.
    const std::string& loser = newer_met ? it->second.id : child.id;
    if (trash_drive_file(loser)) {
      if (newer_met) {
        it->second = DriveCacheEntry{child.id, time, false};
        auto entry = std::find_if(listing.files.begin(), listing.files.end(),
                                  [&](const sync::RemoteFile& f) { return f.path == path; });
        // The row is rewritten in place, so the path does not gain a second row and the hash
        // belongs to the copy that stayed.
        if (entry != listing.files.end()) {
          entry->hash = hash;
          entry->mtime_ms = time;
          entry->size = size;
        }
      }
      continue;
    }
    // Both copies stay listed; the sync pass keeps the newer and warns.
    if (newer_met) it->second = DriveCacheEntry{child.id, time, false};
    listing.files.push_back(sync::RemoteFile{path, hash, time, size});
  }
  return {};
}

// An error means a request failed, an empty optional that some segment is missing, and a value is
// the item found. Callers must keep the first two apart: remove_file takes a missing path as done
// but passes an error on.
Result<std::optional<DriveCacheEntry>> DriveRemote::resolve_drive_path(const std::string& rel) {
  if (auto hit = cached(rel)) return hit;
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    auto slash = rel.find('/', start);
    auto seg = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Empty segments are dropped: "a//b/" is looked up as "a", then "b".
    if (!seg.empty()) segments.push_back(std::move(seg));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (segments.empty()) return std::optional<DriveCacheEntry>();
  // Start below the deepest folder of the path that the cache already knows.
  std::string parent = root_id_;
  std::size_t first = 0;
  // For "a/b/c" this tries "a/b", then "a"; the full path was tried above. A hit on "a/b" sets
  // first to 2, so only "c" costs a request.
  for (std::size_t k = segments.size() - 1; k > 0; --k) {
    std::string prefix = segments[0];
    for (std::size_t i = 1; i < k; ++i) prefix += "/" + segments[i];
    if (auto hit = cached(prefix)) {
      parent = hit->id;
      first = k;
      break;
    }
  }
  for (std::size_t i = first; i < segments.size(); ++i) {
    const std::string query =
        fmt::format("name='{}' and '{}' in parents and trashed=false",
                    escape_query_value(segments[i]), escape_query_value(parent));
    DriveRequest request;
    request.url = fmt::format("{}/files?spaces=drive&fields={}&q={}", conn_.api_base(),
                              percent_encode(kLookupFields), percent_encode(query));
    auto reply = send_drive_request(conn_, request);
    if (!reply) return reply.error();
    if (!is_success(reply->status)) {
      return Error{fmt::format("Drive lookup failed ({}): {}", web::status_line(reply->status),
                               body_text(*reply))};
    }
    auto found = read_list_resp(reply->body);
    if (!found) return Error{std::string(kDecodeError)};
    if (found->files.empty()) {
      // Only a miss on the last segment is noted, because only then is parent the folder the new
      // file belongs in. If "b" of "a/b/c" is missing, its folder must be made first.
      if (i + 1 == segments.size()) note_absent(rel, parent);
      return std::optional<DriveCacheEntry>();
    }
    const DriveFile& match = found->files.front();
    if (i + 1 < segments.size()) {
      parent = match.id;
      continue;
    }
    DriveCacheEntry entry{match.id, 0, match.mime_type == FOLDER_MIME};
    cache_put(rel, entry);
    return std::optional<DriveCacheEntry>(std::move(entry));
  }
  return std::optional<DriveCacheEntry>();
}

// Replaces the content under an unchanged id, so cached entries for the item stay right. Sending
// it again writes the same bytes, so the retries of send_drive_request do not pile anything up.
Result<void> DriveRemote::upload_drive_media(const std::string& file_id, std::string_view bytes) {
  DriveRequest request;
  request.method = "PATCH";
  request.url =
      fmt::format("{}/files/{}?uploadType=media", conn_.upload_base(), percent_encode(file_id));
  request.headers.emplace_back("Content-Type", "application/octet-stream");
  request.body = bytes;
  request.content = true;
  auto reply = send_drive_request(conn_, request);
  if (!reply) return reply.error();
  if (!is_success(reply->status)) {
    return Error{fmt::format("Drive upload failed ({}): {}", web::status_line(reply->status),
                             body_text(*reply))};
  }
  return {};
}

// Sets the trashed flag instead of deleting, so the user can still restore the item. The cache is
// left to the caller, since only the id is known here.
Result<void> DriveRemote::trash_drive_file(const std::string& item_id) {
  static constexpr std::string_view kBody = "{\"trashed\":true}";
  DriveRequest request;
  request.method = "PATCH";
  request.url = fmt::format("{}/files/{}", conn_.api_base(), percent_encode(item_id));
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = kBody;
  auto reply = send_drive_request(conn_, request);
  if (!reply) return reply.error();
  // 404 counts as success: an item already gone needs no trashing.
  if (!is_success(reply->status) && reply->status != 404) {
    return Error{fmt::format("Drive trash failed ({})", web::status_line(reply->status))};
  }
  return {};
}

}  // namespace penrik::drive
