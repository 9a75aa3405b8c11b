// The command a desktop runs (/usr/bin/velmora): the desktop entry, its quick task action, a
// velmora: link, a keyboard shortcut bound to `velmora --quick`. While the program runs, it
// hands this start's arguments over to it on the session bus and ends; otherwise it becomes the
// program. It links GLib alone: loading the web view's and the toolkit's libraries takes a
// start most of a third of a second, which a hand-over that the program answers in a few
// milliseconds would otherwise wait for before the window it asks for shows.
//
// The hand-over is the one the program's own second start makes (shell/gtk/hand_over.hpp),
// with the arguments less --hidden, which the program's own start keeps to itself too.

#include <gio/gio.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "shell/gtk/hand_over.hpp"

namespace {

// The program: installed under lib/velmora beside bin, or beside this command in a build tree.
std::string program_path() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string dir(self, static_cast<std::size_t>(n));
  dir.erase(dir.rfind('/'));
  for (const std::string& candidate : {dir + "/../lib/velmora/velmora", dir + "/velmora"})
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  return {};
}

// Arguments the program answers itself, or that no running program takes.
bool answered_by_program(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version" || arg == "--help" || arg == "-h" ||
        arg == velmora::config::AUTOMATION_ARG)
      return true;
  }
  return false;
}

// Whether a program holds the name on the session bus (false without a bus).
bool program_runs(const std::string& id) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

// Hands the arguments to the running program; nothing when none runs (or there is no bus).
std::optional<int> hand_over(int argc, char** argv) {
  const std::string id(velmora::config::IDENTIFIER);
  // Asked first, so that this start takes the program's name only when the program ended in
  // between.
  if (!program_runs(id)) return std::nullopt;
  GApplication* app =
      velmora::shell::gtk::new_hand_over_app(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  std::optional<int> status;
  if (!g_application_register(app, nullptr, nullptr)) {
    // No session bus after all: the program runs on its own.
  } else if (g_application_get_is_remote(app)) {
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i)
      if (std::string_view(argv[i]) != velmora::config::HIDDEN_ARG) args.push_back(argv[i]);
    args.push_back(nullptr);
    status = g_application_run(app, static_cast<int>(args.size() - 1), args.data());
  } else if (GDBusConnection* bus = g_application_get_dbus_connection(app)) {
    // The program ended meanwhile and this start took its name: given back before the
    // program, started next, asks for it.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", id.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  g_object_unref(app);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = program_path();
  if (program.empty()) {
    std::fputs("velmora: the program is not installed beside this command\n", stderr);
    return 1;
  }
  if (!answered_by_program(argc, argv))
    if (auto status = hand_over(argc, argv)) return *status;
  std::vector<char*> args{const_cast<char*>(program.c_str())};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(program.c_str(), args.data());
  std::perror("velmora");
  return 127;
}
