#pragma once
// Matching calls of shell operations against the configuration's permission table.
#include <string_view>

#include "config/app_config.h"

namespace penrik::platform {

// Answers whether `key` may be called from the window `label` by a page of
// `local_origin`.
bool permission_allows(const config::PermissionTable& table, std::string_view key,
                       std::string_view label, bool local_origin);
// Whether a web request of `key` may reach `url` (the grant's address scope).
bool url_in_scope(const config::PermissionTable& table, std::string_view key, std::string_view url);

}  // namespace penrik::platform
