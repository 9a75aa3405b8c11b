#include "companion/tool_table.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "runtime/runtime.hpp"

namespace velmora::companion {
namespace {

ToolOutcome run(const ToolTable& tools, const std::string& name, Json args) {
  return boost::asio::co_spawn(rt::get().executor(), tools.execute(nullptr, name, std::move(args)),
                               boost::asio::use_future)
      .get();
}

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
        auto path = a.text("path");
        auto offset = a.optional_unsigned("offset").value_or(0);
        auto reason = a.optional_text("reason");
        return Read{std::move(path), offset, std::move(reason),
                    a.optional_boolean("network").value_or(false)};
      },
      [](std::shared_ptr<Agent>, Read r) -> Task<ToolOutcome> {
        co_return ToolOutcome{Json{{"path", r.path},
                                   {"offset", r.offset},
                                   {"reason", r.reason ? Json(*r.reason) : Json(nullptr)},
                                   {"network", r.network}},
                              ""};
      });
  tools.add(
      "zorl_task_status", kNoApproval,
      [](ToolArgs& a) {
        auto zorl = a.id("zorlId");
        return std::pair{zorl, a.id("taskId")};
      },
      [](std::shared_ptr<Agent>, std::pair<std::string, std::string> ids) -> Task<ToolOutcome> {
        co_return ToolOutcome{Json(ids.first + "/" + ids.second), ""};
      });
  // A reader of the JSON value that answers a code of its own.
  struct Write {
    std::string content;
  };
  tools.add(
      "fs_write", kNoApproval,
      [](const Json& args) -> std::variant<Write, std::string> {
        auto content = json::get_string(args, "content");
        if (!content) return std::string("missing_content");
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
    EXPECT_EQ(outcome_text(run(tools, c.name, *json::parse(c.args).value)), c.expect);
  }
  ASSERT_TRUE(tools.find("fs_read"));
  EXPECT_EQ(tools.find("fs_read")->asks, "");
}

}  // namespace
}  // namespace velmora::companion
