// Fuzzes the model proxy's reading of requests: the bytes of a connection read as requests
// with the proxy's limits, each head checked as the proxy checks it. The input is what a
// client sends, optionally preceded by a plan of read sizes and a NUL byte (see support.hpp).
// Besides the sanitizers' checks it traps when a request that was let through would go
// anywhere but its zorl's model endpoint on the service, or when a refusal is not one of the
// proxy's answers.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "api/url_rules.hpp"
#include "companion/modelproxy.hpp"
#include "fuzz/support.hpp"
#include "url/url.hpp"

// Boost's assertions, on for this target (BOOST_ENABLE_ASSERT_HANDLER), trap as findings, but
// one: Boost 1.81's chunk parser asserts that a last chunk it reads again holds five bytes,
// which only holds after an earlier chunk (its line break counts); a last chunk that comes
// first ("0\r\n") and a read of one more byte have four. Later Beast releases expect three
// there; the release build does not assert and the parser goes on as it should.
namespace boost {
void assertion_failed(char const* expr, char const* function, char const* file, long line) {
  if (std::string_view(expr) == "n >= 5" &&
      std::string_view(function).find("parse_chunk_header") != std::string_view::npos) {
    return;
  }
  std::fprintf(stderr, "%s:%ld: %s: assertion %s failed\n", file, line, function, expr);
  __builtin_trap();
}
void assertion_failed_msg(char const* expr, char const* msg, char const* function, char const* file,
                          long line) {
  std::fprintf(stderr, "%s:%ld: %s: assertion %s failed: %s\n", file, line, function, expr, msg);
  __builtin_trap();
}
}  // namespace boost

namespace {

using namespace velmora;
using namespace velmora::companion;
using fuzz::require;
namespace bhttp = boost::beast::http;

const modelproxy::Secret kSecret = [] {
  modelproxy::Secret secret{};
  secret.fill(0x5a);
  return secret;
}();
// The binding of "zorl-1" whose token the dictionary and the seeds carry.
const modelproxy::Nonce kNonce = [] {
  modelproxy::Nonce nonce{};
  nonce.fill(0xa5);
  return nonce;
}();
const modelproxy::Keys& keys() {
  static const modelproxy::Keys* const bound = [] {
    auto* k = new modelproxy::Keys(kSecret);
    k->bind("zorl-1", kNonce);
    return k;
  }();
  return *bound;
}
constexpr std::size_t kTokenLength = 32;

const api::url_rules::PathBase& service() {
  static const api::url_rules::PathBase base(*api::url_rules::origin_of("https://zorls.example"));
  return base;
}

void check_admitted(const modelproxy::RequestHead& head) {
  auto routed = modelproxy::admit(keys(), &service(), head);
  if (auto* refusal = std::get_if<modelproxy::ErrorAnswer>(&routed)) {
    const unsigned status = refusal->status;
    require(status == 400 || status == 404 || status == 405 || status == 413);
    require(refusal->body.starts_with("{\"error\":\"") && refusal->body.ends_with("\"}"));
    // Without a service the checks before it answer alike; the rest end at 502.
    auto alone = modelproxy::admit(keys(), nullptr, head);
    auto* other = std::get_if<modelproxy::ErrorAnswer>(&alone);
    require(other && (other->status == status ||
                      (other->status == 502 && status >= 400 && status != 404 && status != 405)));
    return;
  }
  const std::string& target = std::get<modelproxy::Route>(routed).url;
  require(head.post);
  require(!head.content_length || *head.content_length <= modelproxy::BODY_LIMIT);
  // "/<token>/<id>/..." goes to "/api/v1/zorls/<id>/model-proxy/..." and nowhere else.
  std::string_view rest = head.target.substr(kTokenLength + 2);
  std::string_view id = rest.substr(0, rest.find('/'));
  require(modelproxy::clean(id));
  require(id == "zorl-1");
  require(head.target.substr(1, kTokenLength) == modelproxy::agent_token(kSecret, kNonce, id));
  std::string endpoint = service().origin() + "/api/v1/zorls/" + std::string(id) + "/model-proxy/";
  require(target.starts_with(endpoint));
  auto parsed = url::parse(target);
  require(parsed.ok() && url::serialize(*parsed) == target);
  auto origin = api::url_rules::origin_of(target);
  require(origin && origin->serialize() == service().origin());
  require(!api::url_rules::has_dot_segment(parsed->path));
}

// Reads requests off `bytes` as one connection does, until one fails or is refused.
void read_connection(std::string_view bytes, std::string_view plan) {
  auto pieces = fuzz::chunks(bytes, plan);
  std::size_t next = 0;
  boost::beast::flat_buffer buffer;
  auto more = [&] {
    if (next == pieces.size()) return false;
    auto piece = pieces[next++];
    buffer.commit(boost::asio::buffer_copy(buffer.prepare(piece.size()),
                                           boost::asio::buffer(piece.data(), piece.size())));
    return true;
  };
  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(modelproxy::HEADER_LIMIT);
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    // As Beast's reads do: more bytes when none are buffered or the parser asks for them.
    while (!parser.is_header_done()) {
      if (buffer.size() == 0 && !more()) return;
      buffer.consume(parser.put(buffer.data(), ec));
      if (ec == bhttp::error::need_more) {
        ec = {};
        if (!more()) return;
        continue;
      }
      if (ec) return;
    }
    modelproxy::RequestHead head{parser.get().method() == bhttp::verb::post, parser.get().target(),
                                 std::nullopt};
    if (auto length = parser.content_length()) head.content_length = *length;
    check_admitted(head);
    if (!std::holds_alternative<modelproxy::Route>(modelproxy::admit(keys(), &service(), head)))
      return;
    parser.body_limit(modelproxy::BODY_LIMIT);
    while (!parser.is_done()) {
      if (buffer.size() == 0 && !more()) {
        parser.put_eof(ec);
        if (ec || !parser.is_done()) return;
        break;
      }
      buffer.consume(parser.put(buffer.data(), ec));
      if (ec == bhttp::error::need_more) {
        ec = {};
        if (!more()) {
          parser.put_eof(ec);
          if (ec || !parser.is_done()) return;
          break;
        }
        continue;
      }
      if (ec) return;
    }
    require(parser.get().body().size() <= modelproxy::BODY_LIMIT);
    if (!parser.get().keep_alive()) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [bytes, plan] = fuzz::split_plan(fuzz::text_of(data, size));
  read_connection(bytes, plan);
  // The first line alone as a target, the way a client that knows the token writes it.
  std::string_view line = bytes.substr(0, bytes.find_first_of("\r\n"));
  check_admitted({true, line, std::nullopt});
  check_admitted({false, line, std::nullopt});
  return 0;
}
