// The remote's operations that are not about the user's files: the change-token
// shortcut, the identity of the root and the device lock files.
#include <fmt/format.h>

#include <unistd.h>

#include "drive/drive_remote.h"
#include "drive/folders.h"
#include "lib/file_helpers.h"
#include "lib/text.h"
#include "sync/read_whole.h"

namespace penrik::drive {

std::uint8_t DriveRemote::unchanged_since_token() {
  if (!change_token_path_) return sync::kTokenUnknown;
  std::string stored;
  if (sync::read_whole(change_token_path_->string(), stored) != 0) return sync::kTokenUnknown;
  if (!text::is_valid_utf8(stored)) return sync::kTokenUnknown;
  const std::string token(text::trim(stored));
  if (token.empty()) return sync::kTokenUnknown;
  DriveRequest request;
  request.url = fmt::format("{}/changes?spaces=drive&pageSize=50&pageToken={}&fields={}",
                            conn_.api_base(), percent_encode(token),
                            percent_encode("changes(fileId),nextPageToken,newStartPageToken"));
  auto reply = send_drive_request(conn_, request);
  if (!reply) return sync::kTokenUnknown;
  if (reply->status == 410) {
    // Drive no longer knows the token: the next runs take the full path until a
    // good run stores a new one.
    ::unlink(change_token_path_->c_str());
    return sync::kTokenUnknown;
  }
  if (!is_success(reply->status)) return sync::kTokenUnknown;
  auto changes = read_changes_resp(reply->body);
  if (!changes) return sync::kTokenUnknown;
  return changes->changes == 0 && !changes->next_page_token ? sync::kTokenUnchanged
                                                            : sync::kTokenChanged;
}

std::optional<std::string> DriveRemote::fetch_change_token() {
  if (!change_token_path_) return std::nullopt;
  DriveRequest request;
  request.url = conn_.api_base() + "/changes/startPageToken?fields=startPageToken";
  auto reply = send_drive_request(conn_, request);
  if (!reply || !is_success(reply->status)) return std::nullopt;
  auto tok = read_tok_resp(reply->body);
  if (!tok) return std::nullopt;
  return tok->start_page_token;
}

void DriveRemote::save_change_token(const std::string& token) {
  if (!change_token_path_) return;
  // Whole or not at all: a torn token would only cost a full run, but a whole one
  // costs nothing.
  (void)write_file_atomic(*change_token_path_, token);
}

Result<std::vector<sync::LockFile>> DriveRemote::read_locks() {
  const std::string query =
      fmt::format("name='{}' and '{}' in parents and trashed=false",
                  escape_query_value(kLockFileName), escape_query_value(root_id_));
  DriveRequest request;
  request.url = fmt::format("{}/files?spaces=drive&fields={}&q={}", conn_.api_base(),
                            percent_encode("files(id,modifiedTime)"), percent_encode(query));
  auto reply = send_drive_request(conn_, request);
  if (!reply) return reply.error();
  std::vector<sync::LockFile> out;
  if (!is_success(reply->status)) return out;  // counts as no lock at all
  auto rows = read_lock_rows(reply->body);
  if (!rows) return Error{std::string(kDecodeError)};
  for (const auto& row : rows->files) {
    DriveRequest get;
    get.url = fmt::format("{}/files/{}?alt=media", conn_.api_base(), percent_encode(row.id));
    auto content = send_drive_request(conn_, get);
    std::string text;
    if (content && is_success(content->status)) text = text::to_valid_utf8(content->body);
    std::uint64_t mtime = 0;
    if (row.modified_time) {
      auto ms = parse_rfc3339_ms(*row.modified_time);
      if (ms && *ms > 0) mtime = static_cast<std::uint64_t>(*ms);
    }
    out.push_back(sync::LockFile{row.id, std::move(text), mtime});
  }
  return out;
}

Result<void> DriveRemote::write_lock(const std::string& line) {
  auto id = conn_.new_item_id();
  if (!id) return id.error();
  const std::string metadata = item_metadata(kLockFileName, root_id_, ItemKind::File, *id);
  DriveRequest request;
  request.method = "POST";
  request.url = conn_.api_base() + "/files?fields=id";
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = metadata;
  // Named by its id: sent again by the web client over a connection that died, it
  // makes no second lock.
  request.repeatable = true;
  auto reply = send_once(conn_, request);
  if (!reply) return reply.error();
  std::string created;
  if (is_success(reply->status)) {
    auto made = read_id_resp(reply->body);
    if (!made) return Error{std::string(kDecodeError)};
    created = std::move(made->id);
  } else if (reply->status == 409) {
    auto own = own_created_item(conn_, *id, kLockFileName, root_id_);
    if (!own) return own.error();
    if (*own) created = *id;
  }
  if (created.empty()) {
    return Error{fmt::format("Drive lock create failed ({})", web::status_line(reply->status))};
  }
  auto uploaded = upload_drive_media(created, line);
  if (!uploaded) {
    // An empty lock reads as fresh and unreadable: it would keep every device, this
    // one too, out for five minutes.
    (void)remove_lock(created);
  }
  return uploaded;
}

Result<void> DriveRemote::remove_lock(const std::string& name) {
  DriveRequest request;
  request.method = "DELETE";
  request.url = fmt::format("{}/files/{}", conn_.api_base(), percent_encode(name));
  auto reply = send_drive_request(conn_, request);
  if (!reply) return reply.error();
  if (!is_success(reply->status) && reply->status != 404) {
    return Error{fmt::format("Drive lock delete failed ({})", web::status_line(reply->status))};
  }
  return {};
}

}  // namespace penrik::drive
