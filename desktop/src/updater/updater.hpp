#pragma once
// Self-update against the signed feed: check the feed, download the archive with progress,
// verify its minisign signature against the built-in key, unpack it beside the running
// program and swap it in for the program's folder. Every step blocks: run them off the main
// thread. Nothing is installed unless the signature verifies.
//
// The feed is a JSON object: "version", "notes", "pub_date", "url" (the archive, a compressed
// tar of the program's folder) and "signature" (the Base64 of the archive's minisign
// signature file).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "updater/pubkey.hpp"
#include "updater/version.hpp"

namespace velmora::updater {

struct Release {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
};

struct Settings {
  std::string endpoint;
  MinisignKey key;
  Version current;
  std::filesystem::path program_dir;  // the folder an update replaces
};

// Reads a feed answer: the release when it is newer than `current`, empty when it is not.
// invalid_request when the feed is malformed or names a URL that may not be fetched.
Result<std::optional<Release>> parse_feed(std::string_view body, const Version& current);

// Asks the feed. Empty when there is no newer release (also on status 204).
// service_unavailable when the feed cannot be reached or answers another status.
Result<std::optional<Release>> check(const Settings& settings);

// Called with the archive's announced length (0 when unknown) before the first chunk, then
// with each chunk's length.
struct Progress {
  std::function<void(std::uint64_t total)> started;
  std::function<void(std::size_t chunk)> chunk;
};

// A downloaded archive whose signature verified, in a private staging folder beside the
// program's folder; the folder is removed when the last copy of this goes.
class Download {
 public:
  const std::filesystem::path& archive() const;
  const std::filesystem::path& program_dir() const;

 private:
  struct Staged;
  explicit Download(std::shared_ptr<const Staged> staged) : staged_(std::move(staged)) {}
  std::shared_ptr<const Staged> staged_;
  friend Result<Download> download(const Settings&, const Release&, const Progress&);
};

// Downloads the release's archive and verifies its signature against the key. Fails with
// service_unavailable (download), forbidden (the signature is missing or does not verify),
// invalid_request (a URL that may not be fetched) or forbidden_path (the program's folder
// cannot be written); nothing is left behind then.
Result<Download> download(const Settings& settings, const Release& release,
                          const Progress& progress);

// Unpacks a verified download and swaps it in for the program's folder. Fails with
// invalid_request (the archive does not unpack) or forbidden_path (the program's folder
// cannot be replaced); the folder is then left as it was. A download installs once.
Status install(const Download& download);

// `download`, then `install`.
Status download_and_install(const Settings& settings, const Release& release,
                            const Progress& progress);

}  // namespace velmora::updater
