#pragma once
// Opening a local file to stream it, off the calling thread: its status and its open
// wait on the disk, and a slow disk or a dead network mount can hold them for a long
// time, so they run on a worker thread and the answer comes back to the caller's main
// loop, which meanwhile keeps running.
#include <gio/gio.h>

#include <functional>
#include <string>

namespace penrik::platform::gio {

// The file opened for reading and its size; the stream is null when the path is not a
// regular file or cannot be opened. The stream is borrowed for the call: take a
// reference to keep it.
using OpenedStream = std::function<void(GFileInputStream* stream, goffset size)>;

// Opens `path` on a worker thread; `done` runs on the thread-default main context of
// the caller, never inside this call.
void open_for_stream(std::string path, OpenedStream done);

}  // namespace penrik::platform::gio
