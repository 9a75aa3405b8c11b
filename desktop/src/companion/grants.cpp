// The agent's permissions: session grants in memory, remembered grants in "grants.json".

#include "companion/agent.hpp"
#include "companion/tools.hpp"
#include "text/utf8.hpp"

namespace velmora::companion {

// Compares part by part, not character by character, so "/a/bc" is not inside "/a/b" although the
// text begins alike. Both sides are normalized first: "/a/b/../c" becomes "/a/c" and fails against
// "/a/b". A folder counts as inside itself.
bool path_inside(const fs::path& path, const fs::path& folder) {
  auto p = path.lexically_normal();
  auto f = folder.lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    if (fi->empty()) continue;  // the empty last part of a trailing "/"
    if (pi == p.end() || *pi != *fi) return false;
    ++pi;
  }
  return true;
}

// One lock covers both loops, so the two lists are seen as they stood at the same moment. A match
// grants everything below the folder.
bool Agent::dir_granted(const fs::path& path) {
  std::lock_guard lock(state_mutex_);
  for (const auto& dir : state_.session_dirs) {
    if (path_inside(path, dir)) return true;
  }
  for (const auto& dir : state_.grants.mac_dirs) {
    if (path_inside(path, fs::path(dir))) return true;
  }
  return false;
}

void Agent::grant_dir(const fs::path& path) {
  std::lock_guard lock(state_mutex_);
  // Only an equal path is skipped. "/a/b" and "/a/b/" may both be listed, which changes no answer,
  // since path_inside normalizes them.
  for (const auto& dir : state_.session_dirs) {
    if (dir == path) return;
  }
  state_.session_dirs.push_back(path);
}

// The member pointer picks the set that gets the entry. The lock is taken here, so the callers
// come without it.
void Agent::remember(std::set<std::string> store::Grants::*set, std::string entry) {
  std::lock_guard lock(state_mutex_);
  (state_.grants.*set).insert(std::move(entry));
  // Written before the lock is released, so that a later change cannot reach the file ahead of an
  // earlier one.
  store::save_grants(store_, state_.grants);
}

void Agent::remember_dir(const fs::path& path) {
  // A path may hold bytes that are not UTF-8, which JSON text cannot carry.
  remember(&store::Grants::mac_dirs, text::repair_utf8(path.string()));
}

bool Agent::host_granted(const std::string& host) {
  std::lock_guard lock(state_mutex_);
  return state_.grants.browser_hosts.count(host) != 0;
}

// Looks at the session's hosts only; remembered ones are host_granted's to answer.
bool Agent::session_host(const std::string& host) {
  std::lock_guard lock(state_mutex_);
  return state_.session_hosts.count(host) != 0;
}

void Agent::allow_host_for_session(const std::string& host) {
  std::lock_guard lock(state_mutex_);
  state_.session_hosts.insert(host);
}

void Agent::remember_host(const std::string& host) {
  remember(&store::Grants::browser_hosts, host);
}

bool Agent::zorl_granted(const std::string& id) {
  std::lock_guard lock(state_mutex_);
  return state_.grants.zorl_ids.count(id) != 0;
}

void Agent::remember_zorl(const std::string& id) {
  remember(&store::Grants::zorl_ids, id);
}

bool Agent::mcp_granted(const std::string& key) {
  std::lock_guard lock(state_mutex_);
  return state_.grants.mcp_tools.count(key) != 0;
}

void Agent::remember_mcp(const std::string& key) {
  remember(&store::Grants::mcp_tools, key);
}

bool Agent::credential_granted(const std::string& key) {
  std::lock_guard lock(state_mutex_);
  return state_.grants.credentials.count(key) != 0;
}

void Agent::remember_credential(const std::string& key) {
  remember(&store::Grants::credentials, key);
}

void Agent::set_agent_tab(std::string tab) {
  std::lock_guard lock(state_mutex_);
  state_.agent_tab = std::move(tab);
}

void Agent::forget_permissions() {
  {
    std::lock_guard lock(state_mutex_);
    state_.grants = {};
    state_.session_dirs.clear();
    state_.session_hosts.clear();
    // Saving the emptied grants replaces the file, else the old ones would return at the next
    // load.
    store::save_grants(store_, state_.grants);
  }
  emit();
}

}  // namespace velmora::companion
