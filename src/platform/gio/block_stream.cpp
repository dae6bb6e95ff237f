/*
 * Turns many small reads into few large ones on the base stream. A read first looks for bytes left
 * in the held block and hands out a piece of them; when none are left, fill loads the next block
 * and take hands out its first piece. Synchronous reads load on the calling thread, asynchronous
 * ones on a GTask worker. Both paths share the block and its start and end positions without a
 * lock, relying on GInputStream allowing one pending operation at a time.
 */
#include "platform/gio/block_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// The parent instance must stay the first member, because GObject casts between the two by
// address. The stream owns one reference to base, dropped in finalize.
struct PenrikBlockStream {
  GInputStream parent;
  GInputStream* base;
  guint8* block;  // allocated on the first read, freed at the end of the bytes
  gsize block_size;
  // The most bytes one read may answer, however large the caller's buffer is.
  gsize piece;
  gsize start;  // the next byte to hand out
  gsize end;    // the end of the bytes read into the block
  // Set once the base stream answers 0 bytes. From then on each read answers 0 without asking the
  // base again.
  gboolean ended;
};

struct PenrikBlockStreamClass {
  GInputStreamClass parent_class;
};

// Defines penrik_block_stream_get_type and the parent class pointer used in finalize, and expects
// the class_init and init functions below under exactly these names.
G_DEFINE_TYPE(PenrikBlockStream, penrik_block_stream, G_TYPE_INPUT_STREAM)

PenrikBlockStream* self_of(gpointer stream) {
  return G_TYPE_CHECK_INSTANCE_CAST(stream, penrik_block_stream_get_type(), PenrikBlockStream);
}

// True when a read can be answered without touching the base stream. The end counts too: take then
// finds start equal to end and answers 0, which is how a GInputStream reports its end.
bool has_bytes(const PenrikBlockStream* self) { return self->start < self->end || self->ended; }

// Reads the next block of the base stream. Runs on whichever thread holds the stream's
// one pending operation, so nothing else touches the block meanwhile.
bool fill(PenrikBlockStream* self, GCancellable* cancellable, GError** error) {
  if (self->block == nullptr) self->block = static_cast<guint8*>(g_malloc(self->block_size));
  gssize n = g_input_stream_read(self->base, self->block, self->block_size, cancellable, error);
  // On failure the positions stay as they were, so the block still counts as used up and a later
  // read tries the base again.
  if (n < 0) return false;
  self->start = 0;
  self->end = static_cast<gsize>(n);
  if (n == 0) {
    self->ended = TRUE;
    g_clear_pointer(&self->block, g_free);
  }
  return true;
}

// Hands out the smallest of what was asked, the piece size and what the block still holds. With 10
// bytes in the block, a piece of 4 and a large buffer, three reads answer 4, 4 and 2, and the
// fourth needs a new block.
gssize take(PenrikBlockStream* self, void* buffer, gsize count) {
  gsize n = std::min({count, self->piece, self->end - self->start});
  if (n > 0) std::memcpy(buffer, self->block + self->start, n);
  self->start += n;
  return static_cast<gssize>(n);
}

gssize read_fn(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
               GError** error) {
  auto* self = self_of(stream);
  if (!has_bytes(self) && !fill(self, cancellable, error)) return -1;
  return take(self, buffer, count);
}

// The caller's buffer and its size, carried to the worker as the task's data and deleted with it.
// The buffer itself stays the caller's.
struct Wanted {
  void* buffer;
  gsize count;
};

void fill_in_thread(GTask* task, gpointer stream, gpointer data, GCancellable* cancellable) {
  auto* self = self_of(stream);
  auto* wanted = static_cast<Wanted*>(data);
  GError* error = nullptr;
  if (fill(self, cancellable, &error)) {
    g_task_return_int(task, take(self, wanted->buffer, wanted->count));
  } else {
    g_task_return_error(task, error);
  }
}

void read_async(GInputStream* stream, void* buffer, gsize count, int priority,
                GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  auto* self = self_of(stream);
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_source_tag(task, reinterpret_cast<gpointer>(read_async));
  g_task_set_priority(task, priority);
  if (has_bytes(self)) {
    // Answered from memory: the callback still runs from the main loop, never from
    // inside this call.
    GError* error = nullptr;
    if (g_cancellable_set_error_if_cancelled(cancellable, &error)) {
      g_task_return_error(task, error);
    } else {
      g_task_return_int(task, take(self, buffer, count));
    }
  } else {
    g_task_set_task_data(task, new Wanted{buffer, count},
                         [](gpointer p) { delete static_cast<Wanted*>(p); });
    g_task_run_in_thread(task, fill_in_thread);
  }
  g_object_unref(task);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

// Frees the block early, since no read is accepted after a close; g_clear_pointer leaves null
// behind, so the g_free in finalize does no harm.
gboolean close_fn(GInputStream* stream, GCancellable* cancellable, GError** error) {
  auto* self = self_of(stream);
  g_clear_pointer(&self->block, g_free);
  return g_input_stream_close(self->base, cancellable, error);
}

void finalize(GObject* object) {
  auto* self = self_of(object);
  g_free(self->block);
  g_object_unref(self->base);
  G_OBJECT_CLASS(penrik_block_stream_parent_class)->finalize(object);
}

void penrik_block_stream_class_init(PenrikBlockStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = read_fn;
  input->read_async = read_async;
  input->read_finish = read_finish;
  input->close_fn = close_fn;
}

// Empty because GObject zeroes a new instance: no block, start and end both 0 and ended false, so
// the first read goes to fill.
void penrik_block_stream_init(PenrikBlockStream*) {}

}  // namespace

namespace penrik::platform {

GInputStream* block_stream_new(GInputStream* base, gsize block, gsize piece) {
  auto* self = self_of(g_object_new(penrik_block_stream_get_type(), nullptr));
  self->base = G_INPUT_STREAM(g_object_ref(base));
  // At least 1 for both sizes: a block or piece of 0 would make reads answer 0 bytes, which
  // callers take for the end.
  self->block_size = std::max<gsize>(block, 1);
  self->piece = std::max<gsize>(piece, 1);
  return G_INPUT_STREAM(self);
}

}  // namespace penrik::platform
