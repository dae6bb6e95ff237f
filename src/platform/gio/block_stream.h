#pragma once
// A stream that reads another in large blocks and hands the bytes out in small pieces.
#include <gio/gio.h>

namespace penrik::platform {

// A stream of `base`'s bytes. An asynchronous read that finds the bytes it needs
// already read answers from memory on the calling thread; one that does not reads the
// next block (up to `block` bytes) of `base` on a worker thread first. No read answers
// more than `piece` bytes. At most one block is held at a time. Takes a reference to
// `base`; closing this stream closes `base`.
GInputStream* block_stream_new(GInputStream* base, gsize block, gsize piece);

}  // namespace penrik::platform
