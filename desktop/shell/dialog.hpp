#pragma once
// The file dialogs plugin: the system's save dialog. Registered as managed state
// (`app.manage<shell::Dialogs>(...)`).

#include <functional>
#include <optional>
#include <string>

#include "shell/error.hpp"

namespace velmora::shell {

struct SaveDialogOptions {
  // Filled in as the file's name; no start folder, filter, title or parent window is set.
  std::string file_name;
};

// The location the user chose.
struct ChosenFile {
  std::string uri;
  // The local file path, when the location has one.
  std::optional<std::string> path;
};

// An error when the dialog could not run; none when the user cancelled.
using SaveDialogResult = Result<std::optional<ChosenFile>>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Opens the save dialog and returns at once; `done` is called exactly once with the outcome
  // (on the main thread in the GTK backend). The dialog itself asks before replacing a file.
  // Safe from any thread.
  virtual void save_file(SaveDialogOptions options, std::function<void(SaveDialogResult)> done) = 0;
};

}  // namespace velmora::shell
