#pragma once
// The "text/uri-list" form in which file managers hand over dropped files.
#include <string>
#include <string_view>
#include <vector>

namespace penrik::platform {

// The local paths of the file: addresses in a uri-list, in order: comments, blank
// lines, other schemes and files on other hosts are left out.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace penrik::platform
