/*
 * Asks a feed for a newer release, then fetches, verifies and installs it. check hands the body
 * that http_get collected to parse_feed, which yields a Release; download turns that into a
 * Download, and install unpacks its archive. Copies of a Download share one Staged, whose Staging
 * folder holds the archive, the unpacked tree and, after the swap, the replaced program folder, so
 * these last until the final copy goes. The signature is checked in download, before a Download
 * exists, and install does not repeat the check.
 */
#include "updater/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "config.hpp"
#include "shell/json.hpp"
#include "updater/minisign.hpp"

extern char** environ;

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;

// Tested before each append in check, so the body held in memory stays within this size.
constexpr std::size_t kFeedLimit = 1u << 20;         // 1 MiB
// Measured on the bytes received, not on the announced length, which a server may leave out.
constexpr std::uint64_t kArchiveLimit = 1ull << 30;  // 1 GiB
constexpr long kConnectTimeoutS = 30;
// Works with a low-speed limit of 1 byte per second: a transfer that stays below it this long is
// dropped. There is no limit on total time, so a slow but moving download can finish.
constexpr long kStallTimeoutS = 60;
constexpr const char* kArchiveName = "update.tar.gz";

// Only TLS; test builds may also reach their own loopback server.
bool fetchable(std::string_view url) {
  if (url.rfind("https://", 0) == 0) return true;
#ifdef VELMORA_TESTING
  return url.rfind("http://127.0.0.1:", 0) == 0;
#else
  return false;
#endif
}

// fetchable sees only the first URL. Giving libcurl the same schemes for redirects keeps an https
// address from leading on to another protocol.
const char* allowed_protocols() {
#ifdef VELMORA_TESTING
  return "https,http";
#else
  return "https";
#endif
}

// Global setup must not run twice at once, and requests may start on several threads, so the first
// http_get does it and the others wait.
void curl_ready() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One GET; `sink` takes each piece of the body and answers false to stop.
struct Get {
  // Runs inside curl_easy_perform, on the thread that called http_get.
  std::function<bool(const char* data, std::size_t size)> sink;
  // Set only while http_get runs, so that the sink can query the transfer; null before and after.
  CURL* curl = nullptr;
};

// Returning fewer bytes than were offered makes libcurl abort with a write error, so a sink that
// answers false ends up as service_unavailable from http_get.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* get = static_cast<Get*>(user);
  return get->sink(data, size * count) ? size * count : 0;
}

// Answers the status, or service_unavailable when no answer came.
Result<long> http_get(const std::string& url, Get& get) {
  curl_ready();
  CURL* curl = curl_easy_init();
  if (!curl) return Error{ErrorKind::service_unavailable};
  get.curl = curl;
  const std::string agent(config::USER_AGENT);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, allowed_protocols());
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, allowed_protocols());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallTimeoutS);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  // Keeps libcurl from using signals, which are unsuitable in a program with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &get);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // The status must be read before the cleanup frees the handle. It is returned only if the
  // transfer succeeded, and may still be an HTTP error such as 404, which the callers judge.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  get.curl = nullptr;
  if (code != CURLE_OK) return Error{ErrorKind::service_unavailable};
  return status;
}

// Parses "v1.2.3" as well as "1.2.3".
Result<Version> feed_version(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return parse_version(text);
}

// Runs `argv` without a shell and answers whether it exited with status 0.
bool run_tool(std::vector<std::string> args) {
  // The pointers refer into the strings of `args`, which is taken by value and not changed again,
  // so they stay valid through the spawn. The list must end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // A signal can interrupt the wait; it is then repeated, or the child's result would be lost.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A private folder beside the program's folder, removed when this goes away.
struct Staging {
  fs::path dir;
  explicit Staging(const fs::path& program_dir) {
    // For /opt/app the pattern is /opt/.app-update-XXXXXX. A sibling folder matters because
    // install renames between the two, and a rename cannot cross file systems.
    std::string pattern =
        (program_dir.parent_path() / ("." + program_dir.filename().string() + "-update-XXXXXX"))
            .string();
    // mkdtemp writes the chosen name into `pattern` and opens the folder to its owner alone. On
    // failure `dir` stays empty, which download checks and the destructor skips.
    if (mkdtemp(pattern.data())) dir = pattern;
  }
  ~Staging() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  // A copy would remove the same folder a second time, while the other still used it.
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
};

// Streams the body to `file` and reports progress as it arrives. An incomplete file may remain on
// failure; the caller's Staging removes it.
Status fetch_archive(const Release& release, const fs::path& file, const Progress& progress) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return Error{ErrorKind::forbidden_path};
  Get get;
  std::uint64_t received = 0;
  bool announced = false;
  // Runs on the first piece of a good answer and again after the transfer, where it acts only if
  // the body was empty. By then the handle is gone, so the length is reported as 0.
  auto announce = [&] {
    if (announced) return;
    announced = true;
    curl_off_t length = -1;
    if (get.curl) curl_easy_getinfo(get.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (progress.started) progress.started(length > 0 ? static_cast<std::uint64_t>(length) : 0);
  };
  get.sink = [&](const char* data, std::size_t size) {
    long code = 0;
    curl_easy_getinfo(get.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code != 200) return false;  // an error page is no archive
    announce();
    // The piece is counted before it is written, so the one that would cross the limit never
    // reaches the disk.
    received += size;
    if (received > kArchiveLimit || !out.write(data, static_cast<std::streamsize>(size))) {
      return false;
    }
    if (progress.chunk) progress.chunk(size);
    return true;
  };
  auto status = http_get(release.url, get);
  if (!status || *status != 200) return Error{ErrorKind::service_unavailable};
  announce();
  // The stream buffers its output, so a full disk may show only here. It must also be flushed
  // before verify_file reads the file by its path.
  if (!out.flush()) return Error{ErrorKind::forbidden_path};
  return ok_status();
}

// The folder the archive holds: its only entry when that is a folder, else its root.
fs::path unpacked_root(const fs::path& dir) {
  // An archive holding only app/ yields unpacked/app; one holding bin and lib side by side yields
  // unpacked itself. A lone symbolic link does not count as a folder.
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec || it == end) return dir;
  const fs::path first = it->path();
  const bool folder = it->is_directory(ec) && !it->is_symlink(ec);
  return folder && ++it == end ? first : dir;
}

// The parent must be writable too: the staging folder is created there, and the swap changes the
// program folder's entry in it.
bool writable(const fs::path& dir) {
  return access(dir.c_str(), W_OK) == 0 && access(dir.parent_path().c_str(), W_OK) == 0;
}

}  // namespace

Result<std::optional<Release>> parse_feed(std::string_view body, const Version& current) {
  const Error invalid{ErrorKind::invalid_request};
  auto parsed = json::parse(body);
  if (!parsed || !parsed.value->is_object()) return invalid;
  const Json& feed = *parsed.value;
  auto version_text = json::get_string(feed, "version");
  if (!version_text) return invalid;
  auto version = feed_version(*version_text);
  if (!version) return invalid;
  // An equal or older version ends here, before the URL is looked at, so such a feed is accepted
  // even without a usable "url".
  if (compare(*version, current) <= 0) return std::optional<Release>{};
  Release release;
  release.version = *version_text;
  release.notes = json::get_string(feed, "notes").value_or("");
  release.pub_date = json::get_string(feed, "pub_date").value_or("");
  auto url = json::get_string(feed, "url");
  if (!url || !fetchable(*url)) return invalid;
  release.url = *url;
  // A missing signature is no error here: the release can still be shown, and download refuses it.
  release.signature = json::get_string(feed, "signature").value_or("");
  return std::optional<Release>(std::move(release));
}

Result<std::optional<Release>> check(const Settings& settings) {
  if (!fetchable(settings.endpoint)) return Error{ErrorKind::not_configured};
  std::string body;
  Get get;
  get.sink = [&](const char* data, std::size_t size) {
    // Stopping here aborts the transfer, so an oversized feed is reported as service_unavailable.
    if (body.size() + size > kFeedLimit) return false;
    body.append(data, size);
    return true;
  };
  auto status = http_get(settings.endpoint, get);
  if (!status) return status.error();
  if (*status == 204) return std::optional<Release>{};
  if (*status != 200) return Error{ErrorKind::service_unavailable};
  return parse_feed(body, settings.current);
}

// `staging` is built first and owns the folder on disk; `archive` is a path inside it, filled in
// by download.
struct Download::Staged {
  Staging staging;
  fs::path program_dir;
  fs::path archive;
  explicit Staged(const fs::path& dir) : staging(dir), program_dir(dir) {}
};

const fs::path& Download::archive() const {
  return staged_->archive;
}

const fs::path& Download::program_dir() const {
  return staged_->program_dir;
}

Result<Download> download(const Settings& settings, const Release& release,
                          const Progress& progress) {
  // The signature is read before anything is fetched: without one nothing happens.
  auto signature_text = decode_base64(release.signature, true);
  if (!signature_text) return Error{ErrorKind::forbidden};
  auto signature = parse_signature(*signature_text);
  if (!signature) return Error{ErrorKind::forbidden};
  if (!fetchable(release.url)) return Error{ErrorKind::invalid_request};

  std::error_code ec;
  // Resolves symbolic links, so that the staging folder lands beside the real program folder and
  // the swap replaces that folder, not a link to it.
  const fs::path program_dir = fs::canonical(settings.program_dir, ec);
  if (ec || !writable(program_dir)) return Error{ErrorKind::forbidden_path};
  auto staged = std::make_shared<Download::Staged>(program_dir);
  if (staged->staging.dir.empty()) return Error{ErrorKind::forbidden_path};

  staged->archive = staged->staging.dir / kArchiveName;
  // An early return here or below drops the only reference to `staged`, which removes the folder
  // and the unverified archive.
  if (auto got = fetch_archive(release, staged->archive, progress); !got) return got.error();
  if (auto verified = verify_file(settings.key, *signature, staged->archive); !verified) {
    return verified.error();
  }
  return Download(std::move(staged));
}

Status install(const Download& download) {
  std::error_code ec;
  const fs::path unpacked = download.archive().parent_path() / "unpacked";
  // create_directory answers false when the folder exists, so a second install of the same
  // Download stops here instead of unpacking over the replaced program.
  if (!fs::create_directory(unpacked, ec) || ec) return Error{ErrorKind::forbidden_path};
  if (!run_tool({"tar", "-xzf", download.archive().string(), "-C", unpacked.string(),
                 "--no-same-owner"})) {
    return Error{ErrorKind::invalid_request};
  }
  // One rename swaps the new folder in; the old one is left in the staging folder, which
  // goes away with it.
  const fs::path root = unpacked_root(unpacked);
  // The exchange is atomic: the program path names either the old folder or the new one at every
  // moment, and a failure leaves both in place.
  if (renameat2(AT_FDCWD, root.c_str(), AT_FDCWD, download.program_dir().c_str(),
                RENAME_EXCHANGE) != 0) {
    return Error{ErrorKind::forbidden_path};
  }
  return ok_status();
}

Status download_and_install(const Settings& settings, const Release& release,
                            const Progress& progress) {
  auto downloaded = download(settings, release, progress);
  if (!downloaded) return downloaded.error();
  // `downloaded` is destroyed on return, and the replaced program folder is deleted with it.
  return install(*downloaded);
}

}  // namespace velmora::updater
