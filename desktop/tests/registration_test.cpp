// The program's command table as start-up registers it, against the list of the 55
// commands and their kinds.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "lib/run.hpp"

namespace velmora::lib {
namespace {

using ipc::Kind;

// Every command the page may call, with its kind.
const std::map<std::string, Kind> kCommands = {
    {"app_info", Kind::sync},
    {"set_prefs", Kind::sync},
    {"show_main", Kind::sync},
    {"open_zorl", Kind::sync},
    {"save_file", Kind::async},
    {"quick_hide", Kind::sync},
    {"quick_resize", Kind::sync},
    {"desktop_ready", Kind::sync},
    {"session_clear", Kind::sync},
    {"set_window_theme", Kind::sync},
    {"notifications_permission", Kind::async},
    {"selftest_report", Kind::sync},
    {"selftest_progress", Kind::sync},
    {"selftest_credentials", Kind::sync},
    {"selftest_open_url", Kind::sync},
    {"selftest_note", Kind::sync},
    {"selftest_menu", Kind::sync},
    {"selftest_shot", Kind::async},
    {"selftest_quick", Kind::async},
    {"selftest_serve", Kind::async},
    {"desktop_open", Kind::async},
    {"desktop_send", Kind::inline_},
    {"desktop_close", Kind::inline_},
    {"events_subscribe", Kind::inline_},
    {"events_unsubscribe", Kind::inline_},
    {"browser_state", Kind::sync},
    {"browser_control", Kind::sync},
    {"browser_close", Kind::sync},
    {"browser_share", Kind::sync},
    {"browser_attach", Kind::sync},
    {"browser_detach", Kind::sync},
    {"browser_cover", Kind::sync},
    {"browser_navigate", Kind::sync},
    {"browser_activate", Kind::sync},
    {"browser_open", Kind::async},
    {"browser_agent", Kind::async},
    {"companion_state", Kind::sync},
    {"companion_states", Kind::sync},
    {"companion_answer", Kind::sync},
    {"companion_forget", Kind::sync},
    {"companion_device", Kind::sync},
    {"companion_use_stub", Kind::sync},
    {"companion_disk_list", Kind::sync},
    {"companion_disk_read", Kind::sync},
    // The two that may move up to 25 MiB run on the blocking pool, not the main thread.
    {"companion_disk_bytes", Kind::async},
    {"companion_disk_open", Kind::sync},
    {"companion_disk_reveal", Kind::sync},
    {"companion_disk_write", Kind::async},
    {"companion_send", Kind::async},
    {"companion_edit", Kind::async},
    {"companion_cancel", Kind::async},
    {"companion_reset", Kind::async},
    {"companion_bind", Kind::async},
    {"companion_refresh", Kind::async},
    {"companion_unbind", Kind::async},
};

// Adding, removing or changing a command means changing the table above, the count of 55 and the
// total of its kind below.
TEST(Registration, TheProgramRegistersExactlyTheFiftyFiveCommands) {
  // A map silently drops a repeated key, so a command listed twice in the table, perhaps with two
  // kinds, would show here as a count below 55.
  ASSERT_EQ(kCommands.size(), 55u);
  ipc::Registry commands;
  register_commands(commands);
  std::map<std::string, Kind> registered;
  for (const auto& row : commands.rows()) {
    // These are expectations and not assertions, so one run names every row that lacks its
    // function or is not available.
    EXPECT_TRUE(row.run) << row.name;
    // Collecting the rows in a map sorts them by name, which makes the comparison independent of
    // the order of registration.
    registered.emplace(row.name, row.kind);
    EXPECT_TRUE(row.available) << row.name << " is carried out";
  }
  // Equality covers names and kinds together: a missing command, an extra one or one of another
  // kind fails here.
  EXPECT_EQ(registered, kCommands);

  // The totals add up to the whole table, 34 + 17 + 4 = 55. A kind changed both in the table and
  // in the program would pass the comparison above but not these.
  int sync = 0, async = 0, inline_ = 0;
  for (const auto& [name, kind] : registered) {
    // Each comparison adds 1 or 0, so one pass counts all three kinds.
    sync += kind == Kind::sync;
    async += kind == Kind::async;
    inline_ += kind == Kind::inline_;
  }
  EXPECT_EQ(sync, 34);
  EXPECT_EQ(async, 17);
  EXPECT_EQ(inline_, 4);
}

}  // namespace
}  // namespace velmora::lib
