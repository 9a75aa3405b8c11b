/*
 * Tests the updater from the feed to the replaced program folder. Tests on the `Install` fixture
 * serve an archive from a local server, sign it with a test key, run `download_and_install`, and
 * then look at the program folder and at what was left behind. The others call the parsers for
 * feeds, versions, keys and signatures directly. One of them runs the real minisign program, so
 * that the formats are also compared with the tool that defines them.
 */
#include "updater/updater.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "config.hpp"
#include "support/update_rig.hpp"
#include "updater/minisign.hpp"
#include "updater/pubkey.hpp"
#include "updater/version.hpp"

namespace velmora::updater {
namespace {

using testing::base64;
using testing::Install;
using testing::KeyPair;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

TEST_F(Install, SignedUpdateReplacesTheProgramsFolder) {
  std::uint64_t announced = 0;
  std::size_t received = 0;
  // The first callback gets the expected total and the second the size of each chunk, so the sum
  // of the chunks must equal the total.
  Progress progress{[&](std::uint64_t total) { announced = total; },
                    [&](std::size_t chunk) { received += chunk; }};
  auto status = download_and_install(settings(), release(keys.sign(archive)), progress);
  ASSERT_TRUE(status) << status.error().code();
  EXPECT_EQ(read_file(program / "velmora"), "new program");
  EXPECT_EQ(read_file(program / "binaries" / "companion"), "new companion");
  EXPECT_EQ(announced, archive.size());
  EXPECT_EQ(received, archive.size());
  expect_nothing_left_over();
}

TEST_F(Install, RefusalsInstallNothing) {
  KeyPair other({1, 2, 3, 4, 5, 6, 7, 8});  // the same key id, another key
  KeyPair other_id({8, 7, 6, 5, 4, 3, 2, 1});
  std::string tampered = archive;
  // Flips one bit and leaves the length alone, so the size cannot give the change away.
  tampered[tampered.size() / 2] ^= 0x01;
  // The signature and the served bytes are set apart from each other, so that either can be wrong.
  // In the last case they match, so the signature passes and unpacking fails, which is a different
  // error.
  struct Case {
    const char* what;
    std::string signature;
    std::string served;
    ErrorKind error;
  };
  const Case cases[] = {
      {"no signature", "", archive, ErrorKind::forbidden},
      {"not a signature", base64("untrusted comment: x\nAAAA\n"), archive, ErrorKind::forbidden},
      {"signed by another key", other.sign(archive), archive, ErrorKind::forbidden},
      {"signed by another key id", other_id.sign(archive), archive, ErrorKind::forbidden},
      {"tampered archive", keys.sign(archive), tampered, ErrorKind::forbidden},
      {"signature of other bytes", keys.sign("other bytes"), archive, ErrorKind::forbidden},
      {"not an archive", keys.sign("not a tar"), "not a tar", ErrorKind::invalid_request},
  };
  for (const Case& c : cases) {
    server.route("/update.tar.gz", 200, c.served);
    auto status = download_and_install(settings(), release(c.signature), {});
    ASSERT_FALSE(status) << c.what;
    EXPECT_EQ(status.error(), c.error) << c.what << ": " << status.error().code();
    EXPECT_EQ(read_file(program / "velmora"), "old program") << c.what;
    expect_nothing_left_over();
  }
  // A program folder that is not there cannot be replaced.
  Settings missing = settings();
  // The server still serves the last case's bytes, which this signature does not fit. Getting
  // `forbidden_path` and not `forbidden` shows that the folder is checked before the signature.
  missing.program_dir = root / "installed" / "elsewhere";
  EXPECT_EQ(download_and_install(missing, release(keys.sign(archive)), {}).error(),
            ErrorKind::forbidden_path);
  expect_nothing_left_over();

  server.route("/update.tar.gz", 404, "gone");
  auto status = download_and_install(settings(), release(keys.sign(archive)), {});
  EXPECT_EQ(status.error(), ErrorKind::service_unavailable);
  EXPECT_EQ(read_file(program / "velmora"), "old program");
}

// A tar member: its name, its type ('0' a file, '1' a hard link, '2' a symbolic link, '5' a
// folder) and its bytes or link target.
struct Member {
  std::string name;
  char type;
  std::string data;
};

// A gzip-compressed tar of `members` in the ustar format, made by hand so that it may hold
// what no well-behaved tool writes. `work` is a scratch folder.
std::string hostile_archive(const std::vector<Member>& members, const fs::path& work) {
  std::string tar;
  for (const auto& m : members) {
    // Each member starts with a 512-byte header; fields that are not written stay zero.
    std::string header(512, '\0');
    // Only regular files have bytes after the header. A link's target goes into the header itself,
    // at offset 157.
    const bool has_body = m.type == '0';
    auto put = [&](std::size_t at, std::string_view field) {
      // Overwrites in place. A field must fit between `at` and the end of the header, or the
      // header would grow past 512 bytes.
      header.replace(at, field.size(), field);
    };
    char number[16];
    // The name field holds 100 bytes; a longer name would run into the mode field.
    put(0, m.name.substr(0, 100));
    put(100, m.type == '5' ? "0000755" : "0000644");
    put(108, "0000000");
    put(116, "0000000");
    // The size is eleven octal digits, so a body of 11 bytes is written as 00000000013. The NUL
    // after them is already in the header.
    std::snprintf(number, sizeof number, "%011zo", has_body ? m.data.size() : std::size_t{0});
    put(124, number);
    put(136, "14707732400");
    // The checksum is taken with its own field filled with eight spaces, so they must be in place
    // before the sum.
    put(148, "        ");
    header[156] = m.type;
    if (!has_body) put(157, m.data.substr(0, 100));
    // The length of 8 keeps the NUL inside the field. The literal is split because "\000" would be
    // read as a single octal escape.
    put(257, std::string_view("ustar\0"
                              "00",
                              8));
    unsigned sum = 0;
    // Read as unsigned, since a signed `char` would subtract bytes above 127.
    for (unsigned char c : header) sum += c;
    std::snprintf(number, sizeof number, "%06o", sum);
    // Six octal digits and a NUL replace seven of the spaces; the eighth stays, as the format has
    // it.
    header.replace(148, 7, std::string(number) + '\0');
    tar += header;
    // Bodies are padded to whole 512-byte blocks: one byte gets 511 zeros. The outer remainder
    // makes the padding zero, not 512, when the body already fills its blocks.
    if (has_body) tar += m.data + std::string((512 - m.data.size() % 512) % 512, '\0');
  }
  // Two zero blocks mark the end of a tar.
  tar += std::string(1024, '\0');
  write_file(work / "hostile.tar", tar);
  // `-n` leaves the name and time out of the header, and `-f` overwrites the result of an earlier
  // case. gzip replaces hostile.tar with hostile.tar.gz.
  const std::string gzip = "gzip -nf '" + (work / "hostile.tar").string() + "'";
  EXPECT_EQ(std::system(gzip.c_str()), 0);
  return read_file(work / "hostile.tar.gz");
}

TEST_F(Install, SignedArchivesThatReachOutsideTheirFolderWriteNothingThere) {
  // Outside every folder the update uses, with a name short enough for a tar header.
  char folder[] = "/tmp/velmora-out-XXXXXX";
  // `mkdtemp` writes the final name over the X characters, so it needs an array it can change.
  ASSERT_TRUE(mkdtemp(folder));
  const fs::path outside = folder;
  write_file(outside / "target", "kept");
  const std::string abs = fs::absolute(outside).string();
  // A path that climbs from wherever it is unpacked to the file system's root (a climb past
  // the root stays there) and down again.
  std::string climb = "../../../../";
  // Adds one "../" for each folder above the root: a program in /a/b/c adds three to the four
  // already there, which allow for deeper unpacking.
  for (auto part = fs::absolute(program); part.has_relative_path(); part = part.parent_path())
    climb += "../";
  // The leading slash is dropped, because the climb already ends in one.
  climb += fs::absolute(outside).relative_path().string();
  struct Case {
    const char* what;
    // Members are unpacked in this order, so a link exists before the member that writes through
    // it. In the last case the second "velmora/h" would change `target` if it were written into
    // the existing hard link.
    std::vector<Member> members;
  };
  const Case cases[] = {
      {"a member that climbs out", {{"velmora/", '5', ""}, {climb + "/climbed", '0', "x"}}},
      {"an absolute member", {{"velmora/", '5', ""}, {abs + "/absolute", '0', "x"}}},
      {"a link out and a file through it",
       {{"velmora/", '5', ""}, {"velmora/lib", '2', abs}, {"velmora/lib/through", '0', "x"}}},
      {"a relative link out and a file through it",
       {{"velmora/", '5', ""}, {"velmora/up", '2', climb}, {"velmora/up/through-up", '0', "x"}}},
      {"a hard link to a file outside, then written",
       {{"velmora/", '5', ""}, {"velmora/h", '1', abs + "/target"}, {"velmora/h", '0', "changed"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Signed with the right key, so the signature does not stop the archive and the unpacking
    // itself is put to the test.
    const std::string archive_bytes = hostile_archive(c.members, root);
    server.route("/update.tar.gz", 200, archive_bytes);
    (void)download_and_install(settings(), release(keys.sign(archive_bytes)), {});
    // The update's own result is left open. What counts is that the outside folder still holds
    // `target` alone, with its old bytes.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"target"});
    EXPECT_EQ(read_file(outside / "target"), "kept");
    expect_nothing_left_over();
    // Put the old program back for the next case.
    fs::remove_all(program);
    fs::create_directories(program);
    write_file(program / "velmora", "old program");
  }
  fs::remove_all(outside);
}

TEST_F(Install, ATruncatedArchiveInstallsNothingEvenWhenSigned) {
  // Half the archive; all but the last eight bytes, where gzip keeps its checksum and length; and
  // ten bytes, the size of a bare gzip header.
  for (std::size_t keep : {archive.size() / 2, archive.size() - 8, std::size_t{10}}) {
    SCOPED_TRACE(keep);
    const std::string cut = archive.substr(0, keep);
    server.route("/update.tar.gz", 200, cut);
    // The signature of the whole archive does not fit the cut bytes, so the signature check
    // refuses them.
    EXPECT_EQ(download_and_install(settings(), release(keys.sign(archive)), {}).error(),
              ErrorKind::forbidden);
    // Here the signature fits the cut bytes, so it is the unpacking that must notice the missing
    // end.
    EXPECT_EQ(download_and_install(settings(), release(keys.sign(cut)), {}).error(),
              ErrorKind::invalid_request);
    EXPECT_EQ(read_file(program / "velmora"), "old program");
    expect_nothing_left_over();
  }
}

TEST_F(Install, CheckReadsTheFeed) {
  const std::string feed =
      R"({"version":"0.3.0","notes":"Fixes","pub_date":"2026-12-16T00:00:00Z",)"
      R"("url":")" +
      server.url("/update.tar.gz") + R"(","signature":"c2ln"})";
  server.route("/zorls/feed/latest.json", 200, feed);
  auto found = check(settings());
  // The result has two layers: the outer one fails when the feed could not be read, and the inner
  // one is empty when there is no update.
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.3.0");
  EXPECT_EQ((*found)->notes, "Fixes");
  EXPECT_EQ((*found)->signature, "c2ln");

  // 204 is a successful answer that means no update.
  server.route("/zorls/feed/latest.json", 204, "");
  auto none = check(settings());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  // Any trouble on the server must show as an error, not as "no update".
  server.route("/zorls/feed/latest.json", 500, "down");
  EXPECT_EQ(check(settings()).error(), ErrorKind::service_unavailable);
}

TEST(Updater, FeedParsing) {
  const Version current{0, 2, 0, "", ""};
  struct Case {
    const char* body;
    // `ok` says whether the feed is well formed, and `newer` whether it offers an update. An older
    // or equal version is a good feed without one, and "0.2.0-rc.1" counts as older because a
    // pre-release comes before its release. The signature may be missing at this stage.
    bool ok;
    bool newer;
  };
  const Case cases[] = {
      {R"({"version":"0.3.0","url":"https://u.test/a.tar.gz","signature":"x"})", true, true},
      {R"({"version":"v0.2.1","url":"https://u.test/a.tar.gz"})", true, true},
      {R"({"version":"0.2.0","url":"https://u.test/a.tar.gz"})", true, false},
      {R"({"version":"0.1.9","url":"https://u.test/a.tar.gz"})", true, false},
      {R"({"version":"0.2.0-rc.1","url":"https://u.test/a.tar.gz"})", true, false},
      // Downgrades and the same version in other spellings are no update.
      {R"({"version":"v0.2.0","url":"https://u.test/a.tar.gz"})", true, false},
      {R"({"version":"0.2.0+build.9","url":"https://u.test/a.tar.gz"})", true, false},
      {R"({"version":"0.0.99","url":"https://u.test/a.tar.gz"})", true, false},
      {R"({"version":"99999999999999999999.0.0","url":"https://u.test/a.tar.gz"})", false, false},
      {R"({"version":"-1.0.0","url":"https://u.test/a.tar.gz"})", false, false},
      {R"({"version":"0.3.0","url":"http://u.test/a.tar.gz"})", false, false},
      {R"({"version":"0.3.0","url":"file:///tmp/a.tar.gz"})", false, false},
      {R"({"version":"0.3.0"})", false, false},
      {R"({"version":"soon","url":"https://u.test/a.tar.gz"})", false, false},
      {R"(["0.3.0"])", false, false},
      {R"(not json)", false, false},
  };
  for (const Case& c : cases) {
    auto parsed = parse_feed(c.body, current);
    EXPECT_EQ(parsed.ok(), c.ok) << c.body;
    if (parsed.ok()) {
      EXPECT_EQ(parsed->has_value(), c.newer) << c.body;
    }
  }
}

TEST(Updater, VersionPrecedence) {
  // In ascending order. Numeric parts compare as numbers, so beta.2 comes before beta.11 and 0.2.1
  // before 0.10.0. A number comes before a word, as in alpha.1 and alpha.beta, and a shorter
  // pre-release before a longer one that begins the same.
  const char* ordered[] = {"0.2.0-alpha", "0.2.0-alpha.1", "0.2.0-alpha.beta",
                           "0.2.0-beta",  "0.2.0-beta.2",  "0.2.0-beta.11",
                           "0.2.0-rc.1",  "0.2.0",         "0.2.1",
                           "0.10.0",      "1.0.0"};
  // Compares neighbours in both directions: eleven versions make ten pairs.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_version(ordered[i]), b = parse_version(ordered[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_LT(compare(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(compare(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata takes no part in the order.
  EXPECT_EQ(compare(*parse_version("1.0.0+a"), *parse_version("1.0.0+b")), 0);
}

TEST(Updater, VersionParsing) {
  struct Case {
    const char* text;
    bool ok;
    // Read only when `ok` is true, so refused texts leave it empty.
    Version version;
  };
  const Case cases[] = {
      {"0.2.0", true, {0, 2, 0, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.0.0-beta.2+build.7", true, {1, 0, 0, "beta.2", "build.7"}},
      {"1.0.0+exp-sha.5114f85", true, {1, 0, 0, "", "exp-sha.5114f85"}},
      {"01.2.0", false, {}},
      {"1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"1.2.x", false, {}},
      {"1.2.3-", false, {}},
      {"1.2.3-a..b", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    auto v = parse_version(c.text);
    EXPECT_EQ(v.ok(), c.ok) << c.text;
    // Both conditions are needed: `v` must hold a version before it is read, and the expected one
    // is filled in only for accepted texts.
    if (v && c.ok) {
      EXPECT_EQ(*v, c.version) << c.text;
    }
  }
}

TEST(Minisign, LegacyAndPrehashedSignatures) {
  KeyPair keys({9, 9, 9, 9, 9, 9, 9, 9});
  const std::string message = "archive bytes";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(message.data()),
                                            message.size());
  // `sign` gives the whole signature file in Base64, so it is decoded once before parsing. The
  // flag requires padding.
  auto text = decode_base64(keys.sign(message), true);
  ASSERT_TRUE(text);
  auto prehashed = parse_signature(*text);
  ASSERT_TRUE(prehashed);
  EXPECT_TRUE(prehashed->prehashed);
  EXPECT_EQ(prehashed->trusted_comment, "timestamp:1765843200\tfile:update.tar.gz");
  EXPECT_TRUE(verify(keys.key, *prehashed, bytes));

  // The legacy form signs the bytes themselves.
  MinisignSignature legacy = *prehashed;
  // Starts from the parsed signature to keep its key id and comment, then signs the message again,
  // since clearing the flag alone would leave a signature of the hash.
  legacy.prehashed = false;
  crypto_sign_detached(legacy.signature.data(), nullptr, bytes.data(), bytes.size(),
                       keys.secret.data());
  // The global signature covers the first signature followed by the trusted comment, so it has to
  // be made after the first one.
  std::string global(legacy.signature.begin(), legacy.signature.end());
  global += legacy.trusted_comment;
  crypto_sign_detached(legacy.global_signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                       keys.secret.data());
  EXPECT_TRUE(verify(keys.key, legacy, bytes));

  // The trusted comment is covered by the global signature.
  MinisignSignature edited = *prehashed;
  // The signature of the bytes still fits, so only the global signature can fail here.
  edited.trusted_comment += " ";
  EXPECT_FALSE(verify(keys.key, edited, bytes));

  // Four lines, in order, and nothing after them.
  const std::string lines = *text;
  // Empty lines at the end are tolerated, unlike further text.
  EXPECT_TRUE(parse_signature(lines + "\n\n"));
  EXPECT_FALSE(parse_signature(lines + "extra\n"));
  // The search starts before the final newline and finds the one that ends the third line; cutting
  // after it drops the fourth line.
  EXPECT_FALSE(parse_signature(lines.substr(0, lines.rfind('\n', lines.size() - 2) + 1)));
  // An unknown algorithm tag.
  const std::size_t start = lines.find('\n') + 1, end = lines.find('\n', start);
  // The second line holds the signature blob, whose first two bytes are the algorithm tag.
  // Replacing two bytes by two keeps the length right, so only the tag can be refused.
  auto blob = decode_base64(lines.substr(start, end - start), true);
  ASSERT_TRUE(blob);
  blob->replace(0, 2, "Xy");
  EXPECT_FALSE(parse_signature(lines.substr(0, start) + base64(*blob) + lines.substr(end)));
}

// A key file in the built-in form, from its parts.
std::string key_text(std::string comment, std::string blob) {
  // Base64 twice: the inner layer holds the key bytes, the outer one the two-line file.
  return base64(comment + "\n" + base64(blob) + "\n");
}

TEST(UpdateKey, ReadsTheKeyLineWhateverTheComment) {
  // Also checks the key that the program is built with, so a bad edit to it fails here.
  auto key = parse_update_key(config::UPDATER_PUBKEY);
  ASSERT_TRUE(key) << "the built-in key is malformed";

  // The blob stores the id with its lowest byte first, while the comment prints it as a number,
  // highest byte first.
  const std::string id = "\x06\x50\xce\x61\x79\xe6\x8d\x03";  // 038DE67961CE5006
  const std::string ed(32, '\x11');
  // Two bytes of tag, eight of id and 32 of key make 42, which Base64 writes as 56 characters
  // without padding.
  const std::string blob = "Ed" + id + ed;
  const std::string line = base64(blob);
  auto unpadded = [](std::string text) {
    while (text.ends_with('=')) text.pop_back();
    return text;
  };
  // The comment line must be there, but its text is not compared with the key: an id of zeros is
  // accepted. The outer padding, the final newline and CRLF line ends are optional or tolerated
  // too.
  const std::string good[] = {
      // minisign 0.11 names the key id without a colon (55 characters); others with one.
      base64("untrusted comment: minisign public key 038DE67961CE5006\n" + line + "\n"),
      unpadded(base64("untrusted comment: minisign public key 038DE67961CE5006\n" + line + "\n")),
      key_text("untrusted comment: minisign public key: 038DE67961CE5006", blob),
      base64("untrusted comment: the release key\n" + line + "\n"),
      base64("untrusted comment: minisign public key 0000000000000000\n" + line + "\n"),
      base64("untrusted comment: x\r\n" + line + "\r\n"),
      base64("untrusted comment: no final newline\n" + line),
  };
  for (const auto& text : good) {
    auto read = parse_update_key(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(std::string(read->key_id.begin(), read->key_id.end()), id);
    EXPECT_EQ(std::string(read->ed25519.begin(), read->ed25519.end()), ed);
  }

  // The length cases sit one byte off, with 43 and 41 bytes instead of 42. Dropping a character
  // from the line leaves 55, which is no multiple of four.
  const std::string bad[] = {
      base64("untrusted comment: x\n" + base64("ED" + id + ed) + "\n"),  // another algorithm
      base64("untrusted comment: x\n" + base64(blob + "!") + "\n"),      // too long
      base64("untrusted comment: x\n" + base64(blob.substr(1)) + "\n"),  // too short
      base64("untrusted comment: x\n" + line.substr(1) + "\n"),          // not Base64
      base64(line + "\n"),                                               // no comment line
      base64("untrusted comment: x\n"),                                  // no key line
      std::string(152, '!'),
      "",
  };
  for (const auto& text : bad) {
    EXPECT_FALSE(parse_update_key(text)) << text;
  }
}

// The minisign program, or empty when it is not installed (scripts/setup installs it).
std::string find_minisign() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::string path = std::string(dir) + "/minisign";
    // Returns the first candidate that this process may execute, in the order listed.
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// What a release looks like when the real tool made its key and signed it, both ways.
TEST(UpdateKey, KeysAndSignaturesOfTheRealTool) {
  const std::string minisign = find_minisign();
  // A missing tool fails the test instead of skipping it, so the comparison cannot drop out
  // unnoticed.
  ASSERT_FALSE(minisign.empty()) << "minisign (installed by scripts/setup) is needed";
  // The process id keeps runs at the same time out of each other's folder.
  const fs::path dir = fs::path(::testing::TempDir()) / ("minisign_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string d = dir.string();
  write_file(dir / "archive.tar.gz", "the archive's bytes\n");
  // Makes a key, then signs once in the default form and once with `-l` for the legacy form. `-W`
  // makes a key without a password, so nothing waits for input. The `&&` chain stops at the first
  // failure, so status 0 means that all three commands worked.
  const std::string run = minisign + " -G -W -p " + d + "/key.pub -s " + d +
                          "/key.sec >/dev/null &&" + minisign + " -S -s " + d + "/key.sec -m " + d +
                          "/archive.tar.gz -x " + d + "/hashed.minisig >/dev/null && " + minisign +
                          " -S -l -s " + d + "/key.sec -m " + d + "/archive.tar.gz -x " + d +
                          "/legacy.minisig >/dev/null";
  ASSERT_EQ(std::system(run.c_str()), 0) << run;

  // The tool's key file is plain text, so it is wrapped in Base64 to match the built-in form.
  auto key = parse_update_key(base64(read_file(dir / "key.pub")));
  ASSERT_TRUE(key) << read_file(dir / "key.pub");
  for (const auto& [name, prehashed] :
       {std::pair{"hashed.minisig", true}, {"legacy.minisig", false}}) {
    auto signature = parse_signature(read_file(dir / name));
    ASSERT_TRUE(signature) << name;
    EXPECT_EQ(signature->prehashed, prehashed) << name;
    EXPECT_EQ(signature->key_id, key->key_id) << name;
    EXPECT_TRUE(verify_file(*key, *signature, dir / "archive.tar.gz")) << name;
    // One full stop more than the signed file, so both forms must refuse it.
    const std::string other = "the archive's bytes.\n";
    EXPECT_FALSE(verify(*key, *signature,
                        {reinterpret_cast<const std::uint8_t*>(other.data()), other.size()}))
        << name;
  }
  fs::remove_all(dir);
}

TEST(UpdateKey, Base64Decoding) {
  // The flag says whether padding is required or refused; neither setting accepts both forms.
  EXPECT_EQ(decode_base64("aGVsbG8=", true), "hello");
  EXPECT_EQ(decode_base64("aGVsbG8", false), "hello");
  EXPECT_EQ(decode_base64("", true), "");
  EXPECT_FALSE(decode_base64("aGVsbG8", true));    // padding required
  EXPECT_FALSE(decode_base64("aGVsbG8=", false));  // padding refused
  // The last character before the padding may carry no extra bits: "8" stands for 111100 and "9"
  // for 111101, whose final 1 belongs to no byte.
  EXPECT_FALSE(decode_base64("aGVsbG9=", true));   // stray bits
  EXPECT_FALSE(decode_base64("aGV$bG8=", true));
}

}  // namespace
}  // namespace velmora::updater
