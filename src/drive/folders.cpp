/*
 * Finds or makes items in Drive by name, one level at a time, and builds a whole folder path from
 * such steps. ensure_drive_folder walks the path downwards and hands the id of each folder to
 * create_drive_item as the parent of the next. That function looks the name up first and sends a
 * creation only when nothing is found, with further look-ups to settle attempts whose outcome is
 * unclear. Nothing is kept here between calls, and failures come back as Error values.
 */
#include "drive/folders.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "drive/google_records.h"
#include "lib/json_text.h"
#include "lib/text.h"

namespace penrik::drive {

// The optional keys come first and each brings its own comma, which is right because `name` and
// `parents` always follow. A file without an id gives {"name":"a.txt","parents":["p1"]}.
std::string item_metadata(std::string_view name, std::string_view parent_id, ItemKind kind,
                          std::string_view id) {
  std::string out = "{";
  if (!id.empty()) {
    out += "\"id\":";
    append_json_string(out, id);
    out += ",";
  }
  if (kind == ItemKind::Folder) {
    out += "\"mimeType\":";
    append_json_string(out, FOLDER_MIME);
    out += ",";
  }
  out += "\"name\":";
  append_json_string(out, name);
  out += ",\"parents\":[";
  append_json_string(out, parent_id);
  out += "]}";
  return out;
}

Result<std::optional<std::string>> find_drive_child(DriveConnection& conn,
                                                    std::string_view parent_id,
                                                    std::string_view name, ItemKind kind) {
  // Both values stand inside quotes in the query, so they are escaped for the query language
  // first; the whole query is percent-encoded afterwards for the URL.
  const std::string query = fmt::format("name='{}' and '{}' in parents and trashed=false",
                                        escape_query_value(name), escape_query_value(parent_id));
  DriveRequest request;
  request.url = fmt::format("{}/files?spaces=drive&fields={}&q={}", conn.api_base(),
                            percent_encode("files(id,mimeType)"), percent_encode(query));
  auto reply = send_drive_request(conn, request);
  if (!reply) return reply.error();
  if (!is_success(reply->status)) {
    return Error{fmt::format("Drive lookup failed ({}): {}", web::status_line(reply->status),
                             body_text(*reply))};
  }
  auto rows = read_child_rows(reply->body);
  if (!rows) return Error{std::string(kDecodeError)};
  for (const auto& row : rows->files) {
    // Both sides are booleans: a folder row matches a wanted folder, any other row a wanted file.
    // A row without a mimeType reads as empty and so counts as a file.
    if ((row.mime_type == FOLDER_MIME) == (kind == ItemKind::Folder)) {
      return std::optional<std::string>(row.id);
    }
  }
  return std::optional<std::string>();
}

Result<std::optional<ItemCheck>> own_created_item(DriveConnection& conn, std::string_view id,
                                                  std::string_view name,
                                                  std::string_view parent_id) {
  DriveRequest request;
  request.url = fmt::format("{}/files/{}?fields={}", conn.api_base(), percent_encode(id),
                            percent_encode("id,name,parents,trashed,md5Checksum"));
  auto reply = send_drive_request(conn, request);
  if (!reply) return reply.error();
  // An unknown id is an answer here, not an error: the caller then treats its 409 as an ordinary
  // refusal.
  if (reply->status == 404) return std::optional<ItemCheck>();
  if (!is_success(reply->status)) {
    return Error{fmt::format("Drive lookup failed ({}): {}", web::status_line(reply->status),
                             body_text(*reply))};
  }
  auto item = read_item_check(reply->body);
  if (!item) return Error{std::string(kDecodeError)};
  // "root" names the top of My Drive, which Drive reports by its own id.
  const bool in_parent =
      parent_id == kTopFolderId ||
      std::find(item->parents.begin(), item->parents.end(), parent_id) != item->parents.end();
  if (item->id != id || item->name != name || !in_parent || item->trashed) {
    return std::optional<ItemCheck>();
  }
  return std::optional<ItemCheck>(std::move(*item));
}

Result<std::string> create_drive_item(DriveConnection& conn, std::string_view parent_id,
                                      std::string_view name, ItemKind kind) {
  auto found = find_drive_child(conn, parent_id, name, kind);
  if (!found) return found.error();
  if (*found) return **found;
  // Made once, before the loop, so that every attempt names the same id. A fresh id per attempt
  // could leave two items of one name, since Drive allows that.
  auto new_id = conn.new_item_id();
  if (!new_id) return new_id.error();
  const std::string metadata = item_metadata(name, parent_id, kind, *new_id);
  DriveRequest request;
  request.method = "POST";
  request.url = conn.api_base() + "/files?fields=id";
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = metadata;
  request.repeatable = true;
  auto pause = kFirstRetryPause;
  // Ends only by a return. If kAttempts were 3, attempts 1 and 2 could be followed by another,
  // with pauses of one and two times kFirstRetryPause, and attempt 3 would return its failure.
  for (int attempt = 1;; ++attempt) {
    auto reply = send_once(conn, request);
    if (reply && is_success(reply->status)) {
      auto id = read_id_resp(reply->body);
      if (!id) return Error{std::string(kDecodeError)};
      return std::move(id->id);
    }
    if (reply && reply->status == 409) {
      // This creation arrived before, its answer lost on the way back.
      auto own = own_created_item(conn, *new_id, name, parent_id);
      if (!own) return own.error();
      // When the id belongs to no matching item, control falls through to the common failure path
      // below with the 409 as its status.
      if (*own) return std::move(*new_id);
    }
    std::string failure;
    bool retry = attempt < kAttempts;
    if (!reply) {
      failure = "Drive create failed after retries: " + reply.error().message;
    } else {
      failure = fmt::format("Drive create failed ({}): {}", web::status_line(reply->status),
                            body_text(*reply));
      // A missing reply is retried while attempts remain; a refusal also needs a status that
      // is_retried_status accepts.
      retry = retry && is_retried_status(reply->status);
    }
    // The creation may have reached Drive although its answer did not reach us.
    auto again = find_drive_child(conn, parent_id, name, kind);
    // The look-up runs after the last attempt too, so an item that was made after all is still
    // returned. If the look-up itself fails, its error replaces the creation's.
    if (!again) return again.error();
    if (*again) return **again;
    if (!retry) return Error{failure};
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
}

Result<std::string> ensure_drive_folder(DriveAuth& auth, std::string_view drive_folder,
                                        const config::DriveEndpoints& endpoints,
                                        const DriveLimits& limits) {
  // One client for the whole path, so its look-ups reuse one connection.
  DriveConnection conn(endpoints, auth, limits);
  return ensure_drive_folder(conn, drive_folder);
}

Result<std::string> ensure_drive_folder(DriveConnection& conn, std::string_view drive_folder) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  // Splits at each slash and runs once more for the piece after the last one. "/Notes// Work /"
  // yields "Notes" and "Work".
  for (;;) {
    auto slash = drive_folder.find('/', start);
    auto piece = text::trim(drive_folder.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (!piece.empty()) segments.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Without this check a path such as " / " would skip the loop below and return the top of My
  // Drive as the folder.
  if (segments.empty()) return Error{std::string(kDriveFolderPathEmpty)};
  std::string parent(kTopFolderId);
  for (const auto& name : segments) {
    auto id = create_drive_item(conn, parent, name, ItemKind::Folder);
    // Folders made before the failure stay in Drive; a later call finds them by name and goes on
    // from there.
    if (!id) return id.error();
    parent = std::move(*id);
  }
  return parent;
}

}  // namespace penrik::drive
