/*
 * Answers save dialogs from a test's script and records each request; `done` runs before save_file
 * returns.
 */
#include "shell/fake/dialog.hpp"

namespace velmora::shell::fake {

void FakeDialogs::answer_with(std::function<SaveDialogResult(const SaveDialogOptions&)> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void FakeDialogs::save_file(SaveDialogOptions options, std::function<void(SaveDialogResult)> done) {
  std::function<SaveDialogResult(const SaveDialogOptions&)> answer;
  {
    std::lock_guard lock(mutex_);
    asked_.push_back(options);
    // Copied so that the script and `done` run unlocked; either may then call asked() or
    // answer_with(), which take mutex_.
    answer = answer_;
  }
  done(answer ? answer(options) : SaveDialogResult(std::optional<ChosenFile>()));
}

std::vector<SaveDialogOptions> FakeDialogs::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

}  // namespace velmora::shell::fake
