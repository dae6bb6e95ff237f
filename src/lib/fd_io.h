#pragma once
#include <string_view>

namespace penrik {
// Writes every byte to an open descriptor, riding out short writes and signals;
// answers 0 or the errno.
int write_all_fd(int fd, std::string_view bytes);
}  // namespace penrik
