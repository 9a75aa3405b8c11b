/*
 * Tests the updater together with its minisign checks, the launch-at-login entry, the restart
 * command and the page calls that lead to them. LoopbackServer serves the feed and the archive
 * over real sockets, KeyPair signs as minisign does, and Install lays out an installed program and
 * a release on disk, so a download, check and replacement run from end to end. PageCalls puts a
 * fake shell on top: a page's check call returns a rid, which it hands back to start the install
 * and receive progress on a channel. Several tests rely on Linux, through /proc/self/exe.
 */
#include "context/updater.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "config.hpp"
#include "context/autostart.hpp"
#include "context/minisign.hpp"
#include "context/plugins.hpp"
#include "context/restart.hpp"
#include "shell/fake/fake.hpp"

namespace velmora::context::updater {
namespace {

namespace fs = std::filesystem;

// An HTTP/1.1 server on loopback that answers each path with a fixed status and body.
class LoopbackServer {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back for
  // url(). Test processes can thus run side by side without sharing a fixed port.
  LoopbackServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 8);
    socklen_t length = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    // Started last, because serve() uses the descriptor at once. The mutex and the routes are
    // declared after thread_, but they exist by the time the constructor body runs.
    thread_ = std::thread([this] { serve(); });
  }
  // On Linux, shutdown makes a blocked accept fail, which ends serve(). Without it the thread
  // would wait for another client and join would hang.
  ~LoopbackServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Setting a path again replaces its answer, which is how a test changes the feed or the archive
  // between calls. The lock is needed because serve() reads the map on its own thread.
  void route(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    routes_[path] = {status, std::move(body)};
  }

 private:
  // Handles one client at a time and gives one answer per connection.
  void serve() {
    while (!stop_) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // Reads up to the blank line that ends the headers; a request body is not waited for. A
      // client that hangs up early ends the loop too.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // Takes the text between the first two spaces: in "GET /update.tar.gz HTTP/1.1" start is 4
      // and the path ends before the space at 18.
      const std::size_t start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      std::pair<int, std::string> answer{404, "not found"};
      {
        // The answer is copied under the lock and sent after its release, so a slow client does
        // not hold up route().
        std::lock_guard lock(mutex_);
        if (routes_.count(path)) answer = routes_[path];
      }
      // Content-Length is the true body size, and the success test expects that number as the
      // announced total. The reason phrase X has no meaning to a client.
      std::string response =
          "HTTP/1.1 " + std::to_string(answer.first) +
          " X\r\nConnection: close\r\nContent-Length: " + std::to_string(answer.second.size()) +
          "\r\n\r\n" + answer.second;
      // A write may take fewer bytes than it was given, above all for a whole archive, so the loop
      // goes on from what was sent.
      for (std::size_t sent = 0; sent < response.size();) {
        ssize_t n = write(client, response.data() + sent, response.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> routes_;
};

// The encoded length from sodium counts a closing null byte, which the resize drops: 3 bytes give
// a size of 5 and a string of 4 characters.
std::string base64(std::string_view bytes) {
  const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);
  return out;
}

// The key id is chosen by the caller while the key itself is random. Two pairs can therefore share
// an id and still not accept each other's signatures.
struct KeyPair {
  MinisignKey key;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
  explicit KeyPair(std::array<std::uint8_t, 8> id) {
    // sodium_init returns 0 the first time, 1 when it is already initialised and -1 on failure, so
    // a second KeyPair passes as well.
    EXPECT_GE(sodium_init(), 0);
    key.key_id = id;
    crypto_sign_keypair(key.ed25519.data(), secret.data());
  }

  // The minisign signature file of `message`, Base64-encoded as the feed carries it.
  std::string sign(std::string_view message) const {
    // This is the prehashed form: the signature covers a 64-byte BLAKE2b hash of the message and
    // not the message itself.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, hash, sizeof hash, secret.data());
    const std::string trusted = "timestamp:1765843200\tfile:update.tar.gz";
    // The global signature covers the first signature followed by the trusted comment, in that
    // order. This binds the comment to the signature, so neither can be swapped alone.
    std::string global_message(reinterpret_cast<char*>(sig), sizeof sig);
    global_message += trusted;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret.data());
    // The blob is the two-byte tag for the prehashed form, the 8-byte key id and the 64-byte
    // signature, 74 bytes in all.
    std::string blob = "ED";
    blob.append(key.key_id.begin(), key.key_id.end());
    blob.append(reinterpret_cast<char*>(sig), sizeof sig);
    const std::string file = "untrusted comment: signature from minisign secret key\n" +
                             base64(blob) + "\ntrusted comment: " + trusted + "\n" +
                             base64(std::string(reinterpret_cast<char*>(global), sizeof global)) +
                             "\n";
    // Encoded a second time as a whole, because the feed carries the four-line file as one JSON
    // string.
    return base64(file);
  }
};

// A file that cannot be opened reads as an empty string, so a missing program shows up as a failed
// comparison.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held but does not create its folder. The temporary stream closes at the
// end of the statement, so the bytes are written when the function returns.
void write_file(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Gives a test an old program on disk, a packed new release and a server that offers it. The
// program sits in a folder of its own under "installed", so that leftovers beside it can be seen.
struct Install : ::testing::Test {
  fs::path root;
  fs::path program;
  std::string archive;
  KeyPair keys{{1, 2, 3, 4, 5, 6, 7, 8}};
  LoopbackServer server;

  void SetUp() override {
    // The folder carries the test's name, which keeps the tests of this fixture apart. Removing it
    // first clears what an aborted run left behind.
    root = fs::path(VELMORA_BINARY_DIR) / "updater_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    program = root / "installed" / "velmora";
    fs::create_directories(program);
    write_file(program / "velmora", "old program");

    // The release: a compressed tar of the program's folder.
    const fs::path release = root / "release" / "velmora";
    fs::create_directories(release / "binaries");
    write_file(release / "velmora", "new program");
    write_file(release / "binaries" / "companion", "new companion");
    // The archive has "velmora" as its top folder, with the same layout as the installed program.
    // The quotes let the build path contain spaces.
    const std::string tar = "tar -czf '" + (root / "update.tar.gz").string() + "' -C '" +
                            (root / "release").string() + "' velmora";
    ASSERT_EQ(std::system(tar.c_str()), 0);
    // These exact bytes are kept, because the tests sign them and the server sends them.
    archive = read_file(root / "update.tar.gz");
    server.route("/update.tar.gz", 200, archive);
  }
  void TearDown() override { fs::remove_all(root); }

  // Built on each call, since the endpoint holds a port that is known only at run time. The
  // current version is 0.2.0, so the 0.3.0 release counts as newer.
  Settings settings() const {
    return Settings{server.url("/zorls/feed/latest.json"), keys.key, Version{0, 2, 0, "", ""},
                    program};
  }
  // Made by hand, so an install can be tested with a chosen signature and without reading a feed
  // first.
  Release release(std::string signature) const {
    return Release{"0.3.0", "Fixes", "2026-12-16T00:00:00Z", server.url("/update.tar.gz"),
                   std::move(signature)};
  }
  // Only the program's folder is left beside it: no staging folder stays behind.
  void expect_nothing_left_over() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(program.parent_path())) {
      names.push_back(e.path().filename().string());
    }
    // A directory listing has no fixed order, which does not matter here as a single name is
    // expected.
    EXPECT_EQ(names, std::vector<std::string>{"velmora"});
  }
};

// Both the main program and a file in a subfolder must be new, which shows that the whole folder
// was replaced. The chunk sizes have to add up to the announced total.
TEST_F(Install, SignedUpdateReplacesTheProgramsFolder) {
  std::uint64_t announced = 0;
  std::size_t received = 0;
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
  // Flips a single bit and keeps the length, so a size check could not notice the change.
  tampered[tampered.size() / 2] ^= 0x01;
  struct Case {
    const char* what;
    std::string signature;
    std::string served;
    ErrorKind error;
  };
  // In the last row the signature is good and the bytes are no archive. It gets past the signature
  // check and fails with invalid_request, while the rows before it end in forbidden.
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
    // The served bytes change per row, so a signature can be paired with an archive it does not
    // belong to.
    server.route("/update.tar.gz", 200, c.served);
    auto status = download_and_install(settings(), release(c.signature), {});
    ASSERT_FALSE(status) << c.what;
    EXPECT_EQ(status.error(), c.error) << c.what << ": " << status.error().code();
    // A refusal must leave the old program in place and no staging folder beside it.
    EXPECT_EQ(read_file(program / "velmora"), "old program") << c.what;
    expect_nothing_left_over();
  }
  // A program folder that is not there cannot be replaced.
  Settings missing = settings();
  // The server still sends the last row's bytes, which this signature does not match. Getting
  // forbidden_path instead of forbidden shows that the folder is checked before the signature.
  missing.program_dir = root / "installed" / "elsewhere";
  EXPECT_EQ(download_and_install(missing, release(keys.sign(archive)), {}).error(),
            ErrorKind::forbidden_path);
  expect_nothing_left_over();

  // The body of an error answer must not be treated as an archive, even though the signature given
  // is a good one.
  server.route("/update.tar.gz", 404, "gone");
  auto status = download_and_install(settings(), release(keys.sign(archive)), {});
  EXPECT_EQ(status.error(), ErrorKind::service_unavailable);
  EXPECT_EQ(read_file(program / "velmora"), "old program");
}

// The result has two layers: the outer one tells whether the check worked, the inner one whether
// there is an update. A 204 is a success without an update, and a 500 is an error. The signature
// is passed on as it came; it is not verified at this stage.
TEST_F(Install, CheckReadsTheFeed) {
  const std::string feed =
      R"({"version":"0.3.0","notes":"Fixes","pub_date":"2026-12-16T00:00:00Z",)"
      R"("url":")" +
      server.url("/update.tar.gz") + R"(","signature":"c2ln"})";
  server.route("/zorls/feed/latest.json", 200, feed);
  auto found = check(settings());
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.3.0");
  EXPECT_EQ((*found)->notes, "Fixes");
  EXPECT_EQ((*found)->signature, "c2ln");

  server.route("/zorls/feed/latest.json", 204, "");
  auto none = check(settings());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  server.route("/zorls/feed/latest.json", 500, "down");
  EXPECT_EQ(check(settings()).error(), ErrorKind::service_unavailable);
}

// A feed can be valid and still offer nothing: the same version, an older one and a pre-release of
// the current one parse without an update. A missing signature is accepted here and refused at
// install. Plain http to another host is an error, although the fixture's feeds use it for the
// loopback address.
TEST(Updater, FeedParsing) {
  const Version current{0, 2, 0, "", ""};
  struct Case {
    const char* body;
    bool ok;
    bool newer;
  };
  const Case cases[] = {
      {R"({"version":"0.3.0","url":"https://u.test/a.tar.gz","signature":"x"})", true, true},
      {R"({"version":"v0.2.1","url":"https://u.test/a.tar.gz"})", true, true},
      {R"({"version":"0.2.0","url":"https://u.test/a.tar.gz"})", true, false},
      {R"({"version":"0.1.9","url":"https://u.test/a.tar.gz"})", true, false},
      {R"({"version":"0.2.0-rc.1","url":"https://u.test/a.tar.gz"})", true, false},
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
    // An update can be looked for only when parsing succeeded; a failed row has no value to read.
    if (parsed.ok()) {
      EXPECT_EQ(parsed->has_value(), c.newer) << c.body;
    }
  }
}

// Neighbours are compared in both directions, so a swapped sign is caught. The list includes pairs
// that text order would get wrong, such as beta.2 before beta.11 and 0.2.1 before 0.10.0. A
// pre-release comes before its release, and a shorter pre-release before a longer one that starts
// the same.
TEST(Updater, VersionPrecedence) {
  const char* ordered[] = {"0.2.0-alpha", "0.2.0-alpha.1", "0.2.0-alpha.beta",
                           "0.2.0-beta",  "0.2.0-beta.2",  "0.2.0-beta.11",
                           "0.2.0-rc.1",  "0.2.0",         "0.2.1",
                           "0.10.0",      "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_version(ordered[i]), b = parse_version(ordered[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_LT(compare(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(compare(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata after the plus sign has no part in the order.
  EXPECT_EQ(compare(*parse_version("1.0.0+a"), *parse_version("1.0.0+b")), 0);
}

// Reads the settings from the context embedded in the program, so a bad endpoint or key there
// fails here and not on a user's machine.
TEST(Updater, BuiltInSettings) {
  auto context = build_context(embedded_assets());
  ASSERT_TRUE(context);
  auto settings = built_in_settings(*context);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->endpoint, "https://updates.velmora.app/zorls/feed/latest.json");
  EXPECT_EQ(settings->key.ed25519, parse_update_key(config::UPDATER_PUBKEY)->ed25519);
  // Pins the program's own version, so this line has to change together with it.
  EXPECT_EQ(settings->current, (Version{0, 2, 0, "", ""}));
  EXPECT_EQ(settings->program_dir, fs::read_symlink("/proc/self/exe").parent_path());
}

TEST(Minisign, LegacyAndPrehashedSignatures) {
  KeyPair keys({9, 9, 9, 9, 9, 9, 9, 9});
  const std::string message = "archive bytes";
  // A view of message without a copy; message must outlive it.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(message.data()),
                                            message.size());
  auto text = decode_base64(keys.sign(message), true);
  ASSERT_TRUE(text);
  auto prehashed = parse_signature(*text);
  ASSERT_TRUE(prehashed);
  EXPECT_TRUE(prehashed->prehashed);
  EXPECT_EQ(prehashed->trusted_comment, "timestamp:1765843200\tfile:update.tar.gz");
  EXPECT_TRUE(verify(keys.key, *prehashed, bytes));

  // The legacy form signs the bytes themselves.
  MinisignSignature legacy = *prehashed;
  legacy.prehashed = false;
  // Signs the raw bytes, where the prehashed form signs their hash.
  crypto_sign_detached(legacy.signature.data(), nullptr, bytes.data(), bytes.size(),
                       keys.secret.data());
  // The global signature has to be made again, because it covers the bytes of the signature just
  // replaced.
  std::string global(legacy.signature.begin(), legacy.signature.end());
  global += legacy.trusted_comment;
  crypto_sign_detached(legacy.global_signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                       keys.secret.data());
  EXPECT_TRUE(verify(keys.key, legacy, bytes));

  // The trusted comment is covered by the global signature.
  MinisignSignature edited = *prehashed;
  // One added space leaves the signature of the archive valid, so the refusal can come only from
  // the global signature.
  edited.trusted_comment += " ";
  EXPECT_FALSE(verify(keys.key, edited, bytes));

  // Four lines, in order, and nothing after them.
  const std::string lines = *text;
  EXPECT_TRUE(parse_signature(lines + "\n\n"));
  EXPECT_FALSE(parse_signature(lines + "extra\n"));
  // Searching from size - 2 skips the final line break and finds the one before the last line.
  // With "a\nb\nc\nd\n" it finds index 5 and keeps "a\nb\nc\n", three lines, which is one too few.
  EXPECT_FALSE(parse_signature(lines.substr(0, lines.rfind('\n', lines.size() - 2) + 1)));
  // An unknown algorithm tag.
  const std::size_t start = lines.find('\n') + 1, end = lines.find('\n', start);
  auto blob = decode_base64(lines.substr(start, end - start), true);
  ASSERT_TRUE(blob);
  // Just the two tag bytes change; key id and signature stay as they were, so the tag alone causes
  // the refusal.
  blob->replace(0, 2, "Xy");
  EXPECT_FALSE(parse_signature(lines.substr(0, start) + base64(*blob) + lines.substr(end)));
}

// ---- launch at login ----------------------------------------------------------------------

TEST(Autostart, EntryStartsTheProgramHidden) {
  // The path holds the characters that need care in an Exec line. A quote becomes \" for the line
  // and then \\" in the file, a single backslash ends up as four, and a percent sign is doubled
  // because a single one starts a field code.
  const std::string text =
      autostart::entry_text("Velmora", "/opt/My Apps/velmora \"1\" $HOME 100% \\x/velmora");
  EXPECT_NE(text.find("\nName=Velmora\n"), std::string::npos);
  // Quoted for the Exec line, then the backslashes escaped once more for the file.
  EXPECT_NE(text.find("\nExec=\"/opt/My Apps/velmora \\\\\"1\\\\\" \\\\$HOME 100%% "
                      "\\\\\\\\x/velmora\" --hidden\n"),
            std::string::npos)
      << text;
  // rfind with position 0 tests whether the text starts with this header.
  EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
}

TEST(Autostart, EnableQueryDisable) {
  const fs::path root = fs::path(VELMORA_BINARY_DIR) / "autostart_test";
  fs::remove_all(root);
  // The double ending is right: the application id itself ends in ".desktop", and the file suffix
  // follows it.
  const fs::path entry = root / "autostart" / "app.velmora.desktop.desktop";
  EXPECT_FALSE(autostart::is_enabled(entry));
  EXPECT_TRUE(autostart::disable(entry));  // absent is fine
  // The autostart folder does not exist yet, so enable has to create it.
  ASSERT_TRUE(autostart::enable(entry, "Velmora", "/opt/velmora/velmora"));
  EXPECT_TRUE(autostart::is_enabled(entry));
  // No temporary file may stay behind under the entry's name.
  EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));
  // Enabling twice must succeed, with the entry already there.
  ASSERT_TRUE(autostart::enable(entry, "Velmora", "/opt/velmora/velmora"));  // again
  EXPECT_TRUE(autostart::disable(entry));
  EXPECT_FALSE(autostart::is_enabled(entry));
  // An entry the user switched off in the desktop's settings counts as off.
  write_file(entry, "[Desktop Entry]\nType=Application\nHidden=true\n");
  EXPECT_FALSE(autostart::is_enabled(entry));
  fs::remove_all(root);
}

TEST(Autostart, EntryPathFollowsXdgConfigHome) {
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  // Copies, because a later setenv may invalidate what getenv returned.
  const std::string xdg = saved_xdg ? saved_xdg : "";
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(autostart::entry_path("app.velmora.desktop"),
            fs::path("/tmp/cfg/autostart/app.velmora.desktop.desktop"));
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(autostart::entry_path("x"), fs::path("/home/u/.config/autostart/x.desktop"));
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  // With neither variable set there is no place for the entry, and the caller gets nothing instead
  // of a relative path.
  EXPECT_FALSE(autostart::entry_path("x"));
  if (saved_xdg) {
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  }
  setenv("HOME", home.c_str(), 1);
}

// ---- restart ----------------------------------------------------------------------------

TEST(Restart, CommandIsTheRunningProgramWithItsArguments) {
  auto command = restart::current_command();
  ASSERT_TRUE(command);
  // The executable is the resolved file behind /proc/self/exe, while argv[0] is whatever name the
  // program was started under.
  EXPECT_EQ(fs::path(command->executable), fs::read_symlink("/proc/self/exe"));
  ASSERT_FALSE(command->argv.empty());
  EXPECT_NE(command->argv[0].find("velmora_tests"), std::string::npos);

  // Exec hands the arguments over as they are.
  pid_t child = fork();
  if (child == 0) {
    // The second "sh" is $0 and "two words" is $1, so the script exits with 9 characters plus 1
    // argument, 10. If the argument were split at the space, the sum would be 3 + 2, 5.
    restart::exec({"/bin/sh", {"sh", "-c", "exit $((${#1} + $#))", "sh", "two words"}});
    // Reached only if exec fails. _exit keeps the child from running the test program's exit
    // handlers or flushing its copied output a second time.
    _exit(99);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9 + 1);
}

// ---- the page's calls -------------------------------------------------------------------

struct PageCalls : Install {
  // The members are initialised in this order and build on one another: the builder takes the
  // backend, and the app comes from the builder. The test and the handlers share the Plugins
  // state.
  std::shared_ptr<shell::fake::FakeBackend> backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  std::shared_ptr<plugins::Plugins> state = std::make_shared<plugins::Plugins>();
  shell::fake::FakePage page;

  // The base fixture goes first, because settings() needs the program folder it creates. The state
  // is filled and the handler set before the page loads, so the page's first call finds them in
  // place.
  void SetUp() override {
    Install::SetUp();
    state->product_name = "Velmora";
    state->autostart_entry = root / "autostart" / "app.velmora.desktop.desktop";
    state->executable = "/opt/velmora/velmora";
    state->updater = settings();
    // A harmless command stands in for the test program, which must not restart itself.
    state->restart_command = restart::Command{"/bin/true", {"true"}};
    plugins::install(app, state);
    builder.on_invoke(
        [](shell::App& a, shell::Invocation& inv) { return plugins::handle(a, inv); });
    page = backend->load_page(app.core(), "main");
  }
  void TearDown() override {
    backend->drain();  // queued work holds the app
    Install::TearDown();
  }
  shell::Answer call(const std::string& command, Json args = Json::object()) {
    return backend->call(app.core(), page, command, std::move(args));
  }
};

TEST_F(PageCalls, LaunchAtLogin) {
  EXPECT_EQ(call("shell:autostart.is_enabled").value, false);
  EXPECT_TRUE(call("shell:autostart.enable").ok);
  EXPECT_EQ(call("shell:autostart.is_enabled").value, true);
  // The program path in the entry comes from the state; the page's call carries no path.
  EXPECT_NE(read_file(*state->autostart_entry).find("Exec=\"/opt/velmora/velmora\" --hidden"),
            std::string::npos);
  EXPECT_TRUE(call("shell:autostart.disable").ok);
  EXPECT_EQ(call("shell:autostart.is_enabled").value, false);

  // Pages outside the app origin get none of it.
  auto forged = backend->invoke_untrusted(app.core(), "main", "shell:autostart.enable");
  // The forged call is answered by queued work, so the queue has to run until the answer is there.
  backend->drain_until([&] { return forged->done(); });
  EXPECT_FALSE(forged->get().ok);
  // Besides the refusal, the disk is checked: the call must have had no effect.
  EXPECT_FALSE(fs::exists(*state->autostart_entry));
  // A page under another label than "main" is refused as well.
  auto tab = backend->load_page(app.core(), "browser-t1");
  EXPECT_FALSE(backend->call(app.core(), tab, "shell:autostart.enable").ok);
  EXPECT_FALSE(fs::exists(*state->autostart_entry));
  EXPECT_FALSE(call("shell:process.exit").ok);  // not ours, and not granted
}

// Follows a page's full path: check, install by rid with progress on a channel, then close.
TEST_F(PageCalls, CheckThenDownloadAndInstallWithProgress) {
  const std::string feed = R"({"version":"0.3.0","notes":"Fixes","pub_date":"2026-12-16",)"
                           R"("url":")" +
                           server.url("/update.tar.gz") + R"(","signature":")" +
                           keys.sign(archive) + R"("})";
  server.route("/zorls/feed/latest.json", 200, feed);
  auto found = call("shell:updater.check");
  ASSERT_TRUE(found.ok) << found.value.dump();
  EXPECT_EQ(found.value["version"], "0.3.0");
  EXPECT_EQ(found.value["notes"], "Fixes");
  EXPECT_EQ(found.value["currentVersion"], "0.2.0");
  // The page holds just this handle. The install call passes the rid, not a URL or a signature, so
  // what gets installed is what check found.
  const Json rid = found.value["rid"];

  auto done =
      call("shell:updater.download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:7"}});
  ASSERT_TRUE(done.ok) << done.value.dump();
  EXPECT_EQ(read_file(program / "velmora"), "new program");
  // Channel messages are queued, so they are delivered before the items are read.
  backend->drain();
  const auto items = page.items(7);
  // At least three: one start, one or more chunks and one finish. The number of chunks depends on
  // how the bytes arrive, so their sum is checked instead.
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items.front(), (Json{{"event", "started"}, {"contentLength", archive.size()}}));
  EXPECT_EQ(items.back(), (Json{{"event", "finished"}}));
  std::size_t received = 0;
  // Runs from the second item to the last but one, leaving out the start and finish events.
  for (std::size_t i = 1; i + 1 < items.size(); ++i) {
    EXPECT_EQ(items[i]["event"], "progress");
    received += items[i]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, archive.size());

  // A closed update is gone.
  EXPECT_TRUE(call("shell:resources.close", {{"rid", rid}}).ok);
  EXPECT_FALSE(
      call("shell:updater.download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:8"}}).ok);
}

// The feed has no signature field. Check still reports the update, and the refusal comes at
// install, with a message that names the signature.
TEST_F(PageCalls, UnsignedUpdateIsRefused) {
  const std::string feed = R"({"version":"0.3.0","url":")" + server.url("/update.tar.gz") + R"("})";
  server.route("/zorls/feed/latest.json", 200, feed);
  auto found = call("shell:updater.check");
  ASSERT_TRUE(found.ok);
  auto done = call("shell:updater.download_and_install",
                   {{"rid", found.value["rid"]}, {"onEvent", "__CHANNEL__:1"}});
  EXPECT_FALSE(done.ok);
  EXPECT_NE(done.value.get<std::string>().find("signature"), std::string::npos);
  EXPECT_EQ(read_file(program / "velmora"), "old program");
}

// The call sets a flag and returns; replacing the process at once would leave the page without an
// answer. The flag is read under the state's mutex.
TEST_F(PageCalls, RestartIsRequestedThenExecutedAfterTheLoop) {
  EXPECT_TRUE(call("shell:process.restart").ok);
  std::lock_guard lock(state->mutex);
  EXPECT_TRUE(state->restart_requested);
}

}  // namespace
}  // namespace velmora::context::updater
