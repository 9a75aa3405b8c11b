// A whole turn in which the fake sidecar works through the tools: workspace files, an
// approved folder, a shell command and the service, each call a step of the conversation.

#include <gtest/gtest.h>

#include "companion/runs.hpp"
#include "companion_tool_harness.hpp"
#include "support/fake_sidecar.hpp"

namespace velmora::companion {
namespace {

using testing::SidecarHost;
using velmora::testing::FakeReply;

// Builds one script entry that makes the sidecar send a tool call. The test later finds each
// answer by its callId, so ids must be unique within a script.
Json call(const std::string& id, const std::string& tool, Json args) {
  return {{"send",
           {{"type", "tool_call"},
            {"runId", "$run"},
            {"callId", id},
            {"tool", tool},
            {"args", std::move(args)}}}};
}

// A JSON text with its keys in ascending order, as the program writes its lines.
std::string sorted(std::string_view text) {
  // nlohmann::json keeps object keys sorted, so the expected texts below can list their keys in
  // any readable order.
  return nlohmann::json::parse(text).dump();
}

// Whether bubblewrap can build a sandbox on this machine.
bool sandbox_runs() {
  // Runs a real command instead of looking for the program, since an installed bubblewrap may
  // still be unable to build a sandbox here.
  testing::TempDir ws;
  sandbox::ShellRequest request;
  request.command = "true";
  request.workspace = ws.path;
  return testing::await(sandbox::run_shell(std::move(request))).exec.has_value();
}

TEST(CompanionToolCalls, TheSidecarWorksOnFilesAnApprovedFolderTheShellAndTheService) {
  testing::TempDir outside;
  fs::path home = outside.path / "home";
  fs::path invoices = home / "Invoices";
  testing::write_file(invoices / "march.txt", "Invoice 2026-03: 120 EUR\n");
  // The approval shows the resolved path, while the steps show the path as the sidecar sent it.
  // The two differ when the temporary folder lies behind a symbolic link.
  fs::path canonical = fs::canonical(invoices);
  const Json expect_result = {{"expect", "tool_result"}};
  // Each call waits for the previous result, which fixes the order the later calls rely on: c3
  // edits what c1 wrote, and c4 and c7 read what c3 left.
  Json script = {
      {{"expect", "run"}},
      call("c1", "fs_write", {{"path", "notes/todo.txt"}, {"content", "buy milk\n"}}),
      expect_result,
      call("c2", "fs_list", {{"path", "notes"}}),
      expect_result,
      call("c3", "fs_edit", {{"path", "notes/todo.txt"}, {"old", "milk"}, {"new", "bread"}}),
      expect_result,
      call("c4", "fs_read", {{"path", "notes/todo.txt"}}),
      expect_result,
      call("c5", "mac_files_list",
           {{"path", invoices.string()}, {"reason", "to find the March invoice"}}),
      expect_result,
      call("c6", "mac_files_read", {{"path", (invoices / "march.txt").string()}}),
      expect_result,
      call("c7", "shell_exec",
           {{"command", "cat notes/todo.txt; echo warm >&2; exit 3"}, {"timeoutSeconds", 20}}),
      expect_result,
      call("c8", "zorl_list", Json::object()),
      expect_result,
      {{"send", {{"type", "done"}, {"runId", "$run"}}}},
  };
  SidecarHost s(script);
  velmora::testing::FakeService service;
  service.answer("/api/v1/zorls", FakeReply::json(200, R"({"zorls":[{"id":"z2","name":"Ada"}]})"));
  s.h.app.manage(testing::every_tool(s.h, home));
  s.h.app.manage(testing::api_at(service.origin()));
  auto agent = s.h.bind("z1");

  ASSERT_EQ(s.send("z1", "tidy up").value, nullptr);
  // The script stands still at c5 until this answer arrives. "session" also covers c6, so a single
  // answer is enough for the whole turn.
  Json asked = testing::answer_next(s.h, "z1", "session");
  EXPECT_EQ(asked["kind"], "mac_files");
  EXPECT_EQ(asked["subject"], canonical.string());
  EXPECT_EQ(asked["detail"], "to find the March invoice");
  bool idle = false;
  for (int tries = 0; tries < 10 && !idle; ++tries) idle = s.idle_soon(agent);  // up to 20 s
  ASSERT_TRUE(idle);

  std::map<std::string, std::string> results;  // by call id: the result or the code
  // A failed call is stored as its bare code and a successful one as JSON text, so both compare as
  // plain strings.
  for (const auto& line : s.sidecar.received()) {
    if (line["type"] != "tool_result") continue;
    results[line["callId"]] =
        line["ok"] == true ? json::dump(line["result"]) : line["error"].get<std::string>();
  }
  // "buy milk" and its line break make 9 bytes; c3 swaps in a word one letter longer, so c4
  // reports 10.
  EXPECT_EQ(results["c1"], sorted(R"({"written":9})"));
  EXPECT_EQ(results["c2"],
            sorted(R"({"entries":[{"name":"todo.txt","kind":"file","size":9}],"total":1})"));
  EXPECT_EQ(results["c3"], sorted(R"({"edited":true})"));
  // A null nextOffset means the whole file was returned and there is nothing more to read.
  EXPECT_EQ(results["c4"], sorted(R"({"text":"buy bread\n","size":10,"nextOffset":null})"));
  EXPECT_EQ(results["c5"],
            sorted(R"({"entries":[{"name":"march.txt","kind":"file","size":25}],"total":1})"));
  // The folder was allowed for the session: its file is read without another question.
  EXPECT_EQ(results["c6"],
            sorted(R"({"text":"Invoice 2026-03: 120 EUR\n","size":25,"nextOffset":null})"));
  // A command that exits with 3 is still a successful tool call, with the exit code inside its
  // result. Only a missing sandbox turns the call into an error.
  if (sandbox_runs()) {
    EXPECT_EQ(results["c7"], sorted(R"({"exitCode":3,"stdout":"buy bread\n","stderr":"warm\n",)"
                                    R"("timedOut":false,"truncated":false})"));
  } else {
    EXPECT_EQ(results["c7"], "sandbox_unavailable");
  }
  // The service sent no role, and the tool reports that as null instead of leaving the key out.
  EXPECT_EQ(results["c8"], sorted(R"({"zorls":[{"id":"z2","name":"Ada","role":null}]})"));
  EXPECT_EQ(testing::read_file(s.h.agent_dir("z1") / "workspace" / "notes" / "todo.txt"),
            "buy bread\n");

  std::vector<std::string> steps;
  for (const auto& m : s.messages(agent)) {
    if (m.role == "step") steps.push_back(*m.tool + " " + m.content + " " + m.status.value_or(""));
  }
  // Steps come in call order. zorl_list has no content to show, so the spaces on either side of it
  // meet, which gives the double space in its line.
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "fs_write notes/todo.txt done",
                       "fs_list notes done",
                       "fs_edit notes/todo.txt done",
                       "fs_read notes/todo.txt done",
                       "mac_files_list " + invoices.string() + " done",
                       "mac_files_read " + (invoices / "march.txt").string() + " done",
                       std::string("shell_exec cat notes/todo.txt; echo warm >&2; exit 3 ") +
                           (sandbox_runs() ? "done" : "failed"),
                       "zorl_list  done",
                   }));
}

}  // namespace
}  // namespace velmora::companion
