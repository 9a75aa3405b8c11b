// What the child frames of the app windows may load: nothing of the shell's schemes. Only the
// app document itself (the window's top frame) reaches them; a frame inside it (a preview of a
// file, sandboxed or not) does not, whatever it loads it with.
//
// WebKit tells a scheme handler neither the frame a request comes from nor, for a picture, a
// style sheet, a font or a frame's document, its Origin or Referer: a load of the app document
// and one of a preview inside it arrive alike. The rules below act in WebKit, before the load
// is asked for, on the frame that makes it.

#include <unistd.h>

#include <string>

#include "shell/gtk/internal.hpp"
#include "shell/log.hpp"

namespace velmora::shell::gtk {

namespace {

constexpr std::string_view kLog = "shell.gtk";

// One rule a scheme: content rules have no alternation.
std::string child_frame_rules(const std::vector<std::string>& schemes) {
  Json rules = Json::array();
  for (const auto& scheme : schemes) {
    rules.push_back(
        Json{{"trigger",
              {{"url-filter", "^" + scheme + ":"}, {"load-context", Json::array({"child-frame"})}}},
             {"action", {{"type", "block"}}}});
  }
  return json::dump(rules);
}

void on_rules_removed(GObject* store, GAsyncResult* result, gpointer) {
  webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result,
                                                 nullptr);
}

// The name of this process's compiled rules in the store.
std::string rules_name() {
  return "child-frames-" + std::to_string(::getpid());
}

}  // namespace

void GtkBackend::compile_frame_rules() {
  std::vector<std::string> names;
  for (const auto& scheme : schemes_) names.push_back(scheme->name);
  const std::string rules = child_frame_rules(names);
  gchar* folder =
      g_build_filename(g_get_user_cache_dir(), config_.app_id.c_str(), "content-rules", nullptr);
  filter_store_ = webkit_user_content_filter_store_new(folder);
  g_free(folder);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(filter_store_, rules_name().c_str(), source, nullptr,
                                        on_frame_rules_compiled, this);
  g_bytes_unref(source);
}

void GtkBackend::on_frame_rules_compiled(GObject* store, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  GError* error = nullptr;
  auto* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (!filter) {
    log::warn(kLog, "the child frames' rules did not compile: {}", error ? error->message : "");
    g_clear_error(&error);
    return;
  }
  self->frame_rules_ = filter;
  for (auto& manager : self->unguarded_)
    webkit_user_content_manager_add_filter(manager.get(), filter);
  self->unguarded_.clear();
  // The compiled rules stay mapped in memory; their file is not needed again.
  webkit_user_content_filter_store_remove(WEBKIT_USER_CONTENT_FILTER_STORE(store),
                                          rules_name().c_str(), nullptr, on_rules_removed, nullptr);
}

void GtkBackend::guard_child_frames(WebKitUserContentManager* manager) {
  if (frame_rules_) {
    webkit_user_content_manager_add_filter(manager, frame_rules_);
  } else {
    unguarded_.push_back(Ref<WebKitUserContentManager>::share(manager));
  }
}

}  // namespace velmora::shell::gtk
