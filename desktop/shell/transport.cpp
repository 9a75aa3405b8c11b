/*
 * Takes calls from the program's own pages as scheme requests and runs them as commands in the
 * order the page numbered them. For each committed load of such a page, ViewCore makes a token and
 * a stream and sends the token as the stream's first hello frame. The page must claim the stream
 * before its calls are accepted, and each call must bring back the token and a sequence number.
 * read_call checks a request and turns it into an Invocation, which waits in waiting_ until
 * run_in_order reaches its number. Ending a load resets all of this state, so numbering starts
 * again at 0.
 */
#include "shell/transport.hpp"

#include <unistd.h>

#include <cstdint>
#include <random>

#include "shell/app.hpp"
#include "text/ascii.hpp"
#include "text/number.hpp"
#include "text/utf8.hpp"

namespace velmora::shell {

namespace {

constexpr std::string_view kTransportPrefix = "x-shell-";
constexpr std::string_view kOctetStream = "application/octet-stream";

Bytes text_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// 128 bits from the system's random source, as hex.
std::string new_token() {
  unsigned char raw[16];
  // getentropy returns 0 on success; otherwise the buffer is filled from random_device, one low
  // byte per draw. Either way the token is 32 hex digits.
  if (getentropy(raw, sizeof raw) != 0) {
    std::random_device device;
    for (auto& b : raw) b = static_cast<unsigned char>(device());
  }
  return text::to_hex(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
}

// The CORS header must stay last, because refusal() removes it with pop_back.
Headers answer_headers(std::string_view type) {
  return {{"Content-Type", std::string(type)},
          {"Cache-Control", "no-store"},
          {"Access-Control-Allow-Origin", std::string(APP_ORIGIN)}};
}

// A refusal: the text as a JSON string. Without CORS a page of another origin cannot even
// read it.
IpcResponse refusal(int status, std::string_view text, bool cors = true) {
  Headers headers = answer_headers("application/json");
  if (!cors) headers.pop_back();
  return IpcResponse{status, std::move(headers), text_bytes(json::dump(Json(text)))};
}

// Bytes take precedence over the JSON value, and a failed command still sends its content, with
// status 400.
IpcResponse answered(Answer answer) {
  int status = answer.ok ? 200 : 400;
  if (answer.bytes) return {status, answer_headers(kOctetStream), std::move(*answer.bytes)};
  return {status, answer_headers("application/json"), text_bytes(json::dump(answer.value))};
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text::iequals(text.substr(0, prefix.size()), prefix);
}

// The four hex digits at `at` as a UTF-16 code unit.
std::optional<unsigned> code_unit(std::string_view text, std::size_t at) {
  // The bound is checked first, so callers may pass a position near or past the end of the text.
  if (at + 4 > text.size()) return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    int d = text::hex_digit(text[i]);
    if (d < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(d);
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Calls `fn` with each name that "x-shell-headers" lists, trimmed, empty ones left out.
template <typename Fn>
void for_each_listed(const Headers& all, Fn fn) {
  auto names = text::find_header(all, "x-shell-headers");
  if (!names) return;
  std::string_view rest = *names;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto name = text::trim(rest.substr(0, comma), " ");
    if (!name.empty()) fn(name);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

// Whether the page named one of the transport's own headers as one of its own.
std::string headers_over_limit() {
  return "headers over the limit of " + std::to_string(PAGE_HEADER_COUNT) + " of " +
         std::to_string(PAGE_HEADER_BYTES) + " bytes each";
}

bool lists_transport_header(const Headers& all) {
  bool found = false;
  // The walk cannot stop early, so the result is accumulated over all listed names.
  for_each_listed(all, [&](std::string_view name) {
    found = found || starts_with_nocase(name, kTransportPrefix);
  });
  return found;
}

}  // namespace

// The character after the origin must be "/" or the end of the text; a bare prefix test would also
// accept a longer host name that merely begins with the origin.
bool is_app_url(std::string_view url) {
  const auto origin = APP_ORIGIN;
  return url.substr(0, origin.size()) == origin &&
         (url.size() == origin.size() || url[origin.size()] == '/');
}

void refuse_stranger(IpcReply& reply) {
  reply.finish(refusal(403, "ipc is only for the program's own pages", false));
}

// Undoes percent-encoding after the leading slash: "/a%20b" gives "a b". Refuses a path without
// that slash, a broken escape, "%00", an empty name and invalid UTF-8.
std::optional<std::string> decode_command(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  std::string name;
  name.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      name += path[i];
      continue;
    }
    // Both digits must lie inside the path; -1 stands for a missing or bad digit, and a bad high
    // digit makes the low one fail too.
    int high = i + 2 < path.size() ? text::hex_digit(path[i + 1]) : -1;
    int low = high >= 0 ? text::hex_digit(path[i + 2]) : -1;
    if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
    name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // UTF-8 is checked on the whole decoded name, since one character may span several escapes, as
  // in "%C3%A9".
  if (name.empty() || !text::valid_utf8(name)) return std::nullopt;
  return name;
}

std::optional<std::uint64_t> parse_sequence(std::string_view text) {
  // No more than 19 digits, leading zeros included.
  if (text.size() > 19) return std::nullopt;
  // Nineteen digits reach at most 9999999999999999999, which still fits in 64 bits.
  return text::parse_decimal(text);
}

// The transport's own headers do not use up the count, but the size limit holds for them too. A
// header that breaks a limit is dropped and over_ stays set, so the call can be refused later.
void HeaderIntake::add(std::string_view name, std::string_view value) {
  const bool own = starts_with_nocase(name, kTransportPrefix);
  if (!own) ++others_;
  if (name.size() + value.size() > PAGE_HEADER_BYTES || (!own && others_ > REQUEST_HEADER_COUNT)) {
    over_ = true;
    return;
  }
  headers_.push_back({std::string(name), std::string(value)});
}

// Picks out the headers the page listed as its own. A listed name with no matching header is
// skipped and not counted; going over the count or size limit gives nullopt.
std::optional<Headers> page_headers(const Headers& all) {
  // Measured first, so that nothing is copied of a call that is refused.
  std::size_t count = 0;
  bool over = false;
  for_each_listed(all, [&](std::string_view name) {
    if (starts_with_nocase(name, kTransportPrefix)) return;
    auto value = text::find_header(all, name);
    if (!value) return;
    ++count;
    over = over || count > PAGE_HEADER_COUNT || name.size() + value->size() > PAGE_HEADER_BYTES;
  });
  if (over) return std::nullopt;
  Headers out;
  out.reserve(count);
  for_each_listed(all, [&](std::string_view name) {
    if (starts_with_nocase(name, kTransportPrefix)) return;
    if (auto value = text::find_header(all, name))
      out.push_back({std::string(name), std::string(*value)});
  });
  return out;
}

std::optional<std::string> repair_lone_surrogates(std::string_view text) {
  // Backslashes stand only inside strings in JSON, so no string needs to be tracked.
  auto at = text.find('\\');
  if (at == std::string_view::npos) return std::nullopt;
  std::string out(text.substr(0, at));
  bool changed = false;
  for (std::size_t i = at; i < text.size();) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i++];
      continue;
    }
    auto unit = text[i + 1] == 'u' ? code_unit(text, i + 2) : std::nullopt;
    if (!unit) {
      // Another escape (or a malformed one, which the reader refuses): kept as it is.
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    std::size_t length = 6;
    bool lone = is_low_surrogate(*unit);
    if (is_high_surrogate(*unit)) {
      auto next = i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u'
                      ? code_unit(text, i + 8)
                      : std::nullopt;
      if (next && is_low_surrogate(*next)) {
        length = 12;  // a pair: one character
      } else {
        lone = true;
      }
    }
    if (lone) {
      out += "\\ufffd";
      changed = true;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  if (!changed) return std::nullopt;
  return out;
}

// A prefix match, so a type with parameters after it still counts as raw.
bool is_raw_body(const Headers& headers) {
  auto type = text::find_header(headers, "Content-Type");
  return type && starts_with_nocase(*type, kOctetStream);
}

std::size_t body_read_limit(const Headers& headers, const IpcLimits& limits) {
  std::size_t limit = is_raw_body(headers) ? limits.bytes : limits.arguments;
  // One byte more than allowed lets read_call tell a body that is too long from one that just
  // fits: with a limit of 100, 101 bytes are over. SIZE_MAX is left alone because adding 1 would
  // wrap to 0.
  return limit == SIZE_MAX ? limit : limit + 1;
}

// Returns the call, or the reason for refusing it as text. The window, page and resolver are left
// for serve_ipc to fill in.
std::variant<Invocation, std::string> read_call(IpcRequest request, const IpcLimits& limits) {
  auto command = decode_command(request.path);
  if (!command) return std::string("invalid command name");
  // serve_ipc lets a request for this path through to here when it carries a sequence number.
  if (request.path == IPC_STREAM_PATH) return std::string("the stream is not a command");
  if (lists_transport_header(request.headers))
    return std::string("headers named x-shell-... are the shell's own");
  auto headers = request.headers_over_limit ? std::nullopt : page_headers(request.headers);
  if (!headers) return headers_over_limit();
  const bool raw = is_raw_body(request.headers);
  const std::size_t limit = raw ? limits.bytes : limits.arguments;
  if (request.body.size() > limit) {
    return std::string(raw ? "a raw body" : "arguments") + " over the limit of " +
           std::to_string(limit) + " bytes";
  }
  Invocation call;
  call.command = std::move(*command);
  if (raw) {
    call.body = std::move(request.body);
  } else if (request.body.empty()) {
    // A call without a body gets an empty object as its arguments, not a parse error.
    call.body = Json::object();
  } else {
    std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    auto repaired = repair_lone_surrogates(text);
    auto parsed = json::parse(repaired ? std::string_view(*repaired) : text);
    if (!parsed) return "invalid JSON arguments: " + parsed.error;
    call.body = std::move(*parsed.value);
  }
  call.headers = std::move(*headers);
  return call;
}

// --- ViewCore --------------------------------------------------------------------

ViewCore::ViewCore(std::string label, bool bridge) : label_(std::move(label)), bridge_(bridge) {}

ViewCore::~ViewCore() = default;

// An absent origin or referer passes here; serve_ipc itself goes further and insists on the exact
// origin.
bool ViewCore::admits(std::string_view origin, std::string_view referer) const {
  return bridge_ && (origin.empty() || origin == APP_ORIGIN) &&
         (referer.empty() || is_app_url(referer));
}

// The previous load ends first, even when the new URL gets no bridge. In that case page_ stays
// null and serve_ipc refuses both streams and calls.
void ViewCore::load_committed(AppCore& core, std::string_view url) {
  end_load(core);
  if (!bridge_ || !is_app_url(url)) return;
  token_ = new_token();
  // The stream's callback is needed before the page exists, and the page needs the stream, so the
  // callback reads a shared slot that is filled once the page is open. The slot is weak so that
  // the stream does not keep the page alive.
  auto reader = std::make_shared<std::weak_ptr<Page>>();
  stream_ = open_stream([reader](std::uint32_t channel, std::size_t bytes) {
    if (auto page = reader->lock()) page->taken(channel, bytes);
  });
  page_ = core.open_page(label_, stream_);
  *reader = page_;
  std::vector<Frame> hello;
  hello.push_back(Frame{FrameKind::hello, 0, text_bytes(token_)});
  stream_->deliver(std::move(hello));
}

void ViewCore::load_ended(AppCore& core) {
  end_load(core);
}

void ViewCore::end_load(AppCore& core) {
  // The members are emptied before finish and close_page run, so anything those calls lead back to
  // finds the load already over.
  auto page = std::exchange(page_, nullptr);
  if (auto stream = std::exchange(stream_, nullptr)) stream->finish();
  token_.clear();
  claimed_ = false;
  next_seq_ = 0;
  // Calls that never got their turn are answered as unanswered when dropped.
  auto waiting = std::exchange(waiting_, {});
  // The unserved calls in `waiting` are destroyed when this function returns, so after the page
  // has been closed.
  if (page) core.close_page(page);
}

void ViewCore::serve_ipc(AppCore& core, std::string_view origin, IpcRequest request,
                         std::shared_ptr<IpcReply> reply) {
  if (!admits(origin) || origin != APP_ORIGIN) return refuse_stranger(*reply);
  if (request.method == "OPTIONS") {
    // WebKit sends no preflight to custom schemes today; answer one should it start to.
    Headers headers = answer_headers("text/plain");
    headers.emplace_back("Access-Control-Allow-Methods", "POST");
    headers.emplace_back("Access-Control-Allow-Headers", "*");
    return reply->finish(IpcResponse{204, std::move(headers), {}});
  }
  if (request.method != "POST") return reply->finish(refusal(405, "ipc takes POST"));

  auto seq_text = text::find_header(request.headers, "x-shell-seq");
  // The stream request carries no sequence number; a request that carries one is a call,
  // whatever its name, and uses its number up.
  if (request.path == IPC_STREAM_PATH && !seq_text) {
    // One reader per page load. A request that comes before its load's commit reached us
    // is refused; the bridge asks again.
    if (!page_ || claimed_) return reply->finish(refusal(409, "no page load waits for its stream"));
    // From now on a second stream request gets 409, and calls of this load can be accepted.
    claimed_ = true;
    return reply->attach(*stream_, answer_headers(kOctetStream));
  }

  auto token = text::find_header(request.headers, "x-shell-page");
  // A call left over from an earlier load carries that load's token and is refused here, without
  // touching the new load's numbering.
  if (!page_ || !claimed_ || !token || *token != token_)
    return reply->finish(refusal(403, "the page load has ended"));
  auto seq = seq_text ? parse_sequence(*seq_text) : std::nullopt;
  // The lower bound is tested first, so the subtraction cannot wrap. With next_seq_ at 5, numbers
  // from 5 up to 5 + MAX_AHEAD - 1 are accepted unless already waiting. A number refused here
  // takes no place in the order.
  if (!seq || *seq < next_seq_ || *seq - next_seq_ >= MAX_AHEAD || waiting_.count(*seq))
    return reply->finish(refusal(400, "invalid sequence number"));

  // From here on the call holds its place in the page's order, refused or not.
  auto call = read_call(std::move(request), core.config().ipc_limits);
  if (auto* refused = std::get_if<std::string>(&call)) {
    // An empty entry stands in for the refused call. Without it, a refused call 3 would leave call
    // 4 waiting until the load ends.
    waiting_.emplace(*seq, std::nullopt);
    reply->finish(refusal(400, *refused));
  } else {
    auto& inv = std::get<Invocation>(call);
    inv.window_label = label_;
    inv.from_app_page = true;
    inv.page = page_;
    inv.resolver = Resolver([post = core.poster(), reply](Answer answer) {
      // The answer goes through the core's poster instead of finishing the reply in the resolver's
      // own call; the captured shared_ptr keeps the reply alive until then.
      post([reply, answer = std::move(answer)]() mutable {
        reply->finish(answered(std::move(answer)));
      });
    });
    waiting_.emplace(*seq, std::move(inv));
  }
  run_in_order(core);
}

// Runs waiting calls as long as the next number is present. If 1 arrives before 0 it waits; when 0
// arrives both run and next_seq_ becomes 2.
void ViewCore::run_in_order(AppCore& core) {
  auto page = page_;
  // A command may end the load or start another, so page_ is compared on each round. The local
  // copy keeps the old page alive, so a new page cannot have the same address.
  while (page_ == page && !waiting_.empty() && waiting_.begin()->first == next_seq_) {
    // The entry is taken out and the number advanced before the command runs, so that waiting_ and
    // next_seq_ are already up to date if it leads back into this object.
    auto node = waiting_.extract(waiting_.begin());
    ++next_seq_;
    if (node.mapped()) core.invoke(std::move(*node.mapped()));
  }
}

}  // namespace velmora::shell
