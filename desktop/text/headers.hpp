#pragma once
// HTTP headers as the program keeps them: a list of names and values in order, repeats kept,
// names looked up without regard to ASCII letter case. Every function here is pure and may be
// called from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::text {

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};
using Headers = std::vector<Header>;

// The first value of the header `name` (any case), if there is one.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// Every value of the header `name` (any case), in order.
std::vector<std::string_view> header_values(const Headers& headers, std::string_view name);

// Removes every header `name` (any case).
void remove_header(Headers& headers, std::string_view name);

// Whether `name` is an HTTP token: one or more ASCII letters, digits or "!#$%&'*+-.^_`|~".
bool valid_header_name(std::string_view name);

// Whether `value` can go on the wire as it stands: no control character but the tab, no DEL.
bool valid_header_value(std::string_view value);

}  // namespace velmora::text
