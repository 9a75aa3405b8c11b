#pragma once
// What the fuzz targets share: a check that traps, and a way to cut one input into chunks
// the way reads from a socket or a pipe would.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora::fuzz {

// Traps (a finding) when `condition` does not hold.
inline void require(bool condition) {
  if (!condition) __builtin_trap();
}

// The input as text.
inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Cuts `bytes` into chunks whose sizes (1 to 16) are taken in turn from `plan`; all of
// `bytes` in one chunk when `plan` is empty.
inline std::vector<std::string_view> chunks(std::string_view bytes, std::string_view plan) {
  std::vector<std::string_view> out;
  if (plan.empty()) {
    out.push_back(bytes);
    return out;
  }
  for (std::size_t i = 0; !bytes.empty(); ++i) {
    std::size_t n = static_cast<unsigned char>(plan[i % plan.size()]) % 16 + 1;
    out.push_back(bytes.substr(0, n));
    bytes.remove_prefix(out.back().size());
  }
  return out;
}

// An input that holds a NUL byte is a plan (the bytes before it) and a body (all the bytes
// after it, NUL bytes included); one without is a body alone, read in one chunk.
struct Split {
  std::string_view body;
  std::string_view plan;
};
inline Split split_plan(std::string_view all) {
  auto nul = all.find('\0');
  if (nul == std::string_view::npos) return {all, {}};
  return {all.substr(nul + 1), all.substr(0, nul)};
}

}  // namespace velmora::fuzz
