#pragma once
// The opener plugin: opens URLs and paths with the system's default handler and shows files
// in the file manager. Registered as managed state (`app.manage<shell::Opener>(...)`).
// Every operation is safe from any thread and does not wait for the handler to start.

#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace velmora::shell {

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens `url` with the default application for its scheme (a "mailto:" URL as
  // `for_mail_program` leaves it).
  virtual Status open_url(std::string_view url) = 0;
  // Opens the file or folder at the absolute `path` with its default application.
  virtual Status open_path(std::string_view path) = 0;
  // Shows the file at the absolute `path` selected in the file manager, or else opens the
  // folder that holds it.
  virtual Status reveal(std::string_view path) = 0;
};

// A "mailto:" URL as it is handed to the mail program: of its header fields only "subject",
// "body", "cc" and "bcc" are kept, as written and in their order ("attach", "to" and the rest
// are dropped, since some mail programs act on them), and a fragment is dropped. Field names
// are compared as RFC 6068 reads them: percent-decoded, in any case. Every other URL is
// answered unchanged. Any thread.
std::string for_mail_program(std::string_view url);

}  // namespace velmora::shell
