/*
 * Follows tool calls through a ToolTable: the name is looked up, a reader turns the JSON arguments
 * into a value or an error code, and a handler works on that value. The first test uses a small
 * table whose handlers echo what was read, so the reading rules show without files or commands.
 * Later tests run the real tools through ToolHost, where unusable arguments must come back as a
 * code and some calls stop for the user's approval. Those calls have to be started before they are
 * answered, because they do not finish until a decision arrives.
 */
#include "companion/tool_table.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "companion/sandbox.hpp"
#include "companion_tool_harness.hpp"
#include "lib/run.hpp"
#include "runtime/runtime.hpp"

namespace velmora::companion {
namespace {

// Blocks the test's thread until the runtime's executor has finished the call. The agent is null,
// so this suits only handlers that ignore it, as those of echo_table do.
ToolOutcome run(const ToolTable& tools, const std::string& name, Json args) {
  return boost::asio::co_spawn(rt::get().executor(), tools.execute(nullptr, name, std::move(args)),
                               boost::asio::use_future)
      .get();
}

// A JSON string keeps its quotes, so a result such as "z1/t_2" cannot be mistaken for an error
// code, which is shown bare.
std::string outcome_text(const ToolOutcome& outcome) {
  return outcome.result ? json::dump(*outcome.result) : outcome.code;
}

// A tool whose handler echoes what its reader read.
ToolTable echo_table() {
  ToolTable tools;
  struct Read {
    std::string path;
    std::uint64_t offset;
    std::optional<std::string> reason;
    bool network;
  };
  tools.add(
      "fs_read", kNoApproval,
      [](ToolArgs& a) {
        // Only this read can fail the call: a path that is absent or not a text gives
        // missing_path. The optional reads below yield nothing for a value of the wrong type, and
        // then the default applies.
        auto path = a.text("path");
        auto offset = a.optional_unsigned("offset").value_or(0);
        auto reason = a.optional_text("reason");
        return Read{std::move(path), offset, std::move(reason),
                    a.optional_boolean("network").value_or(false)};
      },
      [](std::shared_ptr<Agent>, Read r) -> Task<ToolOutcome> {
        // An absent reason is echoed as null, which keeps it apart from an empty text.
        co_return ToolOutcome{Json{{"path", r.path},
                                   {"offset", r.offset},
                                   {"reason", r.reason ? Json(*r.reason) : Json(nullptr)},
                                   {"network", r.network}},
                              ""};
      });
  tools.add(
      "zorl_task_status", kNoApproval,
      [](ToolArgs& a) {
        // An id is checked for its form as well as its presence, so "../x" gives invalid_id, while
        // an absent key gives missing_ and the key's name.
        auto zorl = a.id("zorlId");
        return std::pair{zorl, a.id("taskId")};
      },
      [](std::shared_ptr<Agent>, std::pair<std::string, std::string> ids) -> Task<ToolOutcome> {
        // Joined in a fixed order, so swapped ids would show in the result.
        co_return ToolOutcome{Json(ids.first + "/" + ids.second), ""};
      });
  // A reader of the JSON value that answers a code of its own.
  struct Write {
    // Wrapped in a type of its own, because a variant of two strings could not tell content from
    // an error code.
    std::string content;
  };
  // This reader gets the whole JSON value and picks its own codes: the string alternative of the
  // variant is the code and ends the call before the handler runs.
  tools.add(
      "fs_write", kNoApproval,
      [](const Json& args) -> std::variant<Write, std::string> {
        auto content = json::get_string(args, "content");
        if (!content) return std::string("missing_content");
        // A tiny limit for the test: "abc" passes with 3 bytes and "abcd" is refused with 4.
        if (content->size() > 3) return std::string("too_large");
        return Write{*content};
      },
      [](std::shared_ptr<Agent>, Write w) -> Task<ToolOutcome> {
        co_return ToolOutcome{Json(w.content), ""};
      });
  return tools;
}

TEST(ToolTable, NamesMatchExactlyAndArgumentsFollowTheToolConventions) {
  const ToolTable tools = echo_table();
  struct Case {
    const char* name;
    const char* args;
    const char* expect;
  };
  // Results are compared as text, so their keys must come in the order in which the handler lists
  // them.
  const Case cases[] = {
      {"fs_read", R"({"path":"a.txt"})",
       R"({"path":"a.txt","offset":0,"reason":null,"network":false})"},
      {"fs_read", R"({"path":"a","offset":5,"reason":"r","network":true})",
       R"({"path":"a","offset":5,"reason":"r","network":true})"},
      // Optional arguments of another type count as absent.
      {"fs_read", R"({"path":"a","offset":-1,"reason":7,"network":"yes"})",
       R"({"path":"a","offset":0,"reason":null,"network":false})"},
      {"fs_read", R"({"path":"a","offset":1.5})",
       R"({"path":"a","offset":0,"reason":null,"network":false})"},
      {"fs_read", R"({"path":3})", "missing_path"},
      {"fs_read", R"({})", "missing_path"},
      {"fs_read", R"(null)", "missing_path"},
      {"zorl_task_status", R"({"zorlId":"z1","taskId":"t_2"})", R"("z1/t_2")"},
      {"zorl_task_status", R"({"taskId":"t"})", "missing_zorlId"},  // the first key is reported
      {"zorl_task_status", R"({"zorlId":"../x","taskId":"t"})", "invalid_id"},
      {"zorl_task_status", R"({"zorlId":"z"})", "missing_taskId"},
      {"fs_write", R"({"content":"abc"})", R"("abc")"},
      {"fs_write", R"({"content":"abcd"})", "too_large"},
      {"fs_write", R"({})", "missing_content"},
      {"FS_READ", R"({"path":"a"})", "unknown_tool"},
      {"fs_read ", R"({"path":"a"})", "unknown_tool"},
      {"fs_list", R"({})", "unknown_tool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    // The text null parses to a JSON null, which is read like an object without keys and so gives
    // missing_path.
    EXPECT_EQ(outcome_text(run(tools, c.name, *json::parse(c.args).value)), c.expect);
  }
  ASSERT_TRUE(tools.find("fs_read"));
  EXPECT_EQ(tools.find("fs_read")->asks, "");
}

// The tools start-up registers and the approval each may ask ("" for none).
TEST(ToolTable, StartUpRegistersEveryToolOnceWithTheApprovalItMayAsk) {
  // Compared as a whole map, so a missing tool, an extra one or a changed approval fails the test.
  // A new tool needs a row here.
  const std::map<std::string, std::string> expected = {
      {"fs_list", ""},
      {"fs_read", ""},
      {"fs_edit", ""},
      {"fs_write", ""},
      {"mac_files_list", "mac_files"},
      {"mac_files_read", "mac_files"},
      {"shell_exec", "shell_network"},
      {"memory", ""},
      {"memory_read", ""},
      {"mcp_tools", ""},
      {"mcp_call", "mcp_write"},
      {"zorl_list", ""},
      {"zorl_delegate", "zorl_delegate"},
      {"zorl_task_status", ""},
      {"browser_open", ""},
      {"browser_tabs", ""},
      {"browser_navigate", ""},
      {"browser_read_page", ""},
      {"browser_find", ""},
      {"browser_scroll", ""},
      {"browser_click", "browser"},
      {"browser_fill", "browser"},
      {"browser_select", "browser"},
      {"browser_send_keys", "browser"},
      {"browser_screenshot", ""},
      {"browser_close_tab", ""},
      {"credentials_list", ""},
      {"credential_fill", "credential_fill"},
  };
  // The table of the real program, not the one ToolHost puts together.
  auto table = lib::build_tool_table();
  std::map<std::string, std::string> registered;
  for (const auto& row : table->rows()) {
    EXPECT_TRUE(row.run) << row.name;
    // A second row of the same name would overwrite the first here and go unnoticed; the
    // comparison of row counts below catches it.
    registered[row.name] = row.asks;
  }
  EXPECT_EQ(registered, expected);
  EXPECT_EQ(table->rows().size(), expected.size());
  // Stops here when the function is not set, since the next check calls it. Of the three servers
  // only "a" remains: "b" has no tools_refreshed_at and the third has a name that is not a text.
  ASSERT_TRUE(table->connected_names);
  EXPECT_EQ(
      json::dump(table->connected_names(
          *json::parse(
               R"([{"name":"a","tools_refreshed_at":1},{"name":"b"},{"name":7,"tools_refreshed_at":1}])")
               .value)),
      R"(["a"])");
}

// What every tool answers for arguments it cannot use, before any file, folder, command or
// request is touched and without asking the user.
TEST(ToolTable, EveryToolRefusesArgumentsItCannotUse) {
  testing::ToolHost t;
  // 200,001 bytes, a size fs_write has to refuse as too_large.
  std::string big(200'001, 'x');
  // Some rows pin down an order or a strict rule. "sub/../a.txt" is refused although it would end
  // up inside the workspace. The id of 81 letters comes without a prompt and still gives
  // invalid_id, so the id is checked first. Names match byte for byte, so a capital letter or a
  // trailing space makes the tool unknown.
  struct Case {
    std::string tool;
    Json args;
    std::string code;
  } cases[] = {
      {"fs_read", {{"path", 3}}, "missing_path"},
      {"fs_read", nullptr, "missing_path"},
      {"fs_read", {{"path", "../x"}}, "path_outside_workspace"},
      {"fs_read", {{"path", "sub/../a.txt"}}, "path_outside_workspace"},
      {"fs_list", {{"path", "/etc"}}, "path_outside_workspace"},
      {"fs_edit", {{"new", "n"}, {"path", "p"}}, "missing_old"},
      {"fs_edit", {{"old", "o"}, {"path", "p"}}, "missing_new"},
      {"fs_edit", {{"old", "o"}, {"new", "n"}}, "missing_path"},
      {"fs_write", {{"path", "p"}}, "missing_content"},
      {"fs_write", {{"content", big}, {"path", "p"}}, "too_large"},
      {"fs_write", {{"content", "x"}}, "missing_path"},
      {"fs_write", {{"content", "x"}, {"path", ""}}, "is_a_folder"},
      {"mac_files_list", Json::object(), "missing_path"},
      {"mac_files_read", {{"path", false}}, "missing_path"},
      {"mac_files_list", {{"path", "Documents"}}, "path_must_be_absolute"},
      {"mac_files_read", {{"path", "~/.ssh/id"}}, "path_not_allowed"},
      {"mac_files_list", {{"path", (t.home / "missing").string()}}, "not_found"},
      {"shell_exec", {{"command", nullptr}}, "missing_command"},
      {"memory", Json::object(), "invalid_request"},
      {"memory", {{"operations", {{"op", "add"}}}}, "invalid_request"},
      {"mcp_call", {{"tool", "t"}}, "missing_server"},
      {"mcp_call", {{"server", "s"}}, "missing_tool"},
      {"zorl_delegate", {{"prompt", "p"}}, "missing_zorlId"},
      {"zorl_delegate", {{"zorlId", "../me"}, {"prompt", "p"}}, "invalid_id"},
      {"zorl_delegate", {{"zorlId", std::string(81, 'a')}}, "invalid_id"},
      {"zorl_delegate", {{"zorlId", "z2"}}, "missing_prompt"},
      {"zorl_task_status", {{"taskId", "t"}}, "missing_zorlId"},
      {"zorl_task_status", {{"zorlId", "z2"}}, "missing_taskId"},
      {"zorl_task_status", {{"zorlId", "z2"}, {"taskId", "t.1"}}, "invalid_id"},
      {"zorl_task_status", {{"zorlId", "z%2F"}, {"taskId", "t"}}, "invalid_id"},
      {"Fs_read", {{"path", "a"}}, "unknown_tool"},
      {"fs_read ", {{"path", "a"}}, "unknown_tool"},
      {"companion_fs_read", {{"path", "a"}}, "unknown_tool"},
      {"", Json::object(), "unknown_tool"},
  };
  // The folder exists but holds no "id", and the answer is still path_not_allowed rather than
  // not_found: the refusal does not reveal whether the file is there.
  fs::create_directories(t.home / ".ssh");
  for (const auto& c : cases) {
    // Cut to 80 characters so that the row with the huge content does not flood the output.
    SCOPED_TRACE(c.tool + " " + json::dump(c.args).substr(0, 80));
    // A tool that asked the user would come back as "still waiting" and fail the comparison.
    EXPECT_EQ(t.run(c.tool, c.args), c.code);
  }
  // Checked once after all the rows: no request went out, the fs_write rows left no file behind,
  // and no approval is pending.
  EXPECT_TRUE(t.service.requests().empty());
  EXPECT_TRUE(fs::is_empty(t.h.agent_dir("z1") / "workspace"));
  EXPECT_TRUE(t.agent->with_state([](AgentState& s) { return s.approvals.empty(); }));
}

TEST(ToolTable, WithoutATableEveryCallIsAnUnknownTool) {
  // Unlike ToolHost, a plain Host is given no table here, and the call has to end with a code
  // instead of failing on the missing table.
  testing::Host h;
  auto agent = h.bind("z1");
  EXPECT_EQ(testing::shown(testing::await(execute_tool(agent, "fs_list", Json::object()))),
            "unknown_tool");
}

// A folder approval through the table: "once" records nothing and the next call asks again,
// a deny fails the call, "session" covers the folder in memory, "always" covers it and its
// subfolders and is written.
TEST(ToolApprovals, FoldersOnceDenySessionAndAlways) {
  testing::ToolHost t;
  testing::write_file(t.home / "Projects" / "a.txt", "project a");
  testing::write_file(t.home / "Projects" / "b.txt", "project b");
  testing::write_file(t.home / "Docs" / "sub" / "x.txt", "deep");
  // Approvals name the resolved path, so the expected subject is built from it and not from the
  // path the call passes.
  fs::path projects = fs::canonical(t.home / "Projects");
  auto read = [&](const fs::path& path) {
    // The reason has doubled spaces, a line break and blanks at both ends. The approval must show
    // it as "to find the invoice".
    return Json{{"path", path.string()}, {"reason", "  to  find\nthe invoice "}};
  };

  auto [asked, once] =
      t.run_answering("mac_files_read", read(t.home / "Projects" / "a.txt"), "once");
  EXPECT_EQ(json::dump(asked),
            R"({"kind":"mac_files","subject":")" + (projects / "a.txt").string() +
                R"(","detail":"to find the invoice","options":["once","session","always"]})");
  EXPECT_EQ(once, R"({"text":"project a","size":9,"nextOffset":null})");
  // The same file again: being asked a second time shows that "once" was not remembered.
  auto [asked_again, denied] =
      t.run_answering("mac_files_read", read(t.home / "Projects" / "a.txt"), "deny");
  EXPECT_EQ(asked_again["kind"], "mac_files");
  EXPECT_EQ(denied, "denied_by_user");
  EXPECT_TRUE(t.agent->with_state(
      [](AgentState& s) { return s.session_dirs.empty() && s.grants.mac_dirs.empty(); }));

  // Answered for b.txt, but the permission covers its folder, so the listing of Projects that
  // follows asks nothing and finds both files.
  EXPECT_EQ(
      t.run_answering("mac_files_read", read(t.home / "Projects" / "b.txt"), "session").second,
      R"({"text":"project b","size":9,"nextOffset":null})");
  EXPECT_NE(t.run("mac_files_list", read(t.home / "Projects")).find(R"("total":2)"),
            std::string::npos);
  // The file may not exist yet, as nothing has been saved; that counts as not naming the folder.
  EXPECT_EQ(testing::read_file(t.h.agent_dir("z1") / "grants.json").value_or("").find("Projects"),
            std::string::npos);

  EXPECT_EQ(t.run_answering("mac_files_list", read(t.home / "Docs"), "always").first["subject"],
            fs::canonical(t.home / "Docs").string());
  // x.txt lies one level below the allowed folder, and run expects no question, so this shows that
  // "always" reaches into subfolders.
  EXPECT_EQ(t.run("mac_files_read", read(t.home / "Docs" / "sub" / "x.txt")),
            R"({"text":"deep","size":4,"nextOffset":null})");
  EXPECT_NE(testing::read_file(t.h.agent_dir("z1") / "grants.json")
                .value_or("")
                .find(fs::canonical(t.home / "Docs").string()),
            std::string::npos);
}

// Network access for a command is asked every time, with "once" as the only answer, and
// nothing is remembered.
TEST(ToolApprovals, ShellNetworkIsAskedForEveryCommand) {
  if (!sandbox::network_available()) GTEST_SKIP() << "slirp4netns is not installed";
  testing::ToolHost t;
  // Long, with a double space and a line break, to show that a command is neither shortened nor
  // tidied the way a reason is. Everything after the # is a shell comment, so it only echoes
  // "net".
  std::string command = "echo  net\n# " + std::string(400, 'x');
  Json args = {{"command", command}, {"network", true}, {"timeoutSeconds", 5}};
  // Started by hand rather than with run_answering, because the test looks at the approval and
  // sends a refused answer while the call is still waiting.
  auto call = t.start("shell_exec", args);
  Json asked = testing::pending_approval(t.h, "z1");
  EXPECT_EQ(asked["kind"], "shell_network");
  // The whole command as it will run, line breaks and spaces kept.
  EXPECT_EQ(asked["subject"], command);
  EXPECT_EQ(asked["detail"], "");
  EXPECT_EQ(asked["options"], Json::array({"once"}));
  // "always" is not among the options, so the answer is rejected and the approval stays pending.
  // The deny below can therefore still reach it.
  EXPECT_EQ(t.h.call("companion_answer", {{"id", asked["id"]}, {"decision", "always"}}).value,
            "invalid_request");
  EXPECT_EQ(testing::answer_next(t.h, "z1", "deny")["kind"], "shell_network");
  EXPECT_EQ(testing::shown(call.get()), "denied_by_user");

  auto [again, outcome] = t.run_answering("shell_exec", args, "once");
  EXPECT_EQ(again["kind"], "shell_network");
  // The exact outcome depends on whether the sandbox works on this machine, so the test checks
  // only that the call got past the approval and ended.
  EXPECT_NE(outcome, "denied_by_user");
  EXPECT_NE(outcome, "still waiting");
  // Asked again right after an allowed run of the same command, so that permission did not carry
  // over.
  EXPECT_EQ(t.run_answering("shell_exec", args, "deny").second, "denied_by_user");
}

}  // namespace
}  // namespace velmora::companion
