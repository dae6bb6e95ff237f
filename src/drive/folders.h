#pragma once
// One step of a Drive path: a child of a folder by name and kind, found or created,
// and the synchronised folder's path under My Drive made whole.
#include <optional>
#include <string>
#include <string_view>

#include "drive/request.h"
#include "lib/error.h"

namespace penrik::drive {

enum class ItemKind { File, Folder };

// The compact metadata of a new item: `mimeType` (folders only), `name`, `parents`.
std::string item_metadata(std::string_view name, std::string_view parent_id, ItemKind kind);

// The id of the first child named `name` of the wanted kind in Drive's first page of
// matches; none when there is no such child.
Result<std::optional<std::string>> find_drive_child(DriveConnection& conn,
                                                    std::string_view parent_id,
                                                    std::string_view name, ItemKind kind);

// The id of a child of that name and kind, created when there is none. After an
// attempt whose answer is lost or refused the name is looked up again, so a creation
// that reached Drive is not made twice.
Result<std::string> create_drive_item(DriveConnection& conn, std::string_view parent_id,
                                      std::string_view name, ItemKind kind);

inline constexpr std::string_view kDriveFolderPathEmpty = "Drive folder path is empty";

// The id of the last folder of a "/"-separated path under My Drive, each folder found
// or created; the segments are trimmed and empty ones passed over.
Result<std::string> ensure_drive_folder(DriveAuth& auth, std::string_view drive_folder,
                                        const config::DriveEndpoints& endpoints,
                                        const DriveLimits& limits = {});

}  // namespace penrik::drive
