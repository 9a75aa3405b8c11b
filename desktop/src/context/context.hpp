#pragma once
// The generated application context: everything the shell needs to know about the program,
// built once at start from built-in constants and the embedded front end, and never changed
// afterwards.

#include <cstdint>
#include <string>
#include <vector>

#include "context/assets.hpp"
#include "context/capability.hpp"
#include "context/icon.hpp"
#include "error.hpp"
#include "shell/json.hpp"
#include "updater/version.hpp"

namespace velmora::context {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct Security {
  std::string csp;                        // the built-in policy, before the script hashes
  bool freeze_prototype = false;          // the windows add their own freezing script
  bool disable_csp_modification = false;  // the shell adds the script hashes when serving
  bool asset_protocol = false;            // no local file reaches the page
  std::vector<std::string> asset_scope;   // empty
};

struct Bundle {
  std::vector<std::string> icons;
  std::vector<std::string> external_bin;  // "binaries/companion"
};

struct Config {
  Identity identity;
  Security security;
  std::string frontend_dist;  // where the build took the front end from, relative
  Bundle bundle;
  // The plugins' configuration: {"deep-link": {...}, "updater": {...}}.
  Json plugins;
};

struct PackageInfo {
  std::string name;
  updater::Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

enum class IpcPattern { plain };

struct GeneratedContext {
  Config config;
  AssetTable assets;
  WindowIcon default_icon;
  PackageInfo package;
  IpcPattern ipc_pattern = IpcPattern::plain;
  const capability::Authority* authority = nullptr;
  bool global_script_api = false;  // pages use the shell's page bridge only

  std::string policy;  // the policy served with pages: the built-in one and the script hashes
};

// Assembles the context around the embedded front end. Fails (invalid_request) only when a
// built-in constant is malformed: the update key or the version.
Result<GeneratedContext> build_context(AssetTable assets);

}  // namespace velmora::context
