#pragma once
// The front end built into the program: one Brotli stream per file of the front end's build,
// with its content type, plus the script hashes that the served policy admits.
//
// The tables are generated at build time (src/tools/embed_assets.cpp) as constant data, so
// the program starts with them in place: nothing is copied or decompressed until a page asks.

#include <cstddef>
#include <span>
#include <string_view>

namespace velmora::context {

struct Asset {
  std::string_view path;    // from the build's root, beginning with "/": "/index.html"
  std::string_view mime;    // the content type served with it
  std::string_view brotli;  // one complete Brotli stream (window 22) holding the file
  std::size_t size = 0;     // the file's size once decoded
};

// Hashes that one page adds to "script-src" beyond the global ones (its inline scripts).
struct PageHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const Asset> entries;                   // sorted by path, paths unique
  std::span<const std::string_view> script_hashes;  // "'sha256-<Base64>'", one per script
  std::span<const PageHashes> page_hashes;          // sorted by path, one per HTML page
};

// The program's front end.
AssetTable embedded_assets();

}  // namespace velmora::context
