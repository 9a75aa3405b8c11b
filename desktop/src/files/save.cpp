/*
 * Stores a request body in a file the user picks. save_file suspends twice, first for the dialog
 * and then for the write on the blocking pool, and both waits resume it by posting to its own
 * executor. The header only yields the name suggested to the dialog; the path written to is the
 * one the dialog answers. The reply is true once written, false when no path was chosen and an
 * error otherwise.
 */
#include "files/save.hpp"

#include "files/text.hpp"
#include "files/write.hpp"
#include "runtime/runtime.hpp"
#include "shell/dialog.hpp"
#include "shell/opener.hpp"
#include "url/encoding.hpp"

namespace velmora::files {
namespace {

namespace asio = boost::asio;
using ipc::Reply;

// Counted in decoded characters, so the name may take more bytes than this.
constexpr std::size_t kMaxNameChars = 120;

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Header values that are not visible ASCII (tab allowed) read as empty.
bool is_visible_ascii(std::string_view text) {
  for (char c : text) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
    auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b < 0x7F))) return false;
  }
  return true;
}

// Waits for the save dialog; the outcome resumes the caller on its own executor. Written as a
// plain function returning the awaitable (like the write below, instead of rt::run_blocking):
// g++ 12 destroys the captures of a lambda handed to async_initiate inside a coroutine twice.
asio::awaitable<shell::SaveDialogResult> ask_save_path(std::shared_ptr<shell::Dialogs> dialogs,
                                                       std::string file_name) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(shell::SaveDialogResult)>(
      [dialogs, file_name](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        // The completion handler can only be moved; behind a shared pointer the callbacks that
        // hold it can be copied.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        dialogs->save_file({file_name}, [shared, executor](shell::SaveDialogResult r) {
          asio::post(executor, [shared, r = std::move(r)]() mutable { (*shared)(std::move(r)); });
        });
      },
      asio::use_awaitable);
}

// Writes on the blocking pool and resumes the caller on its own executor with the outcome.
asio::awaitable<Status> write_on_blocking_pool(std::shared_ptr<shell::Bytes> body,
                                               std::string path) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(Status)>(
      [body, path](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        asio::post(rt::get().blocking(), [body, path, shared, executor] {
          // The view borrows the bytes, which the captured `body` keeps alive until the write is
          // over.
          Status written = write_replace(
              path, std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
          asio::post(executor, [shared, written]() mutable { (*shared)(written); });
        });
      },
      asio::use_awaitable);
}

}  // namespace

std::string suggested_name(std::string_view header) {
  // The form decoder reads name=value pairs, so the header is made the value of a dummy name. A
  // "+" would decode to a space and is escaped first: "a+b.txt" goes in as "x=a%2Bb.txt" and comes
  // out unchanged.
  std::string text = "x=";
  for (char c : header) {
    if (c == '+')
      text += "%2B";
    else
      text += c;
  }
  auto pairs = url::form_decode(text);
  std::string value = pairs.empty() ? std::string() : std::move(pairs.front().second);

  // Cut after decoding, so that escaped separators count as well: "..%2Fdir%2Fa.txt" leaves
  // "a.txt".
  auto slash = value.find_last_of("/\\");
  if (slash != std::string::npos) value.erase(0, slash + 1);

  std::string clean;
  for (std::size_t i = 0; i < value.size();) {
    std::size_t len;
    char32_t c = decode_at(value, i, len);
    if (!is_control(c)) clean.append(value, i, len);
    i += len;
  }

  // Trimmed before the dots go, so that a space cannot shield them, and again after, since ". a"
  // leaves " a". A name of nothing but dots and spaces ends up empty and becomes "download".
  std::string_view name = trim_white_space(clean);
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  name = trim_white_space(name);
  if (name.empty()) return "download";

  std::size_t end = 0;
  // Advances by whole characters, so the cut never falls inside a multi-byte one.
  for (std::size_t chars = 0; end < name.size() && chars < kMaxNameChars; ++chars) {
    std::size_t len;
    decode_at(name, end, len);
    end += len;
  }
  return std::string(name.substr(0, end));
}

ipc::Task<Reply> save_file(shell::App app, std::shared_ptr<shell::Bytes> body,
                           std::optional<std::string> header) {
  // An unusable header does not fail the save; the empty name turns into "download".
  std::string wished = header && is_visible_ascii(*header) ? *header : std::string();
  if (!body || body->size() > MAX_SAVE_BYTES) co_return ErrorKind::invalid_request;

  auto dialogs = app.get<shell::Dialogs>();
  if (!dialogs) co_return ErrorKind::service_unavailable;
  auto chosen = co_await ask_save_path(dialogs, suggested_name(wished));
  // A failed dialog is an error, while an answer without a path is an ordinary outcome and replies
  // false.
  if (!chosen) co_return ErrorKind::service_unavailable;
  if (!*chosen || !(*chosen)->path) co_return Json(false);
  const std::string path = *(*chosen)->path;

  auto written = co_await write_on_blocking_pool(body, path);
  body.reset();
  if (!written) co_return ErrorKind::service_unavailable;

  // The file is already written, so a missing opener or a failed reveal does not change the reply.
  if (auto opener = app.get<shell::Opener>()) (void)opener->reveal(path);
  co_return Json(true);
}

void register_commands(ipc::Registry& commands) {
  struct SaveArgs {
    std::optional<shell::Bytes> body;
    std::optional<std::string> file_name;
  };
  commands.async(
      "save_file",
      [](ipc::Args& a) {
        return SaveArgs{a.raw_body(), a.header("x-file-name")};
      },
      [](shell::App app, SaveArgs args) {
        // A request without a body becomes a null pointer, which save_file answers with
        // invalid_request before any dialog opens.
        auto body = args.body ? std::make_shared<shell::Bytes>(std::move(*args.body)) : nullptr;
        return save_file(std::move(app), std::move(body), std::move(args.file_name));
      });
}

}  // namespace velmora::files
