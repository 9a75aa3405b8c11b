/*
 * Turns URL text into a Url record and back, and derives origins from such records. The parser
 * cleans the text, then walks it byte by byte through a state machine, where a handler may step
 * the position back so that the next state sees the same byte again. Path segments gather in a
 * list, which dot segments can shorten, and are joined into the path at the end. Serialising
 * concatenates the stored parts without encoding them again, so it relies on the parser having
 * escaped them. Origins and scheme changes work on the finished record and reuse the same scheme
 * and default port tables.
 */
#include "url/url.hpp"

#include <vector>

#include "text/ascii.hpp"
#include "text/number.hpp"
#include "text/utf8.hpp"

namespace velmora::url {
namespace {

// Lies outside 0 to 255, so no input byte can be mistaken for the end of the text.
constexpr int kEof = -1;

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
// `c` (an ASCII letter, digit or sign) in lower case.
char lower(int c) {
  return text::ascii_lower(static_cast<char>(c));
}

using text::iequals;

// The escaped form counts as a dot too, so "/a/%2E/b" gives the same path as "/a/./b".
bool is_single_dot(std::string_view s) {
  return s == "." || iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Exactly two bytes, a letter and ":" or "|". The "|" form is accepted here and rewritten to ":"
// by the path state.
bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_drive_letter(std::string_view s) {
  return is_drive_letter(s) && s[1] == ':';
}

// The letter pair must be the whole text or be followed by a delimiter: "C:/x" and "C|" qualify,
// "C:x" does not.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The text the parser works on: valid UTF-8, no surrounding C0 controls or spaces, no tabs
// or newlines.
std::string prepare_input(std::string_view raw) {
  std::string text = text::repair_utf8(raw);
  // The casts to unsigned matter: where char is signed, bytes from 0x80 up would be negative and
  // would be trimmed as if they were controls.
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    char c = text[i];
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// Inverse of the joining in finish(): "/a/b" gives "a" and "b", "/" gives one empty segment, and
// "" gives none. Opaque paths have no segments.
std::vector<std::string> split_path(const Url& url) {
  std::vector<std::string> segments;
  if (url.opaque_path || url.path.empty()) return segments;
  std::size_t start = 1;
  for (;;) {
    std::size_t slash = url.path.find('/', start);
    if (slash == std::string::npos) {
      segments.push_back(url.path.substr(start));
      return segments;
    }
    segments.push_back(url.path.substr(start, slash - start));
    start = slash + 1;
  }
}

// Where the parser stands in the text. The state says how the byte at the current position is
// read, and the handlers choose the next one.
enum class State : std::uint8_t {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// The basic URL parser of the standard (without state override), over bytes of UTF-8.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : in_(input), base_(base) {}

  // Runs one step per position, then advances. The end of the text is a step of its own, with kEof
  // as the byte, so that pending buffers are flushed. The exit test comes after the step because a
  // handler may step back from the end to let another state see it: empty input goes from
  // scheme_start to no_scheme that way.
  Result<Url> run() {
    for (;; ++p_) {
      c_ = p_ < static_cast<std::ptrdiff_t>(in_.size())
               ? static_cast<unsigned char>(in_[static_cast<std::size_t>(p_)])
               : kEof;
      if (!step()) return ErrorKind::invalid_request;
      if (p_ == static_cast<std::ptrdiff_t>(in_.size())) break;
    }
    return finish();
  }

 private:
  // A view into text owned by the caller, which must outlive the parser.
  std::string_view in_;
  const Url* base_;
  Url url_;
  // Hierarchical path under construction. url_.path stays unused for such URLs until finish()
  // joins these.
  std::vector<std::string> segments_;
  State state_ = State::scheme_start;
  // Bytes of the component being read. Handlers clear it before leaving, except where file_host
  // passes a drive letter on to the path state.
  std::string buffer_;
  // Signed because a step back from the first byte, or a restart, leaves it at -1 until the loop
  // increments it.
  std::ptrdiff_t p_ = 0;
  int c_ = kEof;
  bool at_sign_seen_ = false;
  // Set between "[" and "]" so that the colons of an IPv6 host are not taken for the start of a
  // port.
  bool inside_brackets_ = false;
  // Kept across several "@" signs: once a ":" has been met, all further credential text goes to
  // the password.
  bool password_token_seen_ = false;

  bool special() const { return is_special(url_.scheme); }
  std::string_view remaining() const {
    // At the end of the text this is one past the size, where substr would throw, hence the bounds
    // test.
    auto next = static_cast<std::size_t>(p_ + 1);
    return next <= in_.size() ? in_.substr(next) : std::string_view{};
  }
  std::string_view from_pointer() const {
    auto here = static_cast<std::size_t>(p_);
    return here <= in_.size() ? in_.substr(here) : std::string_view{};
  }
  bool ends_authority() const {
    return c_ == kEof || c_ == '/' || c_ == '?' || c_ == '#' || (special() && c_ == '\\');
  }
  bool is_slash() const { return c_ == '/' || (special() && c_ == '\\'); }

  void shorten_path() {
    if (url_.scheme == "file" && segments_.size() == 1 &&
        is_normalized_drive_letter(segments_[0])) {
      return;
    }
    if (!segments_.empty()) segments_.pop_back();
  }

  void copy_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.host_kind = base_->host_kind;
    url_.port = base_->port;
  }

  // Needs url_.scheme set first, since special() decides how the text is read. On failure the host
  // already stored is left alone.
  bool set_host(std::string_view text) {
    auto host = parse_host(text, special());
    if (!host) return false;
    url_.host = std::move(host->text);
    url_.host_kind = host->kind;
    return true;
  }

  bool step() {
    switch (state_) {
      case State::scheme_start:
        return scheme_start();
      case State::scheme:
        return scheme();
      case State::no_scheme:
        return no_scheme();
      case State::special_relative_or_authority:
        if (c_ == '/' && remaining().starts_with('/')) {
          state_ = State::special_authority_ignore_slashes;
          // Skips the second slash; the loop's increment then lands on the first byte after "//".
          ++p_;
        } else {
          state_ = State::relative;
          // Same scheme as the base but no "//": "http:x" against an http base is a relative
          // reference, so this byte is read again as its start.
          --p_;
        }
        return true;
      case State::path_or_authority:
        // The first slash was consumed by scheme(). A second one opens an authority; otherwise
        // "foo:/bar" continues with "bar" as its first segment.
        if (c_ == '/') {
          state_ = State::authority;
        } else {
          state_ = State::path;
          --p_;
        }
        return true;
      case State::relative:
        return relative();
      case State::relative_slash:
        return relative_slash();
      case State::special_authority_slashes:
        // Both branches lead to the same state, so missing slashes are tolerated: without an http
        // base, "http:x" has the host "x".
        state_ = State::special_authority_ignore_slashes;
        if (c_ == '/' && remaining().starts_with('/')) {
          ++p_;
        } else {
          --p_;
        }
        return true;
      case State::special_authority_ignore_slashes:
        if (c_ != '/' && c_ != '\\') {
          state_ = State::authority;
          --p_;
        }
        return true;
      case State::authority:
        return authority();
      case State::host:
        return host();
      case State::port:
        return port();
      case State::file:
        return file();
      case State::file_slash:
        return file_slash();
      case State::file_host:
        return file_host();
      case State::path_start:
        return path_start();
      case State::path:
        return path();
      case State::opaque_path:
        return opaque_path();
      case State::query:
        return query();
      case State::fragment:
        if (c_ != kEof) {
          char ch = static_cast<char>(c_);
          // Requires url_.fragment to hold a value; the transitions into this state assign ""
          // beforehand.
          percent_encode_into(*url_.fragment, std::string_view(&ch, 1), EncodeSet::fragment);
        }
        return true;
    }
    return false;
  }

  bool scheme_start() {
    if (is_alpha(c_)) {
      buffer_ += lower(c_);
      state_ = State::scheme;
    } else {
      state_ = State::no_scheme;
      --p_;
    }
    return true;
  }

  // Collects the scheme up to ":". Any other byte, or the end of the text, means there was no
  // scheme after all: the position goes to -1 and the text is read again from its first byte as a
  // relative reference.
  bool scheme() {
    if (is_alpha(c_) || is_digit(c_) || c_ == '+' || c_ == '-' || c_ == '.') {
      buffer_ += lower(c_);
      return true;
    }
    if (c_ != ':') {
      buffer_.clear();
      state_ = State::no_scheme;
      p_ = -1;
      return true;
    }
    url_.scheme = std::move(buffer_);
    buffer_.clear();
    if (url_.scheme == "file") {
      state_ = State::file;
    } else if (special() && base_ && base_->scheme == url_.scheme) {
      state_ = State::special_relative_or_authority;
    } else if (special()) {
      state_ = State::special_authority_slashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::path_or_authority;
      // Consumes the slash just seen in remaining(), so path_or_authority looks at the byte after
      // it.
      ++p_;
    } else {
      url_.opaque_path = true;
      state_ = State::opaque_path;
    }
    return true;
  }

  // Without a base the text cannot be resolved. A base with an opaque path accepts nothing but a
  // fragment: "#x" against "mailto:a" gives "mailto:a#x", while "b" fails.
  bool no_scheme() {
    if (!base_ || (base_->opaque_path && c_ != '#')) return false;
    if (base_->opaque_path) {
      url_.scheme = base_->scheme;
      url_.path = base_->path;
      url_.opaque_path = true;
      url_.query = base_->query;
      url_.fragment = "";
      state_ = State::fragment;
    } else {
      state_ = base_->scheme != "file" ? State::relative : State::file;
      --p_;
    }
    return true;
  }

  bool relative() {
    // Must come before is_slash(), which consults the scheme to decide whether a backslash counts.
    url_.scheme = base_->scheme;
    if (is_slash()) {
      state_ = State::relative_slash;
      return true;
    }
    copy_base_authority();
    segments_ = split_path(*base_);
    url_.query = base_->query;
    if (c_ == '?') {
      url_.query = "";
      state_ = State::query;
    } else if (c_ == '#') {
      url_.fragment = "";
      state_ = State::fragment;
    } else if (c_ != kEof) {
      url_.query.reset();
      shorten_path();
      state_ = State::path;
      --p_;
    }
    return true;
  }

  // Two slashes start a new authority under the base's scheme. After a single one the base's
  // authority is kept while segments_ is still empty, so the path starts from the root.
  bool relative_slash() {
    if (special() && (c_ == '/' || c_ == '\\')) {
      state_ = State::special_authority_ignore_slashes;
    } else if (c_ == '/') {
      state_ = State::authority;
    } else {
      copy_base_authority();
      state_ = State::path;
      --p_;
    }
    return true;
  }

  bool authority() {
    if (c_ == '@') {
      // An earlier "@" turned out to belong to the credentials, so it is put back escaped: "a@b@h"
      // has the user name "a%40b" and the host "h".
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char ch : buffer_) {
        // The first ":" separates name from password and is dropped; later ones are part of the
        // password.
        if (ch == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        std::string& target = password_token_seen_ ? url_.password : url_.username;
        percent_encode_into(target, std::string_view(&ch, 1), EncodeSet::userinfo);
      }
      buffer_.clear();
    } else if (ends_authority()) {
      if (at_sign_seen_ && buffer_.empty()) return false;
      p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
    } else {
      buffer_ += static_cast<char>(c_);
    }
    return true;
  }

  bool host() {
    if (c_ == ':' && !inside_brackets_) {
      if (buffer_.empty()) return false;
      if (!set_host(buffer_)) return false;
      buffer_.clear();
      state_ = State::port;
    } else if (ends_authority()) {
      --p_;
      if (special() && buffer_.empty()) return false;
      if (!set_host(buffer_)) return false;
      buffer_.clear();
      state_ = State::path_start;
    } else {
      if (c_ == '[') inside_brackets_ = true;
      if (c_ == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c_);
    }
    return true;
  }

  bool port() {
    if (is_digit(c_)) {
      buffer_ += static_cast<char>(c_);
      return true;
    }
    if (!ends_authority()) return false;
    if (!buffer_.empty()) {
      auto value = text::parse_decimal(buffer_, 65535);
      if (!value) return false;
      auto port = static_cast<std::uint16_t>(*value);
      if (default_port(url_.scheme) == port) {
        url_.port.reset();
      } else {
        url_.port = port;
      }
      buffer_.clear();
    }
    state_ = State::path_start;
    --p_;
    return true;
  }

  bool file() {
    url_.scheme = "file";
    url_.host = "";
    url_.host_kind = HostKind::empty;
    if (c_ == '/' || c_ == '\\') {
      state_ = State::file_slash;
    } else if (base_ && base_->scheme == "file") {
      url_.host = base_->host;
      url_.host_kind = base_->host_kind;
      segments_ = split_path(*base_);
      url_.query = base_->query;
      if (c_ == '?') {
        url_.query = "";
        state_ = State::query;
      } else if (c_ == '#') {
        url_.fragment = "";
        state_ = State::fragment;
      } else if (c_ != kEof) {
        url_.query.reset();
        // A reference that names its own drive replaces the base's path entirely; otherwise it is
        // resolved beside the base's last segment.
        if (!starts_with_drive_letter(from_pointer())) {
          shorten_path();
        } else {
          segments_.clear();
        }
        state_ = State::path;
        --p_;
      }
    } else {
      state_ = State::path;
      --p_;
    }
    return true;
  }

  bool file_slash() {
    if (c_ == '/' || c_ == '\\') {
      state_ = State::file_host;
      return true;
    }
    if (base_ && base_->scheme == "file") {
      url_.host = base_->host;
      url_.host_kind = base_->host_kind;
      auto base_segments = split_path(*base_);
      if (!starts_with_drive_letter(from_pointer()) && !base_segments.empty() &&
          is_normalized_drive_letter(base_segments[0])) {
        segments_.push_back(base_segments[0]);
      }
    }
    state_ = State::path;
    --p_;
    return true;
  }

  bool file_host() {
    if (c_ != kEof && c_ != '/' && c_ != '\\' && c_ != '?' && c_ != '#') {
      buffer_ += static_cast<char>(c_);
      return true;
    }
    --p_;
    if (is_drive_letter(buffer_)) {
      // The buffer is kept: the path state takes it as the first segment.
      state_ = State::path;
    } else if (buffer_.empty()) {
      url_.host = "";
      url_.host_kind = HostKind::empty;
      state_ = State::path_start;
    } else {
      if (!set_host(buffer_)) return false;
      if (url_.host == "localhost") {
        url_.host = "";
        url_.host_kind = HostKind::empty;
      }
      buffer_.clear();
      state_ = State::path_start;
    }
    return true;
  }

  bool path_start() {
    if (special()) {
      state_ = State::path;
      if (c_ != '/' && c_ != '\\') --p_;
    } else if (c_ == '?') {
      url_.query = "";
      state_ = State::query;
    } else if (c_ == '#') {
      url_.fragment = "";
      state_ = State::fragment;
    } else if (c_ != kEof) {
      state_ = State::path;
      if (c_ != '/') --p_;
    }
    return true;
  }

  // Escapes bytes into the buffer until a delimiter or the end, then settles the segment. A ".."
  // or "." in last place leaves an empty segment for the trailing slash: "/a/b/.." becomes "/a/",
  // while in "/a/../b" the slash after the dots adds nothing.
  bool path() {
    bool slash = is_slash();
    if (!(c_ == kEof || slash || c_ == '?' || c_ == '#')) {
      char ch = static_cast<char>(c_);
      percent_encode_into(buffer_, std::string_view(&ch, 1), EncodeSet::path);
      return true;
    }
    if (is_double_dot(buffer_)) {
      shorten_path();
      if (!slash) segments_.emplace_back();
    } else if (is_single_dot(buffer_) && !slash) {
      segments_.emplace_back();
    } else if (!is_single_dot(buffer_)) {
      if (url_.scheme == "file" && segments_.empty() && is_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      segments_.push_back(std::move(buffer_));
    }
    // Also needed after the move above, which leaves the string's content unspecified.
    buffer_.clear();
    if (c_ == '?') {
      url_.query = "";
      state_ = State::query;
    } else if (c_ == '#') {
      url_.fragment = "";
      state_ = State::fragment;
    }
    return true;
  }

  bool opaque_path() {
    if (c_ == '?') {
      url_.query = "";
      state_ = State::query;
    } else if (c_ == '#') {
      url_.fragment = "";
      state_ = State::fragment;
    } else if (c_ == ' ') {
      // A space just before the query or the fragment is written escaped, so that the path
      // reads back the same once they are gone.
      auto next = remaining();
      url_.path += next.starts_with('?') || next.starts_with('#') ? "%20" : " ";
    } else if (c_ != kEof) {
      char ch = static_cast<char>(c_);
      percent_encode_into(url_.path, std::string_view(&ch, 1), EncodeSet::c0_control);
    }
    return true;
  }

  // Gathers the raw query and escapes it in one go at "#" or the end. The set depends on whether
  // the scheme is special.
  bool query() {
    if (c_ != '#' && c_ != kEof) {
      buffer_ += static_cast<char>(c_);
      return true;
    }
    percent_encode_into(*url_.query, buffer_,
                        special() ? EncodeSet::special_query : EncodeSet::query);
    buffer_.clear();
    if (c_ == '#') {
      url_.fragment = "";
      state_ = State::fragment;
    }
    return true;
  }

  // Writes a slash before each segment, so no segments give "" and one empty segment gives "/". An
  // opaque path was built in place and is kept. The record is moved out, so a parser serves for
  // one run.
  Result<Url> finish() {
    if (!url_.opaque_path) {
      url_.path.clear();
      for (const auto& segment : segments_) {
        url_.path += '/';
        url_.path += segment;
      }
    }
    if (!url_.host) url_.host_kind = HostKind::empty;
    return std::move(url_);
  }
};

}  // namespace

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The parser refers to the local text, which lives until run() has returned a Url with strings of
// its own.
Result<Url> parse(std::string_view input, const Url* base) {
  std::string text = prepare_input(input);
  return Parser(text, base).run();
}

std::string serialize(const Url& url, bool exclude_fragment) {
  std::string out = url.scheme;
  out += ':';
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      // A user name without a password is written without the ":", and a password alone as ":p@".
      if (!url.password.empty()) {
        out += ':';
        out += url.password;
      }
      out += '@';
    }
    out += *url.host;
    if (url.port) {
      out += ':';
      out += std::to_string(*url.port);
    }
  } else if (!url.opaque_path && url.path.starts_with("//")) {
    // Keeps "scheme:/.//x" from reading back as a URL whose host is "x".
    out += "/.";
  }
  out += url.path;
  if (url.query) {
    out += '?';
    out += *url.query;
  }
  if (!exclude_fragment && url.fragment) {
    out += '#';
    out += *url.fragment;
  }
  return out;
}

namespace {

// The origin's parts, or none for an opaque origin.
const Url* tuple_origin_of(const Url& url, Url& holder) {
  if (url.scheme == "blob") {
    auto inner = parse(url.path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) {
      holder = std::move(inner.value());
      return &holder;
    }
    return nullptr;
  }
  if (url.scheme == "file" || !is_special(url.scheme) || !url.host) return nullptr;
  return &url;
}

}  // namespace

std::string origin(const Url& url) {
  Url holder;
  const Url* tuple = tuple_origin_of(url, holder);
  if (!tuple) return "null";
  std::string out = tuple->scheme + "://" + *tuple->host;
  if (tuple->port) out += ":" + std::to_string(*tuple->port);
  return out;
}

bool same_origin(const Url& a, const Url& b) {
  // One holder for each side, since both may be blob URLs and need their parsed inner URLs at the
  // same time.
  Url holder_a, holder_b;
  const Url* ta = tuple_origin_of(a, holder_a);
  const Url* tb = tuple_origin_of(b, holder_b);
  if (!ta || !tb) return false;
  return ta->scheme == tb->scheme && ta->host == tb->host && ta->port == tb->port;
}

// Checks everything before the first write, which is what leaves the URL unchanged on failure.
// Text from the first ":" on is ignored, so "https:" and "https" do the same.
Status set_scheme(Url& url, std::string_view scheme) {
  std::size_t colon = scheme.find(':');
  if (colon != std::string_view::npos) scheme = scheme.substr(0, colon);
  if (scheme.empty() || !is_alpha(static_cast<unsigned char>(scheme[0]))) {
    return ErrorKind::invalid_request;
  }
  std::string lowered;
  for (char c : scheme) {
    auto u = static_cast<unsigned char>(c);
    if (!is_alpha(u) && !is_digit(u) && c != '+' && c != '-' && c != '.') {
      return ErrorKind::invalid_request;
    }
    lowered += lower(u);
  }
  if (is_special(url.scheme) != is_special(lowered)) return ErrorKind::invalid_request;
  bool credentials = !url.username.empty() || !url.password.empty();
  if ((credentials || url.port) && lowered == "file") return ErrorKind::invalid_request;
  // A file URL with an empty host cannot change scheme, as the other special schemes need a host.
  if (url.scheme == "file" && url.host && url.host->empty()) return ErrorKind::invalid_request;
  url.scheme = std::move(lowered);
  // Tested against the new scheme: an http URL with port 443 loses the port on becoming https.
  if (url.port && default_port(url.scheme) == url.port) url.port.reset();
  return ok_status();
}

}  // namespace velmora::url
