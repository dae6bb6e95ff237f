#pragma once
// One step of a Drive path: a child of a folder by name and kind, found or created,
// and the synchronised folder's path under My Drive made whole.
#include <optional>
#include <string>
#include <string_view>

#include "drive/google_records.h"
#include "drive/request.h"
#include "lib/error.h"

namespace penrik::drive {

enum class ItemKind { File, Folder };

// The compact metadata of a new item: `id` (when given), `mimeType` (folders only),
// `name`, `parents`.
std::string item_metadata(std::string_view name, std::string_view parent_id, ItemKind kind,
                          std::string_view id = {});

// After Drive refused a creation of `id` with 409 (an item of that id exists): the
// item, when it is the one the creation meant (that name, in that parent, not in the
// trash), which an earlier sending of the same creation made; none when it is not.
Result<std::optional<ItemCheck>> own_created_item(DriveConnection& conn, std::string_view id,
                                                  std::string_view name,
                                                  std::string_view parent_id);

// The id of the first child named `name` of the wanted kind in Drive's first page of
// matches; none when there is no such child.
Result<std::optional<std::string>> find_drive_child(DriveConnection& conn,
                                                    std::string_view parent_id,
                                                    std::string_view name, ItemKind kind);

// The id of a child of that name and kind, created when there is none. The creation
// names an id made ahead, so it is sent again as it is: a repeat that finds its own
// item made answers that item. After an attempt whose answer is lost or refused the
// name is looked up again before the next.
Result<std::string> create_drive_item(DriveConnection& conn, std::string_view parent_id,
                                      std::string_view name, ItemKind kind);

inline constexpr std::string_view kDriveFolderPathEmpty = "Drive folder path is empty";

// The id of the last folder of a "/"-separated path under My Drive, each folder found
// or created; the segments are trimmed and empty ones passed over.
Result<std::string> ensure_drive_folder(DriveAuth& auth, std::string_view drive_folder,
                                        const config::DriveEndpoints& endpoints,
                                        const DriveLimits& limits = {});
// The same over a connection the caller keeps (a run hands its client on to its
// remote, whose first request then finds the connection open).
Result<std::string> ensure_drive_folder(DriveConnection& conn, std::string_view drive_folder);

}  // namespace penrik::drive
