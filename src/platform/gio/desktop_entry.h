#pragma once
// Values written into desktop entry files (the link handler's .desktop file).
#include <string>
#include <string_view>

namespace penrik::platform {

// One argument of an Exec= line: quoted, with the quoting escapes (\" \` \$ \\),
// "%" doubled so it is no field code, and then the escapes every string value takes
// (\\ \n \t \r), in that order, as desktop entries require.
std::string desktop_exec_arg(std::string_view arg);

}  // namespace penrik::platform
