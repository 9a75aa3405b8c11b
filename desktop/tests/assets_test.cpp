/*
 * Checks how the app's web front end is looked up, decoded and served, first on a small fixture
 * table and then on the table built into the program. A request path becomes a key, the key picks
 * an entry, and the entry's Brotli stream becomes a response with its type, origin and policy
 * headers. Expected bytes come from the source folders at run time, so the tests need the source
 * tree as well as the binary. Script hashes are compared with those Node computes, and the last
 * test sends requests through the shell's scheme handler on a fake backend.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "context/context.hpp"
#include "context/serve.hpp"
#include "shell/fake/fake.hpp"

namespace velmora::context {

// Stands outside the unnamed namespace to keep external linkage; declared a few lines further
// down, it would name a different function, local to this file.
AssetTable fixture_assets();

namespace {

namespace fs = std::filesystem;

const fs::path kFixtureDist = fs::path(VELMORA_SOURCE_DIR) / "desktop/tests/support/fixture_dist";

// The folder the program's front end was embedded from, by the build's own rule.
fs::path embedded_dist() {
  // The choice is made when the test runs, not when the table was embedded. If `dist/index.html`
  // appears or goes in between, the table is compared with the wrong folder and the test fails
  // until the next build.
  const fs::path dist = fs::path(VELMORA_SOURCE_DIR) / "dist";
  return fs::exists(dist / "index.html") ? dist : kFixtureDist;
}

// Binary mode keeps line ends as they are, since the result is compared byte for byte. A file that
// cannot be opened reads as empty text.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const shell::Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Gives an own copy of the value, and keeps a missing header (nullopt) apart from one that is
// there but empty.
std::optional<std::string> header(const shell::SchemeResponse& r, std::string_view name) {
  auto value = velmora::text::find_header(r.headers, name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// Builds a policy source with its single quotes, as `script-src` wants it: 8 characters of prefix,
// 44 of Base64 and the closing quote make 53, the length ScriptHashesMatchNode expects.
std::string sha256_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // A SHA-256 digest has 32 bytes, which Base64 turns into 44 characters; EVP_EncodeBlock adds a
  // zero byte, so 45 of the 64 are used.
  unsigned char out[64];
  const int n = EVP_EncodeBlock(out, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n)) + "'";
}

// The window size a Brotli stream header declares, in bits (RFC 7932, 9.1).
int window_bits(std::string_view stream) {
  if (stream.empty()) return -1;
  std::uint32_t bits = static_cast<unsigned char>(stream[0]);
  if (stream.size() > 1)
    bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(stream[1])) << 8;
  // The field has a variable length. A clear lowest bit means 16; otherwise the next three bits
  // hold n, and any n but 0 gives 17 + n. The 22 that the table tests expect is n = 5.
  if ((bits & 1) == 0) return 16;
  const int n = (bits >> 1) & 7;
  if (n != 0) return 17 + n;
  // With n = 0 three more bits decide: 0 means 17, 1 is no valid window and gives -1 like an empty
  // stream, and 2 to 7 give 10 to 15.
  const int m = (bits >> 4) & 7;
  return m == 0 ? 17 : (m == 1 ? -1 : 8 + m);
}

// Pins the fallbacks: a key may match a file as it stands, with ".html" added or with
// "/index.html" added, and everything else gets the index page. That holds for a missing script
// and for a folder without a page, such as "/brand", so front end routes need no entry of their
// own.
TEST(Assets, PathResolution) {
  const AssetTable table = fixture_assets();
  struct Case {
    const char* request;
    const char* served;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"index.html", "/index.html"},
      {"/?next=/agents", "/index.html"},
      {"//", "/index.html"},
      {"/zorls/z-42/desktop", "/index.html"},  // a front end route
      {"/agents/", "/index.html"},
      {"/assets/index-8b41d07e.js", "/assets/index-8b41d07e.js"},
      {"/assets/index-8b41d07e.js?v=3", "/assets/index-8b41d07e.js"},
      {"/assets/index-8b41d07e.js#top", "/assets/index-8b41d07e.js"},
      {"/assets/missing-00000000.js", "/index.html"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/about.html", "/about.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/guide/index", "/guide/index.html"},
      {"/brand", "/index.html"},
      {"/assets/%C3%BCber-1a2b3c4d.js",
       "/assets/\xC3\xBC"
       "ber-1a2b3c4d.js"},
      {"/assets/%c3%bcber-1a2b3c4d.js?x=%20",
       "/assets/\xC3\xBC"
       "ber-1a2b3c4d.js"},
      {"/%61bout", "/about.html"},
      {"/LICENSE", "/LICENSE"},
      {"/license", "/index.html"},  // look-up is exact
  };
  for (const Case& c : cases) {
    const Asset* asset = resolve(table, c.request);
    // Stops the test here, because the next line dereferences the entry.
    ASSERT_NE(asset, nullptr) << c.request;
    EXPECT_EQ(asset->path, c.served) << c.request;
  }
}

// The query or fragment is cut at whichever of "?" and "#" comes first, then one slash goes from
// each end, then escapes are decoded. The order matters: "/%2F" loses its first slash and decodes
// to "/", while decoding first would leave two plain slashes to drop.
TEST(Assets, RequestKeyDecoding) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"/a%2Fb/", "a/b"},
      {"/%2F", "/"},      // decoded after the slashes are dropped
      {"/a//", "a/"},     // one trailing slash only
      {"/100%", "100%"},  // a bare "%" stays
      {"/%4", "%4"},
      {"/%zz", "%zz"},
      {"/%FF.js", "\xEF\xBF\xBD.js"},           // invalid UTF-8 is replaced
      {"/%E0%80", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong start and a stray byte
      {"/%F0%9F%98", "\xEF\xBF\xBD"},           // a cut sequence is one replacement
      {"/%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are invalid
      {"/a?b#c", "a"},
      {"/a#b?c", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(request_key(c.path), c.key) << c.path;
}

TEST(Assets, ResponsesCarryTypePolicyAndOrigin) {
  const AssetTable table = fixture_assets();
  const std::string policy = served_policy(table);
  struct Case {
    const char* path;
    const char* type;
    bool html;
  };
  // The last column tells whether a policy header is expected: pages carry one, while scripts,
  // styles, images and plain text go without.
  const Case cases[] = {
      {"/", "text/html", true},
      {"/assets/runtime-3f2a9c1d.js", "text/javascript", false},
      {"/assets/style-5c0e7a12.css", "text/css", false},
      {"/favicon.svg", "image/svg+xml", false},
      {"/brand/sprite.webp", "image/webp", false},
      {"/LICENSE", "text/plain", false},
  };
  for (const Case& c : cases) {
    auto r = serve(table, policy, c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(header(r, "Content-Type"), c.type) << c.path;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "app://localhost") << c.path;
    EXPECT_EQ(header(r, "Content-Security-Policy").has_value(), c.html) << c.path;
  }
  auto index = serve(table, policy, "/");
  EXPECT_EQ(header(index, "Content-Security-Policy"), policy);
  EXPECT_EQ(text(index.body), read_file(kFixtureDist / "index.html"));

  // Every script's hash stands in "script-src" of the served page.
  for (auto hash : table.script_hashes) {
    // `src` ends at the first ";" after "script-src", so a hash that slipped into a later
    // directive is not found. The blank in front of the hash makes sure it stands as a source of
    // its own.
    const std::string src = policy.substr(0, policy.find(';', policy.find("script-src")));
    EXPECT_NE(src.find(" " + std::string(hash)), std::string::npos) << hash;
  }
  // A page with an inline script adds its own hash; the index page adds none.
  const std::string inline_hash = sha256_source("document.documentElement.dataset.guide = \"1\";");
  auto guide = serve(table, policy, "/guide");
  const std::string_view extra[] = {inline_hash};
  EXPECT_EQ(header(guide, "Content-Security-Policy"), add_script_sources(policy, extra));
  EXPECT_EQ(page_policy(table, policy, "/index.html"), policy);
}

// New sources go to the end of an existing `script-src`, or into a new directive at the end of the
// policy. The name must match whole, so `script-src-elem` does not count. An empty list changes
// nothing; an empty `script-src` would forbid every script.
TEST(Assets, PolicySourcesGoIntoScriptSrc) {
  const std::string_view two[] = {"'sha256-a'", "'sha256-b'"};
  EXPECT_EQ(add_script_sources("default-src 'self'; script-src 'self'; img-src data:", two),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; img-src data:");
  EXPECT_EQ(add_script_sources("script-src 'self'", two),
            "script-src 'self' 'sha256-a' 'sha256-b'");
  EXPECT_EQ(add_script_sources("default-src 'self'", two),
            "default-src 'self'; script-src 'sha256-a' 'sha256-b'");
  EXPECT_EQ(add_script_sources("default-src 'self'; script-src-elem x", two),
            "default-src 'self'; script-src-elem x; script-src 'sha256-a' 'sha256-b'");
  EXPECT_EQ(add_script_sources("default-src 'self'", {}), "default-src 'self'");
}

TEST(Assets, NothingToServeAnswers500) {
  // A hex escape takes in every hex digit that follows. "\x80" ends here because "h" is none; the
  // path cases above split their literals before "ber" for the same reason.
  const std::string data = "\x0b\x02\x80hello\x03";  // "hello" as a Brotli stream
  const Asset good{"/about.html", "text/html", data, 5};
  // Shows that the stream itself is good, so the failures of `longer` and `shorter` below can come
  // only from the recorded size: 4 or 6 where the text has 5 bytes.
  ASSERT_TRUE(decode(good));
  EXPECT_EQ(text(*decode(good)), "hello");

  const Asset no_index[] = {good};
  const Asset corrupt[] = {{"/index.html", "text/html", "\xff\xff\xff", 5}};
  const Asset longer[] = {{"/index.html", "text/html", data, 4}};   // more bytes than recorded
  const Asset shorter[] = {{"/index.html", "text/html", data, 6}};  // fewer bytes than recorded
  struct Case {
    // A span owns nothing: the arrays above have to live as long as the loop that reads the cases.
    std::span<const Asset> entries;
    const char* path;
    const char* message;
  };
  // The message names the path that was asked for, with "/" reported as "/index.html".
  // "/app/route" matches no entry and falls back to the index page, so it meets the same decode
  // failure.
  const Case cases[] = {
      {no_index, "/elsewhere", "no asset for /elsewhere"},
      {{}, "/", "no asset for /index.html"},
      {corrupt, "/", "does not decode"},
      {longer, "/", "does not decode"},
      {shorter, "/app/route", "does not decode"},
  };
  for (const Case& c : cases) {
    auto r = serve(AssetTable{c.entries, {}, {}}, "default-src 'self'", c.path);
    EXPECT_EQ(r.status, 500) << c.path;
    EXPECT_EQ(header(r, "Content-Type"), "text/plain");
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "app://localhost");
    EXPECT_NE(text(r.body).find(c.message), std::string::npos) << text(r.body);
  }
  // The page that exists is still served from a table without an index page.
  EXPECT_EQ(serve(AssetTable{no_index, {}, {}}, "x", "/about").status, 200);
}

// Every file of `folder` is in `table`, once, and its stream decodes to the file's bytes.
void expect_table_holds(const AssetTable& table, const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // Table paths start with "/" and use forward slashes on every platform, which generic_string
      // gives.
      files.insert("/" + fs::relative(entry.path(), folder).generic_string());
    }
  }
  std::set<std::string> paths;
  for (const Asset& asset : table.entries) paths.insert(std::string(asset.path));
  EXPECT_EQ(paths, files);
  // A set swallows duplicates, so equal sets alone would let an entry stand twice: two entries for
  // one path leave one element in `paths` but two in the table.
  EXPECT_EQ(paths.size(), table.entries.size());
  EXPECT_TRUE(std::is_sorted(table.entries.begin(), table.entries.end(),
                             [](const Asset& a, const Asset& b) { return a.path < b.path; }));
  for (const Asset& asset : table.entries) {
    EXPECT_EQ(window_bits(asset.brotli), 22) << asset.path;
    auto bytes = decode(asset);
    ASSERT_TRUE(bytes) << asset.path;
    // Compared inside EXPECT_TRUE so that a mismatch prints the path and not two whole files.
    // substr(1) drops the leading slash; with it, the path would count as absolute and `folder`
    // would be discarded.
    EXPECT_TRUE(text(*bytes) == read_file(folder / std::string(asset.path.substr(1))))
        << asset.path;
  }
}

TEST(Assets, EveryStreamDecodesToItsFile) {
  expect_table_holds(fixture_assets(), kFixtureDist);
  // The empty script is a stream too, and it declares the same window.
  const Asset* empty = find_asset(fixture_assets(), "/assets/empty-00000000.js");
  // The pointer outlives the temporary table it was found through, which needs entries stored
  // longer than the table object.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size, 0u);
  EXPECT_EQ(window_bits(empty->brotli), 22);
}

TEST(Assets, ProgramEmbedsItsFrontEnd) {
  expect_table_holds(embedded_assets(), embedded_dist());
  // Without an index page, unknown routes would answer 500 instead of falling back.
  ASSERT_NE(find_asset(embedded_assets(), "/index.html"), nullptr);
}

// Node's own SHA-256 of each script of `folder`, as a policy source.
std::multiset<std::string> node_hashes(const fs::path& folder) {
  // Prints one line for each ".js" file below the folder, in the form sha256_source gives. With
  // `-e`, process.argv[1] is the first argument after the script.
  const std::string script =
      "const fs=require('fs'),path=require('path'),c=require('crypto');"
      "const walk=d=>fs.readdirSync(d,{withFileTypes:true}).flatMap(e=>e.isDirectory()?"
      "walk(path.join(d,e.name)):[path.join(d,e.name)]);"
      "for(const f of walk(process.argv[1]))if(f.endsWith('.js'))console.log(\"'sha256-\"+"
      "c.createHash('sha256').update(fs.readFileSync(f)).digest('base64')+\"'\");";
  // Through the environment, so that the shell leaves the script's quotes alone.
  setenv("VELMORA_HASH_SCRIPT", script.c_str(), 1);
  // The shell expands the variable inside double quotes once and does not parse the result again;
  // the single quotes keep a folder path with blanks in one piece.
  const std::string command = "node -e \"$VELMORA_HASH_SCRIPT\" '" + folder.string() + "'";
  std::multiset<std::string> hashes;
  FILE* pipe = popen(command.c_str(), "r");
  // No pipe gives an empty set, and so does a Node that prints nothing; the caller reports that as
  // "node gave no hashes".
  if (!pipe) return hashes;
  std::array<char, 256> line{};
  while (fgets(line.data(), line.size(), pipe)) {
    std::string h = line.data();
    while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
    hashes.insert(h);
  }
  pclose(pipe);
  return hashes;
}

TEST(Assets, ScriptHashesMatchNode) {
  ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0)
      << "Node (installed by scripts/setup) is needed";
  for (const auto& [table, folder] :
       {std::pair{fixture_assets(), kFixtureDist}, std::pair{embedded_assets(), embedded_dist()}}) {
    // Multisets compare without regard to order but still count: two scripts with the same bytes
    // must give the same hash twice on both sides.
    const std::multiset<std::string> ours(table.script_hashes.begin(), table.script_hashes.end());
    const auto theirs = node_hashes(folder);
    EXPECT_FALSE(theirs.empty() && !ours.empty()) << "node gave no hashes";
    EXPECT_EQ(ours, theirs) << folder;
    for (const auto& h : ours) EXPECT_EQ(h.size(), 53u) << h;
  }
}

TEST(Assets, SchemeHandlerServesTheAppOrigin) {
  auto built = build_context(fixture_assets());
  ASSERT_TRUE(built);
  auto context = std::make_shared<const GeneratedContext>(std::move(*built));
  auto backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder(shell::AppConfig{"app.velmora.test", {}, false}, backend);
  builder.scheme("app", scheme_handler(context));

  struct Case {
    const char* url;
    const char* origin;
    int status;
    const char* type;
  };
  // Requests without an origin or from the app's own are answered, while the origin "null" gets
  // 403 even for a script that exists. URLs without a path lead to the index page.
  const Case cases[] = {
      {"app://localhost/", "", 200, "text/html"},
      {"app://localhost", "", 200, "text/html"},
      {"app://localhost?x=1", "", 200, "text/html"},
      {"app://localhost/assets/index-8b41d07e.js?v=1", "app://localhost", 200, "text/javascript"},
      {"app://localhost/zorls/z1/desktop", "", 200, "text/html"},
      {"app://localhost/assets/index-8b41d07e.js", "null", 403, "text/plain"},
  };
  for (const Case& c : cases) {
    shell::SchemeRequest request;
    request.url = c.url;
    request.method = "GET";
    request.origin = c.origin;
    request.window_label = "main";
    auto slot = backend->fetch("app", request);
    ASSERT_TRUE(backend->drain_until([&] { return slot->done(); })) << c.url;
    // The answer may be written on another thread, so the response is read under the slot's mutex.
    std::lock_guard lock(slot->mutex);
    EXPECT_EQ(slot->response->status, c.status) << c.url;
    EXPECT_EQ(header(*slot->response, "Content-Type"), c.type) << c.url;
  }
  // url_path takes off the scheme and host but keeps query and fragment, which request_key cuts
  // later. "#d" therefore ends as the empty key, the index page.
  EXPECT_EQ(url_path("app://localhost/a/b?c#d"), "/a/b?c#d");
  EXPECT_EQ(url_path("app://localhost#d"), "#d");
  EXPECT_EQ(url_path("/plain?x"), "/plain?x");
}

}  // namespace
}  // namespace velmora::context
