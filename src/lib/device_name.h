#pragma once
// The name this computer goes by: the default device name of checked saves and of
// the sync settings.
#include <string>

namespace penrik {

// The host name as the system gives it, not trimmed or lower-cased; invalid UTF-8 is
// replaced. Empty when the system refuses to tell (callers choose their own default).
std::string device_default_name();

}  // namespace penrik
