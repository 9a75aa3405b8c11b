/*
 * Tests the URL parser, its serializer, its encoders and the IPv4 reader against three sources of
 * truth: answers from a script run under Node, cases in the style of the URL standard's test data,
 * and results written out by hand. For the first two, every input becomes a small JSON object,
 * `ours` turns it into an object of getter values or a failure, and plain JSON equality decides.
 * The oracle path sends a whole table through one temporary file and one Node process, then pairs
 * answers with cases by index, so order and count must match. Cases where Node is known to differ
 * are passed over, but more than half of each URL table must still be compared.
 */
#include "url/url.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

namespace velmora::url {
namespace {

using nlohmann::json;

// --- The platform's URL, run under Node, as the oracle ---------------------------------

std::string find_node() {
  // `getenv` gives null when PATH is unset. The empty string put in its place makes the loop below
  // run zero times, which leaves only the fixed path at the end.
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/node";
    // An empty entry, as in "PATH=:/opt/bin", is skipped, because it would otherwise be tried as
    // "/node" in the root folder. The first match wins, as in a shell.
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // The empty string means that no Node was found; `run_oracle` turns it into an empty optional.
  return access("/usr/bin/node", X_OK) == 0 ? "/usr/bin/node" : "";
}

// Runs the oracle script on `cases`; empty when it could not run.
std::optional<json> run_oracle(const json& cases) {
  std::string node = find_node();
  if (node.empty()) return std::nullopt;
  // The process id keeps test processes that run side by side from writing over each other's
  // cases. Tests within one process run one after another and can share the name.
  std::string file = testing::TempDir() + "url_oracle_" + std::to_string(getpid()) + ".json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script opens it. `dump` throws on text that is not valid UTF-8, so every input
  // in the tables must be valid UTF-8; stray bytes can only be written as escapes such as "%ff".
  std::ofstream(file) << cases.dump();
  std::string command =
      node + " " VELMORA_SOURCE_DIR "/desktop/tests/support/url_oracle.js " + file;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char chunk[65536];
  // `fread` returns 0 at the end of the output, which ends the loop. Appending by length keeps any
  // zero byte instead of stopping at it.
  std::size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  // `pclose` waits for the script to end, so the file is removed only once nothing reads it any
  // more.
  int status = pclose(pipe);
  std::remove(file.c_str());
  // A script that broke off may have printed part of its answer, so a non-zero status discards the
  // output.
  if (status != 0) return std::nullopt;
  // With exceptions turned off, malformed output gives a discarded value inside a filled optional,
  // not an empty optional. Callers therefore have to check the shape of the answer as well as its
  // presence.
  return json::parse(out, nullptr, false);
}

// What Node's URL getters give, computed from our structure.
json describe(const Url& u) {
  std::string hostname = u.host.value_or("");
  std::string port = u.port ? std::to_string(*u.port) : "";
  return {
      {"href", serialize(u)},
      {"protocol", u.scheme + ":"},
      {"username", u.username},
      {"password", u.password},
      {"host", port.empty() ? hostname : hostname + ":" + port},
      {"hostname", hostname},
      {"port", port},
      {"pathname", u.path},
      {"search", u.query && !u.query->empty() ? "?" + *u.query : ""},
      {"hash", u.fragment && !u.fragment->empty() ? "#" + *u.fragment : ""},
      {"origin", origin(u)},
  };
}

// Parses the base first when there is one, then the input against it, and answers in the shape the
// oracle uses: either {"failure": true} or the getter values from `describe`.
json ours(const json& c) {
  std::string input = c["input"];
  // A `Result` needs a value or an error from the start. This error is a placeholder that both
  // branches below replace.
  Result<Url> parsed = ErrorKind::invalid_request;
  // A null base counts as no base, since the table of standard cases writes null there.
  if (c.contains("base") && c["base"].is_string()) {
    auto base = parse(c["base"].get<std::string>());
    // A base that doesn't parse fails the whole case, even if the input would parse alone.
    // "/api/x" against "not a base" ends here.
    if (!base) return {{"failure", true}};
    parsed = parse(input, &base.value());
  } else {
    parsed = parse(input);
  }
  if (!parsed) return {{"failure", true}};
  // Reading our own text back must give the same URL.
  auto again = parse(serialize(*parsed));
  // Carries the serialized text instead of the URL's parts, so that a message shows exactly which
  // text did not survive being read back. `restricted` passes such an object through whole, so it
  // can't be taken for a match.
  if (!again || !(*again == *parsed)) return {{"not_idempotent", serialize(*parsed)}};
  return describe(*parsed);
}

// Where Node 20's parser departs from the standard; this parser follows the standard as it is
// now, as browsers do. Three of these are changes of the standard that Node's parser predates:
// "^" in the path percent-encode set, a space that ends an opaque path before a query or a
// fragment escaped, and a domain written in ASCII read as it stands ("xn--" labels that are not
// valid Punycode included).
bool oracle_fault(const json& c, const json& got, const json& want) {
  // Node refused the input. That is excused only if our parser accepted an all-ASCII input whose
  // host has a label beginning with "xn--", either the first label or one after a dot. If both
  // sides fail, the case is compared as usual and agrees.
  if (want.contains("failure")) {
    if (got.contains("failure") || !got.contains("hostname")) return false;
    const std::string& input = c["input"].get_ref<const std::string&>();
    const std::string& host = got["hostname"].get_ref<const std::string&>();
    // `char` may be signed, in which case a byte such as 0xC3 would be negative and pass the test
    // for ASCII. The cast prevents that.
    const bool ascii = std::all_of(input.begin(), input.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    return ascii && (host.starts_with("xn--") || host.find(".xn--") != std::string::npos);
  }
  if (got != want && !got.contains("failure") && !got.contains("not_idempotent")) {
    // Rewrites a result to the form it had before the first two changes and is applied to both
    // sides. It takes its argument by value, so the objects that are later compared and printed
    // stay as they were.
    auto before_the_changes = [](json d) {
      std::string path = d["pathname"];
      // Searching from the start each time still ends, because every replacement makes the path
      // two characters shorter.
      for (std::size_t at; (at = path.find("%5E")) != std::string::npos;) path.replace(at, 3, "^");
      // A path without a leading "/" is taken as opaque. "a b%20" becomes "a b " here, while
      // "/a%20" is left alone.
      if (!path.starts_with("/") && path.ends_with("%20")) path.replace(path.size() - 3, 3, " ");
      d["pathname"] = path;
      // "href" repeats the path in its raw form and would keep the two sides apart after
      // "pathname" has been evened out.
      d.erase("href");
      return d;
    };
    // Every other part must still be equal, so a wrong host or query in the same case is not
    // hidden by a "^" in its path.
    if (before_the_changes(got) == before_the_changes(want)) return true;
  }
  // Against a base with an opaque path, only a reference that begins with "#" parses; Node
  // takes any reference that holds a "#" somewhere.
  if (got.contains("failure") && c.contains("base")) {
    // `url_case` leaves the key out when there is no base, so here it holds a string. A null would
    // make `get` throw.
    auto base = parse(c["base"].get<std::string>());
    std::string input = c["input"];
    // Skips spaces and control characters at the front, which the parser trims too, so " #x"
    // counts as beginning with "#". If nothing is left, the reference is empty and does not begin
    // with "#" either.
    auto first = std::find_if(input.begin(), input.end(),
                              [](char ch) { return static_cast<unsigned char>(ch) > 0x20; });
    return base && base->opaque_path && (first == input.end() || *first != '#');
  }
  // A ".." segment that empties a non-special path still leaves one empty segment ("/"); Node
  // leaves the path empty.
  if (!got.contains("failure") && got["pathname"] == "/" && want["pathname"] == "" &&
      !is_special(got["protocol"].get<std::string>().substr(0, got["protocol"].size() - 1))) {
    // Both "href" and "pathname" carry the path that differs. All other parts have to match for
    // the case to be excused. `is_special` above takes a scheme without its colon, hence the
    // shortened "protocol".
    json a = got, b = want;
    a.erase("href");
    a.erase("pathname");
    b.erase("href");
    b.erase("pathname");
    return a == b;
  }
  // Only a first segment of exactly a letter and ":" is a drive letter that ".." keeps; Node
  // also keeps a longer segment that begins with one ("file:a:b/.." stays "file:///a:b/").
  const std::string& path = want["pathname"].get_ref<const std::string&>();
  // The length test comes first so that index 3 can be read. "/a:b/" is excused, having "b" at
  // index 3, but "/C:/x" has "/" there and "/C:" is too short, so real drive letters are still
  // compared.
  if (want["protocol"] == "file:" && path.size() > 3 &&
      std::isalpha(static_cast<unsigned char>(path[1])) && path[2] == ':' && path[3] != '/' &&
      !got.contains("failure") && got["pathname"] != want["pathname"]) {
    return true;
  }
  return false;
}

// Compares every case with the oracle, where the oracle follows the standard.
void expect_same_as_oracle(const json& cases) {
  // The whole table goes to Node in one run, since starting a process for each of thousands of
  // cases would be slow.
  auto expected = run_oracle(cases);
  ASSERT_TRUE(expected)
      << "the URL oracle did not run: Node (installed by scripts/setup) is needed";
  // Output that was not JSON arrives as a discarded value, which is not an array, and stops here.
  ASSERT_TRUE(expected->is_array());
  // Cases and answers are matched by index alone, so one answer too few or too many would shift
  // the pairs that follow.
  ASSERT_EQ(expected->size(), cases.size());
  int compared = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json& want = (*expected)[i];
    json got = ours(cases[i]);
    if (oracle_fault(cases[i], got, want)) continue;
    ++compared;
    EXPECT_EQ(got, want) << "input: " << cases[i].dump();
  }
  // Guards against a test that passes by excusing nearly everything. Of 6000 random cases, at
  // least 3001 have to be compared.
  EXPECT_GT(compared, static_cast<int>(cases.size() / 2));
}

// Leaves "base" out entirely instead of storing null, since `oracle_fault` reads a string wherever
// the key exists.
json url_case(std::string input) {
  return {{"input", std::move(input)}};
}
json url_case(std::string input, std::string base) {
  return {{"input", std::move(input)}, {"base", std::move(base)}};
}

// Holds inputs only; the expected results come from Node, so a new case needs just one more line.
// Invalid inputs belong here too, because both sides must then report a failure.
TEST(UrlOracle, TableOfAbsoluteUrls) {
  const char* inputs[] = {
      // schemes and authorities
      "http://example.com",
      "HTTP://EXAMPLE.COM/Path",
      "https://a.b:443/",
      "https://a.b:0443/x",
      "http://a.b:80",
      "http://a.b:8080/",
      "http://a.b:65535",
      "http://a.b:65536",
      "http://a.b:99999999999999999999",
      "http://a.b:-1",
      "http://a.b:8a",
      "http://a.b:/",
      "ws://h:80/",
      "wss://h:443/",
      "ftp://h:21/",
      "ftp://h:22/",
      "http://:80/",
      "http:///x",
      "http:example.com/x",
      "http:\\\\h\\a\\b",
      "https://u:p@h/",
      "https://u@h/",
      "https://:p@h/",
      "https://u:@h/",
      "https://a@b@c/",
      "https://a:b:c@h/",
      "http://@h/",
      "http://u@/",
      "http://h@:80",
      "http://user name:pa%ss@h/",
      "http://a/b@c",
      "http://h?x",
      "http://h#x",
      "http://h/?",
      "http://h/#",
      "http://h:8080?a#b",
      // IPv4 in every form
      "http://127.0.0.1/",
      "http://2130706433/",
      "http://0x7f000001/",
      "http://0x7F.1/",
      "http://0177.0.0.1/",
      "http://0177.1/",
      "http://127.1/",
      "http://127.0.1/",
      "http://127.0.0.1./",
      "http://127.0.0.1../",
      "http://0x/",
      "http://0x.0x.0/",
      "http://00/",
      "http://08/",
      "http://09.1/",
      "http://1.2.3.4.5/",
      "http://1.2.3.256/",
      "http://256.1.1.1/",
      "http://1.256/",
      "http://1.65536/",
      "http://1.2.65536/",
      "http://1.2.3.4294967295/",
      "http://4294967295/",
      "http://4294967296/",
      "http://0xffffffff/",
      "http://0x100000000/",
      "http://999999999999999999999/",
      "http://1.2.3.4x/",
      "http://a.1/",
      "http://1.a/",
      "http://1.0x/",
      "http://foo.0x/",
      "http://foo.09/",
      "http://1..2/",
      "http://.1/",
      "http://%31%32%37.0.0.1/",
      "http://0x7f.0.0.0x1/",
      "http://0X7F.0.0.1/",
      // IPv6
      "http://[::1]/",
      "http://[::]/",
      "http://[0:0:0:0:0:0:0:1]/",
      "http://[1:0:0:2::3:0]/",
      "http://[1:0:0:0:2:0:0:3]/",
      "http://[::ffff:127.0.0.1]/",
      "http://[::ffff:7f00:1]/",
      "http://[::127.0.0.1]/",
      "http://[FE80::1]:8080/",
      "http://[1:2:3:4:5:6:7:8]/",
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://[1::2::3]/",
      "http://[:1]/",
      "http://[1:]/",
      "http://[::1.2.3]/",
      "http://[::1.2.3.4.5]/",
      "http://[::01.2.3.4]/",
      "http://[::1.2.3.256]/",
      "http://[1:2:3:4:5:6:1.2.3.4]/",
      "http://[1:2:3:4:5:6:7:1.2.3.4]/",
      "http://[12345::]/",
      "http://[::1]x/",
      "http://[::1/",
      "http://[g::1]/",
      "http://[::1]:443/",
      "https://[::1]:443/",
      "http://[0:0:1:0:0:1:0:0]/",
      "http://[::1%25eth0]/",
      // host names and characters in them
      "http://EXAMPLE.com./",
      "http://a..b/",
      "http://./",
      "http://../",
      "http://a b/",
      "http://a%20b/",
      "http://a<b/",
      "http://a^b/",
      "http://a|b/",
      "http://a%b/",
      "http://a%41b/",
      "http://%zz/",
      "http://a_b-c/",
      "http://a*b/",
      "http://a!b$c&d'e/",
      "http://a\x01"
      "b/",
      "http://a\x7f"
      "b/",
      "http://xn--mnchen-3ya.de/",
      "http://XN--MNCHEN-3YA.de/",
      "http://xn--/",
      "http://xn--a/",
      "http://localhost/",
      "http://LOCALHOST./",
      "sc://a b/",
      "sc://a%b/",
      "sc://A.B/",
      "sc://[::1]/",
      "sc://a^b/",
      "sc://\xc3\xa9/",
      "sc://h:88/",
      "sc://h:/",
      "sc://:1/",
      "sc://@/",
      "sc:///x",
      "sc://",
      "sc://?x",
      "sc://#x",
      // paths
      "http://h/a/../b",
      "http://h/a/./b",
      "http://h/a/..",
      "http://h/a/.",
      "http://h/..",
      "http://h/../../x",
      "http://h/a/%2e%2E/b",
      "http://h/a/.%2e/b",
      "http://h/a/%2e/b",
      "http://h/a/..%2f/b",
      "http://h/a//b",
      "http://h//",
      "http://h/a\\b\\..\\c",
      "sc://h/a\\b/../c",
      "http://h/a b",
      "http://h/a\"b<c>d`e{f}g^h|i",
      "http://h/%41%zz%",
      "http://h/\xc3\xa9",
      "http://h/a?b/../c",
      "http://h/a#b/../c",
      "sc:/a/../b",
      "sc:/a/./../..",
      "sc:/../x",
      "sc:a/../b",
      "sc:/.//x",
      "sc:/..//x",
      "web+demo:/.//not-a-host/",
      "http://h/a/b/../../..",
      "http://h/.../a",
      "http://h/a/...",
      "http://h/;x=1/..",
      // queries and fragments
      "http://h/?a b\"c#d e\"f",
      "http://h/?'x'",
      "sc://h/?'x'",
      "http://h/?a#b#c",
      "http://h/?\xc3\xa9#\xc3\xa9",
      "http://h/#`<>",
      "http://h/?%zz&%41",
      "http://h/?a=b+c&d",
      "http://h/??",
      "http://h/?#",
      // opaque paths
      "mailto:user@example.com",
      "about:blank",
      "about:blank#x",
      "ABOUT:BLANK",
      "data:text/plain,a b",
      "javascript:alert(1)",
      "sc:a b ?x",
      "sc:a b #x",
      "sc:\x01"
      "x",
      "sc:\xc3\xa9",
      "sc:",
      "sc:?q",
      "sc:#f",
      "urn:isbn:123",
      "blob:https://a.b:8080/uuid",
      "blob:sc:x",
      "blob:file:///x",
      // file URLs
      "file:///etc/passwd",
      "file://localhost/etc",
      "file://LOCALHOST/etc",
      "file://host/share",
      "file:/x",
      "file:x",
      "file:C:/x",
      "file:///C|/x/../..",
      "file:///C:/../../x",
      "file://C:/x",
      "file:\\\\h\\s",
      "file:///a/../..",
      "file://[::1]/x",
      "file://h:80/x",
      "file://u@h/x",
      "file:..",
      "file:?q",
      "file:#f",
      "file:///C:",
      "file:///C|",
      "file:/C|/a",
      // leading, trailing and inner white space and controls
      "  http://h/  ",
      "\x01http://h/\x1f",
      "ht\ttp://h/",
      "http://h\n/a\r",
      "http://h/a\tb",
      "\xc2\xa0http://h/",
      // not URLs
      "",
      " ",
      "h",
      "//h",
      "/x",
      "?x",
      "#x",
      ":",
      "1http://h/",
      "http://",
      "https://",
      "http://?",
      "http://#",
      "http://h:x/",
      "http:// /",
      "a:",
      "a+b.c-d:x",
  };
  json cases = json::array();
  for (const char* input : inputs) cases.push_back(url_case(input));
  expect_same_as_oracle(cases);
}

TEST(UrlOracle, TableOfRelativeReferences) {
  // Every part of this base is filled in, so a result shows which parts a reference takes over.
  // "g" replaces the last segment and gives "/c/g" without the query, "?y" keeps the path and
  // gives "/c/d;p?y", and "../../../g" stops at the root with "/g".
  const char* base = "http://u:p@a.b:81/c/d;p?q#f";
  const char* refs[] = {
      "g",     "./g",      "g/",     "/g",     "//g",     "?y",         "g?y",     "#s",
      "g#s",   "g?y#s",    ";x",     "g;x",    "",        ".",          "./",      "..",
      "../",   "../g",     "../..",  "../../", "../../g", "../../../g", "/./g",    "/../g",
      "g.",    ".g",       "g..",    "..g",    "./../g",  "./g/.",      "g/./h",   "g/../h",
      "\\g",   "\\\\g",    "//g:99", "http:g", "http:/g", "http://g",   "https:g", "sc:g",
      "  g  ", "%2e%2e/g", "?",      "#",      "//",      "///x",       "//@g",    "//u@g/x",
      "g:h",   "file:x",
  };
  json cases = json::array();
  for (const char* ref : refs) cases.push_back(url_case(ref, base));
  // Bases that need rules of their own: opaque paths, which accept only a fragment, schemes
  // without special treatment, drive letters, file hosts and a base that is not a URL. Each pair
  // is the reference, then its base.
  const std::pair<const char*, const char*> others[] = {
      {"x", "sc:opaque"},
      {"#x", "sc:opaque?q"},
      {"?x", "sc:opaque"},
      {"x", "sc://h/a/b"},
      {"../x", "sc://h/a/b"},
      {"//g/x", "sc://h/a"},
      {"x", "sc:/a/b"},
      {"/x", "sc:"},
      {"x", "file:///C:/a/b"},
      {"/x", "file:///C:/a/b"},
      {"..", "file:///C:/"},
      {"D:/x", "file:///C:/a"},
      {"//h/x", "file:///C:/a"},
      {"x", "file://h/a/b"},
      {"?q", "file:///a?b#c"},
      {"/api/x?y=1", "https://velmora.app"},
      {"/api/../x", "https://velmora.app"},
      {"//evil.example/api/", "https://velmora.app"},
      {"/api/%2e%2e/x", "https://velmora.app"},
      {"\\\\evil.example\\api", "https://velmora.app"},
      {"/api/x", "not a base"},
      {"https://other/", "sc:x"},
      {"", "http://h/a?b#c"},
      {"#", "http://h/a?b#c"},
  };
  for (const auto& [ref, other_base] : others) cases.push_back(url_case(ref, other_base));
  expect_same_as_oracle(cases);
}

// Inputs put together at random from the pieces URLs are made of, relative and absolute.
TEST(UrlOracle, RandomCompositions) {
  // Each piece is valid UTF-8 by itself, so every composition is too and can be written as JSON. A
  // piece holding half of a character would make `dump` throw.
  const char* pieces[] = {
      "http:",
      "https:",
      "file:",
      "ws:",
      "sc:",
      "a:",
      "//",
      "/",
      "\\",
      "..",
      ".",
      "%2e",
      "%2E",
      "?",
      "#",
      "@",
      ":",
      "[",
      "]",
      "::1",
      "1",
      "0x",
      "0",
      "255",
      "256",
      "4294967295",
      "a",
      "B",
      "%",
      "%41",
      "%zz",
      "%00",
      " ",
      "\t",
      "\xc3\xa9",
      "|",
      "C:",
      "c|",
      "^",
      "`",
      "{",
      "'",
      "\"",
      "<",
      "localhost",
      "-",
      "+",
      "&",
      "=",
      "~",
      ";",
      "example.com",
      "8080",
      "\x01",
      "\x7f",
      "%2e%2e",
      ".%2E",
      "\\\\",
      "[::ffff:1.2.3.4]",
      "0x7f",
      "077",
      "1.2",
      "@@",
      "u:p@",
      "//h:80",
      "?a=b",
      "#f",
      "file://",
      "/C:",
      "%3A",
      "%5C",
      "%2F",
      "HTTP:",
      "]:",
      "::",
      "1:2",
      "ftp:",
      "wss:",
      "blob:",
      "0.0.0.0",
      "%ff",
      "%c3%a9",
      "\xef\xbf\xbd",
      "localhost.",
      ":80",
      ":65536",
      "%40",
  };
  const char* bases[] = {"http://h/a/b?c#d", "file:///C:/x/y", "sc://h/a", "sc:opaque",
                         "https://u:p@[::1]:8443/p/"};
  // With a fixed seed a failure can be repeated. The standard fixes the numbers `std::mt19937`
  // yields, and the plain remainders below, unlike the library's distributions, give the same
  // cases with every standard library. An added piece or an extra draw changes the cases that
  // follow.
  std::mt19937 rng(20261216);
  json cases = json::array();
  for (int i = 0; i < 6000; ++i) {
    std::string input;
    // One to nine pieces, so short inputs and long, mostly broken ones both occur.
    int count = 1 + static_cast<int>(rng() % 9);
    for (int k = 0; k < count; ++k) input += pieces[rng() % std::size(pieces)];
    if (rng() % 2 == 0) {
      cases.push_back(url_case(input, bases[rng() % std::size(bases)]));
    } else {
      cases.push_back(url_case(input));
    }
  }
  expect_same_as_oracle(cases);
}

// Uses the same script with a "form" key in place of "input"; the answer then holds "pairs", a
// list of names and values in order, repeated names included.
TEST(UrlOracle, FormDecoding) {
  // Splitting comes before decoding: "a%3Db=c%26d" is one pair, "a=b" and "c&d". Only the first
  // "=" separates, so "a=b=c" gives "a" and "b=c", and empty pieces, as in "&&", give no pair.
  const char* forms[] = {
      "",
      "a",
      "a=",
      "=b",
      "a=b&c=d",
      "a=b&&c",
      "&&",
      "a=b=c",
      "a+b=c+d",
      "%41%zz=%",
      "%e9",
      "%c3%a9=%C3%A9",
      "%ed%a0%80",
      "%f0%9f%98%80%f0%9f",
      "%ef%bb%bfx=1",
      "x=1&token=&token=abc",
      "invite=Ab-9_x.~",
      "token=a+b",
      "a%3Db=c%26d",
      "\xc3\xa9=\xc3\xa9",
      "%80%bf%c0%af%e0%80%80",
  };
  json cases = json::array();
  for (const char* form : forms) cases.push_back({{"form", form}});
  auto expected = run_oracle(cases);
  ASSERT_TRUE(expected)
      << "the URL oracle did not run: Node (installed by scripts/setup) is needed";
  ASSERT_EQ(expected->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Starting from an empty array makes a form without pairs compare as [] and not as null.
    json got = json::array();
    for (const auto& [name, value] : form_decode(cases[i]["form"].get<std::string>())) {
      // Two plain strings in braces become a JSON array of two elements, the shape of one entry in
      // the oracle's list.
      got.push_back({name, value});
    }
    EXPECT_EQ(got, (*expected)[i]["pairs"]) << "form: " << cases[i]["form"];
  }
}

// --- The URL standard's own test data -------------------------------------------------------
//
// The web platform tests publish the standard's test data as JSON files: urltestdata.json (URLs,
// each an "input", an optional "base" and the parts of the result or "failure"), toascii.json and
// IdnaTestV2.json (host names, each an "input" and its ASCII "output" or null). The table below
// holds cases of their kind for the rules the parser follows most closely to the standard's
// latest revision; VELMORA_URL_TESTDATA may name a folder with those files to check them whole.

// The parts of `got` that `c` names, so that both can be compared.
json expected_of(const json& c) {
  // A missing "failure" key counts as false. The object returned is the same as the one `ours`
  // gives, so two failures compare equal.
  if (c.value("failure", false)) return {{"failure", true}};
  json want = json::object();
  // Only result keys are copied. A case that says nothing about "origin", for example, is not
  // checked for it, and "input" and "base" never enter the comparison.
  for (const char* key : {"href", "protocol", "username", "password", "host", "hostname", "port",
                          "pathname", "search", "hash", "origin"}) {
    if (c.contains(key)) want[key] = c[key];
  }
  return want;
}

// Cuts our full result down to the keys the case names. A failure is returned whole, so it can't
// shrink to something that matches. If a failure was wanted but the input parsed, nothing is
// copied, and {} differs from {"failure": true}.
json restricted(const json& got, const json& want) {
  if (!got.is_object() || got.contains("failure") || got.contains("not_idempotent")) return got;
  json out = json::object();
  for (auto& [key, value] : want.items()) {
    if (got.contains(key)) out[key] = got[key];
  }
  return out;
}

// A host-name case: the name in "https://" + input + "/x", and its host or a failure.
json host_case(const json& c) {
  json url = {{"input", "https://" + c["input"].get<std::string>() + "/x"}};
  // A null output means that the name must be refused. The key has to exist, which the callers
  // make sure of.
  if (c["output"].is_null()) {
    url["failure"] = true;
  } else {
    url["host"] = c["output"];
    // The fixed path shows that the whole name was read as the host. A name such as "a/b" would
    // end the host early and give "/b/x".
    url["pathname"] = "/x";
  }
  return url;
}

// Checks `cases`; answers how many disagreed, printing the first few.
int check_standard_cases(const json& cases, const std::string& source) {
  int wrong = 0;
  for (const json& c : cases) {
    if (!c.is_object() || !c.contains("input")) continue;  // a comment
    json want = expected_of(c);
    json got = restricted(ours(c), want);
    if (got == want) continue;
    // The count covers every disagreement, while only the first 20 are printed, so a broken rule
    // does not flood the log when a whole file is checked.
    if (++wrong <= 20) ADD_FAILURE() << source << ": " << c.dump() << "\n  got " << got.dump();
  }
  return wrong;
}

// `text` with each escape of a lone surrogate ("\ud900" without its pair) written as U+FFFD, as
// a script's string becomes a URL's input (the JSON reader refuses lone surrogates).
std::string usv_escapes(const std::string& text) {
  auto surrogate = [&](std::size_t at, unsigned low) {
    if (text.compare(at, 2, "\\u") != 0 || at + 6 > text.size()) return false;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    unsigned value = std::stoul(text.substr(at + 2, 4), nullptr, 16);
    return value >= 0xD800 + low * 0x400 && value < 0xDC00 + low * 0x400;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Ordinary characters, and a backslash that ends the text, are copied as they are.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    // The order matters: the second call runs only when a full escape of six characters was found
    // at `i`, so `i + 6` is at most the text's length, and `compare` throws only beyond that.
    if (surrogate(i, 0) && surrogate(i + 6, 1)) {
      out += text.substr(i, 12);
      // A proper pair is 12 characters long; the loop's own step adds the last one. The same holds
      // for the 5 below, with an escape of 6.
      i += 11;
    } else if (surrogate(i, 0) || surrogate(i, 1)) {
      out += "\\ufffd";
      i += 5;
    } else {
      out += text.substr(i, 2);
      ++i;
    }
  }
  return out;
}

// Gives an empty optional both when the file can't be opened and when its text is not JSON, so the
// caller reports the two alike.
std::optional<json> read_json_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  json parsed = json::parse(usv_escapes(text.str()), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// Runs the built-in table every time, then the full data files if a folder is named. Expected
// results are written out here, so this test needs no Node.
TEST(UrlStandard, CasesOfTheStandardsTestData) {
  struct Case {
    const char* input;
    const char* base;  // nullptr: none
    const char* href;  // nullptr: a failure
  };
  // The whole serialized URL is compared. Tabs are removed first, so " \t\t  \t#hi" leaves three
  // spaces, of which only the last becomes "%20". "%30%78%63%30%2e%30%32%35%30.01" decodes to
  // "0xc0.0250.01": hex 192, octal 168, and a last number 1 that fills two bytes, hence
  // 192.168.0.1.
  const Case cases[] = {
      // A space that ends an opaque path before a query or a fragment is escaped.
      {"non-special:opaque  ?hi", nullptr, "non-special:opaque %20?hi"},
      {"non-special:opaque  #hi", nullptr, "non-special:opaque %20#hi"},
      {"non-special:opaque \t\t  \t#hi", nullptr, "non-special:opaque  %20#hi"},
      {"non-special:opaque  x?hi", nullptr, "non-special:opaque  x?hi"},
      {"non-special:opaque  ", nullptr, "non-special:opaque"},
      // "^" is escaped in paths and credentials, not in queries and fragments; a host refuses it.
      {"foo://host/ !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~", nullptr,
       "foo://host/%20!%22$%&'()*+,-./:;%3C=%3E@[\\]%5E_%60%7B|%7D~"},
      {"http://h/a^b?c^d#e^f", nullptr, "http://h/a%5Eb?c^d#e^f"},
      {"http://u^:p^@h/", nullptr, "http://u%5E:p%5E@h/"},
      {"http://a^b", nullptr, nullptr},
      {"sc://a^b", nullptr, nullptr},
      // International names are mapped to ASCII by UTS #46.
      {"https://b\xc3\xbc"
       "cher.de/",
       nullptr, "https://xn--bcher-kva.de/"},
      {"https://fa\xc3\x9f.ExAmPlE/", nullptr, "https://xn--fa-hia.example/"},
      {"http://\xef\xbc\xa7\xef\xbd\x8f.com", "http://other.com/", "http://go.com/"},
      {"http://www.foo\xe3\x80\x82"
       "bar.com",
       "http://other.com/", "http://www.foo.bar.com/"},
      {"http://GOO\xe2\x80\x8b\xe2\x81\xa0\xef\xbb\xbfgoo.com", "http://other.com/",
       "http://googoo.com/"},
      {"file://a\xc2\xad"
       "b/p",
       nullptr, "file://ab/p"},
      {"https://\xc2\xad/", nullptr, nullptr},
      {"http://a\xe2\x80\x8d"
       "b.com/",
       nullptr, nullptr},
      // Percent escapes in a host are UTF-8 and are mapped the same way.
      {"https://%e2%98%83", nullptr, "https://xn--n3h/"},
      {"https://\xe2\x98\x83/", nullptr, "https://xn--n3h/"},
      {"https://%ff/", nullptr, nullptr},
      {"http://%30%78%63%30%2e%30%32%35%30.01", "http://other.com/", "http://192.168.0.1/"},
      {"http://\xef\xbc\x90\xef\xbc\xb8\xef\xbd\x83\xef\xbc\x90\xef\xbc\x8e\xef\xbc\x90\xef\xbc"
       "\x92\xef\xbc\x95\xef\xbc\x90\xef\xbc\x8e\xef\xbc\x90\xef\xbc\x91",
       "http://other.com/", "http://192.168.0.1/"},
      {"http://\xef\xbc\x85\xef\xbc\x94\xef\xbc\x91.com", "http://other.com/", nullptr},
      {"http://%zz%66%a.com", "http://other.com/", nullptr},
      {"http://%25", "http://other.com/", nullptr},
      {"http://hello%00", "http://other.com/", nullptr},
      // A name written in ASCII is only lowercased, whatever its "xn--" labels say.
      {"https://xn--8i7caa.Example/", nullptr, "https://xn--8i7caa.example/"},
  };
  json table = json::array();
  for (const Case& c : cases) {
    // Both branches are wrapped in `json` because a conditional needs one common type. The null is
    // read by `ours` as no base.
    json row = {{"input", c.input}, {"base", c.base ? json(c.base) : json(nullptr)}};
    if (c.href) {
      row["href"] = c.href;
    } else {
      row["failure"] = true;
    }
    table.push_back(std::move(row));
  }
  // Each name is paired with its ASCII form, or with a null pointer if it must be refused.
  // `host_case` puts the name into a full URL, so it is tested through `parse`.
  const std::pair<const char*, const char*> hosts[] = {
      {"a\xe2\x80\xa0--", "xn--a---kp0a"},  // hyphens in the third and fourth places
      {"-\xe2\x80\xa0", "xn----xhn"},       // a leading hyphen
      {"\xe2\x98\x95.example", "xn--53h.example"},
      {"look\xd6\xbeout.net", nullptr},  // a right-to-left mark among left-to-right letters
      {"\xd7\x90\xd7\xaa", "xn--4db6c"},
      {"\xe3\x80\x82", "."},  // an ideographic full stop is a dot
  };
  for (const auto& [input, output] : hosts) {
    table.push_back(host_case({{"input", input}, {"output", output ? json(output) : json()}}));
  }
  EXPECT_EQ(check_standard_cases(table, "table"), 0);

  const char* folder = std::getenv("VELMORA_URL_TESTDATA");
  // Without the variable the test ends here, having checked only the table above.
  if (!folder) return;
  for (const char* name : {"urltestdata.json", "toascii.json", "IdnaTestV2.json"}) {
    auto data = read_json_file(std::string(folder) + "/" + name);
    if (!data) {
      ADD_FAILURE() << "cannot read " << folder << "/" << name;
      // A file that can't be read fails the test, but the others are still checked.
      continue;
    }
    json cases_of_file = json::array();
    for (json& c : *data) {
      if (!c.is_object()) continue;
      // An "output" key marks a host-name case, which has to be turned into a URL case first.
      // Entries that aren't objects were dropped above, so the printed total counts cases only.
      cases_of_file.push_back(c.contains("output") ? host_case(c) : c);
    }
    // The count is only printed: each disagreement within the limit has already been recorded as a
    // failure inside the call.
    int wrong = check_standard_cases(cases_of_file, name);
    std::printf("%s: %zu cases, %d disagree\n", name, cases_of_file.size(), wrong);
  }
}

// --- Behaviour the oracle does not show ---------------------------------------------------

TEST(Url, InternationalHostNamesBecomeTheirAsciiForm) {
  // Full-width digits are digits once mapped: the host is an IPv4 address, as a browser reads it.
  const std::pair<const char*, const char*> mapped[] = {
      {"http://\xc3\xa4.de/", "xn--4ca.de"},
      {"http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1/", "127.0.0.1"},
      {"https://ex%C3%A4mple.com/", "xn--exmple-cua.com"},
  };
  for (const auto& [input, host] : mapped) {
    auto parsed = parse(input);
    ASSERT_TRUE(parsed) << input;
    EXPECT_EQ(parsed->host, host) << input;
  }
  EXPECT_EQ(parse("http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1/")->host_kind, HostKind::ipv4);
  // Opaque hosts of other schemes are not names and keep their bytes, encoded.
  auto opaque = parse("sc://\xc3\xa4/");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->host, "%C3%A4");
}

TEST(Url, HostKinds) {
  struct Case {
    const char* input;
    HostKind kind;
    const char* host;
  };
  const Case cases[] = {
      {"http://0x7f.1/", HostKind::ipv4, "127.0.0.1"},
      {"http://[::FFFF:127.0.0.1]/", HostKind::ipv6, "[::ffff:7f00:1]"},
      {"http://Example.COM/", HostKind::domain, "example.com"},
      {"sc://Example.COM/", HostKind::opaque, "Example.COM"},
      {"sc:///x", HostKind::empty, ""},
      {"file:///x", HostKind::empty, ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.input);
    ASSERT_TRUE(parsed) << c.input;
    EXPECT_EQ(parsed->host_kind, c.kind) << c.input;
    EXPECT_EQ(parsed->host, c.host) << c.input;
  }
  auto no_host = parse("mailto:x");
  ASSERT_TRUE(no_host);
  EXPECT_FALSE(no_host->host);
}

TEST(Url, DeepLinksKeepHostAndPathAsWritten) {
  struct Case {
    const char* input;
    std::optional<std::string> host;
    const char* path;
  };
  // The scheme is not a special one, so only the scheme itself is lowercased; "Zorls" and "%42"
  // stay as written. The number of slashes decides where "files" lands: after "//" it is the host,
  // after a single "/" it is part of the path.
  const Case cases[] = {
      {"velmora://files", "files", ""},
      {"velmora:/files", std::nullopt, "/files"},
      {"velmora://files/", "files", "/"},
      {"VELMORA://Zorls/Agent_7/computer", "Zorls", "/Agent_7/computer"},
      {"velmora://settings/%42illing", "settings", "/%42illing"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.input);
    ASSERT_TRUE(parsed) << c.input;
    EXPECT_EQ(parsed->scheme, "velmora");
    EXPECT_EQ(parsed->host, c.host) << c.input;
    EXPECT_EQ(parsed->path, c.path) << c.input;
  }
}

TEST(Url, SetSchemeFollowsTheProtocolSetter) {
  struct Case {
    const char* input;
    const char* scheme;
    const char* result;  // nullptr: refused, URL unchanged
  };
  const Case cases[] = {
      {"https://h/api/x?y", "wss", "wss://h/api/x?y"},
      {"http://h:80/", "ws", "ws://h/"},
      {"https://h:80/", "ws", "ws://h/"},
      {"http://h:443/", "wss", "wss://h/"},
      {"http://h:8080/", "WS", "ws://h:8080/"},
      {"https://h/", "sc", nullptr},
      {"sc://h/", "http", nullptr},
      {"http://u@h/", "file", nullptr},
      {"http://h:81/", "file", nullptr},
      {"file:///x", "http", nullptr},
      {"http://h/", "1x", nullptr},
      {"http://h/", "", nullptr},
      {"http://h/", "w s", nullptr},
      {"sc://h/", "other+x", "other+x://h/"},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url) << c.input;
    // The copy lets the refused cases prove that the URL was left untouched, not half changed.
    Url before = *url;
    Status changed = set_scheme(*url, c.scheme);
    if (c.result) {
      EXPECT_TRUE(changed) << c.input << " -> " << c.scheme;
      EXPECT_EQ(serialize(*url), c.result);
    } else {
      EXPECT_FALSE(changed) << c.input << " -> " << c.scheme;
      EXPECT_EQ(*url, before);
    }
  }
}

TEST(Url, SameOrigin) {
  // Takes the value without a check, so each text used here must parse.
  auto at = [](const char* text) { return parse(text).value(); };
  // The hosts match after lowercasing, and 443 is the default for https, so it equals a missing
  // port. Paths play no part.
  EXPECT_TRUE(same_origin(at("https://velmora.app/api/x"), at("https://VELMORA.app:443/y")));
  EXPECT_FALSE(same_origin(at("https://velmora.app/"), at("http://velmora.app/")));
  EXPECT_FALSE(same_origin(at("https://velmora.app/"), at("https://velmora.app:444/")));
  EXPECT_FALSE(same_origin(at("https://velmora.app/"), at("https://api.velmora.app/")));
  // A blob URL has the origin of the URL written in its path.
  EXPECT_TRUE(same_origin(at("blob:https://velmora.app/id"), at("https://velmora.app/")));
  // Opaque origins equal nothing, not even themselves.
  EXPECT_FALSE(same_origin(at("sc://h/"), at("sc://h/")));
  EXPECT_FALSE(same_origin(at("file:///x"), at("file:///x")));
}

TEST(UrlEncoding, EncodeSetsDifferWhereTheyShould) {
  // One string runs through all sets, so the rows show exactly where they differ. It holds
  // punctuation, a control character, DEL, a two-byte character and characters that no set
  // escapes.
  const std::string sample =
      " \"#$%&'()+,/:;<=>?@[\\]^`{|}~!\x01\x7f\xc3\xa9"
      "az09-._*";
  struct Case {
    EncodeSet set;
    const char* encoded;
  };
  // "%" stays as it is up to `userinfo`, so text that is already escaped is not escaped twice;
  // `component` and `form` turn it into "%25". `special_query` differs from `query` only in "'".
  // `fragment` escapes "`" but leaves "#", and `query` does the reverse.
  const Case cases[] = {
      {EncodeSet::c0_control, " \"#$%&'()+,/:;<=>?@[\\]^`{|}~!%01%7F%C3%A9az09-._*"},
      {EncodeSet::fragment, "%20%22#$%&'()+,/:;%3C=%3E?@[\\]^%60{|}~!%01%7F%C3%A9az09-._*"},
      {EncodeSet::query, "%20%22%23$%&'()+,/:;%3C=%3E?@[\\]^`{|}~!%01%7F%C3%A9az09-._*"},
      {EncodeSet::special_query, "%20%22%23$%&%27()+,/:;%3C=%3E?@[\\]^`{|}~!%01%7F%C3%A9az09-._*"},
      {EncodeSet::path, "%20%22%23$%&'()+,/:;%3C=%3E%3F@[\\]%5E%60%7B|%7D~!%01%7F%C3%A9az09-._*"},
      {EncodeSet::userinfo,
       "%20%22%23$%&'()+,%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~!%01%7F%C3%A9az09-._*"},
      {EncodeSet::component,
       "%20%22%23%24%25%26'()%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~!%01%7F%C3%"
       "A9az09-._*"},
      {EncodeSet::form,
       "%20%22%23%24%25%26%27%28%29%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%7E%21%01%"
       "7F%C3%A9az09-._*"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(sample, c.set), c.encoded) << static_cast<int>(c.set);
  }
  // With the last argument set, a space becomes "+", so a real plus sign has to become "%2B" to
  // stay distinct.
  EXPECT_EQ(percent_encode("a b+c", EncodeSet::form, true), "a+b%2Bc");
}

TEST(UrlEncoding, PercentDecodeKeepsWhatIsNotAnEscape) {
  // Hex digits of either case are accepted. "%zz", and a "%" with fewer than two digits after it,
  // stay as they are.
  EXPECT_EQ(percent_decode("%41%4a%4A%zz%4%"), "AJJ%zz%4%");
  // The length is given because the expected text begins with a zero byte, which would otherwise
  // end it at once.
  EXPECT_EQ(percent_decode("%00%ff"), std::string("\0\xff", 2));
  // The last "%C3" starts a two-byte character that never finishes, so this variant puts U+FFFD in
  // its place, where plain decoding would keep the raw byte.
  EXPECT_EQ(percent_decode_utf8("%2F%5c%C3%A9%C3"), "/\\\xc3\xa9\xef\xbf\xbd");
}

TEST(UrlHost, Ipv4NumbersAndTheirLimits) {
  // The limit of the last number depends on how many come before it: after "1." it has 24 bits, so
  // 16777215 fits and gives 0x01FFFFFF, while 16777216 is refused. Values too large must be
  // refused and not wrap around. One dot at the end is allowed, two are not, and "08" fails
  // because a leading 0 means octal.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"0", 0u},
      {"0x", 0u},
      {"4294967295", 0xFFFFFFFFu},
      {"4294967296", std::nullopt},
      {"0xFFFFFFFF", 0xFFFFFFFFu},
      {"037777777777", 0xFFFFFFFFu},
      {"040000000000", std::nullopt},
      {"1.16777215", 0x01FFFFFFu},
      {"1.16777216", std::nullopt},
      {"1.2.65535", 0x0102FFFFu},
      {"1.2.3.255", 0x010203FFu},
      {"1.2.3.256", std::nullopt},
      {"256.0.0.1", std::nullopt},
      {"1.2.3.4.", 0x01020304u},
      {"1.2.3.4..", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"08", std::nullopt},
      {"0x1g", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_ipv4(text), value) << text;
}

}  // namespace
}  // namespace velmora::url
