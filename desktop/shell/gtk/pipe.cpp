/*
 * Passes chunks from the program to a GInputStream reader, through a PipeState that both sides
 * share. A read takes what is queued; an asynchronous read that finds nothing is parked as the
 * pending task, and the next push, finish or fail completes it through serve_pending. So while a
 * read is parked the queue is empty. Closing or finalizing the stream marks the reader as gone,
 * which drops the queue and makes later pushes answer false.
 */
#include "shell/gtk/pipe.hpp"

#include <algorithm>
#include <cstring>

namespace velmora::shell::gtk {

bool PipeState::push(Bytes chunk, std::uint32_t channel, std::span<const std::uint8_t> head) {
  if (gone_ || finished_ || failed_) return false;
  // The head is copied into the chunk, so the caller's span only has to live for this call; bytes
  // beyond 16 are not taken over.
  Chunk c{{}, std::min(head.size(), std::size_t{16}), std::move(chunk), 0, channel};
  std::copy_n(head.begin(), c.head_size, c.head.begin());
  // An empty chunk must not be queued: serve_pending would complete a parked read with 0 bytes,
  // which a reader takes as the end of the stream. A head without a payload does count as data.
  if (c.size() == 0) return true;
  queued_ += c.size();
  chunks_.push_back(std::move(c));
  serve_pending();
  return true;
}

void PipeState::finish() {
  finished_ = true;
  serve_pending();
}

void PipeState::fail() {
  // A body that has already finished stays finished, and its queued bytes can still be read.
  if (finished_ || gone_) return;
  failed_ = true;
  chunks_.clear();
  queued_ = 0;
  serve_pending();
}

std::size_t PipeState::take(void* buffer, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count && !chunks_.empty()) {
    auto& c = chunks_.front();
    std::size_t n = 0;
    // One pass copies from the head or from the data, not both. Example: a 16-byte head with 100
    // bytes of data and a count of 50 gives passes of 16 and 34; offset is then 50, 66 bytes stay
    // queued, and on_read_ is told 16, then 34.
    if (c.offset < c.head_size) {
      n = std::min(count - done, c.head_size - c.offset);
      std::memcpy(out + done, c.head.data() + c.offset, n);
    } else {
      n = std::min(count - done, c.size() - c.offset);
      std::memcpy(out + done, c.data.data() + (c.offset - c.head_size), n);
    }
    c.offset += n;
    done += n;
    queued_ -= n;
    if (c.channel != 0 && on_read_) on_read_(c.channel, n);
    if (c.offset == c.size()) chunks_.pop_front();
  }
  return done;
}

void PipeState::reader_gone() {
  gone_ = true;
  chunks_.clear();
  queued_ = 0;
  cancel_pending();
  // Emptying on_gone_ before the call makes it run once, though both close and finalize come
  // through here.
  if (auto on_gone = std::exchange(on_gone_, nullptr)) on_gone();
}

void PipeState::set_pending(GTask* task, void* buffer, std::size_t count) {
  pending_ = task;
  pending_buffer_ = buffer;
  pending_count_ = count;
}

void PipeState::cancel_pending() {
  // pending_ is cleared before the task returns, because its callback may start another read. The
  // unref gives up the reference that set_pending took over.
  if (GTask* task = std::exchange(pending_, nullptr)) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "the read was cancelled");
    g_object_unref(task);
  }
}

void PipeState::serve_pending() {
  if (!pending_) return;
  if (failed_) {
    GTask* task = std::exchange(pending_, nullptr);
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "the body failed");
    g_object_unref(task);
    return;
  }
  // Nothing to hand out yet: returning 0 bytes now would look like the end. Once finished_ is set,
  // that same 0 is the right answer.
  if (chunks_.empty() && !finished_) return;
  // Taken out before take runs, so that a push made from on_read_ finds no pending read and only
  // queues its chunk.
  GTask* task = std::exchange(pending_, nullptr);
  auto n = take(pending_buffer_, pending_count_);
  // The task's callback may start the next read at once: state is settled by now.
  g_task_return_int(task, static_cast<gssize>(n));
  g_object_unref(task);
}

}  // namespace velmora::shell::gtk

// --- the GObject ----------------------------------------------------------------------

extern "C" {

struct VelmoraPipeStream {
  GInputStream parent;
  // A pointer to the shared_ptr, because GObject allocates the instance as zeroed memory and runs
  // no C++ constructors or destructors on it.
  std::shared_ptr<velmora::shell::gtk::PipeState>* state;
};
struct VelmoraPipeStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(VelmoraPipeStream, velmora_pipe_stream, G_TYPE_INPUT_STREAM)

}  // extern "C"

namespace {

using velmora::shell::gtk::PipeState;

PipeState& state_of(GInputStream* stream) {
  return **reinterpret_cast<VelmoraPipeStream*>(stream)->state;
}

gssize pipe_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto& s = state_of(stream);
  if (s.failed()) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the body failed");
    return -1;
  }
  // Queued bytes go out before the end is reported, so a finished pipe is still read to its last
  // byte.
  if (auto n = s.take(buffer, count)) return static_cast<gssize>(n);
  if (s.finished()) return 0;
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "no data yet");
  return -1;
}

struct CancelData {
  GWeakRef stream;
};

gboolean cancel_later(gpointer data) {
  auto* cd = static_cast<CancelData*>(data);
  if (auto* stream = static_cast<GInputStream*>(g_weak_ref_get(&cd->stream))) {
    state_of(stream).cancel_pending();
    g_object_unref(stream);
  }
  return G_SOURCE_REMOVE;
}

void free_cancel_data(gpointer data) {
  auto* cd = static_cast<CancelData*>(data);
  g_weak_ref_clear(&cd->stream);
  delete cd;
}

CancelData* cancel_data(gpointer stream) {
  auto* cd = new CancelData;
  // A GWeakRef is registered by its address, so it lives in a heap object that is not moved or
  // copied.
  g_weak_ref_init(&cd->stream, stream);
  return cd;
}

void on_cancelled(GCancellable*, gpointer data) {
  auto* stream = g_weak_ref_get(&static_cast<CancelData*>(data)->stream);
  // The stream is already gone, and its reads with it. Otherwise the idle source gets its own
  // CancelData, since this one belongs to the signal handler.
  if (!stream) return;
  // Never complete the task inside g_cancellable_cancel.
  g_idle_add_full(G_PRIORITY_DEFAULT, cancel_later, cancel_data(stream), free_cancel_data);
  g_object_unref(stream);
}

void pipe_read_async(GInputStream* stream, void* buffer, gsize count, int priority,
                     GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_task_set_priority(task, priority);
  auto& s = state_of(stream);
  if (s.failed()) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "the body failed");
  } else if (auto n = s.take(buffer, count)) {
    g_task_return_int(task, static_cast<gssize>(n));
  } else if (s.finished()) {
    g_task_return_int(task, 0);
  } else if (s.gone() || g_cancellable_is_cancelled(cancellable)) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "the read was cancelled");
  } else {
    if (cancellable && s.watch(cancellable)) {
      // One handler per cancellable (a request reads with the same one); it holds the
      // stream weakly and lives as long as the cancellable.
      g_cancellable_connect(cancellable, G_CALLBACK(on_cancelled), cancel_data(stream),
                            free_cancel_data);
    }
    // The task's reference passes to PipeState, so this path returns without the unref below. The
    // task in turn holds the stream, which keeps it from being finalized while the read waits.
    s.set_pending(task, buffer, count);
    return;
  }
  g_object_unref(task);
}

gssize pipe_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean pipe_close(GInputStream* stream, GCancellable*, GError**) {
  state_of(stream).reader_gone();
  return TRUE;
}

}  // namespace

extern "C" {

static void velmora_pipe_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<VelmoraPipeStream*>(object);
  // state is null if the object was never given one by pipe_stream_new.
  if (self->state) {
    (*self->state)->reader_gone();
    delete self->state;
    self->state = nullptr;
  }
  G_OBJECT_CLASS(velmora_pipe_stream_parent_class)->finalize(object);
}

static void velmora_pipe_stream_class_init(VelmoraPipeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = velmora_pipe_stream_finalize;
  auto* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = pipe_read;
  // GInputStream's default read_async would call read_fn on a worker thread, while PipeState has
  // no locks and belongs to the main thread.
  input->read_async = pipe_read_async;
  input->read_finish = pipe_read_finish;
  input->close_fn = pipe_close;
}

static void velmora_pipe_stream_init(VelmoraPipeStream* self) {
  self->state = nullptr;
}

}  // extern "C"

namespace velmora::shell::gtk {

GInputStream* pipe_stream_new(std::shared_ptr<PipeState> state) {
  auto* stream =
      static_cast<VelmoraPipeStream*>(g_object_new(velmora_pipe_stream_get_type(), nullptr));
  // The stream holds its own share of the state, so the pushing side can outlive the stream and
  // still call push.
  stream->state = new std::shared_ptr<PipeState>(std::move(state));
  return G_INPUT_STREAM(stream);
}

}  // namespace velmora::shell::gtk
