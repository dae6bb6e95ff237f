#pragma once
// The page's files, compressed into the executable at build time.
#include "config/app_config.h"

namespace penrik::platform {
const config::PageFiles& embedded_page_files();
}
