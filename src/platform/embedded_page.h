#pragma once
// The page's files, compressed into the executable at build time.
#include <span>

#include "config/app_config.h"

namespace penrik::platform {
std::span<const config::PageFile> embedded_page_files();
}
