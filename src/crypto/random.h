#pragma once
// The one source of random salts, nonces and passwords: the kernel's generator.
#include <cstddef>
#include <string>

#include "lib/error.h"

namespace penrik::crypto {

// Exactly `count` random bytes, or "OS RNG unavailable: {}".
Result<std::string> os_random_bytes(std::size_t count);

}  // namespace penrik::crypto
