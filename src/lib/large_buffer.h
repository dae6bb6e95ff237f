#pragma once
// Room for large text in a buffer about to be filled. Memory a process has not used
// yet is handed in by the kernel a page at a time on first touch, which is slow on the
// machines this runs on (10 MB: about 45 ms, against under 1 ms to fill memory already
// used); room of several megabytes is asked for in large pages instead, handed in 2 MB
// at a time (10 MB: about 1 ms).
#include <cstddef>
#include <string>

namespace penrik {

// Makes room for at least `size` bytes in `buffer`, as std::string::reserve does.
void reserve_large(std::string& buffer, std::size_t size);

}  // namespace penrik
