/*
 * Captures the visible part of a WebKit view as PNG bytes and hands them, or an error, to a
 * callback. The capture is asynchronous: a heap-allocated job carries the callback and the
 * optional runner to the completion handler, which takes ownership of it. Encoding then goes
 * through the runner, or happens at once when there is none, and the callback is called from
 * wherever the encoding ran.
 */
#include "webkit/snapshot.hpp"

#include <cairo.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace velmora::webkit {
namespace {

struct Job {
  Runner encode_on;
  std::function<void(Result<Png>)> done;
};

// A picture owned until it is encoded (or dropped with a runner that never ran the job).
struct Picture {
  cairo_surface_t* surface;
  explicit Picture(cairo_surface_t* s) : surface(s) {}
  // Copying is barred because each copy would release the same surface reference.
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture() { cairo_surface_destroy(surface); }
};

// Cairo calls this repeatedly with successive chunks, so the bytes are appended; `closure` is the
// Png that encode() passes.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<Png*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

Result<Png> encode(const Picture& picture) {
  Png out;
  if (cairo_surface_write_to_png_stream(picture.surface, append, &out) != CAIRO_STATUS_SUCCESS)
    return ErrorKind::service_unavailable;
  return out;
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the job allocated in snapshot_png(), so it is freed on each return path.
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  g_clear_error(&error);
  if (!surface) {
    job->done(ErrorKind::service_unavailable);
    return;
  }
  // Shared, so that copies of the work refer to one picture, released with the last of them.
  auto picture = std::make_shared<Picture>(surface);
  // Moves `done` alone out of the job; `encode_on` is still intact for the test below.
  auto work = [picture, done = std::move(job->done)] { done(encode(*picture)); };
  if (job->encode_on)
    job->encode_on(std::move(work));
  else
    work();
}

}  // namespace

void snapshot_png(void* web_view, Runner encode_on, std::function<void(Result<Png>)> done) {
  // Here the callback runs before this function returns, so callers must be ready for that.
  if (!web_view || !WEBKIT_IS_WEB_VIEW(web_view)) {
    done(ErrorKind::service_unavailable);
    return;
  }
  webkit_web_view_get_snapshot(static_cast<WebKitWebView*>(web_view),
                               WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, on_snapshot,
                               new Job{std::move(encode_on), std::move(done)});
}

}  // namespace velmora::webkit
