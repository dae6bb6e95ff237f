// The remote's five file operations: list, read, write (making missing folders),
// remove (to the Drive trash) and read-if-exists.
#include <fmt/format.h>

#include "drive/drive_remote.h"
#include "drive/folders.h"
#include "drive/multipart.h"
#include "sync/md5.h"

namespace penrik::drive {
namespace {

// The text before the last "/" (none for a top-level path) and the name after it.
struct Split {
  std::optional<std::string> parent;
  std::string name;
};

Split split_path(const std::string& rel) {
  auto slash = rel.rfind('/');
  if (slash == std::string::npos || slash == 0) {
    return {std::nullopt, slash == 0 ? rel.substr(1) : rel};
  }
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

}  // namespace

Result<sync::Listing> DriveRemote::list_files() {
  sync::Listing listing;
  PathMap map;
  if (auto walked = walk_drive_tree(root_id_, "", listing, map); !walked) return walked.error();
  {
    std::lock_guard lock(cache_mu_);
    path_cache = std::move(map);
  }
  return listing;
}

Result<std::optional<std::string>> DriveRemote::download(const std::string& rel,
                                                         bool missing_is_none) {
  auto entry = resolve_drive_path(rel);
  if (!entry) return entry.error();
  if (!*entry) {
    if (missing_is_none) return std::optional<std::string>();
    return Error{"not found on Drive: " + rel};
  }
  DriveRequest request;
  request.url =
      fmt::format("{}/files/{}?alt=media", conn_.api_base(), percent_encode((*entry)->id));
  request.content = true;
  auto reply = send_drive_request(conn_, request);
  if (!reply) return reply.error();
  if (missing_is_none && reply->status == 404) return std::optional<std::string>();
  if (!is_success(reply->status)) {
    return Error{fmt::format("Drive download failed ({}): {}", web::status_line(reply->status),
                             body_text(*reply))};
  }
  return std::optional<std::string>(std::move(reply->body));
}

Result<std::string> DriveRemote::read_file(const std::string& rel) {
  auto bytes = download(rel, false);
  if (!bytes) return bytes.error();
  return std::move(**bytes);
}

Result<std::optional<std::string>> DriveRemote::read_file_if_exists(const std::string& rel) {
  return download(rel, true);
}

Result<std::string> DriveRemote::parent_folder_for(const std::optional<std::string>& parent_path) {
  std::string parent = root_id_;
  if (!parent_path) return parent;
  std::string prefix;
  std::size_t start = 0;
  const std::string& path = *parent_path;
  for (;;) {
    auto slash = path.find('/', start);
    std::string seg =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!seg.empty()) {
      prefix = prefix.empty() ? seg : prefix + "/" + seg;
      if (auto hit = cached(prefix)) {
        parent = hit->id;
      } else {
        // Workers that need the same new folder make it once: the second finds the
        // first one's entry once it may go on.
        std::lock_guard making(folder_mu_);
        if (auto made = cached(prefix)) {
          parent = made->id;
        } else {
          auto id = create_drive_item(conn_, parent, seg, ItemKind::Folder);
          if (!id) return id.error();
          cache_put(prefix, DriveCacheEntry{*id, 0, true});
          parent = std::move(*id);
        }
      }
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parent;
}

Result<void> DriveRemote::write_file(const std::string& rel, std::string_view bytes) {
  const Split split = split_path(rel);
  const auto absent_parent = take_absent_parent(rel);
  if (auto hit = cached(rel); hit && !hit->is_folder) return upload_drive_media(hit->id, bytes);
  // The transfer has just looked the path up and found nothing there: that answer
  // is the look-up a creation needs first.
  if (absent_parent) return create_drive_file(rel, *absent_parent, split.name, bytes);

  auto parent = parent_folder_for(split.parent);
  if (!parent) return parent.error();
  // One look-up of the name, for a file only: where a folder of the name stands, a
  // file is made beside it.
  auto found = find_drive_child(conn_, *parent, split.name, ItemKind::File);
  if (!found) return found.error();
  if (*found) {
    if (auto up = upload_drive_media(**found, bytes); !up) return up;
    cache_put(rel, DriveCacheEntry{**found, 0, false});
    return {};
  }
  return create_drive_file(rel, *parent, split.name, bytes);
}

Result<void> DriveRemote::create_drive_file(const std::string& rel, const std::string& parent_id,
                                            const std::string& name, std::string_view bytes) {
  auto id = conn_.new_item_id();
  if (!id) return id.error();
  const std::string boundary = new_boundary();
  const std::string body =
      multipart_body(boundary, item_metadata(name, parent_id, ItemKind::File, *id), bytes);
  DriveRequest request;
  request.method = "POST";
  request.url = conn_.upload_base() + "/files?uploadType=multipart&fields=id";
  request.headers.emplace_back("Content-Type", "multipart/related; boundary=" + boundary);
  request.body = body;
  request.content = true;
  // The request names its id, so it may be sent again (by the retry rule, or by the
  // web client over a connection that died): a repeat that arrives after the first
  // is refused with 409 and makes no second file.
  request.repeatable = true;
  auto reply = send_drive_request(conn_, request);
  if (reply && is_success(reply->status)) {
    if (auto made = read_id_resp(reply->body)) {
      cache_put(rel, DriveCacheEntry{made->id, 0, false});
      return {};
    }
  }
  if (reply && reply->status == 409) {
    auto own = own_created_item(conn_, *id, name, parent_id);
    if (!own) return own.error();
    if (*own) {
      // Made whole by the earlier sending; its content is checked all the same.
      if ((*own)->md5_checksum != sync::md5_hex(bytes)) {
        if (auto up = upload_drive_media(*id, bytes); !up) return up;
      }
      cache_put(rel, DriveCacheEntry{*id, 0, false});
      return {};
    }
  }
  // Refused, or no answer after every attempt: make the file in two steps. The
  // creation looks the name up first, so a file the request did make is reused.
  auto made = create_drive_item(conn_, parent_id, name, ItemKind::File);
  if (!made) return made.error();
  if (auto up = upload_drive_media(*made, bytes); !up) return up;
  cache_put(rel, DriveCacheEntry{*made, 0, false});
  return {};
}

Result<void> DriveRemote::remove_file(const std::string& rel) {
  const Split split = split_path(rel);
  std::optional<std::string> parent = root_id_;
  if (split.parent) {
    auto folder = resolve_drive_path(*split.parent);
    if (!folder) return folder.error();
    parent = *folder ? std::optional<std::string>((*folder)->id) : std::nullopt;
  }
  if (parent) {
    const std::string query =
        fmt::format("name='{}' and '{}' in parents and trashed=false",
                    escape_query_value(split.name), escape_query_value(*parent));
    DriveRequest request;
    request.url = fmt::format("{}/files?spaces=drive&fields={}&q={}", conn_.api_base(),
                              percent_encode("files(id,name,mimeType)"), percent_encode(query));
    auto reply = send_drive_request(conn_, request);
    if (!reply) return reply.error();
    if (is_success(reply->status)) {
      auto found = read_list_resp(reply->body);
      if (!found) return Error{std::string(kDecodeError)};
      for (const auto& item : found->files) {
        // Only files: a folder of the same name holds other notes.
        if (item.mime_type == FOLDER_MIME) continue;
        if (auto trashed = trash_drive_file(item.id); !trashed) return trashed;
      }
      cache_erase(rel);
      return {};
    }
  }
  // The parent is gone, or the look-up was refused: go by the path itself.
  auto entry = resolve_drive_path(rel);
  if (!entry) return entry.error();
  if (!*entry || (*entry)->is_folder) return {};
  if (auto trashed = trash_drive_file((*entry)->id); !trashed) return trashed;
  cache_erase(rel);
  return {};
}

}  // namespace penrik::drive
