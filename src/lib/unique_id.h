#pragma once
// Ids that are unique within this process and, through the clock, across processes:
// temporary file names, install ids, lock run ids and upload boundaries.
#include <string>

namespace penrik {

// 16 lower-case hex digits of the nanoseconds since 1970 (0 before 1970), followed by
// the process-wide counter in lower-case hex, at least 4 digits. The counter starts
// at 0 and is read and bumped in one atomic step per id.
std::string new_unique_id();

}  // namespace penrik
