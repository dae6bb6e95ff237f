/*
 * Opens a file on a GTask worker and reports the stream and size on the caller's main context. One
 * Opening travels as the task's data: the worker fills it in, then answer reads it, so the two
 * never use it at the same time.
 */
#include "platform/gio/open_stream.h"

#include <utility>

namespace penrik::platform::gio {
namespace {

struct Opening {
  std::string path;
  OpenedStream done;
  GFileInputStream* stream = nullptr;
  goffset size = 0;
  // Runs when the task is freed, after done has returned; a receiver that took no reference loses
  // the stream here.
  ~Opening() {
    if (stream != nullptr) g_object_unref(stream);
  }
};

void open_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* opening = static_cast<Opening*>(data);
  GFile* file = g_file_new_for_path(opening->path.c_str());
  GFileInfo* info =
      g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  // Only a regular file is opened: a pipe or a device would block the open or never end.
  if (info != nullptr && g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR) {
    // Taken before the open, so the size can be set although the stream is null.
    opening->size = g_file_info_get_size(info);
    opening->stream = g_file_read(file, nullptr, nullptr);
  }
  if (info != nullptr) g_object_unref(info);
  g_object_unref(file);
  // The task itself always succeeds; a failure shows only as a null stream.
  g_task_return_boolean(task, TRUE);
}

void answer(GObject*, GAsyncResult* result, gpointer) {
  auto* opening = static_cast<Opening*>(g_task_get_task_data(G_TASK(result)));
  opening->done(opening->stream, opening->size);
}

}  // namespace

void open_for_stream(std::string path, OpenedStream done) {
  auto* opening = new Opening{std::move(path), std::move(done)};
  GTask* task = g_task_new(nullptr, nullptr, answer, nullptr);
  g_task_set_task_data(task, opening, [](gpointer p) { delete static_cast<Opening*>(p); });
  g_task_run_in_thread(task, open_in_thread);
  g_object_unref(task);
}

}  // namespace penrik::platform::gio
