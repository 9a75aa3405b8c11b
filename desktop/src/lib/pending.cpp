/*
 * Fills the registry with placeholder rows that differ in name, kind and argument reader but share
 * one failure reply. Reading order matters, because `Args` keeps the first refusal: if both "id"
 * and "action" are bad, the page hears about "id".
 */
#include "lib/pending.hpp"

#include "browser/bounds.hpp"

namespace velmora::lib {
namespace {

using ipc::Args;
using ipc::Kind;

// Reads the text keys `keys` in order.
template <std::size_t N>
auto texts(const char* const (&keys)[N]) {
  // Captures the array by reference, which holds after `texts` returns because the key lists below
  // have static storage; a local array would dangle.
  return [&keys](Args& a) {
    for (const char* key : keys) (void)a.text(key);
    // The texts read are dropped, since a failed read is already recorded in `a`.
    return 0;
  };
}

constexpr const char* kId[] = {"id"};
constexpr const char* kIdAction[] = {"id", "action"};
constexpr const char* kIdUrl[] = {"id", "url"};
constexpr const char* kZorlPath[] = {"zorlId", "path"};

}  // namespace

void register_pending(ipc::Registry& commands) {
  const ipc::Reply later(ErrorKind::service_unavailable);
  auto pending = [&](const char* name, Kind kind, auto read) {
    commands.unavailable(name, kind, std::move(read), later);
  };
  auto none = [](Args&) { return 0; };

  // The embedded browser's tabs.
  pending("browser_state", Kind::sync, none);
  pending("browser_control", Kind::sync, texts(kIdAction));
  pending("browser_close", Kind::sync, texts(kId));
  pending("browser_share", Kind::sync, [](Args& a) {
    (void)a.text("id");
    return a.boolean("shared");
  });
  // A value that is not an object is refused before `read_bounds` sees it.
  pending("browser_attach", Kind::sync, [](Args& a) {
    return a.object<browser::Bounds>("bounds", "Bounds", browser::read_bounds);
  });
  pending("browser_detach", Kind::sync, none);
  pending("browser_cover", Kind::sync, [](Args& a) {
    (void)a.boolean("covered");
    // Absent or null "why" passes, while a number is refused.
    return a.optional_text("why");
  });
  pending("browser_navigate", Kind::sync, texts(kIdUrl));
  pending("browser_activate", Kind::sync, texts(kId));
  // The one row here registered as async.
  pending("browser_open", Kind::async, [](Args& a) {
    (void)a.text("url");
    return a.boolean("activate");
  });

  // A local agent's workspace files.
  for (const char* name : {"companion_disk_list", "companion_disk_read", "companion_disk_bytes",
                           "companion_disk_open", "companion_disk_reveal"}) {
    pending(name, Kind::sync, texts(kZorlPath));
  }
  pending("companion_disk_write", Kind::sync, [](Args& a) {
    (void)a.text("zorlId");
    (void)a.text("path");
    (void)a.text("text");
    // The hash may be left out, unlike the three texts before it.
    return a.optional_text("baseSha256");
  });
}

}  // namespace velmora::lib
