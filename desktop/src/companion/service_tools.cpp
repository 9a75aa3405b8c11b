/*
 * Gives an agent's model its tools on the service: the zorl's memory, its MCP servers and the
 * other zorls. The table at the end pairs a reader of arguments with a coroutine, which sends its
 * requests through service_json or service_call; both rest on send_json and turn a reply into a
 * result or an error code. The mcp_call and zorl_delegate tools first fetch a current list, look
 * up what the model named in it, ask for approval unless it is not needed or already remembered,
 * and only then post. What lasts between calls is the agent's remembered grants.
 */
#include "companion/service_tools.hpp"

#include <algorithm>

#include "api/api.hpp"
#include "api/endpoints.hpp"
#include "companion/store.hpp"
#include "text/casefold.hpp"
#include "text/utf8.hpp"

namespace velmora::companion::tools {
namespace {

namespace endpoints = api::endpoints;

// What "memory_read" tells the model when the zorl's memory is switched off.
inline constexpr const char* MEMORY_OFF_MESSAGE = "Memory is switched off for you.";
// At most this many tool names are looked at in one "mcp_tools" details call.
inline constexpr std::size_t DETAIL_NAMES = 10;
// A search result's summary is cut to this many characters ("…" included).
inline constexpr std::size_t SUMMARY_CHARS = 140;
// What a search tells the model to do next.
inline constexpr const char* SEARCH_NEXT =
    "Before calling a tool, ask for its input schema: mcp_tools with server and tools:[its "
    "exact name].";
// Between the server and the tool of an "mcp_write" subject: a space, a middle dot, a space.
inline constexpr const char* SEPARATOR = " \u00b7 ";

// Callers pass the result on unchecked, because send_json turns a null pointer into
// SERVICE_UNAVAILABLE.
std::shared_ptr<api::Api> api_of(const Agent& agent) {
  return agent.shared().app.get<api::Api>();
}

// A reply's status and JSON, or the code of a request that got no usable reply.
struct Sent {
  long status = 0;
  std::optional<Json> json;  // for a 2xx status
  std::string body;          // for any other
};

// The string is a finished error code: no API, no reply, or a 2xx body that is not JSON. A status
// outside 2xx is still a Sent, because service_json and service_call read such replies
// differently.
Task<std::variant<Sent, std::string>> send_json(std::shared_ptr<api::Api> api, std::string method,
                                                std::string path, std::optional<Json> body) {
  if (!api) co_return std::string(SERVICE_UNAVAILABLE);
  text::Headers headers{{"content-type", "application/json"}};
  std::string text;
  if (body) text = json::dump(*body);
  auto reply =
      co_await api->send(std::move(method), std::move(path), std::move(headers), std::move(text));
  if (!reply) co_return std::string(SERVICE_UNAVAILABLE);
  if (reply->status < 200 || reply->status > 299) {
    co_return Sent{reply->status, std::nullopt, std::move(reply->body)};
  }
  auto parsed = json::parse(reply->body);
  // A 2xx status alone is not enough: callers rely on Sent::json being set for success, so a
  // success without a JSON body becomes an error here.
  if (!parsed) co_return std::string(SERVICE_UNAVAILABLE);
  co_return Sent{reply->status, std::move(parsed.value), {}};
}

// The fallback code when nothing more exact is known: 503 gives "service_error_503".
std::string status_code(long status) {
  return "service_error_" + std::to_string(status);
}

// The service's own code in a failing reply: an "error" of 1 to 60 characters of a-z, 0-9
// and "_".
std::optional<std::string> own_code(const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::nullopt;
  auto code = json::get_string(*parsed.value, "error");
  // The limits keep free text out of the error code: "rate_limited" passes, while "Not found"
  // fails on its capital and its space, and service_call then falls back to the status.
  if (!code || code->empty() || code->size() > 60) return std::nullopt;
  bool plain = std::all_of(code->begin(), code->end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  return plain ? code : std::nullopt;
}

// `object[key]` copied, null when absent (or when `object` is not an object).
Json member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // An absent key and an explicit null look the same in the result. Callers that must tell them
  // apart, such as fetch_servers and mcp_call, test contains as well.
  return it == object.end() ? Json(nullptr) : *it;
}

// The result holds all the keys asked for, null where the object lacks one, and drops every other
// field of the record. The model therefore sees a fixed shape.
Json picked(const Json& object, std::initializer_list<std::string_view> keys) {
  Json out = Json::object();
  for (auto key : keys) out[std::string(key)] = member(object, key);
  return out;
}

// A missing flag is not equal to true, so a tool that does not declare itself read-only counts as
// a writing one and needs approval in mcp_call.
bool read_only(const Json& tool) {
  return json::get_bool(tool, "readOnly") == true;
}

// The words of `text`, split at runs of white space.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::string collapsed = short_text(text, std::string::npos);
  for (std::size_t at = 0; at < collapsed.size();) {
    // The min turns "no further space" into the end of the text. For "send mail" the words are [0,
    // 4) and [5, 9), then at becomes 10 and the loop ends. With npos left in place, end + 1 would
    // wrap to 0 and the loop would start over.
    std::size_t end = std::min(collapsed.find(' ', at), collapsed.size());
    out.push_back(collapsed.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The first sentence of the first line of a tool's description, cut to 140 characters.
std::string summary(const Json& tool) {
  std::string description = json::get_string(tool, "description").value_or("");
  std::string_view line(description);
  line = line.substr(0, line.find('\n'));
  // The full stop goes with the rest: "Reads a file. Needs a path." becomes "Reads a file". A dot
  // without a space after it, as in "v1.2", does not end the sentence.
  line = line.substr(0, line.find(". "));
  std::string_view shown = text::trim_white_space(line);
  // Text of exactly 140 characters equals its own first 140 and stays whole. With 141 characters,
  // 139 are kept and the ellipsis makes 140 again.
  if (text::first_chars(shown, SUMMARY_CHARS) == shown) return std::string(shown);
  return std::string(text::first_chars(shown, SUMMARY_CHARS - 1)) + "\u2026";
}

// An item without a name matches nothing, not even an empty name.
bool name_is(const Json& item, std::string_view name) {
  return json::get_string(item, "name") == name;
}

// Details mode: the tools named in `names` of each candidate.
Json details(const std::vector<Json>& candidates, const std::vector<std::string>& names,
             bool server_given) {
  Json entries = Json::array();
  for (const auto& server : candidates) {
    const Json& tools = tools_of(server);
    Json found = Json::array();
    for (const auto& tool : tools) {
      auto name = json::get_string(tool, "name");
      // Names are compared exactly, case included, unlike in search; the model is expected to copy
      // them from a search result.
      if (!name || std::find(names.begin(), names.end(), *name) == names.end()) continue;
      Json detail = picked(tool, {"name", "description"});
      detail["readOnly"] = read_only(tool);
      detail["inputSchema"] = member(tool, "inputSchema");
      found.push_back(std::move(detail));
    }
    // A second pass over the requested names, so the unknown ones keep the order in which they
    // were asked for.
    Json unknown = Json::array();
    for (const auto& name : names) {
      bool known = std::any_of(tools.begin(), tools.end(),
                               [&](const Json& tool) { return name_is(tool, name); });
      if (!known) unknown.push_back(name);
    }
    // With no server given, all candidates are tried and those with none of the tools are left
    // out. A server that was named keeps its entry even with no tool found, so that the model sees
    // its names listed as unknown.
    if (found.empty() && !server_given) continue;
    Json entry = {{"name", member(server, "name")}, {"tools", std::move(found)}};
    if (!unknown.empty()) entry["unknown"] = std::move(unknown);
    entries.push_back(std::move(entry));
  }
  return Json{{"servers", std::move(entries)}};
}

// Search mode: every candidate with its tools that match one of the words of `query`.
Json search(const std::vector<Json>& candidates, std::string_view query) {
  // One Unicode case folding for the query and the tools, so that case is ignored in every
  // script ("\u00c9CRIRE" finds "\u00e9crire").
  std::vector<std::string> words = words_of(text::case_fold(query));
  Json entries = Json::array();
  for (const auto& server : candidates) {
    Json matching = Json::array();
    for (const auto& tool : tools_of(server)) {
      // The space between name and description keeps a word from matching across the join, since
      // the search words hold no white space themselves.
      std::string haystack = text::case_fold(json::get_string(tool, "name").value_or("") + " " +
                                             json::get_string(tool, "description").value_or(""));
      // One matching word is enough, and it may sit inside a longer one: "mail" finds
      // "send_email". An empty query lists all tools.
      bool match = words.empty() || std::any_of(words.begin(), words.end(), [&](auto& word) {
                     return haystack.find(word) != std::string::npos;
                   });
      if (!match) continue;
      matching.push_back({{"name", member(tool, "name")},
                          {"summary", summary(tool)},
                          {"readOnly", read_only(tool)}});
    }
    // A server without a matching tool stays in the answer with an empty list, so the model still
    // learns that it is there.
    entries.push_back({{"name", member(server, "name")}, {"tools", std::move(matching)}});
  }
  return Json{{"servers", std::move(entries)}, {"next", SEARCH_NEXT}};
}

// --- the tools ---------------------------------------------------------------------------

Task<ToolOutcome> memory(std::shared_ptr<Agent> agent, Json operations) {
  Json body = {{"operations", std::move(operations)}};
  auto outcome = co_await service_json(api_of(*agent), "POST",
                                       endpoints::zorl_memory_apply(agent->id()), std::move(body));
  if (!outcome.result) co_return tool_error(memory_error(std::move(outcome.code)));
  co_return outcome;
}

Task<ToolOutcome> memory_read(std::shared_ptr<Agent> agent) {
  auto outcome =
      co_await service_json(api_of(*agent), "GET", endpoints::zorl_memory_context(agent->id()));
  if (!outcome.result) co_return tool_error(memory_error(std::move(outcome.code)));
  const Json& reply = *outcome.result;
  if (reply.is_object() && reply.contains("read")) co_return tool_result(reply["read"]);
  // A reply without "read" means that memory is off. That is handed over as a result, not as a
  // tool error, so that the message goes along with the code.
  co_return tool_result(Json{{"error", "memory_off"}, {"message", MEMORY_OFF_MESSAGE}});
}

Task<ToolOutcome> mcp_tools(std::shared_ptr<Agent> agent, Json args) {
  auto servers = co_await fetch_servers(std::move(agent));
  if (!servers.result) co_return servers;
  co_return mcp_catalogue(*servers.result, args);
}

struct McpCall {
  std::string server;
  std::string tool;
  Json args;  // the whole arguments: "arguments" and "offset" are read after the servers
};

// A write through an MCP tool: allowed when its key is remembered, else asked.
Task<std::optional<std::string>> allow_write(std::shared_ptr<Agent> agent, const McpCall& call,
                                             std::string key, const Json& arguments) {
  // The key is the server's id and the tool's name, so a grant covers later calls of that tool
  // with other arguments too.
  if (agent->mcp_granted(key)) co_return std::nullopt;
  ApprovalAsk ask{"mcp_write",
                  call.server + SEPARATOR + call.tool,
                  shown_arguments(arguments),
                  {"once", "always"}};
  // Once this step has run, the check at the top lets later writes with the same key through
  // without asking. The lambda holds its own copies of agent and key, so it does not depend on
  // this frame.
  GrantSteps grant{nullptr, [agent, key] { agent->remember_mcp(key); }};
  co_return co_await approve(agent, std::move(ask), std::move(grant));
}

Task<ToolOutcome> mcp_call(std::shared_ptr<Agent> agent, McpCall call) {
  auto servers = co_await fetch_servers(agent);
  if (!servers.result) co_return servers;
  auto usable = usable_servers(*servers.result);
  // The model knows servers by name. If two usable servers share one, the first in the list is
  // taken.
  auto server = std::find_if(usable.begin(), usable.end(),
                             [&](const Json& s) { return name_is(s, call.server); });
  if (server == usable.end()) co_return tool_error("mcp_server_not_found");
  // The id becomes part of both the request path and the grant key, so one that clean_id refuses
  // ends the call before anything is asked or sent.
  auto server_id = clean_id(json::get_string(*server, "id").value_or(""));
  if (!server_id) co_return tool_error(std::string(INVALID_ID));
  const Json& tools = tools_of(*server);
  auto tool = std::find_if(tools.begin(), tools.end(),
                           [&](const Json& t) { return name_is(t, call.tool); });
  if (tool == tools.end()) co_return tool_error("mcp_tool_unknown");
  Json arguments = member(call.args, "arguments");
  // Left-out arguments mean an empty object, for tools that take none. An explicit null is not
  // replaced and fails the object check below, as does a string or an array.
  if (!call.args.contains("arguments")) arguments = Json::object();
  if (!arguments.is_object()) co_return tool_error("invalid_request");

  if (!read_only(*tool)) {
    // The key uses the server's id, not its name, for example "s1/send": renaming the server keeps
    // the grant, and another server that takes over the name does not inherit it.
    auto denied = co_await allow_write(agent, call, *server_id + "/" + call.tool, arguments);
    if (denied) co_return tool_error(std::move(*denied));
  }
  // The arguments are moved only here, because the approval above still had to show them. What is
  // sent is thus the same value that was shown.
  Json body = {{"tool", call.tool}, {"arguments", std::move(arguments)}};
  if (auto offset = unsigned_arg(call.args, "offset")) body["offset"] = *offset;
  // Uses service_call, not service_json, so that the service's own error code for a failed tool
  // call reaches the model.
  co_return co_await service_call(
      api_of(*agent), "POST", endpoints::zorl_mcp_call(agent->id(), *server_id), std::move(body));
}

Task<ToolOutcome> zorl_list(std::shared_ptr<Agent> agent) {
  auto zorls = co_await fetch_zorls(std::move(agent));
  if (!zorls.result) co_return zorls;
  // fetch_zorls yields a bare array, which zorl_delegate searches directly; here it is wrapped in
  // an object for the model.
  co_return tool_result(Json{{"zorls", std::move(*zorls.result)}});
}

struct Delegation {
  std::string target;
  std::string prompt;
};

// A task for another zorl: allowed when the zorl is remembered, else asked.
Task<std::optional<std::string>> allow_delegation(std::shared_ptr<Agent> agent,
                                                  const Delegation& call, std::string name) {
  // The grant is tied to the target's id alone, so a remembered zorl accepts later tasks whatever
  // their prompt.
  if (agent->zorl_granted(call.target)) co_return std::nullopt;
  ApprovalAsk ask{"zorl_delegate", std::move(name), call.prompt, {"once", "always"}};
  GrantSteps grant{nullptr, [agent, id = call.target] { agent->remember_zorl(id); }};
  co_return co_await approve(agent, std::move(ask), std::move(grant));
}

Task<ToolOutcome> zorl_delegate(std::shared_ptr<Agent> agent, Delegation call) {
  auto zorls = co_await fetch_zorls(agent);
  if (!zorls.result) co_return zorls;
  const Json& list = *zorls.result;
  auto entry = std::find_if(list.begin(), list.end(), [&](const Json& z) {
    return json::get_string(z, "id") == call.target;
  });
  auto name = entry == list.end() ? std::nullopt : json::get_string(*entry, "name");
  // An id that is not in the list and an entry without a string name end alike, since the approval
  // needs a name to show. This check comes before the grant is looked at, so even a remembered
  // zorl must still be listed.
  if (!name) co_return tool_error("unknown_zorl");
  if (auto denied = co_await allow_delegation(agent, call, *name)) {
    co_return tool_error(std::move(*denied));
  }
  // The key is new for every call, so delegating the same prompt twice sends two distinct
  // requests. The prompt is moved only now, after the approval has shown it.
  Json body = {{"requestKey", store::new_uuid()}, {"prompt", std::move(call.prompt)}};
  auto task = co_await service_json(api_of(*agent), "POST", endpoints::zorl_tasks(call.target),
                                    std::move(body));
  if (!task.result) co_return task;
  // Returns as soon as the task is accepted, without waiting for its outcome; the model passes
  // taskId to zorl_task_status to follow it.
  co_return tool_result(Json{{"zorl", *name},
                             {"taskId", member(*task.result, "id")},
                             {"state", member(*task.result, "state")}});
}

Task<ToolOutcome> zorl_task_status(std::shared_ptr<Agent> agent,
                                   std::pair<std::string, std::string> ids) {
  auto task =
      co_await service_json(api_of(*agent), "GET", endpoints::zorl_task(ids.first, ids.second));
  if (!task.result) co_return task;
  // Fields the task does not have are given as null, so a task without a question or a result
  // still has both keys.
  co_return tool_result(picked(*task.result, {"state", "question", "result"}));
}

}  // namespace

Task<ToolOutcome> service_json(std::shared_ptr<api::Api> api, std::string method, std::string path,
                               std::optional<Json> body) {
  auto sent =
      co_await send_json(std::move(api), std::move(method), std::move(path), std::move(body));
  if (auto* code = std::get_if<std::string>(&sent)) co_return tool_error(std::move(*code));
  auto& reply = std::get<Sent>(sent);
  if (reply.json) co_return tool_result(std::move(*reply.json));
  // Here 403 counts as not signed in, and for other failures only the status is reported; the body
  // is not read.
  if (reply.status == 401 || reply.status == 403) co_return tool_error(std::string(NOT_SIGNED_IN));
  co_return tool_error(status_code(reply.status));
}

Task<ToolOutcome> service_call(std::shared_ptr<api::Api> api, std::string method, std::string path,
                               std::optional<Json> body) {
  auto sent =
      co_await send_json(std::move(api), std::move(method), std::move(path), std::move(body));
  if (auto* code = std::get_if<std::string>(&sent)) co_return tool_error(std::move(*code));
  auto& reply = std::get<Sent>(sent);
  if (reply.json) co_return tool_result(std::move(*reply.json));
  // Unlike in service_json, 403 is not taken as a missing sign-in: a body of
  // {"error":"tool_blocked"} gives "tool_blocked", and one without a usable code gives
  // "service_error_403".
  if (reply.status == 401) co_return tool_error(std::string(NOT_SIGNED_IN));
  co_return tool_error(own_code(reply.body).value_or(status_code(reply.status)));
}

// Replaces just the sign-in code for the memory tools; another code, such as "service_error_500",
// passes unchanged.
std::string memory_error(std::string code) {
  return code == NOT_SIGNED_IN ? std::string("memory_unavailable") : std::move(code);
}

Task<ToolOutcome> fetch_servers(std::shared_ptr<Agent> agent) {
  auto reply = co_await service_json(api_of(*agent), "GET", endpoints::zorl_mcp(agent->id()));
  if (!reply.result) co_return reply;
  Json servers = member(*reply.result, "servers");
  // A reply without the key means no servers. A "servers" of null or another wrong type is passed
  // on as it is, and usable_servers then reads it as none.
  if (!reply.result->is_object() || !reply.result->contains("servers")) servers = Json::array();
  co_return tool_result(std::move(servers));
}

std::vector<Json> usable_servers(const Json& servers) {
  std::vector<Json> out;
  if (!servers.is_array()) return out;
  for (const auto& server : servers) {
    // Only an explicit false switches a server off; one without the flag counts as enabled.
    if (!server.is_object() || json::get_bool(server, "enabled") == false) continue;
    auto refreshed = server.find("tools_refreshed_at");
    // With no refresh time there is no tool list to rely on yet, so the server is treated as not
    // connected.
    if (refreshed == server.end() || refreshed->is_null()) continue;
    out.push_back(server);
  }
  return out;
}

// Uses the same filter as mcp_catalogue, so a name listed here is one that mcp_tools finds in the
// same server list.
Json connected_names(const Json& servers) {
  Json names = Json::array();
  for (const auto& server : usable_servers(servers)) {
    if (auto name = json::get_string(server, "name")) names.push_back(std::move(*name));
  }
  return names;
}

ToolOutcome mcp_catalogue(const Json& servers, const Json& args) {
  auto candidates = usable_servers(servers);
  auto server = text_arg(args, "server");
  // An empty server name counts as none given, so the call covers all usable servers instead of
  // failing.
  bool server_given = server && !server->empty();
  if (server_given) {
    std::erase_if(candidates, [&](const Json& s) { return !name_is(s, *server); });
    if (candidates.empty()) return tool_error("mcp_server_not_found");
  }
  std::vector<std::string> names;
  const Json wanted = member(args, "tools");
  if (wanted.is_array()) {
    for (const auto& name : wanted) {
      // Entries that are not strings do not use up the limit. Names past the tenth are dropped
      // without a trace: of 12 names, the last two appear neither as found nor as unknown.
      if (names.size() == DETAIL_NAMES) break;
      if (name.is_string()) names.push_back(name.get<std::string>());
    }
  }
  // Names take precedence over a query. A "tools" that is not an array, or holds no string, leads
  // to a search instead.
  if (!names.empty()) return tool_result(details(candidates, names, server_given));
  return tool_result(search(candidates, text_arg(args, "query").value_or("")));
}

Task<ToolOutcome> fetch_zorls(std::shared_ptr<Agent> agent) {
  auto reply = co_await service_json(api_of(*agent), "GET", endpoints::zorls());
  if (!reply.result) co_return reply;
  const Json& document = *reply.result;
  // Accepts both a bare array and an object with the array under "zorls". Any other shape gives an
  // empty list, not an error.
  Json items = document.is_array() ? document : member(document, "zorls");
  Json zorls = Json::array();
  if (items.is_array()) {
    for (const auto& item : items) zorls.push_back(picked(item, {"id", "name", "role"}));
  }
  co_return tool_result(std::move(zorls));
}

// In these entries the reader's return value becomes the second parameter of the handler, so the
// two types must agree. The second argument is either kNoApproval or the kind of approval that the
// handler asks for itself.
void register_service_tools(ToolTable& tools) {
  tools.add(
      "memory", kNoApproval,
      [](ToolArgs& a) {
        auto operations = a.optional_value("operations");
        if (!operations || !operations->is_array()) a.fail("invalid_request");
        // The fallback gives the reader a value to return even when operations is absent.
        return operations.value_or(nullptr);
      },
      memory);
  // The tool takes no arguments, so the reader yields an int that the handler ignores; zorl_list
  // does the same.
  tools.add(
      "memory_read", kNoApproval, [](const Json&) { return 0; },
      [](std::shared_ptr<Agent> agent, int) { return memory_read(std::move(agent)); });
  tools.add(
      "mcp_tools", kNoApproval, [](const Json& args) { return args; }, mcp_tools);
  tools.add(
      "mcp_call", "mcp_write",
      [](ToolArgs& a) {
        auto server = a.text("server");
        auto tool = a.text("tool");
        return McpCall{std::move(server), std::move(tool), a.all()};
      },
      mcp_call);
  tools.add(
      "zorl_list", kNoApproval, [](const Json&) { return 0; },
      [](std::shared_ptr<Agent> agent, int) { return zorl_list(std::move(agent)); });
  tools.add(
      "zorl_delegate", "zorl_delegate",
      [](ToolArgs& a) {
        auto target = a.id("zorlId");
        return Delegation{std::move(target), a.text("prompt")};
      },
      zorl_delegate);
  tools.add(
      "zorl_task_status", kNoApproval,
      [](ToolArgs& a) {
        auto zorl = a.id("zorlId");
        return std::pair{std::move(zorl), a.id("taskId")};
      },
      zorl_task_status);
  // Not a tool: hands the table the function that names the usable servers.
  tools.connected_names = connected_names;
}

}  // namespace velmora::companion::tools
