// The service tools against the native fake service: the request helpers' codes, memory,
// MCP catalogues and calls, and delegation to other zorls with their approvals.

#include "companion/service_tools.hpp"

#include <gtest/gtest.h>

#include "companion/approval_text.hpp"
#include "companion_tool_harness.hpp"

namespace velmora::companion::tools {
namespace {

using testing::ToolHost;
using velmora::testing::FakeReply;

// The parse result is dereferenced without a check, so pass only text known to be valid JSON: the
// literals here, or request bodies the tools have just written.
Json parse(std::string_view text) {
  return *json::parse(text).value;
}

// The header says JSON whatever the body holds, so cases with a body such as "not json" or
// "<html>" test the parsing of the body and not the content type.
FakeReply reply(int status, std::string body) {
  return FakeReply{status, {{"content-type", "application/json"}}, std::move(body)};
}

// Both helpers get the same reply in each case because they differ on failures. `service_json`
// reports by status alone, while `service_call` prefers the code in the body's "error" when it is
// well formed. So 403 with "tool_forbidden" is "not_signed_in" from the first and "tool_forbidden"
// from the second, but 401 is "not_signed_in" from both, whatever its body says.
TEST(ServiceRequests, StatusesAndBodiesBecomeCodes) {
  velmora::testing::FakeService service;
  auto api = testing::api_at(service.origin());
  const std::string path = "/api/v1/zorls/z1/thing";
  // The two sides of the length limit on a code taken from a body: 60 letters pass through as they
  // are, 61 fall back to "service_error_422".
  std::string sixty(60, 'a'), sixty_one(61, 'a');
  // The 422 rows mark out what counts as a code: lower-case letters, digits and underscores pass,
  // as in "quota_2_exceeded". A capital, a space, an empty string or a number gives the status
  // code instead, so free text from a body never stands where a code is expected.
  struct Case {
    int status;
    std::string body;
    std::string json, call;  // what `service_json` and `service_call` answer
  } cases[] = {
      {200, R"({"a":1})", R"({"a":1})", R"({"a":1})"},
      {201, "[1]", "[1]", "[1]"},
      {200, "not json", "service_unavailable", "service_unavailable"},
      {204, "", "service_unavailable", "service_unavailable"},
      {401, R"({"error":"expired"})", "not_signed_in", "not_signed_in"},
      {403, R"({"error":"tool_forbidden"})", "not_signed_in", "tool_forbidden"},
      {403, "", "not_signed_in", "service_error_403"},
      {404, R"({"error":"not_found"})", "service_error_404", "not_found"},
      {422, R"({"error":"quota_2_exceeded"})", "service_error_422", "quota_2_exceeded"},
      {422, R"({"error":"Quota"})", "service_error_422", "service_error_422"},
      {422, R"({"error":"no quota"})", "service_error_422", "service_error_422"},
      {422, R"({"error":""})", "service_error_422", "service_error_422"},
      {422, R"({"error":")" + sixty + R"("})", "service_error_422", sixty},
      {422, R"({"error":")" + sixty_one + R"("})", "service_error_422", "service_error_422"},
      {422, R"({"error":5})", "service_error_422", "service_error_422"},
      {500, R"(["oops"])", "service_error_500", "service_error_500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    // One answer serves both requests below, and the next case's answer for the same path replaces
    // it.
    service.answer(path, reply(c.status, c.body));
    EXPECT_EQ(testing::shown(testing::await(service_json(api, "GET", path))), c.json);
    EXPECT_EQ(testing::shown(testing::await(service_call(api, "POST", path, Json::object()))),
              c.call);
  }

  // What goes out: the JSON content type with or without a body, the body compact.
  service.clear_requests();
  service.answer(path, reply(200, "{}"));
  // The spaces between the tokens of this text must be gone from the body sent, while the one
  // inside "c d" must stay.
  testing::await(service_json(api, "POST", path, parse(R"({"a": [1, 2], "b": "c d"})")));
  testing::await(service_json(api, "GET", path));
  // The log was cleared after the table of cases, so index 0 is the POST and index 1 the GET.
  auto sent = service.requests_for(path);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].body, R"({"a":[1,2],"b":"c d"})");
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].header("content-type"), "application/json");
  EXPECT_FALSE(sent[1].has_body);

  // No reply, a refused path, no client.
  auto unreachable = testing::api_at("http://127.0.0.1:1");
  // The connection itself fails here, so there is no status to build a code from, and both helpers
  // give the code they also use for an unreadable body.
  EXPECT_EQ(testing::await(service_json(unreachable, "GET", path)).code, "service_unavailable");
  EXPECT_EQ(testing::await(service_call(unreachable, "GET", path)).code, "service_unavailable");
  // `%2F` is an encoded slash. The client is the working one, so the code comes from the path and
  // not from the connection.
  EXPECT_EQ(testing::await(service_json(api, "GET", "/api/v1/zorls/%2F/tasks")).code,
            "service_unavailable");
  // A null client must be answered with a code too, so callers need no check of their own before
  // asking.
  EXPECT_EQ(testing::await(service_json(nullptr, "GET", path)).code, "service_unavailable");
}

// The two tools treat a good reply differently: `memory` hands back the whole document,
// `memory_read` only what is under "read".
TEST(ServiceTools, MemoryAppliesAndReads) {
  ToolHost t;
  const std::string apply = "/api/v1/zorls/z1/memory-apply";
  const std::string context = "/api/v1/zorls/z1/memory-context";
  Json operations = parse(R"([{"action":"add","target":"user","text":"likes tea"}])");

  t.service.answer(apply, reply(200, R"({"applied":1,"notes":["ok"]})"));
  EXPECT_EQ(t.run("memory", {{"operations", operations}}), R"({"applied":1,"notes":["ok"]})");
  auto sent = t.service.requests_for(apply);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  // The operations go out unchanged, under a single key and with nothing added.
  EXPECT_EQ(parse(sent[0].body), Json({{"operations", operations}}));

  t.service.answer(context, reply(200, R"({"enabled":true,"read":{"facts":["tea"]}})"));
  EXPECT_EQ(t.run("memory_read", nullptr), R"({"facts":["tea"]})");
  // This reply has no "enabled" member, and that does not count as switched off: the null under
  // "read" is passed on as the result.
  t.service.answer(context, reply(200, R"({"read":null})"));
  EXPECT_EQ(t.run("memory_read", Json::object()), "null");
  // Memory switched off is a result the model reads, not an error.
  t.service.answer(context, reply(200, R"({"enabled":false})"));
  EXPECT_EQ(t.run("memory_read", Json::object()),
            R"({"error":"memory_off","message":"Memory is switched off for you."})");

  // Both tools must give the same code for each status. 401 and 403 become "memory_unavailable"
  // here, where the plain request helper says "not_signed_in"; other failures keep the helper's
  // codes.
  struct Case {
    int status;
    std::string code;
  } failures[] = {{401, "memory_unavailable"},
                  {403, "memory_unavailable"},
                  {500, "service_error_500"},
                  {200, "service_unavailable"}};
  for (const auto& c : failures) {
    SCOPED_TRACE(c.status);
    // The row with status 200 needs a body that is not JSON, or it would be a success.
    std::string body = c.status == 200 ? "<html>" : "{}";
    t.service.answer(apply, reply(c.status, body));
    t.service.answer(context, reply(c.status, body));
    // An empty list of operations is still sent: the codes expected here come from the service's
    // reply.
    EXPECT_EQ(t.run("memory", {{"operations", Json::array()}}), c.code);
    EXPECT_EQ(t.run("memory_read", Json::object()), c.code);
  }
}

// Six servers, of which "weather", "files" and "empty" are usable.
const char* SERVERS = R"([
  {"id":"s-weather","name":"weather","enabled":true,"tools_refreshed_at":"2026-01-01",
   "tools":[
     {"name":"forecast","description":"Forecast for a city. Uses the national service.\nMore.",
      "readOnly":true,"inputSchema":{"type":"object"}},
     {"name":"set_alert","description":"Sets a weather ALERT","readOnly":"yes"},
     {"name":"radar"}]},
  {"id":"s-off","name":"off","enabled":false,"tools_refreshed_at":"2026-01-01",
   "tools":[{"name":"forecast"}]},
  {"id":"s-new","name":"new","tools_refreshed_at":null,"tools":[{"name":"forecast"}]},
  {"id":"s-stale","name":"stale","tools":[{"name":"forecast"}]},
  {"id":"s-files","name":"files","tools_refreshed_at":1,
   "tools":[{"name":"read_file","description":"Reads a file","readOnly":true},
            {"name":"write_file","description":"Writes a file"}]},
  {"id":"s-empty","name":"empty","tools_refreshed_at":1,"tools":"none"}
])";

// A server drops out when "enabled" is false ("off") or when "tools_refreshed_at" is null ("new")
// or absent ("stale"). An absent "enabled" counts as enabled, which is why "files" and "empty"
// stay. The order of the list is kept.
TEST(ServiceTools, UsableServersAreEnabledAndListed) {
  Json servers = parse(SERVERS);
  std::vector<std::string> usable;
  for (const auto& s : usable_servers(servers)) usable.push_back(s["name"]);
  EXPECT_EQ(usable, (std::vector<std::string>{"weather", "files", "empty"}));
  EXPECT_EQ(connected_names(servers), parse(R"(["weather","files","empty"])"));
  // An object where the array of servers should be gives an empty list, not a failure.
  EXPECT_EQ(connected_names(parse(R"({"name":"x"})")), Json::array());
  // Index 5 is the server "empty", whose "tools" is a string; it is read as having no tools.
  EXPECT_TRUE(tools_of(servers[5]).empty());
}

TEST(ServiceTools, CataloguesSearchByWordsAndDetailByName) {
  Json servers = parse(SERVERS);
  auto catalogue = [&](std::string_view args) {
    return testing::shown(mcp_catalogue(servers, parse(args)));
  };
  // This tail ends each search reply and includes the closing brace, so the expected texts below
  // stop at a comma before it. Replies with details do not carry it.
  const std::string next =
      R"("next":"Before calling a tool, ask for its input schema: mcp_tools with server and )"
      R"(tools:[its exact name]."})";
  // Search: every usable server is listed, with the tools whose name or description holds a
  // word of the query, in any case; the summary is the first sentence of the first line.
  EXPECT_EQ(catalogue(R"({"query":"  ALERT\tread "})"),
            R"({"servers":[{"name":"weather","tools":[{"name":"set_alert","summary":"Sets a )"
            R"(weather ALERT","readOnly":false}]},{"name":"files","tools":[{"name":"read_file",)"
            R"("summary":"Reads a file","readOnly":true}]},{"name":"empty","tools":[]}],)" +
                next);
  // Without a query all tools of the server are listed. The full stop that ends the first sentence
  // is left out of the summary, and a tool without a description, such as "radar", gets an empty
  // one.
  EXPECT_EQ(catalogue(R"({"server":"weather"})"),
            R"({"servers":[{"name":"weather","tools":[)"
            R"({"name":"forecast","summary":"Forecast for a city","readOnly":true},)"
            R"({"name":"set_alert","summary":"Sets a weather ALERT","readOnly":false},)"
            R"({"name":"radar","summary":"","readOnly":false}]}],)" +
                next);
  // Details: the named tools of each server that has one, or of the server given, with the
  // names it lacks.
  EXPECT_EQ(catalogue(R"({"tools":["forecast","read_file",3]})"),
            R"({"servers":[{"name":"weather","tools":[{"name":"forecast","description":)"
            R"("Forecast for a city. Uses the national service.\nMore.","readOnly":true,)"
            R"("inputSchema":{"type":"object"}}],"unknown":["read_file"]},{"name":"files",)"
            R"("tools":[{"name":"read_file","description":"Reads a file","readOnly":true,)"
            R"("inputSchema":null}],"unknown":["forecast"]}]})");
  // A server asked for by name stays in the reply even when it has none of the tools, so the model
  // learns which names were wrong.
  EXPECT_EQ(catalogue(R"({"server":"files","tools":["nothing"]})"),
            R"({"servers":[{"name":"files","tools":[],"unknown":["nothing"]}]})");
  // An empty server name counts as no server given: the result is an empty list and not
  // "mcp_server_not_found".
  EXPECT_EQ(catalogue(R"({"server":"","tools":["nothing"]})"), R"({"servers":[]})");
  // "off", "new" and "stale" exist but are not usable, and get the same code as a name that is not
  // there. "Weather" shows that server names are compared with their case, unlike the words of a
  // query.
  for (const char* hidden : {"off", "new", "stale", "Weather", "nobody"}) {
    SCOPED_TRACE(hidden);
    EXPECT_EQ(catalogue(R"({"server":")" + std::string(hidden) + R"("})"), "mcp_server_not_found");
  }

  // Only the first ten names are looked at.
  Json many = Json::array();
  // "t0" to "t8" fill nine places and "radar" takes the tenth. "forecast" and "set_alert" come
  // eleventh and twelfth, so although the server has them they are neither described nor counted
  // as unknown: one tool and nine unknown names remain.
  for (int i = 0; i < 9; ++i) many.push_back("t" + std::to_string(i));
  many.push_back("radar");
  many.push_back("forecast");
  many.push_back("set_alert");
  Json details = *mcp_catalogue(servers, {{"server", "weather"}, {"tools", many}}).result;
  ASSERT_EQ(details["servers"][0]["tools"].size(), 1u);
  EXPECT_EQ(details["servers"][0]["tools"][0]["name"], "radar");
  EXPECT_EQ(details["servers"][0]["unknown"].size(), 9u);
}

TEST(ServiceTools, SearchIgnoresCaseInEveryScriptOnBothSides) {
  Json servers = parse(R"([{"name":"maps","tools_refreshed_at":1,"tools":[
    {"name":"pr\u00e9vision","description":"Pr\u00e9visions M\u00c9T\u00c9O"},
    {"name":"stra\u00dfe","description":"Finds a street"},
    {"name":"\u043f\u043e\u0433\u043e\u0434\u0430"},
    {"name":"plain","description":"Nothing else"}]}])");
  auto found = [&](std::string query) {
    // A usable server is listed even when none of its tools match, so index 0 exists for each
    // query, also for the last one, which finds nothing.
    Json reply = *mcp_catalogue(servers, {{"query", query}}).result;
    std::vector<std::string> names;
    for (const auto& tool : reply["servers"][0]["tools"]) names.push_back(tool["name"]);
    return names;
  };
  using Names = std::vector<std::string>;
  // The match is in the description, which is in capitals while the query is not; the next query
  // is the reverse, capitals against a lower-case name.
  EXPECT_EQ(found("m\u00e9t\u00e9o"), Names{"pr\u00e9vision"});
  EXPECT_EQ(found("PR\u00c9VISION"), Names{"pr\u00e9vision"});
  // This needs full case folding, where the sharp s becomes "ss". Lowering the query letter by
  // letter gives "strasse", which would not match the name.
  EXPECT_EQ(found("STRASSE"), Names{"stra\u00dfe"});
  EXPECT_EQ(found("\u041f\u041e\u0413\u041e\u0414\u0410"),
            Names{"\u043f\u043e\u0433\u043e\u0434\u0430"});
  EXPECT_EQ(found("meteo"), Names{});  // letters with accents stay themselves
}

TEST(ServiceTools, SummariesAreCutAtTheFirstSentenceOrAtOneHundredFortyCharacters) {
  auto summary_of = [](std::string description) {
    Json servers = Json::array({{{"name", "s"},
                                 {"tools_refreshed_at", 1},
                                 {"tools", {{{"name", "t"}, {"description", description}}}}}});
    auto result = mcp_catalogue(servers, Json::object()).result;
    return (*result)["servers"][0]["tools"][0]["summary"].get<std::string>();
  };
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += "\u00e9a";  // 200 characters, 300 bytes
  std::string cut;
  // 69 pairs are 138 characters; with one more letter and the ellipsis the expected summary is
  // exactly 140. So the ellipsis counts towards the limit, and the limit counts characters, not
  // bytes: a cut by bytes would come much earlier and could split an accented letter.
  for (int i = 0; i < 69; ++i) cut += "\u00e9a";
  EXPECT_EQ(summary_of(long_text), cut + "\u00e9\u2026");
  // Exactly 140 characters fit, so nothing is cut and no ellipsis is added.
  EXPECT_EQ(summary_of(std::string(140, 'x')), std::string(140, 'x'));
  // The stop in "v1.2" has no white space after it and ends no sentence. The spaces around the
  // text are trimmed.
  EXPECT_EQ(summary_of("  Reads v1.2 files. Then more.  "), "Reads v1.2 files");
  EXPECT_EQ(summary_of("First line\nSecond. line"), "First line");
  // A stop with nothing after it cuts nothing off, so it stays in the summary.
  EXPECT_EQ(summary_of("Ends with a stop."), "Ends with a stop.");
}

TEST(ServiceTools, McpCallsReachTheServerAndWritesAskUntilAlways) {
  ToolHost t;
  const std::string call_path = "/api/v1/zorls/z1/mcp/s-files/call";
  // `mcp_call` looks the server's name up in this list and puts its id into the path: "files"
  // becomes "s-files" in `call_path`.
  t.service.answer("/api/v1/zorls/z1/mcp",
                   reply(200, json::dump(Json{{"servers", parse(SERVERS)}})));
  t.service.answer(call_path, reply(200, R"({"content":"ok"})"));
  Json read = {
      {"server", "files"}, {"tool", "read_file"}, {"arguments", {{"path", "a"}}}, {"offset", 40}};
  EXPECT_EQ(t.run("mcp_call", read), R"({"content":"ok"})");
  auto sent = t.service.requests_for(call_path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].body, R"({"tool":"read_file","arguments":{"path":"a"},"offset":40})");

  // The offset of -1 is left out of the body sent, as checked below, while the 40 of the read
  // above was passed on. The two spaces in the text must survive in both the question and the
  // request.
  Json write = {{"server", "files"},
                {"tool", "write_file"},
                {"arguments", {{"path", "a.txt"}, {"text", "two  spaces"}}},
                {"offset", -1}};
  auto [asked, once] = t.run_answering("mcp_call", write, "once");
  // The question shows the arguments in full, indented by two, so that the user approves what will
  // really be sent.
  EXPECT_EQ(asked, Json({{"kind", "mcp_write"},
                         {"subject", "files \u00b7 write_file"},
                         {"detail", "{\n  \"path\": \"a.txt\",\n  \"text\": \"two  spaces\"\n}"},
                         {"options", {"once", "always"}}}));
  EXPECT_EQ(once, R"({"content":"ok"})");
  EXPECT_EQ(t.service.requests_for(call_path).back().body,
            R"({"tool":"write_file","arguments":{"path":"a.txt","text":"two  spaces"}})");
  // Being asked again shows that "once" covered a single call and left no grant behind.
  EXPECT_EQ(t.run_answering("mcp_call", write, "deny").second, "denied_by_user");
  EXPECT_EQ(t.service.requests_for(call_path).size(), 2u);  // the denied call sent nothing
  EXPECT_EQ(t.run_answering("mcp_call", write, "always").second, R"({"content":"ok"})");
  // The grant is kept under the server's id and the tool's name, not under the server's display
  // name.
  EXPECT_TRUE(t.agent->mcp_granted("s-files/write_file"));
  EXPECT_EQ(t.run("mcp_call", write), R"({"content":"ok"})");  // remembered: no question
  // Without arguments the tool gets an empty object.
  EXPECT_EQ(t.run("mcp_call", {{"server", "files"}, {"tool", "read_file"}}), R"({"content":"ok"})");
  EXPECT_EQ(t.service.requests_for(call_path).back().body,
            R"({"tool":"read_file","arguments":{}})");

  // The service's own code passes; 401 is the session.
  t.service.answer(call_path, reply(422, R"({"error":"file_locked"})"));
  EXPECT_EQ(t.run("mcp_call", read), "file_locked");
  t.service.answer(call_path, reply(401, R"({"error":"expired"})"));
  // The body's "expired" is not passed on: for 401 the status wins over the body's code.
  EXPECT_EQ(t.run("mcp_call", read), "not_signed_in");
}

TEST(ServiceTools, McpCallCodes) {
  ToolHost t;
  Json servers = parse(SERVERS);
  // Both added servers are usable apart from their ids. "../x" would lead out of the call path if
  // it were put there, and 7 is not a string. Neither server has a tool "t", yet the code is
  // "invalid_id", so the id is checked before the tool is looked up.
  servers.push_back(parse(R"({"id":"../x","name":"odd","tools_refreshed_at":1,"tools":[]})"));
  servers.push_back(parse(R"({"id":7,"name":"numbered","tools_refreshed_at":1,"tools":[]})"));
  t.service.answer("/api/v1/zorls/z1/mcp", reply(200, json::dump(Json{{"servers", servers}})));
  // The rows also fix the order of the checks: "nobody" with arguments of 1 is reported as a
  // missing server, not as a bad request. Arguments of null are refused, although leaving them out
  // is allowed and sends an empty object.
  struct Case {
    Json args;
    std::string code;
  } cases[] = {
      {{{"server", "off"}, {"tool", "forecast"}}, "mcp_server_not_found"},
      {{{"server", "new"}, {"tool", "forecast"}}, "mcp_server_not_found"},
      {{{"server", "odd"}, {"tool", "t"}}, "invalid_id"},
      {{{"server", "numbered"}, {"tool", "t"}}, "invalid_id"},
      {{{"server", "files"}, {"tool", "delete_file"}}, "mcp_tool_unknown"},
      {{{"server", "files"}, {"tool", "read_file"}, {"arguments", "a"}}, "invalid_request"},
      {{{"server", "files"}, {"tool", "read_file"}, {"arguments", nullptr}}, "invalid_request"},
      {{{"server", "nobody"}, {"tool", "t"}, {"arguments", 1}}, "mcp_server_not_found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump(c.args));
    EXPECT_EQ(t.run("mcp_call", c.args), c.code);
  }
  // The unknown tool and the malformed arguments were refused before anything was sent to the
  // server.
  EXPECT_TRUE(t.service.requests_for("/api/v1/zorls/z1/mcp/s-files/call").empty());

  // The server list itself: its failure ends the call; a document without servers has none.
  t.service.answer("/api/v1/zorls/z1/mcp", reply(403, "{}"));
  // The list is asked for again on each call, so the new answer takes effect at once.
  EXPECT_EQ(t.run("mcp_call", {{"server", "files"}, {"tool", "read_file"}}), "not_signed_in");
  EXPECT_EQ(t.run("mcp_tools", Json::object()), "not_signed_in");
  t.service.answer("/api/v1/zorls/z1/mcp", reply(200, R"({"other":1})"));
  EXPECT_EQ(t.run("mcp_call", {{"server", "files"}, {"tool", "read_file"}}),
            "mcp_server_not_found");
  EXPECT_EQ(t.run("mcp_tools", {{"query", "x"}}),
            R"({"servers":[],"next":"Before calling a tool, ask for its input schema: mcp_tools )"
            R"(with server and tools:[its exact name]."})");
}

TEST(ServiceTools, ZorlsAreListedAndTasksDelegatedAfterApproval) {
  ToolHost t;
  // The entries after the second are incomplete on purpose: no name, a name that is a number, and
  // an entry that is no object. They are still listed, with null for what is missing, while
  // "device_id" is dropped from the first.
  const char* zorls = R"({"zorls":[{"id":"z1","name":"Me","role":"self","device_id":"d"},
    {"id":"z2","name":"Ada","role":"writer"},{"id":"z3"},{"id":"z4","name":5},"odd"]})";
  t.service.answer("/api/v1/zorls", reply(200, zorls));
  EXPECT_EQ(t.run("zorl_list", nullptr),
            R"({"zorls":[{"id":"z1","name":"Me","role":"self"},{"id":"z2","name":"Ada","role":)"
            R"("writer"},{"id":"z3","name":null,"role":null},{"id":"z4","name":5,"role":null},)"
            R"({"id":null,"name":null,"role":null}]})");

  t.service.answer("/api/v1/zorls/z2/tasks", reply(201, R"({"id":"task-1","state":"queued"})"));
  // The blank lines, double spaces and length would show any trimming or shortening: the same
  // prompt must appear in the question and in the request.
  std::string prompt = "Write\n\n the  summary " + std::string(700, 'w');
  Json delegate = {{"zorlId", "z2"}, {"prompt", prompt}};
  auto [asked, once] = t.run_answering("zorl_delegate", delegate, "once");
  EXPECT_EQ(asked, Json({{"kind", "zorl_delegate"},
                         {"subject", "Ada"},
                         {"detail", prompt},
                         {"options", {"once", "always"}}}));
  EXPECT_EQ(once, R"({"zorl":"Ada","taskId":"task-1","state":"queued"})");
  auto sent = t.service.requests_for("/api/v1/zorls/z2/tasks");
  ASSERT_EQ(sent.size(), 1u);
  Json body = parse(sent[0].body);
  EXPECT_EQ(body["prompt"], prompt);
  // 36 characters with a '4' at index 14 is the text form of a random (version 4) UUID.
  std::string key = body["requestKey"];
  EXPECT_EQ(key.size(), 36u);
  EXPECT_EQ(key[14], '4');

  EXPECT_EQ(t.run_answering("zorl_delegate", delegate, "deny").second, "denied_by_user");
  EXPECT_EQ(t.service.requests_for("/api/v1/zorls/z2/tasks").size(), 1u);
  // What cannot be shown whole is not asked, and nothing is sent or run: a prompt, and a
  // command that would reach the network.
  Json huge = {{"zorlId", "z2"}, {"prompt", std::string(approval::TEXT_MAX + 1, 'p')}};
  // One character over the limit is enough. The call ends without an answer from the user, since a
  // shortened prompt would have them approve text they had not seen.
  EXPECT_EQ(t.run("zorl_delegate", huge), "too_large");
  EXPECT_EQ(t.service.requests_for("/api/v1/zorls/z2/tasks").size(), 1u);
  // The part that reaches the network stands at the very end, past the limit, where a shortened
  // question would have hidden it.
  Json command = {{"command", "echo " + std::string(approval::TEXT_MAX, 'x') + "; curl x"},
                  {"network", true}};
  EXPECT_EQ(t.run("shell_exec", command), "too_large");
  EXPECT_EQ(t.run_answering("zorl_delegate", delegate, "always").second,
            R"({"zorl":"Ada","taskId":"task-1","state":"queued"})");
  EXPECT_TRUE(t.agent->zorl_granted("z2"));
  // The grant must also be on disk, in the folder of the agent that delegates. A missing file
  // reads as empty text and fails the check.
  EXPECT_NE(testing::read_file(t.h.agent_dir("z1") / "grants.json").value_or("").find("z2"),
            std::string::npos);
  t.service.answer("/api/v1/zorls/z2/tasks", reply(200, R"({"ok":true})"));
  // No question is asked now that "z2" is granted. A successful reply without an id or a state is
  // still a success, with null for both.
  EXPECT_EQ(t.run("zorl_delegate", delegate), R"({"zorl":"Ada","taskId":null,"state":null})");
  // The agent's own zorl, when the service lists it.
  t.service.answer("/api/v1/zorls/z1/tasks", reply(200, R"({"id":"t2","state":"done"})"));
  // The grant for "z2" does not extend to "z1", so this one asks again.
  EXPECT_EQ(t.run_answering("zorl_delegate", {{"zorlId", "z1"}, {"prompt", "p"}}, "once").second,
            R"({"zorl":"Me","taskId":"t2","state":"done"})");

  // "z3" and "z4" are in the list but have no name in text form to show in the question, so they
  // are refused just like "z9", which is not listed at all.
  for (const char* unknown : {"z3", "z4", "z9"}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(t.run("zorl_delegate", {{"zorlId", unknown}, {"prompt", "p"}}), "unknown_zorl");
  }
  // The list as a bare array; a 403 is the session here.
  t.service.answer("/api/v1/zorls", reply(200, R"([{"id":"z2","name":"Ada"}])"));
  EXPECT_EQ(t.run("zorl_list", nullptr), R"({"zorls":[{"id":"z2","name":"Ada","role":null}]})");
  // An object where the array should be counts as an empty list.
  t.service.answer("/api/v1/zorls", reply(200, R"({"zorls":{"id":"z2"}})"));
  EXPECT_EQ(t.run("zorl_list", nullptr), R"({"zorls":[]})");
  t.service.answer("/api/v1/zorls", reply(403, R"({"error":"forbidden"})"));
  EXPECT_EQ(t.run("zorl_list", nullptr), "not_signed_in");
  // Even with a standing grant the list is read first, so its failure ends the call.
  EXPECT_EQ(t.run("zorl_delegate", delegate), "not_signed_in");
}

TEST(ServiceTools, TaskStatusReadsTheTask) {
  ToolHost t;
  const std::string path = "/api/v1/zorls/z2/tasks/task-1";
  t.service.answer(path, reply(200, R"({"id":"task-1","state":"waiting","question":"Which?"})"));
  Json args = {{"zorlId", "z2"}, {"taskId", "task-1"}};
  // The result has a fixed set of fields: "result" is null because the reply has none, and the
  // task's id is not repeated.
  EXPECT_EQ(t.run("zorl_task_status", args),
            R"({"state":"waiting","question":"Which?","result":null})");
  EXPECT_EQ(t.service.requests_for(path).at(0).method, "GET");
  t.service.answer(path, reply(404, R"({"error":"not_found"})"));
  // The body's "not_found" is dropped for the status code, as `service_json` does and
  // `service_call` does not.
  EXPECT_EQ(t.run("zorl_task_status", args), "service_error_404");
}

}  // namespace
}  // namespace velmora::companion::tools
